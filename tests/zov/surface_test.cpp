// Every member the system calls on the modelling program, called by name
// through CDispatch with the argument types the system sends, on a
// "ZOV.Application" running in an instance of its own.
#include <gtest/gtest.h>

#include <cstdio>

#include "datacore/func.h"
#include "datacore/vecfunc.h"
#include "platform/automation/safearray.h"
#include "tests/zov/zov_client.h"
#include "tests/zov_physics/samples.h"

namespace {

using namespace zovtest;

// Each test gets a fresh fixture, so edits to the project and the Save in one test reach no other.
// Members are destroyed in reverse order: the session goes before the directory that holds the
// file it opened.
class Surface : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests below count on these numbers: share 0.7, two layers with the foam at index 0 and
    // the heavy layer at 1, and one damping layer. ModelWithTrims puts the trim on the plate's
    // face toward "Cav Upr".
    Json trim = TrimJson(0.7, {LayerJson(samples::foam(), TypeString("Foams", "PU")),
                               LayerJson(samples::heavyLayer(), TypeString("Heavy", "EPDM"))},
                         {LayerJson(samples::bitumenPad(), TypeString("Damping", "Bitumen"))});
    path = ModelWithTrims(dir, "surface.zov", {trim});
    // A fatal failure in SetUp keeps the test body from running, so the tests can assume an open
    // project.
    ASSERT_TRUE(session.Open(path));
  }

  // Every listed member is known by its exact name.
  static void ExpectMembers(Obj& object, std::initializer_list<const char*> members) {
    // This looks the name up and calls nothing. EXPECT_NE carries on after a miss, so one run
    // reports all the missing names.
    for (const char* member : members) EXPECT_NE(object.D().GetDispID(member), DISPID_UNKNOWN) << member;
  }

  testing_support::TempDir dir;
  std::string path;
  Session session;
};

// A VARIANT holding a one-dimensional SAFEARRAY of VT_I4 with lower bound 0,
// as the system builds its lists.
struct IntegerList {
  explicit IntegerList(std::initializer_list<LONG> values) {
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_I4;
    v.parray = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(values.size()));
    LONG i = 0;
    for (LONG value : values) {
      SafeArrayPutElement(v.parray, &i, &value);
      ++i;
    }
  }
  // VariantClear also destroys the array that v owns, so v.parray must not be used after the list
  // goes out of scope.
  ~IntegerList() { VariantClear(&v); }
  VARIANT v;
};

TEST_F(Surface, Application) {
  Obj& app = session.App();
  ExpectMembers(app, {"SetVisible", "IsVisisble", "OpenProjectFile", "ProjectFile", "CloseProjectFile",
                      "CloseWindows", "Version", "GetProcessID"});
  app.Do("SetVisible", {Bool(true)});  // VT_BOOL -1
  EXPECT_TRUE(app.Flag("IsVisisble"));
  app.Do("SetVisible", {Bool(false)});
  EXPECT_FALSE(app.Flag("IsVisisble"));
  // The version text the system parses, at or above the build it requires.
  int major = 0, minor = 0, patch = 0, build = 0;
  const std::string version = app.Text("Version");
  // sscanf returns the number of fields it filled: "1.2.3 build(10430)" gives 4. The assertion is
  // fatal because build would still be 0 for a text in another form and the next check would
  // mislead.
  ASSERT_EQ(std::sscanf(version.c_str(), "%d.%d.%d build(%d)", &major, &minor, &patch, &build), 4) << version;
  EXPECT_GE(build, 10430);
  EXPECT_GT(app.CallLong("GetProcessID"), 0);
  // Closing the windows leaves the project open; it is CloseProjectFile that makes ProjectFile
  // null. Opening the same path again then shows that the application outlives its project.
  app.Do("CloseWindows");
  EXPECT_FALSE(app.Get("ProjectFile").IsNull());
  app.Do("CloseProjectFile");
  EXPECT_TRUE(app.Get("ProjectFile").IsNull());
  EXPECT_TRUE(app.CallFlag("OpenProjectFile", {Str(path)}));
  EXPECT_FALSE(app.Get("ProjectFile").IsNull());
}

TEST_F(Surface, Project) {
  Obj project = session.Project();
  ExpectMembers(project, {"Save", "FilePathName", "ModelProjectCount", "ModelProject", "RemoveModelProject",
                          "CopyModelProject", "ImportORVELFromFile", "ImportORVELFromIDispatch",
                          "UpdateModelProject", "UpdateASEAData", "UpdateHSEAData", "UpdateSelfAdjustingParams",
                          "InitialCavityIDlfData"});
  EXPECT_EQ(project.Text("FilePathName"), path);
  EXPECT_EQ(project.Long("ModelProjectCount"), 1);
  EXPECT_FALSE(project.Call("ModelProject", {I4(0)}).IsNull());
  // The copy becomes model project 1, which the calls with index 1 below need. Removing it
  // afterwards brings the count back to 1.
  EXPECT_FALSE(project.Call("CopyModelProject", {I4(0), Str("ZV"), Bool(true)}).IsNull());
  project.Do("UpdateModelProject", {I4(1)});
  project.Do("UpdateASEAData", {I4(0)});
  project.Do("UpdateSelfAdjustingParams");
  project.Do("UpdateHSEAData", {I4(1), Bool(true)});
  project.Do("RemoveModelProject", {I4(1)});
  EXPECT_EQ(project.Long("ModelProjectCount"), 1);
  EXPECT_FALSE(project.Get("InitialCavityIDlfData").IsNull());
  EXPECT_TRUE(project.CallFlag("Save"));
}

TEST_F(Surface, ImportTakesTheListAsAnArrayOfIntegers) {
  Obj project = session.Project();
  IntegerList list{0};
  testing::internal::CaptureStderr();
  // A file that is not there: refused, with the reason on the error stream.
  EXPECT_FALSE(project.CallFlag("ImportORVELFromFile", {Str(dir.file("none.orvel")), I4(0), Var(&list.v)}));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ImportORVELFromFile"), std::string::npos);
  // The list must be an array of integers.
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString("0");
  try {
    // The file is the same missing one as above, yet this call must throw where the first returned
    // false: a wrong list type is an error, not a refusal.
    project.CallFlag("ImportORVELFromFile", {Str(dir.file("none.orvel")), I4(0), Var(&text)});
    ADD_FAILURE() << "no error";
  } catch (const COleDispatchException& e) {
    EXPECT_EQ(e.m_wCode, 5);
  }
  VariantClear(&text);
}

TEST_F(Surface, ModelProjectAndData) {
  Obj model = session.Model(0);
  ExpectMembers(model, {"ASEAData", "TrimDatabase", "GetCavityVolume", "GetCavitySurfaceArea", "Solve",
                        "GetResultData", "GetCavityACData", "GetCavityILData"});
  EXPECT_EQ(model.CallNum("GetCavityVolume", {Str("Cav Upr")}), 2.5);
  EXPECT_EQ(model.CallNum("GetCavitySurfaceArea", {Str("Cav Lwr")}), 10.0);
  Obj data = model.Get("ASEAData");
  ExpectMembers(data, {"TrimDatabase", "AddTrim"});
  EXPECT_FALSE(data.Get("TrimDatabase").IsNull());
  EXPECT_EQ(data.CallLong("AddTrim", {Str("Plate"), R8(1.0)}), 1);
  session.Project().Do("UpdateASEAData", {I4(0)});
  Obj result = model.Call("Solve", {Str("1W Input Power Data"), I4(1), Bool(true), Bool(false), Bool(true)});
  ASSERT_FALSE(result.IsNull());
  ExpectMembers(result, {"CalcSPL"});
  EXPECT_FALSE(result.Call("CalcSPL", {Str("Cav Upr")}).IsNull());
  EXPECT_FALSE(model.Call("GetResultData", {Str("1W Input Power Data"), I4(1)}).IsNull());
  EXPECT_FALSE(model.Call("GetCavityACData", {Str("Cav Upr"), I2(1)}).IsNull());
  EXPECT_FALSE(model.Call("GetCavityILData", {Str("Cav Upr"), I2(1)}).IsNull());
}

TEST_F(Surface, TrimsAndLayers) {
  Obj trims = session.Model(0).Get("TrimDatabase").Get("Trims", {Str("Plate")});
  ASSERT_FALSE(trims.IsNull());
  // The lookup is case-sensitive: a name that differs in case gives a null object, not an
  // exception.
  EXPECT_TRUE(session.Model(0).Get("TrimDatabase").Get("Trims", {Str("plate")}).IsNull());
  ExpectMembers(trims, {"TrimFace"});
  EXPECT_TRUE(trims.Get("TrimFace", {I4(2)}).IsNull());
  Obj face = trims.Get("TrimFace", {I4(0)});
  ExpectMembers(face, {"ModifiedFlag", "Cavity", "TrimCount", "Trim"});
  EXPECT_EQ(face.Text("Cavity"), "Cav Upr");
  EXPECT_EQ(trims.Get("TrimFace", {I4(1)}).Text("Cavity"), "Cav Lwr");
  face.Put("ModifiedFlag", {Bool(true)});
  EXPECT_EQ(face.Long("TrimCount"), 1);

  Obj trim = face.Get("Trim", {I4(0)});
  ExpectMembers(trim, {"LayerCount", "Layer", "DeleteLayer", "AppliedArea", "UserDefinedFlag", "IL", "Ac",
                       "DampingLayerCount", "DampingLayer", "DR"});
  EXPECT_EQ(trim.Num("AppliedArea"), 0.7);
  EXPECT_EQ(trim.Long("LayerCount"), 2);
  EXPECT_EQ(trim.Long("DampingLayerCount"), 1);
  // The flag is set before the spectra are written, as a user-defined trim keeps its spectra
  // through the update. IL and Ac take a band index before the value; DR takes the value alone.
  trim.Put("UserDefinedFlag", {Bool(true)});
  trim.Put("IL", {I4(3), R8(12.5)});
  trim.Put("Ac", {I4(3), R8(0.25)});
  trim.Put("DR", {R8(0.01)});
  EXPECT_EQ(trim.Num("IL", {I4(3)}), 12.5);
  EXPECT_EQ(trim.Num("Ac", {I4(3)}), 0.25);

  Obj layer = trim.Get("Layer", {I4(0)});
  ExpectMembers(layer, {"TypeString", "Thickness", "Density", "FlowResistivity", "Tortuosity", "Porosity", "TCL",
                        "VCL", "YoungsModulus", "ShearModulus", "PoissonRatio", "LossFactor", "LossFactorMass",
                        "EDependsOnFreq", "YoungsFreqCount", "YoungsFreq", "YoungsFreqValue"});
  EXPECT_EQ(layer.Text("TypeString"), TypeString("Foams", "PU"));
  EXPECT_EQ(layer.Num("Thickness"), samples::foam().thickness);
  struct Put {
    const char* member;
    double value;
  };
  // Each value is read back before the next is put, so this shows that a member stores its value,
  // not that later puts leave it alone. The moduli agree with each other: 2e5 / (2 (1 + 0.3)) is
  // about 7.7e4.
  for (const Put& p : {Put{"Density", 40.0}, Put{"FlowResistivity", 20000.0}, Put{"Tortuosity", 1.3},
                       Put{"Porosity", 0.95}, Put{"TCL", 3e-4}, Put{"VCL", 1e-4}, Put{"YoungsModulus", 2e5},
                       Put{"ShearModulus", 7.7e4}, Put{"PoissonRatio", 0.3}, Put{"LossFactor", 0.12},
                       Put{"LossFactorMass", 0.01}}) {
    layer.Put(p.member, {R8(p.value)});
    EXPECT_EQ(layer.Num(p.member), p.value) << p.member;
  }
  layer.Put("EDependsOnFreq", {Bool(true)});
  // The count comes first and covers points 0 and 1. Frequency and modulus are separate members
  // joined by the index: point 1 is 5012.0 with 3.0e5.
  layer.Put("YoungsFreqCount", {I4(2)});
  layer.Put("YoungsFreq", {I4(0), R8(100.0)});
  layer.Put("YoungsFreqValue", {I4(0), R8(1.5e5)});
  layer.Put("YoungsFreq", {I4(1), R8(5012.0)});
  layer.Put("YoungsFreqValue", {I4(1), R8(3.0e5)});
  EXPECT_TRUE(layer.Flag("EDependsOnFreq"));
  EXPECT_EQ(layer.Num("YoungsFreq", {I4(1)}), 5012.0);
  // Back to false before the update, because a trim still marked user-defined would keep the
  // spectra written above.
  trim.Put("UserDefinedFlag", {Bool(false)});
  session.Project().Do("UpdateASEAData", {I4(0)});
  EXPECT_FALSE(trim.Get("DampingLayer", {I4(0)}).IsNull());
  trim.Do("DeleteLayer", {I4(1)});
  EXPECT_EQ(trim.Long("LayerCount"), 1);
}

// The members of the data core's own classes that the system calls on the
// modelling program's objects: element names and children, data-set bands,
// spectra and vector functions.
TEST_F(Surface, DataCoreMembersOfTheModel) {
  Obj model = session.Model(0);
  // The number is sent as VT_INT, a type distinct from the VT_I4 used elsewhere, hence MakeArg
  // rather than I4. An unknown name gives null.
  EXPECT_FALSE(model.Call("FindOneName", {Str("1W Input Power Data"), MakeArg(VT_INT, 1), Bool(true)}).IsNull());
  EXPECT_TRUE(model.Call("FindOneName", {Str("2W Input Power Data"), MakeArg(VT_INT, 1), Bool(true)}).IsNull());
  Obj database = model.Get("TrimDatabase");
  EXPECT_EQ(database.Long("ChildCount"), 1);
  EXPECT_EQ(database.Get("Child", {I4(0)}).Text("Name"), "Plate");
  Obj data = model.Get("ASEAData");
  // Eighteen third-octave bands from 100 Hz, so the last is nominally 5000 Hz.
  EXPECT_EQ(data.Long("FreqCount"), 18);
  EXPECT_EQ(data.Num("Freq", {I4(0)}), 100.0);

  Obj damping = session.Project().Get("InitialCavityIDlfData");
  // The index found by name serves as the second index of Value, after the band; in a Put the new
  // value comes last. So {0, 1, 1e-5} sets the first band of "Cav Upr".
  const LONG cavity = damping.CallLong("GetSubsystemIndex", {Str("Cav Upr")});
  EXPECT_EQ(cavity, 1);
  EXPECT_EQ(damping.Long("DataCount"), 18);
  EXPECT_EQ(damping.Num("DataIndex", {I4(0)}), 100.0);
  damping.Put("Value", {I4(0), I4(cavity), R8(1e-5)});
  EXPECT_EQ(damping.Num("Value", {I4(0), I4(cavity)}), 1e-5);
  CQxVecFunc copy;
  // AddRef precedes each CopyDataFromIDispatch in these tests; keep the two together, since
  // damping still holds and uses the object.
  damping.Ptr()->AddRef();
  EXPECT_TRUE(copy.CopyDataFromIDispatch(damping.Ptr()));
  EXPECT_EQ(copy.GetSubsystem(1), "Cav Upr");

  Obj result = model.Call("Solve", {Str("1W Input Power Data"), I4(1), Bool(true), Bool(false), Bool(true)});
  Obj spl = result.Call("CalcSPL", {Str("Cav Upr")});
  CQxFunc spectrum;
  spl.Ptr()->AddRef();
  EXPECT_TRUE(spectrum.CopyDataFromIDispatch(spl.Ptr()));
  EXPECT_EQ(spectrum.GetDataCount(), 18u);
  Obj ac = model.Call("GetCavityACData", {Str("Cav Upr"), I2(1)});
  EXPECT_EQ(ac.Long("SubsystemCount"), 1);
  EXPECT_EQ(ac.Text("Subsystem", {I4(0)}), "Plate");
}

TEST_F(Surface, UnknownMembersAreLoggedLoudly) {
  // Unknown names do not throw: a flag reads as false and a number as 0, so the log is what gives
  // a misspelt member away. One capture spans both calls.
  testing::internal::CaptureStderr();
  // The correctly spelt name is not the modelling program's.
  EXPECT_FALSE(session.App().Flag("IsVisible"));
  EXPECT_EQ(session.Project().Long("ModelProjectCounts"), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("\"IsVisible\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"ModelProjectCounts\""), std::string::npos) << log;
  EXPECT_NE(log.find("ZOV.Application"), std::string::npos) << log;

  // A name of a megabyte is logged loudly too, cut to a line.
  const std::string huge(1 << 20, 'x');
  testing::internal::CaptureStderr();
  EXPECT_FALSE(session.App().Flag(huge.c_str()));
  const std::string cut = testing::internal::GetCapturedStderr();
  // 1 << 20 is 1048576, the full length reported after the first 80 characters. A failure prints
  // the size instead of the log, so a name that was not cut cannot flood the output.
  EXPECT_NE(cut.find("\"" + std::string(80, 'x') + "... (1048576 bytes)\""), std::string::npos) << cut.size();
  EXPECT_LT(cut.size(), 1000u);
}

}  // namespace
