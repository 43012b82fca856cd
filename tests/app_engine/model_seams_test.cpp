// The project's band labels and a case's material list, read through the
// outside programs by way of the application's connections.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/drivers/outsideconnections.h"
#include "app/engine/identificationengine.h"
#include "app/model/inputdata.h"
#include "app/model/project.h"
#include "platform/automation/instance.h"
#include "platform/system/messages.h"
#include "tests/app_drivers/programs_support.h"

namespace enginetest {
namespace {

using Json = nlohmann::ordered_json;

// Connections as the application makes them: start on first use, open the
// project unless it is open already, a message and CUserException on failure.
class TestConnections : public IOutsideConnections {
 public:
  TestConnections() : m_previous(SetOutsideConnections(this)) {}
  ~TestConnections() {
    SetOutsideConnections(m_previous);
    zov.ForceQuit();
    orvel.Quit();
  }

  CZovApplication& ConnectZOV(const char* path, BOOL visible) override { return Connect(zov, path, visible); }
  COrvelApplication& ConnectORVEL(const char* path, BOOL visible) override { return Connect(orvel, path, visible); }
  void CloseZOV() override { zov.ForceQuit(); }

  CZovApplication zov;
  COrvelApplication orvel;

 private:
  template <typename Program>
  static Program& Connect(Program& program, const char* path, BOOL visible) {
    if (!program.Create()) Fail("cannot start");
    program.SetVisible(visible);
    if (path && !(program.HasProject() && program.GetFilePathName() == path) && !program.OpenProjectFile(path))
      Fail(path);
    return program;
  }
  [[noreturn]] static void Fail(const char* what) {
    AfxMessageBox(CString("connection: ") + what, MB_OK | MB_ICONERROR);
    AfxThrowUserException();
  }

  IOutsideConnections* m_previous;
};

class ModelSeamsTest : public OutsideProgramTest {
 protected:
  std::string Sample(const std::function<void(Json&)>& edit = {}) {
    const std::string path = CopyOfData("samples/sample.orvel");
    if (!edit) return path;
    Json document = Json::parse(std::ifstream(path));
    edit(document);
    std::ofstream(path) << document.dump(1);
    return path;
  }
};

TEST_F(ModelSeamsTest, TheMaterialListOfTheSample) {
  TestConnections connections;
  CVELQInputData data;
  CMaterialRecord old;
  old.text[2] = "old";
  data.InsertMaterialSorted(old);
  ASSERT_TRUE(data.LoadMaterialList(Sample().c_str()));
  ASSERT_EQ(data.GetMaterialCount(), 4);
  const struct {
    int number;
    const char* database;
    const char* material;
    int tableIndex;
    const char* density;
  } expected[] = {
      {1, "Fibres", "10 Glass wool 16", 0, "16"},
      {2, "Foams", "20 PU foam 30", 1, "30"},
      {4, "Heavy layers", "30 EPDM heavy layer 4", 3, "2000"},
      {5, "Gaps", "40 Air gap 10", 2, "1.21"},
  };
  for (int i = 0; i < 4; ++i) {
    const CMaterialRecord& record = data.GetMaterial(i);
    EXPECT_EQ(record.number, expected[i].number) << i;
    EXPECT_EQ(record.text[0], expected[i].database) << i;
    EXPECT_EQ(record.text[2], expected[i].material) << i;
    EXPECT_EQ(record.text[5], expected[i].database) << i;
    EXPECT_EQ(record.tableIndex, expected[i].tableIndex) << i;
    EXPECT_EQ(record.param[0].value, expected[i].density) << i;
    EXPECT_EQ(record.mark, 0) << i;
  }
  // The pre/post program was ended once the list was read.
  EXPECT_FALSE(connections.orvel.HasApplication());
  EXPECT_TRUE(testing_support::TakeMessages().empty());
}

TEST_F(ModelSeamsTest, LockedLayersAreNotListed) {
  TestConnections connections;
  const std::string path = Sample([](Json& document) {
    for (Json& subsystem : document["worksheets"][0]["subsystems"])
      for (Json& area : subsystem["areas"])
        for (Json& layer : area["front"])
          if (layer["layerNo"] == 3) layer["lockNumber"] = 1;
  });
  CVELQInputData data;
  ASSERT_TRUE(data.LoadMaterialList(path.c_str()));
  ASSERT_EQ(data.GetMaterialCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_NE(data.GetMaterial(i).number, 4);
}

TEST_F(ModelSeamsTest, AMaterialListThatCannotBeReadLeavesTheListAsItWas) {
  TestConnections connections;
  CVELQInputData data;
  CMaterialRecord kept;
  kept.text[2] = "kept";
  data.InsertMaterialSorted(kept);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string path;
  };
  const Case cases[] = {
      {"no access code", [] { SetSystemAccessCode(nullptr); }, Sample()},
      {"refused access code", [] { SetSystemAccessCode("11111111"); }, Sample()},
      {"no such project", [] {}, File("missing.orvel")},
  };
  for (const Case& c : cases) {
    c.arrange();
    EXPECT_FALSE(data.LoadMaterialList(c.path.c_str())) << c.name;
    ASSERT_EQ(data.GetMaterialCount(), 1) << c.name;
    EXPECT_EQ(data.GetMaterial(0).text[2], "kept") << c.name;
    EXPECT_EQ(testing_support::TakeMessages().size(), 1u) << c.name;
    SetSystemAccessCode(kAccessCode);
  }
}

// The index of the label that equals text exactly, leading blanks included
// (how a case's band range is found among the labels), -1 when none.
int ExactLabelIndex(const CStringList& labels, const CString& text) {
  for (int i = 0; i < labels.GetCount(); ++i)
    if (labels.GetAt(i) == text) return i;
  return -1;
}

// A project made from either base model has the nominal one-third-octave
// labels, and a case added with its defaults finds both ends of its band
// range among them by exact text, without the range being picked again.
TEST_F(ModelSeamsTest, TheBandLabelsOfTheBaseModels) {
  const std::vector<std::string> nominal = {" 100", " 125", " 160", " 200", " 250", " 315", " 400", " 500", " 630",
                                            " 800", "1000", "1250", "1600", "2000", "2500", "3150", "4000", "5000"};
  const CVELQInputData fresh;
  for (const char* model : {"VELQ_BASE.zov", "VELQ_BASE_NI.zov"}) {
    SCOPED_TRACE(model);
    TestConnections connections;
    CVELQProject project;
    ASSERT_TRUE(project.ReadFrequencyList(CopyOfData(model).c_str()));
    const CStringList& labels = project.GetFrequencyLabels();
    ASSERT_EQ(labels.GetCount(), static_cast<int>(nominal.size()));
    for (size_t i = 0; i < nominal.size(); ++i) EXPECT_EQ(labels.GetAt(static_cast<int>(i)), nominal[i]) << i;
    // The modelling program was ended once the labels were read.
    EXPECT_FALSE(connections.zov.HasApplication());

    CVELQInputData* added = project.GetInputDataGroup()->AddInputData(CString(model));
    EXPECT_EQ(added->GetStartFreq(), fresh.GetStartFreq());
    EXPECT_EQ(added->GetEndFreq(), fresh.GetEndFreq());
    EXPECT_EQ(ExactLabelIndex(labels, fresh.GetStartFreq()), 0);
    EXPECT_EQ(ExactLabelIndex(labels, fresh.GetEndFreq()), 17);
    EXPECT_EQ(FindFrequencyLabel(labels, 100.0), fresh.GetStartFreq());
    EXPECT_EQ(FindFrequencyLabel(labels, 5000.0), fresh.GetEndFreq());

    // The engine's preparation finds the whole range, and its check of the
    // case has nothing to say about it.
    CMaterialRecord record;
    record.number = 1;
    record.text[0] = "Foams";
    record.text[2] = "PU";
    for (CMaterialParam& param : record.param) param.Init("1", -1, 0);
    added->InsertMaterialSorted(record);
    added->SetOutputName("Defaults");
    for (int i = 0; i < 2; ++i) added->TargetSPL(i).SetSize(18);
    CIdentificationEngine engine(added);
    engine.Prepare();
    EXPECT_EQ(engine.GetFirstBand(), 0);
    EXPECT_EQ(engine.GetRangeCount(), 18);
    EXPECT_EQ(engine.GetBandCount(), 18);
    EXPECT_TRUE(engine.CheckCase());
    EXPECT_TRUE(testing_support::TakeMessages().empty());
  }
}

TEST_F(ModelSeamsTest, BandLabelsOfAModelThatCannotBeOpened) {
  TestConnections connections;
  CVELQProject project;
  ASSERT_TRUE(project.ReadFrequencyList(CopyOfData("VELQ_BASE.zov").c_str()));
  const CStringList& labels = project.GetFrequencyLabels();
  // The connection's message; the labels stay.
  EXPECT_FALSE(project.ReadFrequencyList(File("missing.zov").c_str()));
  EXPECT_EQ(labels.GetCount(), 18);
  EXPECT_EQ(testing_support::TakeMessages().size(), 1u);
}

// An outside program that has gone while the application held it: the
// reads are told as failed, never let out of the caller, and the project's
// labels and the case's material list stay as they were.
TEST_F(ModelSeamsTest, AProgramThatHasGoneIsToldAndChangesNothing) {
  TestConnections connections;
  const std::string model = CopyOfData("VELQ_BASE.zov");
  const std::string sample = Sample();
  CVELQProject project;
  ASSERT_TRUE(project.ReadFrequencyList(model.c_str()));
  CVELQInputData data;
  ASSERT_TRUE(data.LoadMaterialList(sample.c_str()));
  const int materials = data.GetMaterialCount();
  connections.ConnectZOV(model.c_str(), FALSE);
  connections.ConnectORVEL(sample.c_str(), FALSE);
  ASSERT_EQ(AfxEndInstance(connections.zov.GetStartedInstanceId()), S_OK);
  ASSERT_EQ(AfxEndInstance(connections.orvel.GetStartedInstanceId()), S_OK);

  EXPECT_FALSE(project.ReadFrequencyList(model.c_str()));
  EXPECT_EQ(project.GetFrequencyLabels().GetCount(), 18);
  EXPECT_FALSE(data.LoadMaterialList(sample.c_str()));
  EXPECT_EQ(data.GetMaterialCount(), materials);
  EXPECT_EQ(testing_support::TakeMessages().size(), 2u);
}

}  // namespace
}  // namespace enginetest
