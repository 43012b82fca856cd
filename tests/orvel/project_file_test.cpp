// The .orvel document: the sample as written, damaged documents refused
// with the place of the fault, saving atomically.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "outside/orvel/projectfile.h"
#include "platform/classlib/cstring.h"
#include "tests/orvel/orvel_support.h"

namespace {

using Json = nlohmann::ordered_json;
using orvel_test::ReadText;
using orvel_test::SamplePath;

TEST(OrvelProjectFile, SampleReadsAndWritesBackByteForByte) {
  orvel::Project project;
  std::string error;
  ASSERT_TRUE(orvel::ReadProjectFile(SamplePath(), project, error)) << error;
  // Comparing the whole text also catches a changed key order, indentation or number format, which
  // comparing parsed values would miss.
  EXPECT_EQ(orvel::ProjectToText(project), ReadText(SamplePath()));
}

// The sample holds a fibre, a foam, a heavy layer on foam and an air gap,
// in front of the plate toward the upper cavity, with SI values.
TEST(OrvelProjectFile, SampleHoldsTheFourTrimMaterials) {
  orvel::Project project;
  std::string error;
  ASSERT_TRUE(orvel::ReadProjectFile(SamplePath(), project, error)) << error;
  ASSERT_EQ(project.worksheets.size(), 1u);
  const auto& subsystems = project.worksheets[0].subsystems;
  ASSERT_EQ(subsystems.size(), 3u);
  const orvel::ScanSubsystem& plate = subsystems[1];
  EXPECT_EQ(plate.shell, "Plate");
  // One inner list per area, holding the material kinds in the order of the area's front layers.
  // The heavy layer on foam thus shows as {foam, plate}.
  std::vector<std::vector<orvel::MaterialKind>> stacks;
  double area = 0;
  for (const orvel::Area& a : plate.areas) {
    EXPECT_EQ(a.cavity, "Cav Upr");
    area += a.area;
    auto& stack = stacks.emplace_back();
    // The dereference relies on the reader refusing a layer that names an absent material, which
    // the MissingMaterial case below checks.
    for (const orvel::PropertyItem& item : a.front) stack.push_back(project.FindMaterial(item)->kind);
  }
  using K = orvel::MaterialKind;
  EXPECT_EQ(stacks, (std::vector<std::vector<K>>{{K::fiber}, {K::foam}, {K::foam, K::plate}, {K::gap, K::fiber}}));
  EXPECT_NEAR(area, 1.0, 1e-12);

  // Physically sensible: density x thickness is the area density, porous
  // values in their ranges, the fibre's flow resistivity from A and B.
  for (const orvel::LayerDatabase& db : project.databases)
    for (const orvel::Material& m : db.materials) {
      // Items are stored as texts, so every numeric check has to convert them first.
      auto value = [&m](int item) { return TextToDouble(m.items[item].c_str()); };
      SCOPED_TRACE(m.name);
      EXPECT_GT(value(orvel::kThickness), 0.0);
      EXPECT_LT(value(orvel::kThickness), 0.1);
      // For the heavy layer this is 2000 x 0.002 = 4.
      EXPECT_NEAR(value(orvel::kDensity) * value(orvel::kThickness), value(orvel::kAreaDensity), 1e-9);
      if (m.kind == K::fiber || m.kind == K::foam) {
        EXPECT_GT(value(orvel::kPorosity), 0.9);
        EXPECT_LE(value(orvel::kPorosity), 1.0);
        EXPECT_GE(value(orvel::kTortuosity), 1.0);
        EXPECT_GT(value(orvel::kFlowResistivity), 1000.0);
        EXPECT_LT(value(orvel::kVCL), value(orvel::kTCL));
      }
      if (m.kind == K::fiber) {
        // The same formula that the fibre keeps as the equation text of its item 14,
        // "A*DENSITY^B*1000". The stored number and the equation would drift apart if only one of
        // the sample's values were edited.
        const double sigma = value(orvel::kFlowResistivityCoefficient) *
                             std::pow(value(orvel::kDensity), value(orvel::kFlowResistivityExponent)) * 1000;
        EXPECT_NEAR(sigma, value(orvel::kFlowResistivity), 1e-6);
      }
      if (m.kind == K::plate) {
        EXPECT_GT(value(orvel::kYoungsModulus), 1e5);
        EXPECT_LT(value(orvel::kPoissonRatio), 0.5);
      }
    }
}

// Each case damages the sample in one place.
struct Damage {
  // The name does double duty: it labels the case in failure output and becomes part of the
  // generated test name.
  const char* name;
  std::function<void(Json&)> apply;
  const char* message;  // part of the error text
  // gtest finds this by argument lookup and prints the case name instead of the raw bytes of the
  // struct.
  friend void PrintTo(const Damage& d, std::ostream* out) { *out << d.name; }
};

// Returns a reference into d, so an assignment through it damages the document itself and not a
// copy.
Json& Fibre(Json& d) { return d["layerDatabases"][0]["materials"][0]; }

class OrvelBadDocument : public ::testing::TestWithParam<Damage> {};

TEST_P(OrvelBadDocument, IsRefusedWithThePlaceOfTheFaultAndChangesNothing) {
  Json document = Json::parse(ReadText(SamplePath()));
  GetParam().apply(document);
  orvel::Project project;
  // This entry marks the project as already in use. A refused parse must leave it in place and add
  // no database or worksheet, so the parser may not fill the caller's project piece by piece.
  project.configuration.push_back({"KEEP", "me"});
  std::string error;
  EXPECT_FALSE(orvel::ParseProject(document.dump(), project, error));
  // Only a part of the message is compared, so each case can name just the path or the reason it
  // is about.
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
  ASSERT_EQ(project.configuration.size(), 1u);
  EXPECT_TRUE(project.databases.empty() && project.worksheets.empty());
}

// Each case changes one thing, so the message can be tied to one fault. Some are near misses:
// "worksheet" for "worksheets", or the JSON number 16 where the text "16" is wanted. "1e999" looks
// like a number but exceeds the range of a double. The lambda at the end turns the case name into
// the test name, so names must be unique and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrvelBadDocument,
    ::testing::Values(
        Damage{"OtherFormat", [](Json& d) { d["format"] = "ZOV model"; }, "format: not an ORVEL2 project"},
        Damage{"NewerVersion", [](Json& d) { d["version"] = 2; }, "version: version 2 is newer"},
        Damage{"NoVersion", [](Json& d) { d.erase("version"); }, "missing key \"version\""},
        Damage{"UnknownKey", [](Json& d) { d["worksheet"] = Json::array(); }, "unknown key \"worksheet\""},
        Damage{"ItemNotANumber", [](Json& d) { Fibre(d)["items"]["density"] = "16 kg"; },
               "layerDatabases[0].materials[0].items.density: \"16 kg\" is not a number"},
        Damage{"ItemNotFinite", [](Json& d) { Fibre(d)["items"]["youngsModulus"] = "1e999"; }, "is not a number"},
        Damage{"ItemAsJsonNumber", [](Json& d) { Fibre(d)["items"]["density"] = 16; }, "items.density: must be a text"},
        Damage{"UnknownItem", [](Json& d) { Fibre(d)["items"]["colour"] = "red"; }, "unknown key \"colour\""},
        Damage{"UnknownKind", [](Json& d) { Fibre(d)["kind"] = "wood"; }, "unknown material kind \"wood\""},
        Damage{"FrequencyNotANumber",
               [](Json& d) { Fibre(d)["youngsModulus"]["points"] = Json::parse(R"([{"frequency":"1 kHz","value":"1"}])"); },
               "youngsModulus.points[0].frequency"},
        Damage{"SameMaterialTwice",
               [](Json& d) { d["layerDatabases"][0]["materials"].push_back(Fibre(d)); }, "a second material named"},
        Damage{"SameDatabaseTwice",
               [](Json& d) { d["layerDatabases"].push_back(d["layerDatabases"][0]); }, "a second layer database"},
        Damage{"MissingMaterial",
               [](Json& d) { d["worksheets"][0]["subsystems"][1]["areas"][0]["front"][0]["material"] = "Felt"; },
               "worksheets[0].subsystems[1].areas[0].front[0]: no material \"Felt\" in layer database \"Fibres\""},
        Damage{"MissingDatabase",
               [](Json& d) { d["worksheets"][0]["subsystems"][1]["areas"][0]["front"][0]["database"] = "Felts"; },
               "no layer database \"Felts\""},
        Damage{"NegativeLayerNo",
               [](Json& d) { d["worksheets"][0]["subsystems"][1]["areas"][0]["front"][0]["layerNo"] = -1; },
               "layerNo: out of range"},
        Damage{"NegativeArea", [](Json& d) { d["worksheets"][0]["subsystems"][1]["areas"][0]["area"] = -0.5; },
               "area: must be zero or more"},
        Damage{"AreasNotAList", [](Json& d) { d["worksheets"][0]["subsystems"][1]["areas"] = "none"; },
               "subsystems[1].areas: must be an array"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(OrvelProjectFile, TextsThatAreNoDocumentAreRefused) {
  orvel::Project project;
  std::string error;
  EXPECT_FALSE(orvel::ParseProject("", project, error));
  EXPECT_NE(error.find("not a JSON document"), std::string::npos);
  // Breaks off after a comma, as a file cut short would.
  EXPECT_FALSE(orvel::ParseProject("{\"format\": \"ORVEL2 project\",", project, error));
  // Valid JSON, but a list at the top level, so the refusal comes from the document check and not
  // from the JSON reader.
  EXPECT_FALSE(orvel::ParseProject("[]", project, error));
  EXPECT_EQ(error, "document: must be an object");
  // A number beyond the range of a double is the reader's refusal too, not an exception.
  for (const char* text : {R"({"format": "ORVEL2 project", "version": 1e999})", "[-1e400]"}) {
    // Cleared so that the message checked below must come from this text and not from the one
    // before.
    error.clear();
    EXPECT_FALSE(orvel::ParseProject(text, project, error)) << text;
    EXPECT_NE(error.find("not a readable JSON document"), std::string::npos) << error;
  }

  testing_support::TempDir dir;
  EXPECT_FALSE(orvel::ReadProjectFile(dir.file("missing.orvel"), project, error));
  EXPECT_EQ(error, "no such file");
  // The directory exists, so this is a different refusal from the missing file above.
  EXPECT_FALSE(orvel::ReadProjectFile(dir.path().string(), project, error));
  EXPECT_EQ(error, "not a regular file");
}

TEST(OrvelProjectFile, SavingReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  testing_support::TempDir dir;
  orvel::Project project;
  std::string error;
  ASSERT_TRUE(orvel::ReadProjectFile(SamplePath(), project, error));
  project.databases[0].materials[0].items[orvel::kDensity] = "18.5";
  const std::string path = dir.file("p.orvel");
  // Had the save written over the old bytes without cutting the rest, trailing x characters would
  // remain and the read below would fail.
  orvel_test::WriteText(path, std::string(100000, 'x'));  // longer than the new text
  ASSERT_TRUE(orvel::SaveProjectFile(project, path, error)) << error;
  orvel::Project back;
  ASSERT_TRUE(orvel::ReadProjectFile(path, back, error)) << error;
  EXPECT_EQ(back.databases[0].materials[0].items[orvel::kDensity], "18.5");
  // Counts the directory entries: p.orvel alone, so a temporary file left by the save would make
  // it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A target that cannot be replaced stays as it was.
  const std::string folder = dir.file("folder.orvel");
  std::filesystem::create_directory(folder);
  // The entry inside shows whether the folder survived: a save that deleted or replaced the target
  // would lose it.
  std::filesystem::create_directory(folder + "/inside");
  EXPECT_FALSE(orvel::SaveProjectFile(project, folder, error));
  EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
  EXPECT_FALSE(orvel::SaveProjectFile(project, dir.file("no/such/folder.orvel"), error));
  // The two entries are p.orvel and folder.orvel. Neither failed save left a temporary file, and
  // the second did not create the missing "no" directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(OrvelProjectFile, PropertyTextsComeFromTheMaterial) {
  orvel::Project project;
  std::string error;
  ASSERT_TRUE(orvel::ReadProjectFile(SamplePath(), project, error));
  const orvel::PropertyItem heavy{3, 0, "Heavy layers", "30 EPDM heavy layer 4"};
  const auto texts = project.PropertyTexts(heavy);
  // Columns for which the material has no value are empty texts, not "0". The database name stands
  // in columns 1 and 16, the material name in column 18.
  const std::array<std::string, 24> expected = {
      "0.002", "Heavy layers", "2000", "5000000", "0.45", "", "", "0.3", "4", "0", "", "",
      "",      "EPDM heavy layer, 4 kg/m2, 2 mm", "0", "0", "Heavy layers", "PLATE", "30 EPDM heavy layer 4",
      "EPDM4", "_E", "", "", "0"};
  EXPECT_EQ(texts, expected);
  // A layer whose material is gone shows only its names.
  const auto missing = project.PropertyTexts({0, 0, "Heavy layers", "Lead"});
  EXPECT_EQ(missing[orvel::kColDatabase], "Heavy layers");
  EXPECT_EQ(missing[orvel::kColMaterial], "Lead");
  EXPECT_EQ(missing[orvel::kColDensity], "");
}

TEST(OrvelProjectFile, NumberListsSplitAtCommas) {
  std::vector<std::string> elements;
  std::string error;
  EXPECT_TRUE(orvel::SplitNumberList("100,200", elements, error));
  EXPECT_EQ(elements, (std::vector<std::string>{"100", "200"}));
  EXPECT_TRUE(orvel::SplitNumberList("1e6,2.5E+06", elements, error));
  EXPECT_EQ(elements, (std::vector<std::string>{"1e6", "2.5E+06"}));
  // An empty text is a valid list without elements, not one empty element.
  EXPECT_TRUE(orvel::SplitNumberList("", elements, error));
  EXPECT_TRUE(elements.empty());
  // An empty element is refused wherever it stands, at the start, in the middle or at the end.
  // "100;200" holds no comma, so it is one element that is not a number. "nan" and "0x10" are
  // forms that the C library's strtod accepts, so a check built on it alone would let them
  // through.
  for (const char* bad : {"100,", ",100", "100,,200", "100;200", "nan", "0x10"}) {
    EXPECT_FALSE(orvel::SplitNumberList(bad, elements, error)) << bad;
    // The elements before the bad one are not handed out: "100,,200" must not leave "100" behind.
    EXPECT_TRUE(elements.empty());
  }
}

}  // namespace
