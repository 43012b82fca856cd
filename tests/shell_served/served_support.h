#pragma once
// What the tests of the served application and project objects share: calls
// through IDispatch by member name or DISPID with the whole outcome (result,
// error code, text, argument index), and an application started by
// automation whose served object the test holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/appproxy.h"
#include "platform/automation/idispatch.h"
#include "platform/automation/variant.h"
#include "tests/shell/shell_support.h"

namespace servedtest {

// One argument.
VARIANT Long(LONG value);
VARIANT Double(double value);
VARIANT Bool(bool value);
VARIANT Text(const char* text);
// An object, with a reference of its own.
VARIANT Object(IDispatch* object);
// A one-dimensional array of doubles with the given lower bound.
VARIANT Doubles(const std::vector<double>& values, LONG lowerBound = 0);

// The outcome of one call.
struct Outcome {
  HRESULT hr = S_OK;
  VARIANT result{};
  WORD code = 0;          // the dispatch exception's code
  std::string text;       // and its text
  UINT argErr = 0;
  Outcome() { VariantInit(&result); }
  Outcome(const Outcome& other);
  Outcome& operator=(const Outcome&) = delete;
  ~Outcome() { VariantClear(&result); }
  bool ok() const { return hr == S_OK; }
  LONG AsLong() const;
  double AsDouble() const;
  bool AsBool() const;
  std::string AsText() const;
  // A new reference (NULL for none).
  IDispatch* AsObject() const;
  std::vector<double> AsDoubles(LONG* lowerBound = nullptr) const;
};

// A call by name; args in the natural order (a put's value last). The
// arguments are cleared.
Outcome Call(IDispatch* object, const char* member, WORD flags, std::vector<VARIANT> args = {});
Outcome Get(IDispatch* object, const char* member, std::vector<VARIANT> args = {});
Outcome Put(IDispatch* object, const char* member, std::vector<VARIANT> args);
Outcome Method(IDispatch* object, const char* member, std::vector<VARIANT> args = {});
DISPID IdOf(IDispatch* object, const char* member);

// An application started by automation, with the base model's project
// (its bands and model path), both outside programs' access codes, and
// the served application object the client holds.
class ServedTest : public shelltest::ShellTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  CVELQProject& Project() { return *m_app->GetDocument()->GetProject(); }
  CVELQInputDataGroup& Group() { return *Project().GetInputDataGroup(); }
  // A new case made through the served group; a new reference.
  IDispatch* AddCase();
  IDispatch* ProjectObject();
  IDispatch* GroupObject();

  IDispatch* m_appObject = nullptr;
  std::string m_model;
  std::string m_sample;
};

}  // namespace servedtest
