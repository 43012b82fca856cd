// An outside program's life through its wrapper: create, open, edit, save,
// force quit, reopen. The saved edits are there, the unsaved ones are gone.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/drivers/comapplication.h"
#include "app/drivers/orvelcom.h"
#include "app/drivers/zovcom.h"
#include "platform/automation/instance.h"
#include "tests/app_drivers/programs_support.h"

namespace enginetest {
namespace {

using Json = nlohmann::ordered_json;

// Adds nothing to the shared fixture, which stores matching access codes before the test and fails
// it afterwards if a program was asked for a member it does not serve.
class LifecycleTest : public OutsideProgramTest {};

// Two kinds of edit are made on each side of Save, a density and a project copy. After the reopen
// the density must be 35, not the 30 of the file or the later 99, and there must be 2 projects,
// not 3.
TEST_F(LifecycleTest, TheModellingProgramKeepsWhatWasSavedBeforeItWasEnded) {
  Json document = Json::parse(std::ifstream(std::string(VELQ_DATA_DIR) + "/VELQ_BASE.zov"));
  for (Json& subsystem : document["modelProjects"][0]["subsystems"])
    if (subsystem["name"] == "Plate")
      subsystem["faces"][0]["trims"] = Json::array({Json{
          {"appliedArea", 1.0},
          {"layers", Json::array({Json{{"typeString", "Foams\n\n20 PU foam 30\n\n\n"}, {"kind", "foam"},
                                       {"thickness", 0.02}, {"density", 30.0}, {"flowResistivity", 20000.0},
                                       {"porosity", 0.97}, {"tortuosity", 1.4}, {"vcl", 8e-5}, {"tcl", 2e-4},
                                       {"youngsModulus", 1.5e5}, {"poissonRatio", 0.3}, {"lossFactor", 0.15},
                                       {"lossFactorMass", 0.0}}})}}});
  const std::string path = File("model.zov");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the program opens it.
  std::ofstream(path) << document.dump(1);

  // The first layer of the plate's trim toward the upper cavity.
  auto firstLayer = [](CZovApplication& zov, CZovCOM_LayerMaterial& layer) {
    // These wrappers end with the lambda, so the layer handed out has to work without them. A
    // failed ASSERT leaves the lambda but not the test.
    CZovCOM_ModelProject model;
    CZovCOM_TrimDatabase database;
    CZovCOM_SubsystemTrims plate;
    CZovCOM_TrimFace face;
    CZovCOM_Trim trim;
    ASSERT_TRUE(zov.GetModelProject(0, model));
    ASSERT_TRUE(model.GetTrimDatabase(&database));
    ASSERT_TRUE(database.GetTrims("Plate", &plate));
    // The trim was written to the plate's first face, while the lookup goes by cavity name. Both
    // must lead to the same face, or no layer is found.
    ASSERT_TRUE(plate.GetTrimFace(plate.FindFaceByCavity("Cav Upr"), &face));
    ASSERT_TRUE(face.GetTrim(0, &trim));
    ASSERT_TRUE(trim.GetLayer(0, &layer));
  };

  CZovApplication zov;
  ASSERT_TRUE(zov.Create());
  ASSERT_TRUE(zov.OpenProjectFile(path.c_str()));
  CZovCOM_LayerMaterial layer;
  firstLayer(zov, layer);
  layer.SetDensity(35.0);
  ASSERT_TRUE(zov.CopyModelProject(0, "Saved", TRUE));
  ASSERT_TRUE(zov.Save());
  layer.SetDensity(99.0);
  ASSERT_TRUE(zov.CopyModelProject(0, "Unsaved", TRUE));
  EXPECT_EQ(zov.GetModelProjectCount(), 3);
  // Taking the calls also notes which instance served the last one, so it comes before
  // LastInstance. The id is kept because it is checked once the program is gone.
  TakeCalls();
  const DWORD first = LastInstance();
  zov.ForceQuit();
  EXPECT_FALSE(AfxIsInstanceRunning(first));
  // The ended program's objects raise, by name too, rather than read as zero.
  EXPECT_THROW(layer.GetDensity(), COleException);

  CZovApplication again;
  ASSERT_TRUE(again.Create());
  ASSERT_TRUE(again.OpenProjectFile(path.c_str()));
  EXPECT_EQ(again.GetModelProjectCount(), 2);
  CZovCOM_ModelProject copy;
  ASSERT_TRUE(again.GetModelProject(1, copy));
  EXPECT_EQ(copy.GetName(), "Saved");
  CZovCOM_LayerMaterial reopened;
  firstLayer(again, reopened);
  EXPECT_DOUBLE_EQ(reopened.GetDensity(), 35.0);
  again.ForceQuit();
}

TEST_F(LifecycleTest, ThePrePostProgramKeepsWhatWasSavedBeforeItWasEnded) {
  const std::string path = CopyOfData("samples/sample.orvel");
  COrvelApplication orvel;
  ASSERT_TRUE(orvel.Create());
  ASSERT_TRUE(orvel.OpenProjectFile(path.c_str()));
  CLayerMaterialRecord record;
  ASSERT_TRUE(orvel.GetLayerMaterial("Foams", "20 PU foam 30", &record));
  CLayerMaterialRecord saved = record;
  saved.item[5] = "160000";
  saved.isYoungsFreq = TRUE;
  ASSERT_TRUE(orvel.PutLayerMaterial("Foams", "20 PU foam 30", saved));
  ASSERT_TRUE(orvel.Save());
  // Starts from the saved record, so two items differ. Item 5 was changed before and after Save
  // and must come back as 160000; item 4 was changed after it and must come back as first read.
  CLayerMaterialRecord unsaved = saved;
  unsaved.item[5] = "999999";
  unsaved.item[4] = "45";
  ASSERT_TRUE(orvel.PutLayerMaterial("Foams", "20 PU foam 30", unsaved));
  // Read before Quit, for the checks that this process has ended and that the next Create starts
  // another one.
  const LONG first = orvel.GetProcessID();
  orvel.Quit();
  EXPECT_FALSE(AfxIsInstanceRunning(static_cast<DWORD>(first)));

  COrvelApplication again;
  ASSERT_TRUE(again.Create());
  EXPECT_NE(again.GetProcessID(), first);
  ASSERT_TRUE(again.OpenProjectFile(path.c_str()));
  CLayerMaterialRecord reopened;
  ASSERT_TRUE(again.GetLayerMaterial("Foams", "20 PU foam 30", &reopened));
  EXPECT_EQ(reopened.item[5], "160000");
  EXPECT_EQ(reopened.item[4], record.item[4]);
  EXPECT_TRUE(reopened.isYoungsFreq);
  again.Quit();
  EXPECT_TRUE(testing_support::TakeMessages().empty());
}

}  // namespace
}  // namespace enginetest
