#pragma once
// A client of "ZOV.Application" for the tests: late-bound calls by member
// name through CDispatch with the argument types the engine sends, model
// files made from the shipped base models, and sample trims.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "datacore/dispatch.h"
#include "outside/zov/physics/trim.h"
#include "tests/support/test_support.h"

namespace zovtest {

using Json = nlohmann::ordered_json;

// One argument, typed as sent.
struct Arg {
  VARTYPE vt = VT_EMPTY;
  LONG i = 0;
  double d = 0.0;
  std::string s;
  IDispatch* p = nullptr;
  const VARIANT* v = nullptr;
};
inline Arg MakeArg(VARTYPE vt, LONG i, double d = 0.0, std::string s = {}, IDispatch* p = nullptr,
                   const VARIANT* v = nullptr) {
  Arg a;
  a.vt = vt;
  a.i = i;
  a.d = d;
  a.s = std::move(s);
  a.p = p;
  a.v = v;
  return a;
}
inline Arg I2(short value) { return MakeArg(VT_I2, value); }
inline Arg I4(LONG value) { return MakeArg(VT_I4, value); }
inline Arg R8(double value) { return MakeArg(VT_R8, 0, value); }
inline Arg Bool(bool value) { return MakeArg(VT_BOOL, value ? 1 : 0); }
inline Arg Str(std::string value) { return MakeArg(VT_BSTR, 0, 0.0, std::move(value)); }
inline Arg Disp(IDispatch* value) { return MakeArg(VT_DISPATCH, 0, 0.0, {}, value); }
inline Arg Var(const VARIANT* value) { return MakeArg(VT_VARIANT, 0, 0.0, {}, nullptr, value); }

// The argument list of one call, in order.
std::unique_ptr<CDispParams> Params(std::initializer_list<Arg> args);

// A late-bound object of the stand-in.
class Obj {
 public:
  Obj() = default;
  explicit Obj(IDispatch* held) : m_d(held, TRUE) {}  // takes the reference
  bool IsNull() const { return m_d.GetDispatchPtr() == nullptr; }
  IDispatch* Ptr() const { return m_d.GetDispatchPtr(); }
  CDispatch& D() { return m_d; }

  Obj Get(const char* member, std::initializer_list<Arg> args = {});
  Obj Call(const char* member, std::initializer_list<Arg> args = {});
  double Num(const char* member, std::initializer_list<Arg> args = {});
  LONG Long(const char* member, std::initializer_list<Arg> args = {});
  bool Flag(const char* member, std::initializer_list<Arg> args = {});
  std::string Text(const char* member, std::initializer_list<Arg> args = {});
  double CallNum(const char* member, std::initializer_list<Arg> args = {});
  LONG CallLong(const char* member, std::initializer_list<Arg> args = {});
  bool CallFlag(const char* member, std::initializer_list<Arg> args = {});
  void Do(const char* member, std::initializer_list<Arg> args = {});
  // Property put: index arguments first, the new value last.
  void Put(const char* member, std::initializer_list<Arg> args);

 private:
  CDispatch m_d;
};

// A running "ZOV.Application" for one test: activated by its ProgID, in an
// instance of its own; or made in the test's own instance, so that the test
// can also look at the objects it returns.
enum class Where { OwnInstance, TestInstance };

class Session {
 public:
  explicit Session(Where where = Where::OwnInstance);
  ~Session();
  Obj& App() { return m_app; }
  LONG InstanceId() { return m_app.CallLong("GetProcessID"); }
  bool Open(const std::string& path);
  Obj Project() { return m_app.Get("ProjectFile"); }
  Obj Model(LONG index) { return Project().Call("ModelProject", {I4(index)}); }
  // Face of the plate toward the cavity, and its trim.
  Obj Face(LONG model, const char* cavity);
  Obj Trim(LONG model, const char* cavity, LONG index) { return Face(model, cavity).Get("Trim", {I4(index)}); }
  // The cavity's SPL per band of a fresh solve; after an update of the
  // model project with UpdateAndSolve.
  std::vector<double> SolveSpl(LONG model, const char* cavity);
  std::vector<double> UpdateAndSolve(LONG model, const char* cavity);

 private:
  Obj m_app;
};

// The data folder's file.
std::string DataFile(const char* name);
Json ReadJson(const std::string& path);
void WriteJson(const std::string& path, const Json& document);

// A layer of the file format from a physics layer, with its type text.
Json LayerJson(const zov::LayerParams& layer, const std::string& typeString);
// A trim covering a share of a face.
Json TrimJson(double share, std::vector<Json> layers, std::vector<Json> dampingLayers = {}, double dr = 0.0);
// The base model (data/VELQ_BASE.zov, or the normal-incidence one) with the
// trims on the plate's face toward "Cav Upr", written into the folder.
std::string ModelWithTrims(const testing_support::TempDir& dir, const std::string& name, std::vector<Json> trims,
                           bool normalIncidence = false);

// A type text of six lines naming the database and the material.
std::string TypeString(const std::string& database, const std::string& material);

// The values of a served spectrum (CQxFunc).
std::vector<double> SpectrumValues(Obj& spectrum);
// Column of a served vector function.
std::vector<double> VectorColumn(Obj& function, unsigned column);

}  // namespace zovtest
