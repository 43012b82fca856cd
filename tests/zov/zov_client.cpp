/*
 * Drives the modelling program as an automation client does, by member name with typed arguments.
 * Obj turns each request into a property get, a method call or a property put, packing its
 * arguments through Params; Session holds the application object and strings such calls into
 * opening, updating, solving and reading spectra. The JSON helpers come earlier in a test: they
 * build layers and trims, place them in a base model and write the file that Session::Open then
 * loads. UpdateAndSolve refreshes the model before solving, while SolveSpl solves it as it stands.
 */
#include "tests/zov/zov_client.h"

#include <fstream>

#include "datacore/func.h"
#include "datacore/vecfunc.h"
#include "outside/zov/zovproject.h"
#include "platform/automation/factory.h"

namespace zovtest {

// Slots follow the order of the list: {I4(3), R8(12.5)} puts a long in slot 0 and a double in slot
// 1. Callers use the result as a temporary, which lives until the automation call has returned.
std::unique_ptr<CDispParams> Params(std::initializer_list<Arg> args) {
  auto params = std::make_unique<CDispParams>(static_cast<int>(args.size()));
  int i = 0;
  for (const Arg& a : args) {
    switch (a.vt) {
      case VT_I2: params->SetShort(i, static_cast<short>(a.i)); break;
      case VT_I4: params->SetLong(i, a.i); break;
      case VT_INT: params->SetInt(i, static_cast<int>(a.i)); break;
      case VT_R8: params->SetDouble(i, a.d); break;
      case VT_BOOL: params->SetBool(i, a.i ? TRUE : FALSE); break;
      case VT_BSTR: params->SetString(i, a.s.c_str()); break;
      case VT_DISPATCH: params->SetDispatch(i, a.p); break;
      case VT_VARIANT: params->SetVariant(i, a.v); break;
      // The failure is not fatal: the slot stays unset and the call still goes ahead.
      default: ADD_FAILURE() << "argument type " << a.vt;
    }
    ++i;
  }
  return params;
}

Obj Obj::Get(const char* member, std::initializer_list<Arg> args) {
  return Obj(m_d.GetDispatchProperty(member, Params(args).get()));
}
Obj Obj::Call(const char* member, std::initializer_list<Arg> args) {
  return Obj(m_d.CallDispatchMethod(member, Params(args).get()));
}
double Obj::Num(const char* member, std::initializer_list<Arg> args) {
  return m_d.GetDoubleProperty(member, Params(args).get());
}
LONG Obj::Long(const char* member, std::initializer_list<Arg> args) {
  return m_d.GetLongProperty(member, Params(args).get());
}
bool Obj::Flag(const char* member, std::initializer_list<Arg> args) {
  return m_d.GetBoolProperty(member, Params(args).get()) != FALSE;
}
std::string Obj::Text(const char* member, std::initializer_list<Arg> args) {
  return m_d.GetStringProperty(member, Params(args).get()).str();
}
double Obj::CallNum(const char* member, std::initializer_list<Arg> args) {
  return m_d.CallDoubleMethod(member, Params(args).get());
}
LONG Obj::CallLong(const char* member, std::initializer_list<Arg> args) {
  return m_d.CallLongMethod(member, Params(args).get());
}
bool Obj::CallFlag(const char* member, std::initializer_list<Arg> args) {
  return m_d.CallBoolMethod(member, Params(args).get()) != FALSE;
}
void Obj::Do(const char* member, std::initializer_list<Arg> args) { m_d.CallMethod(member, Params(args).get()); }
// Indexes come first in args and the new value last.
void Obj::Put(const char* member, std::initializer_list<Arg> args) { m_d.SetProperty(member, Params(args).get()); }

Session::Session(Where where) {
  if (where == Where::TestInstance) {
    // FALSE asks for no added reference, so m_app takes over the one the new object starts with.
    m_app = Obj((new CZsApplication)->GetIDispatch(FALSE));
    return;
  }
  IDispatch* app = nullptr;
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID("ZOV.Application", &clsid), S_OK);
  // ASSERT cannot be used in a constructor, so a failure is recorded and construction goes on; app
  // starts as null to give m_app a defined value.
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&app)), S_OK);
  m_app = Obj(app);
}

Session::~Session() = default;

bool Session::Open(const std::string& path) { return m_app.CallFlag("OpenProjectFile", {Str(path)}); }

Obj Session::Face(LONG model, const char* cavity) {
  Obj trims = Model(model).Get("TrimDatabase").Get("Trims", {Str("Plate")});
  for (LONG i = 0; i < 2; ++i) {
    Obj face = trims.Get("TrimFace", {I4(i)});
    // Faces are matched by the cavity they look toward, so callers need not know the index order.
    if (face.Text("Cavity") == cavity) return face;
  }
  ADD_FAILURE() << "no face toward " << cavity;
  return Obj();
}

std::vector<double> Session::SolveSpl(LONG model, const char* cavity) {
  Obj result = Model(model).Call("Solve", {Str("1W Input Power Data"), I4(1), Bool(true), Bool(false), Bool(true)});
  EXPECT_FALSE(result.IsNull());
  Obj spl = result.Call("CalcSPL", {Str(cavity)});
  // The values are copied out here, while result and spl are still alive.
  return SpectrumValues(spl);
}

std::vector<double> Session::UpdateAndSolve(LONG model, const char* cavity) {
  Project().Do("UpdateASEAData", {I4(model)});
  return SolveSpl(model, cavity);
}

std::string DataFile(const char* name) { return std::string(VELQ_DATA_DIR) + "/" + name; }

Json ReadJson(const std::string& path) {
  std::ifstream in(path);
  return Json::parse(in);
}

void WriteJson(const std::string& path, const Json& document) {
  std::ofstream out(path, std::ios::trunc);
  out << document.dump(1);
}

std::string TypeString(const std::string& database, const std::string& material) {
  // TypeString("Foams", "PU") gives "Foams\n\nPU\n\n\n"; the blank fields and trailing breaks
  // belong to the text.
  return database + "\n\n" + material + "\n\n\n";
}

Json LayerJson(const zov::LayerParams& p, const std::string& typeString) {
  const char* kinds[] = {"fibre", "foam", "airGap", "plate"};
  Json j;
  j["typeString"] = typeString;
  // The kind's integer value picks the name, so kinds must stay in the order of the enumeration
  // and cover all its values.
  j["kind"] = kinds[static_cast<int>(p.kind)];
  j["thickness"] = p.thickness;
  j["density"] = p.density;
  j["flowResistivity"] = p.flowResistivity;
  j["porosity"] = p.porosity;
  j["tortuosity"] = p.tortuosity;
  j["vcl"] = p.viscousLength;
  j["tcl"] = p.thermalLength;
  j["youngsModulus"] = p.youngsModulus;
  j["poissonRatio"] = p.poissonRatio;
  j["lossFactor"] = p.lossFactor;
  j["lossFactorMass"] = p.massLossFactor;
  return j;
}

Json TrimJson(double share, std::vector<Json> layers, std::vector<Json> dampingLayers, double dr) {
  Json j;
  j["appliedArea"] = share;
  j["dr"] = dr;
  j["layers"] = layers;
  j["dampingLayers"] = dampingLayers;
  return j;
}

std::string ModelWithTrims(const testing_support::TempDir& dir, const std::string& name, std::vector<Json> trims,
                           bool normalIncidence) {
  Json document = ReadJson(DataFile(normalIncidence ? "VELQ_BASE_NI.zov" : "VELQ_BASE.zov"));
  // The references make the edit happen inside document. Existing trims on the face are replaced,
  // not added to, and an empty list leaves it bare; if no name matches, the file is written
  // unchanged.
  for (Json& subsystem : document["modelProjects"][0]["subsystems"])
    if (subsystem["name"] == "Plate")
      for (Json& face : subsystem["faces"])
        if (face["cavity"] == "Cav Upr") face["trims"] = trims;
  const std::string path = dir.file(name);
  WriteJson(path, document);
  return path;
}

std::vector<double> SpectrumValues(Obj& spectrum) {
  std::vector<double> values;
  // An object implemented in this process can be read directly. For any other, FromIDispatch gives
  // null, the cast stays null and the data is copied through automation instead.
  if (auto* own = dynamic_cast<CQxFunc*>(CCmdTarget::FromIDispatch(spectrum.Ptr()))) {
    for (unsigned b = 0; b < own->GetDataCount(); ++b) values.push_back(own->DataValue(b));
    return values;
  }
  CQxFunc copy;
  spectrum.Ptr()->AddRef();
  EXPECT_TRUE(copy.CopyDataFromIDispatch(spectrum.Ptr()));
  for (unsigned b = 0; b < copy.GetDataCount(); ++b) values.push_back(copy.DataValue(b));
  return values;
}

std::vector<double> VectorColumn(Obj& function, unsigned column) {
  std::vector<double> values;
  if (auto* own = dynamic_cast<CQxVecFunc*>(CCmdTarget::FromIDispatch(function.Ptr()))) {
    for (unsigned b = 0; b < own->GetDataCount(); ++b) values.push_back(own->DataValue(b, column));
    return values;
  }
  const LONG bands = function.Long("DataCount");
  // Without direct access each value costs one automation call, indexed by band and then column.
  for (LONG b = 0; b < bands; ++b) values.push_back(function.Num("Value", {I4(b), I4(static_cast<LONG>(column))}));
  return values;
}

}  // namespace zovtest
