// The import of trims from a pre/post project: from its .orvel file and from
// a running "ORVEL2.Application" handed over by reference.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/automation/factory.h"
#include "platform/automation/safearray.h"
#include "tests/zov/zov_client.h"

namespace {

using namespace zovtest;

// Checks the import end to end through automation calls: open a model project, import the pre/post
// sample into model project 0, read the upper face back and compare it with one expected table.
// Shape turns the live face into plain values, and SampleShape holds what it must equal. The
// project has to be open before an import, and the trims are on the face as soon as the import
// returns, whereas their effect on the SPL is read after an update. Refused imports return false
// and put their reason on stderr, so those tests capture stderr around the call.
std::string Sample() { return DataFile("samples/sample.orvel"); }

struct IntegerList {
  // Builds a one-element array with lower bound 0, so IntegerList(1) selects worksheet 1 alone.
  // The element is copied in from the parameter's address, which therefore need not outlive the
  // constructor.
  explicit IntegerList(LONG value) {
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_I4;
    v.parray = SafeArrayCreateVector(VT_I4, 0, 1);
    const LONG i = 0;
    SafeArrayPutElement(v.parray, &i, &value);
  }
  // The variant owns its array, and clearing it destroys both. Calls are handed a pointer to v, so
  // the list has to outlive them.
  ~IntegerList() { VariantClear(&v); }
  VARIANT v;
};

// What a face holds: per trim its share and its layers' type texts.
struct TrimShape {
  double share;
  std::vector<std::string> layers;
  // Compares the doubles exactly, without a tolerance: a share of 0.3 has to come back as the very
  // same double.
  bool operator==(const TrimShape&) const = default;
};

std::vector<TrimShape> Shape(Obj face) {
  std::vector<TrimShape> shape;
  for (LONG t = 0; t < face.Long("TrimCount"); ++t) {
    Obj trim = face.Get("Trim", {I4(t)});
    TrimShape s{trim.Num("AppliedArea"), {}};
    // A trim without layers yields an empty list, not a skipped entry, so trims keep their
    // positions in the result.
    for (LONG l = 0; l < trim.Long("LayerCount"); ++l) s.layers.push_back(trim.Get("Layer", {I4(l)}).Text("TypeString"));
    shape.push_back(s);
  }
  return shape;
}

// Joins six fields with newlines, the fifth being fixed: the first sample layer becomes Fibres,
// FIBER, 10 Glass wool 16, GW16, _E, Fibres.
std::string Type(const char* database, const char* kind, const char* material, const char* spectrum,
                 const char* defaultDatabase) {
  return std::string(database) + "\n" + kind + "\n" + material + "\n" + spectrum + "\n_E\n" + defaultDatabase;
}

// The order of trims and of layers within a trim counts in the comparison. The four shares add up
// to the whole face: 0.3 + 0.25 + 0.25 + 0.2 = 1.
const std::vector<TrimShape>& SampleShape() {
  static const std::vector<TrimShape> shape{
      {0.3, {Type("Fibres", "FIBER", "10 Glass wool 16", "GW16", "Fibres")}},
      {0.25, {Type("Foams", "FOAM", "20 PU foam 30", "PU30", "Foams")}},
      {0.25, {Type("Foams", "FOAM", "20 PU foam 30", "PU30", "Foams"),
              Type("Heavy layers", "PLATE", "30 EPDM heavy layer 4", "EPDM4", "Heavy layers")}},
      {0.2, {Type("Gaps", "GAP", "40 Air gap 10", "AIR10", "Gaps"),
             Type("Fibres", "FIBER", "10 Glass wool 16", "GW16", "Fibres")}},
  };
  return shape;
}

TEST(Import, FromAFileReplacesThePlatesTrims) {
  Session session(Where::TestInstance);
  ASSERT_TRUE(session.Open(DataFile("VELQ_BASE.zov")));
  Obj project = session.Project();
  // Solved before the import, as the untrimmed reference for the comparison further down.
  const std::vector<double> bare = session.SolveSpl(0, "Cav Upr");
  IntegerList worksheet0(0);
  ASSERT_TRUE(project.CallFlag("ImportORVELFromFile", {Str(Sample()), I4(0), Var(&worksheet0.v)}));
  EXPECT_EQ(Shape(session.Face(0, "Cav Upr")), SampleShape());
  EXPECT_EQ(session.Face(0, "Cav Lwr").Long("TrimCount"), 0);
  EXPECT_TRUE(session.Face(0, "Cav Upr").Flag("ModifiedFlag"));
  // The materials' values, in the model's units.
  Obj heavy = session.Trim(0, "Cav Upr", 2).Get("Layer", {I4(1)});
  EXPECT_EQ(heavy.Num("Thickness"), 0.002);
  EXPECT_EQ(heavy.Num("Density"), 2000.0);
  EXPECT_EQ(heavy.Num("YoungsModulus"), 5e6);
  Obj fibre = session.Trim(0, "Cav Upr", 0).Get("Layer", {I4(0)});
  EXPECT_EQ(fibre.Num("FlowResistivity"), 15000.0);
  EXPECT_EQ(fibre.Num("VCL"), 0.0001);
  EXPECT_FALSE(session.Trim(0, "Cav Upr", 0).Flag("UserDefinedFlag"));
  // Computed on the update, the trims lower the receiving room.
  const std::vector<double> trimmed = session.UpdateAndSolve(0, "Cav Upr");
  // Bands 0 to 7 are left out; from band 8, the 630 Hz band, upward each must drop by more than 1
  // dB.
  for (size_t b = 8; b < trimmed.size(); ++b) EXPECT_LT(trimmed[b], bare[b] - 1.0) << b;
  // A second import replaces what the first brought.
  ASSERT_TRUE(project.CallFlag("ImportORVELFromFile", {Str(Sample()), I4(0), Var(&worksheet0.v)}));
  // Had the second import appended, the face would now hold eight trims instead of four.
  EXPECT_EQ(Shape(session.Face(0, "Cav Upr")), SampleShape());
}

TEST(Import, FromARunningPrePostProgram) {
  testing_support::TempDir dir;
  const std::string orvelPath = dir.file("sample.orvel");
  std::filesystem::copy_file(Sample(), orvelPath);
  Session zov;
  ASSERT_TRUE(zov.Open(DataFile("VELQ_BASE.zov")));
  Obj orvel;
  {
    IDispatch* app = nullptr;
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID("ORVEL2.Application", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&app)), S_OK);
    orvel = Obj(app);
  }
  Obj project = zov.Project();
  IntegerList worksheet0(0);
  // Without a project open there is nothing to import.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(project.CallFlag("ImportORVELFromIDispatch", {Disp(orvel.Ptr()), I4(0), Var(&worksheet0.v)}));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no project"), std::string::npos);

  ASSERT_TRUE(orvel.CallFlag("OpenProjectFile", {Str(orvelPath)}));
  ASSERT_TRUE(project.CallFlag("ImportORVELFromIDispatch", {Disp(orvel.Ptr()), I4(0), Var(&worksheet0.v)}));
  EXPECT_EQ(Shape(zov.Face(0, "Cav Upr")), SampleShape());

  // Subsystems marked bare bring their areas without layers: the engine's
  // base model.
  orvel.Get("ProjectFile").Call("GetWorksheet", {I4(0)}).Do("BareAllSubsystems", {Bool(true)});
  ASSERT_TRUE(project.CallFlag("ImportORVELFromIDispatch", {Disp(orvel.Ptr()), I4(0), Var(&worksheet0.v)}));
  const std::vector<TrimShape> bare = Shape(zov.Face(0, "Cav Upr"));
  // Has to stop the test on a mismatch, since the loop uses the same index into the four expected
  // trims.
  ASSERT_EQ(bare.size(), 4u);
  for (size_t t = 0; t < bare.size(); ++t) {
    EXPECT_EQ(bare[t].share, SampleShape()[t].share);
    EXPECT_TRUE(bare[t].layers.empty());
  }
}

TEST(Import, AProjectThatCannotBeImportedChangesNothing) {
  testing_support::TempDir dir;
  Json missingMaterial = ReadJson(Sample());
  // Only the database entry is renamed; the layers still ask for the old name, which is the one
  // the error must mention.
  missingMaterial["layerDatabases"][0]["materials"][0]["name"] = "renamed";
  Json badNumber = ReadJson(Sample());
  badNumber["layerDatabases"][1]["materials"][0]["items"]["density"] = "thirty";
  Json noFace = ReadJson(Sample());
  noFace["worksheets"][0]["subsystems"][1]["areas"][3]["cavity"] = "Boot";
  struct Case {
    const char* what;
    std::string path;
    LONG worksheet;
    const char* mentions;
  };
  // Returns the path of the written file, so that the table below can create its input in place.
  auto write = [&](const char* name, const Json& document) {
    WriteJson(dir.file(name), document);
    return dir.file(name);
  };
  const std::string pipe = dir.file("pipe.orvel");
  // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::vector<Case> cases{
      {"a missing file", dir.file("none.orvel"), 0, "cannot open"},
      {"a worksheet that does not exist", Sample(), 1, "worksheet 1"},
      {"a material that is not in its database", write("m.orvel", missingMaterial), 0, "10 Glass wool 16"},
      {"an item that is not a number", write("n.orvel", badNumber), 0, "thirty"},
      {"an area toward no face of the plate", write("f.orvel", noFace), 0, "Boot"},
      {"a model file", DataFile("VELQ_BASE.zov"), 0, "not a pre/post project"},
      {"a pipe, never waited on", pipe, 0, "not a regular file"},
      {"a device", "/dev/zero", 0, "not a regular file"},
  };
  Session session(Where::TestInstance);
  ASSERT_TRUE(session.Open(DataFile("VELQ_BASE.zov")));
  Obj project = session.Project();
  IntegerList worksheet0(0);
  // A good import comes first so that the face is filled: a failing import that cleared the trims
  // before noticing its error would show up in the comparison after each case.
  ASSERT_TRUE(project.CallFlag("ImportORVELFromFile", {Str(Sample()), I4(0), Var(&worksheet0.v)}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntegerList list(c.worksheet);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(project.CallFlag("ImportORVELFromFile", {Str(c.path), I4(0), Var(&list.v)}));
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    EXPECT_EQ(Shape(session.Face(0, "Cav Upr")), SampleShape());
  }
}

}  // namespace
