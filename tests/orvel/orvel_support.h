#pragma once
// Helpers of the stand-in's tests: a fixture that runs "ORVEL2.Application"
// on a copy of the sample project, typed calls by member name as the
// system's wrappers make them, and the reads the wrappers perform.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "datacore/dispatch.h"
#include "tests/support/test_support.h"

namespace orvel_test {

inline constexpr const char* kAccessCode = "31415926";

std::string SamplePath();
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
// Sets (or, with NULL, removes) the stand-in's access-code setting.
void SetAccessCode(const char* code);

// One argument of a call, typed as the callers send it.
struct Arg {
  VARTYPE vt;
  LONG number = 0;
  const char* text = "";
  static Arg I4(LONG v) { return {VT_I4, v, ""}; }
  static Arg Bool(bool v) { return {VT_BOOL, v ? 1 : 0, ""}; }
  static Arg Str(const char* t) { return {VT_BSTR, 0, t}; }
};

void Fill(CDispParams& params, const std::vector<Arg>& args);

LONG GetLong(CDispatch& object, const char* member, std::vector<Arg> args = {});
BOOL GetBool(CDispatch& object, const char* member);
CString GetText(CDispatch& object, const char* member, std::vector<Arg> args = {});
void Put(CDispatch& object, const char* member, std::vector<Arg> argsAndValue);
// A method's object result; an empty driver when there is none.
CDispatch CallObject(CDispatch& object, const char* member, std::vector<Arg> args = {});
BOOL CallBool(CDispatch& object, const char* member, std::vector<Arg> args = {});
CString CallText(CDispatch& object, const char* member, std::vector<Arg> args = {});
void Call(CDispatch& object, const char* member, std::vector<Arg> args = {});
// The raw result of a get (get) or method call, for its type.
VARIANT RawResult(CDispatch& object, const char* member, bool get, const std::vector<Arg>& args);

// A layer-material record as the system reads and writes it.
struct MaterialRecord {
  std::array<CString, 18> item, itemEq;
  BOOL isYoungsFreq = FALSE, isLossFreq = FALSE;
  std::vector<CString> youngsFreq, youngsValue, lossFreq, lossValue;
  bool operator==(const MaterialRecord&) const = default;
};
MaterialRecord ReadMaterial(CDispatch& material);
// The system's write-back: changed items 4..17 only, then the two lists.
void PutMaterial(CDispatch& material, const MaterialRecord& record);

struct ScannedLayer {
  LONG layerNo = 0;
  std::array<CString, 24> texts;
  LONG lockNumber = 0;
};
struct ScannedSubsystem {
  CString shell;
  std::vector<std::vector<ScannedLayer>> areas;  // front layers per area
};
// The system's scan reading of a worksheet; FALSE when the scan is refused.
// Subsystems whose object is refused are left out.
BOOL ReadScan(CDispatch& project, LONG worksheet, const char* code, std::vector<ScannedSubsystem>& out);

class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new instance of the stand-in.
  static CDispatch StartApp();
  // Opens path in app and returns its project.
  static CDispatch OpenProject(CDispatch& app, const std::string& path);
  static LONG ProcessId(CDispatch& app) { return CallLongMethod(app, "GetProcessID"); }
  static LONG CallLongMethod(CDispatch& object, const char* member);
  CDispatch Material(CDispatch& project, const char* database, const char* name);

  testing_support::TempDir m_dir;
  std::string m_path;  // the working copy of the sample
  CDispatch m_app;
  CDispatch m_project;
};

}  // namespace orvel_test
