// The .zov model file: what a save writes reads back the same; a missing or
// malformed file is refused with a clear error and leaves the open project
// as it was; a save replaces the file whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/zov/zov_client.h"
#include "tests/zov_physics/samples.h"

namespace {

using namespace zovtest;
namespace fs = std::filesystem;

// Binary mode hands back the bytes as they are on disk, so two results are equal only when the
// files match byte for byte. A file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a model whose trims use the less common entries together: a foam layer with values given
// by frequency, a second layer on top of it, a damping pad, and a user-defined trim with its own
// spectra. The result is the path that the caller opens.
std::string MixedModel(const testing_support::TempDir& dir) {
  zov::LayerParams foam = samples::foam();
  Json foamLayer = LayerJson(foam, TypeString("Foams", "PU"));
  foamLayer["eDependsOnFreq"] = true;
  // The two arrays run in parallel: 100.0 goes with 1.2e5 and 1000.0 with 2.0e5. Their lengths
  // must agree or the file is refused.
  foamLayer["youngsFreq"] = {100.0, 1000.0};
  foamLayer["youngsFreqValue"] = {1.2e5, 2.0e5};
  Json user = TrimJson(0.25, {});
  user["userDefined"] = true;
  // Both spectra start as empty arrays, so the loop below gives them exactly 18 entries whatever
  // TrimJson put there.
  user["absorption"] = Json::array();
  user["insertionLoss"] = Json::array();
  // Each band gets its own value, so a shifted or cut spectrum shows up. The last band, b = 17,
  // gets an insertion loss of 0.5 * 17 = 8.5, which the round-trip test looks up.
  for (int b = 0; b < 18; ++b) {
    user["absorption"].push_back(0.01 * b);
    user["insertionLoss"].push_back(0.5 * b);
  }
  return ModelWithTrims(dir, "mixed.zov",
                        {TrimJson(0.6, {foamLayer, LayerJson(samples::heavyLayer(), TypeString("Heavy", "EPDM"))},
                                  {LayerJson(samples::bitumenPad(), TypeString("Damping", "Bitumen"))}, 0.01),
                         user});
}

// Three sessions take part: the first edits, solves and saves, the second opens the result and
// compares values, and the third saves an unedited copy to compare the text.
TEST(ModelFile, WhatIsSavedReadsBackTheSame) {
  testing_support::TempDir dir;
  const std::string path = MixedModel(dir);
  Session session(Where::TestInstance);
  ASSERT_TRUE(session.Open(path));
  // The update has to come before the solve and the save: the second session solves without one
  // and must still reach the same SPL.
  session.Project().Do("UpdateSelfAdjustingParams");
  // The copy becomes model project 1, and the edit and the solves below address that index, so
  // they also show that a copied project survives the save.
  session.Project().Call("CopyModelProject", {I4(0), Str("ZV"), Bool(true)});
  // The density has 17 significant digits, as many as a double can need to read back exactly. A
  // writer that rounds to fewer would fail the exact comparison further down.
  session.Trim(1, "Cav Upr", 0).Get("Layer", {I4(1)}).Put("Density", {R8(1234.5678901234567)});
  const std::vector<double> spl = session.SolveSpl(1, "Cav Upr");
  ASSERT_TRUE(session.Project().CallFlag("Save"));
  EXPECT_EQ(session.Project().Text("FilePathName"), path);
  const std::string first = ReadText(path);

  Session again(Where::TestInstance);
  ASSERT_TRUE(again.Open(path));
  EXPECT_EQ(again.Project().Long("ModelProjectCount"), 2);
  EXPECT_EQ(again.Trim(1, "Cav Upr", 0).Get("Layer", {I4(1)}).Num("Density"), 1234.5678901234567);
  Obj foam = again.Trim(1, "Cav Upr", 0).Get("Layer", {I4(0)});
  EXPECT_TRUE(foam.Flag("EDependsOnFreq"));
  EXPECT_EQ(foam.Long("YoungsFreqCount"), 2);
  // Indices count from zero, so 1 is the second point, the 2.0e5 written by MixedModel.
  EXPECT_EQ(foam.Num("YoungsFreqValue", {I4(1)}), 2.0e5);
  EXPECT_EQ(foam.Text("TypeString"), TypeString("Foams", "PU"));
  Obj user = again.Trim(1, "Cav Upr", 1);
  EXPECT_TRUE(user.Flag("UserDefinedFlag"));
  EXPECT_EQ(user.Num("IL", {I4(17)}), 8.5);
  // The stored spectra are what the solve uses: the same SPL, without an update.
  EXPECT_EQ(again.SolveSpl(1, "Cav Upr"), spl);
  // Saving what was read writes the same text.
  const std::string copy = dir.file("copy.zov");
  // The copy has another name, so the texts can match only if nothing in the file depends on its
  // own path.
  fs::copy_file(path, copy);
  Session third(Where::TestInstance);
  ASSERT_TRUE(third.Open(copy));
  ASSERT_TRUE(third.Project().CallFlag("Save"));
  EXPECT_EQ(ReadText(copy), first);
}

TEST(ModelFile, TheShippedBaseModels) {
  for (const char* name : {"VELQ_BASE.zov", "VELQ_BASE_NI.zov"}) {
    SCOPED_TRACE(name);
    Session session(Where::TestInstance);
    ASSERT_TRUE(session.Open(DataFile(name)));
    Obj model = session.Model(0);
    EXPECT_EQ(model.Get("ASEAData").Long("FreqCount"), 18);
    EXPECT_EQ(model.CallNum("GetCavityVolume", {Str("Cav Lwr")}), 2.0);
    EXPECT_EQ(model.CallNum("GetCavitySurfaceArea", {Str("Cav Upr")}), 11.5);
    EXPECT_FALSE(session.Face(0, "Cav Upr").IsNull());
    EXPECT_FALSE(session.Face(0, "Cav Lwr").IsNull());
    EXPECT_EQ(session.Face(0, "Cav Upr").Long("TrimCount"), 0);
    const std::vector<double> spl = session.SolveSpl(0, "Cav Lwr");
    ASSERT_EQ(spl.size(), 18u);
  }
  // Normal incidence passes more through the plate than a diffuse field.
  Session diffuse(Where::TestInstance), normal(Where::TestInstance);
  // The two files are compared in a single band, index 10 of 18, for the upper cavity.
  ASSERT_TRUE(diffuse.Open(DataFile("VELQ_BASE.zov")));
  ASSERT_TRUE(normal.Open(DataFile("VELQ_BASE_NI.zov")));
  EXPECT_LT(normal.SolveSpl(0, "Cav Upr")[10], diffuse.SolveSpl(0, "Cav Upr")[10]);
}

// One way to spoil a valid document: apply edits the parsed JSON in place, and what labels the
// case in a failure report.
struct Damage {
  const char* what;
  std::function<void(Json&)> apply;
  const char* mentions;  // in the error text
};

TEST(ModelFile, MissingOrMalformedFilesAreRefusedAndChangeNothing) {
  // The edits address entries by position and so rely on the layout of VELQ_BASE.zov: subsystem 1
  // is the one with an area and two faces. Reordering that file would make these cases damage
  // something else.
  const std::vector<Damage> damages{
      {"another format", [](Json& j) { j["format"] = "something else"; }, "format"},
      {"a newer version", [](Json& j) { j["version"] = 2; }, "version 2"},
      {"no model project", [](Json& j) { j["modelProjects"] = Json::array(); }, "modelProjects"},
      {"an unknown entry", [](Json& j) { j["modelProjects"][0]["colour"] = "red"; }, "colour"},
      {"a negative volume", [](Json& j) { j["modelProjects"][0]["subsystems"][0]["volume"] = -2.0; }, "volume"},
      {"a subsystem named twice", [](Json& j) { j["modelProjects"][0]["subsystems"][2]["name"] = "Cav Lwr"; }, "twice"},
      {"a face toward no cavity", [](Json& j) { j["modelProjects"][0]["subsystems"][1]["faces"][0]["cavity"] = "Roof"; },
       "Roof"},
      {"one face", [](Json& j) { j["modelProjects"][0]["subsystems"][1]["faces"].erase(1); }, "two faces"},
      {"a short damping spectrum", [](Json& j) { j["initialCavityDamping"][0]["values"].erase(0); }, "18 values"},
      {"a text for a number", [](Json& j) { j["modelProjects"][0]["subsystems"][1]["area"] = "1"; }, "area"},
      {"an unknown layer kind",
       [](Json& j) { j["modelProjects"][0]["subsystems"][1]["faces"][0]["trims"] = {TrimJson(1.0, {{{"kind", "cork"}, {"thickness", 0.01}}})}; },
       "kind"},
      {"Young's points without values",
       [](Json& j) {
         // One frequency against no values: lengths 1 and 0, in a layer that is otherwise an
         // ordinary foam.
         Json layer = LayerJson(samples::foam(), "x");
         layer["youngsFreq"] = {100.0};
         layer["youngsFreqValue"] = Json::array();
         j["modelProjects"][0]["subsystems"][1]["faces"][0]["trims"] = {TrimJson(1.0, {layer})};
       },
       "same length"},
      {"a load case of an unknown subsystem",
       [](Json& j) { j["modelProjects"][0]["loadCases"][0]["power"][0]["subsystem"] = "Roof"; }, "Roof"},
  };
  testing_support::TempDir dir;
  Session session(Where::TestInstance);
  ASSERT_TRUE(session.Open(DataFile("VELQ_BASE.zov")));
  // The unsaved copy makes the open project differ from its file, which holds one model project.
  // If a refused open reset or reloaded the project, the count would fall from 2 to 1.
  session.Project().Call("CopyModelProject", {I4(0), Str("kept"), Bool(true)});
  auto unchanged = [&] {
    EXPECT_EQ(session.Project().Text("FilePathName"), DataFile("VELQ_BASE.zov"));
    EXPECT_EQ(session.Project().Long("ModelProjectCount"), 2);
  };

  // Errors arrive on stderr. Google Test allows one capture at a time, so each capture must be
  // fetched before the next one starts.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(session.Open(dir.file("missing.zov")));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("missing.zov"), std::string::npos);
  unchanged();
  const std::string notJson = dir.file("text.zov");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // session opens it.
  std::ofstream(notJson) << "ZOV III model\n";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(session.Open(notJson));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("JSON"), std::string::npos);
  unchanged();
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // The document is read afresh for each case, so one damage never carries over into the next.
    Json document = ReadJson(DataFile("VELQ_BASE.zov"));
    d.apply(document);
    const std::string path = dir.file("damaged.zov");
    WriteJson(path, document);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(session.Open(path));
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find(d.mentions), std::string::npos) << error;
    unchanged();
  }
}

// What the program reads must be a regular file of a size a model can have:
// a pipe would keep the program waiting for ever and a device or a huge
// (sparse) file would fill its memory; each is refused before a byte is read.
TEST(ModelFile, APipeADeviceOrAHugeFileIsRefusedWithoutBeingRead) {
  testing_support::TempDir dir;
  const std::string pipe = dir.file("pipe.zov");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string huge = dir.file("huge.zov");
  // The file begins like JSON, so the expected complaint is about its size of 200 MiB and not its
  // first character.
  std::ofstream(huge) << "{";
  fs::resize_file(huge, 200ull << 20);  // sparse: no disk taken
  Session session(Where::TestInstance);
  ASSERT_TRUE(session.Open(DataFile("VELQ_BASE.zov")));
  const struct {
    std::string path;
    const char* mentions;
  } refused[] = {{pipe, "not a regular file"}, {"/dev/zero", "not a regular file"}, {huge, "larger than"}};
  for (const auto& file : refused) {
    SCOPED_TRACE(file.path);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(session.Open(file.path));
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find(file.mentions), std::string::npos) << error;
    EXPECT_EQ(session.Project().Text("FilePathName"), DataFile("VELQ_BASE.zov"));
  }
}

TEST(ModelFile, ASaveThatFailsLeavesTheFileAsItWas) {
  testing_support::TempDir dir;
  const std::string path = dir.file("model.zov");
  fs::copy_file(DataFile("VELQ_BASE.zov"), path);
  const std::string original = ReadText(path);
  Session session(Where::TestInstance);
  ASSERT_TRUE(session.Open(path));
  // Without this change a save would have nothing new to write, and comparing with the original
  // text could not tell a failed save from a finished one.
  session.Project().Call("CopyModelProject", {I4(0), Str("wTrim"), Bool(true)});
  // Put a folder where the file is: the rename cannot replace it.
  fs::rename(path, dir.file("moved.zov"));
  fs::create_directory(path);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(session.Project().CallFlag("Save"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot save"), std::string::npos);
  // This removes only an empty folder and throws otherwise, so a file left inside it by the save
  // would fail the test too.
  fs::remove(path);
  fs::rename(dir.file("moved.zov"), path);
  // Nothing of the failed save is left behind; the file is the old one.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(ReadText(path), original);
  // Saved now, the whole new document replaces it.
  ASSERT_TRUE(session.Project().CallFlag("Save"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // Two projects, the original and the copy: the failed save did not lose the edit held in memory,
  // and the second attempt writes it.
  EXPECT_EQ(ReadJson(path)["modelProjects"].size(), 2u);
}

}  // namespace
