// The served project, case group and case, in the program's own process.
#include <QCoreApplication>
#include <QPointer>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "app/run/runsteps.h"
#include "app/shell/materialtuningdlg.h"
#include "tests/shell_served/served_support.h"
#include "tests/support/case_rules_table.h"

using namespace servedtest;

namespace {

// An error of the served members: code, and where a position is told, its text.
void ExpectError(const Outcome& outcome, WORD code, int position, const char* where) {
  EXPECT_EQ(outcome.hr, DISP_E_EXCEPTION) << where;
  EXPECT_EQ(outcome.code, code) << where;
  if (position > 0) {
    EXPECT_NE(outcome.text.find("(argument " + std::to_string(position) + ")"), std::string::npos)
        << where << ": " << outcome.text;
  }
}

TEST_F(ServedTest, TheModelsMembersKeepTheirDispatchIds) {
  IDispatch* project = ProjectObject();
  IDispatch* group = GroupObject();
  IDispatch* data = AddCase();
  ASSERT_TRUE(project && group && data);
  const std::vector<std::pair<IDispatch*, std::vector<const char*>>> maps = {
      {project, {"ZOVFilePath", "FreqCount", "Freq", "InputDataGroup", "VELQRun"}},
      {group, {"InputDataCount", "InputData", "FindInputData", "AddInputData"}},
      {data, {"OutputName", "Fm1Cyc", "Fm1PS", "Fm2Cyc", "YfCyc", "YfPS", "ZOVFilePath", "StartFreq", "EndFreq",
              "CalcMethod", "ORVELFilePath", "MaterialCount", "Material", "MaterialParamater", "Exp", "TargetSPL",
              "CalcSplFromAlphaIL"}},
  };
  for (const auto& [object, members] : maps)
    for (size_t i = 0; i < members.size(); ++i) EXPECT_EQ(IdOf(object, members[i]), static_cast<DISPID>(i + 1)) << members[i];
  // The element's members follow at the next map level.
  for (IDispatch* object : {project, group, data}) {
    EXPECT_EQ(IdOf(object, "Name"), MakeDispId(1, 1));
    EXPECT_EQ(IdOf(object, "childcount"), MakeDispId(4, 1));
  }
  EXPECT_EQ(IdOf(data, "calcsplfromalphail"), 17);
  project->Release();
  group->Release();
  data->Release();
}

TEST_F(ServedTest, TheProjectTellsItsBandsAndCases) {
  IDispatch* project = ProjectObject();
  EXPECT_EQ(Get(project, "FreqCount").AsLong(), 18);
  EXPECT_DOUBLE_EQ(Get(project, "Freq", {Long(3)}).AsDouble(), 200.0);
  ExpectError(Get(project, "Freq", {Long(18)}), 3, 1, "Freq(18)");
  ExpectError(Get(project, "Freq", {Long(-1)}), 3, 1, "Freq(-1)");
  EXPECT_EQ(Get(project, "ZOVFilePath").AsText(), m_model);
  EXPECT_EQ(Put(project, "FreqCount", {Long(3)}).hr, DISP_E_EXCEPTION);  // read-only

  IDispatch* group = GroupObject();
  EXPECT_EQ(Get(group, "InputDataCount").AsLong(), 0);
  IDispatch* data = Method(group, "AddInputData").AsObject();
  ASSERT_TRUE(data);
  EXPECT_EQ(Get(group, "InputDataCount").AsLong(), 1);
  EXPECT_EQ(CCmdTarget::FromIDispatch(data), Group().GetItem(0));
  // A new case measures nothing yet: one zero per band of the project.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Get(data, "Exp", {Long(i)}).AsDoubles(), std::vector<double>(18, 0.0));
  EXPECT_EQ(Get(data, "ZOVFilePath").AsText(), m_model);
  const std::string name = Get(data, "OutputName").AsText();
  EXPECT_EQ(Get(group, "FindInputData", {Text(name.c_str())}).AsLong(), 0);
  EXPECT_EQ(Get(group, "FindInputData", {Text("nobody")}).AsLong(), -1);
  IDispatch* same = Get(group, "InputData", {Long(0)}).AsObject();
  EXPECT_EQ(CCmdTarget::FromIDispatch(same), CCmdTarget::FromIDispatch(data));
  ExpectError(Get(group, "InputData", {Long(1)}), 3, 1, "InputData(1)");
  same->Release();
  data->Release();
  group->Release();
  project->Release();
}

TEST_F(ServedTest, TheBandRangeTakesTheProjectsLabels) {
  IDispatch* data = AddCase();
  EXPECT_TRUE(Put(data, "StartFreq", {Double(100)}).ok());
  EXPECT_EQ(Group().GetItem(0)->GetStartFreq(), " 100");  // the label, not a new text
  EXPECT_DOUBLE_EQ(Get(data, "StartFreq").AsDouble(), 100.0);
  ExpectError(Put(data, "StartFreq", {Double(110)}), 3, 1, "no such band");
  EXPECT_TRUE(Put(data, "EndFreq", {Double(2000)}).ok());
  EXPECT_EQ(Group().GetItem(0)->GetEndFreq(), "2000");
  EXPECT_EQ(Group().GetItem(0)->GetStartFreq(), " 100");
  ExpectError(Put(data, "StartFreq", {Double(2500)}), 3, 1, "start above the end");
  EXPECT_EQ(Group().GetItem(0)->GetStartFreq(), " 100");
  // A range of one band is whole.
  EXPECT_TRUE(Put(data, "StartFreq", {Double(2000)}).ok());
  ExpectError(Put(data, "EndFreq", {Double(1600)}), 3, 1, "end below the start");
  EXPECT_EQ(Group().GetItem(0)->GetEndFreq(), "2000");
  data->Release();
}

TEST_F(ServedTest, CountsMethodAndPathsAreChecked) {
  IDispatch* data = AddCase();
  CVELQInputData* item = Group().GetItem(0);
  EXPECT_TRUE(Put(data, "Fm1Cyc", {Long(7)}).ok());
  EXPECT_EQ(item->GetFm1Cyc(), 7);
  EXPECT_EQ(Get(data, "YfPS").AsLong(), item->GetYfPS());
  ExpectError(Put(data, "CalcMethod", {Long(3)}), 3, 1, "method 3");
  ExpectError(Put(data, "CalcMethod", {Long(-1)}), 3, 1, "method -1");
  // Without a pre/post project the method is just stored.
  item->TargetSPL(0).SetSize(4);
  EXPECT_TRUE(Put(data, "CalcMethod", {Long(2)}).ok());
  EXPECT_EQ(item->GetCalcMethod(), 2);
  EXPECT_EQ(item->TargetSPL(0).GetSize(), 4);
  ExpectError(Put(data, "ZOVFilePath", {Text("")}), 3, 1, "empty model path");
  ExpectError(Put(data, "ORVELFilePath", {Text("")}), 3, 1, "empty pre/post path");
  // As the setup's base-model choice: a model file that exists.
  ExpectError(Put(data, "ZOVFilePath", {Text("/elsewhere/model.zov")}), 2, 1, "a model that does not exist");
  EXPECT_EQ(item->GetZOVFilePath(), m_model.c_str());
  EXPECT_EQ(item->TargetSPL(0).GetSize(), 4);
  const std::string other = m_dir.file("other.zov");
  std::filesystem::copy_file(m_model, other);
  EXPECT_TRUE(Put(data, "ZOVFilePath", {Text(other.c_str())}).ok());
  EXPECT_EQ(item->GetZOVFilePath(), other.c_str());
  EXPECT_EQ(item->TargetSPL(0).GetSize(), 0);  // the targets belong to the old model
  EXPECT_FALSE(Method(data, "CalcSplFromAlphaIL").AsBool());  // no pre/post project yet
  data->Release();
}

// The name names the case's files: a refused name raises a clear error and
// leaves both the element's name and the output name as they were.
TEST_F(ServedTest, TheOutputNameFollowsTheNameRule) {
  IDispatch* first = AddCase();
  IDispatch* second = AddCase();
  CVELQInputData* item = Group().GetItem(1);
  EXPECT_TRUE(Put(first, "OutputName", {Text("Door")}).ok());
  const CString before = item->GetOutputName();
  struct Refused {
    const char* name;
    WORD code;
    const char* text;
  };
  for (const Refused& refused : {Refused{"", 3, "(argument 1)"}, Refused{"a/b", 2, "cannot be used"},
                                 Refused{"..", 2, "cannot be used"}, Refused{"x|y", 2, "cannot be used"},
                                 Refused{"DOOR", 2, "already exists"}}) {
    const Outcome outcome = Put(second, "OutputName", {Text(refused.name)});
    EXPECT_EQ(outcome.hr, DISP_E_EXCEPTION) << refused.name;
    EXPECT_EQ(outcome.code, refused.code) << refused.name;
    EXPECT_NE(outcome.text.find(refused.text), std::string::npos) << refused.name << ": " << outcome.text;
    EXPECT_EQ(item->GetOutputName(), before);
    EXPECT_EQ(item->GetName(), before);
  }
  EXPECT_TRUE(Put(second, "OutputName", {Text("Floor front")}).ok());
  EXPECT_EQ(item->GetOutputName(), "Floor front");
  EXPECT_EQ(item->GetName(), "Floor front");
  EXPECT_EQ(Get(second, "OutputName").AsText(), "Floor front");
  first->Release();
  second->Release();
}

TEST_F(ServedTest, SpectraTravelAsArraysOfDoubles) {
  IDispatch* data = AddCase();
  CVELQInputData* item = Group().GetItem(0);
  // Lower bound 1 on the way in, 0 on the way out; one value per band.
  std::vector<double> bands(18);
  for (size_t b = 0; b < bands.size(); ++b) bands[b] = 1.0 + static_cast<double>(b);
  EXPECT_TRUE(Put(data, "Exp", {Long(1), Doubles(bands, 1)}).ok());
  ASSERT_EQ(item->Exp(1).GetSize(), 18);
  EXPECT_EQ(item->Exp(1)[0], 1.0);
  EXPECT_EQ(item->Exp(1)[17], 18.0);
  LONG lower = -1;
  EXPECT_EQ(Get(data, "Exp", {Long(1)}).AsDoubles(&lower), bands);
  EXPECT_EQ(lower, 0);
  const std::vector<double> targets(18, 80.5);
  EXPECT_TRUE(Put(data, "TargetSPL", {Long(0), Doubles(targets)}).ok());
  EXPECT_EQ(Get(data, "TargetSPL", {Long(0)}).AsDoubles(), targets);
  EXPECT_TRUE(Put(data, "TargetSPL", {Long(0), Doubles({})}).ok());
  EXPECT_EQ(item->TargetSPL(0).GetSize(), 0);
  ExpectError(Get(data, "Exp", {Long(2)}), 3, 1, "Exp(2)");
  ExpectError(Put(data, "TargetSPL", {Long(-1), Doubles({1})}), 3, 1, "TargetSPL(-1)");
  // No array: the call fails and the spectrum stays.
  const Outcome refused = Put(data, "Exp", {Long(1), Double(3)});
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(item->Exp(1).GetSize(), 18);
  // Values the case could not run on: refused, naming the argument, and the spectrum stays.
  std::vector<double> notANumber = targets, infinite = targets;
  notANumber[4] = std::nan("");
  infinite[17] = HUGE_VAL;
  for (const auto& [what, values] : {std::pair{"3 values for 18 bands", std::vector<double>{60, 61, 62}},
                                     std::pair{"a value that is no number", notANumber},
                                     std::pair{"an infinite value", infinite}}) {
    for (const char* member : {"Exp", "TargetSPL"}) {
      const Outcome outcome = Put(data, member, {Long(1), Doubles(values)});
      ExpectError(outcome, 2, 2, what);
      EXPECT_EQ(item->Exp(1).GetSize(), 18) << what;
    }
  }
  EXPECT_EQ(item->Exp(1)[17], 18.0);
  EXPECT_EQ(item->TargetSPL(1).GetSize(), 0);
  data->Release();
}

TEST_F(ServedTest, MaterialsComeFromThePrePostProjectAndTheirFieldsAreChecked) {
  IDispatch* data = AddCase();
  CVELQInputData* item = Group().GetItem(0);
  Project().SetProgress(CVELQProject::kProgressRunDone);
  ASSERT_TRUE(Put(data, "ORVELFilePath", {Text(m_sample.c_str())}).ok());
  EXPECT_EQ(item->GetORVELFilePath(), m_sample.c_str());
  EXPECT_EQ(Project().GetProgress(), 1000u);  // the later steps must be done again
  const LONG count = Get(data, "MaterialCount").AsLong();
  ASSERT_GT(count, 0);
  ASSERT_EQ(count, item->GetMaterialCount());
  const CMaterialRecord& record = item->GetMaterial(0);
  EXPECT_EQ(Get(data, "Material", {Long(0), Long(0)}).AsText(), CString::Formatted("%d", record.number).GetString());
  EXPECT_EQ(Get(data, "Material", {Long(0), Long(3)}).AsText(), record.text[2].GetString());
  EXPECT_EQ(Get(data, "Material", {Long(0), Long(7)}).AsText(),
            CVELQInputData::GetMaterialParamText(record, 7, 0).GetString());
  ExpectError(Get(data, "Material", {Long(count), Long(0)}), 3, 1, "Material(count, 0)");
  ExpectError(Get(data, "Material", {Long(0), Long(21)}), 3, 2, "Material(0, 21)");
  ExpectError(Get(data, "MaterialParamater", {Long(0), Long(6), Long(1)}), 3, 2, "MaterialParamater(0, 6, 1)");
  ExpectError(Get(data, "MaterialParamater", {Long(0), Long(7), Long(6)}), 3, 3, "MaterialParamater(0, 7, 6)");
  // The value cannot be set here; a bound can.
  ExpectError(Put(data, "MaterialParamater", {Long(0), Long(7), Long(0), Text("1")}), 3, 3, "put of the value");
  EXPECT_TRUE(Put(data, "MaterialParamater", {Long(0), Long(7), Long(1), Text("150%")}).ok());
  EXPECT_EQ(Get(data, "MaterialParamater", {Long(0), Long(7), Long(1)}).AsText(), "150%");
  EXPECT_EQ(CVELQInputData::GetMaterialParamText(item->GetMaterial(0), 7, 1), "150%");
  // A flag that does not apply stays -1.
  for (int j = 7; j <= 20; ++j)
    if (CVELQInputData::GetMaterialParamText(item->GetMaterial(0), j, 4) == "-1") {
      ExpectError(Put(data, "MaterialParamater", {Long(0), Long(j), Long(4), Text("1")}), 3, 3, "flag not applicable");
      break;
    }
  data->Release();
}

TEST_F(ServedTest, TheTargetsAreComputedFromTheMeasuredAbsorptionAndIL) {
  IDispatch* data = AddCase();
  CVELQInputData* item = Group().GetItem(0);
  ASSERT_TRUE(Put(data, "ORVELFilePath", {Text(m_sample.c_str())}).ok());
  for (int i = 0; i < 2; ++i) {
    std::vector<double> values(18, i == 0 ? 0.4 : 12.0);
    Put(data, "Exp", {Long(i), Doubles(values)});
  }
  const bool computed = Method(data, "CalcSplFromAlphaIL").AsBool();
  for (const MessageBoxRequest& message : testing_support::TakeMessages()) ADD_FAILURE() << message.text.GetString();
  ASSERT_TRUE(computed);
  const std::vector<double> unchanged = Get(data, "TargetSPL", {Long(0)}).AsDoubles();
  const std::vector<double> treated = Get(data, "TargetSPL", {Long(1)}).AsDoubles();
  ASSERT_EQ(unchanged.size(), 18u);
  ASSERT_EQ(treated.size(), 18u);
  EXPECT_NE(unchanged, treated);
  // A change of method computes them again.
  item->TargetSPL(1).SetSize(0);
  EXPECT_TRUE(Put(data, "CalcMethod", {Long(1)}).ok());
  EXPECT_EQ(item->TargetSPL(1).GetSize(), 18);
  data->Release();
}

TEST_F(ServedTest, VELQRunStoresTheFlagAndRunsAllCases) {
  IDispatch* project = ProjectObject();
  Put(m_appObject, "ProjectFile", {Text(m_dir.file("run.vlq").c_str())});
  const int before = m_steps->calls;
  EXPECT_TRUE(Method(project, "VELQRun").AsBool());
  EXPECT_EQ(Project().GetRunOption(), 1);
  EXPECT_EQ(m_steps->calls, before + 1);
  EXPECT_EQ(Project().GetProgress(), 1040u);
  EXPECT_TRUE(Method(project, "VELQRun", {Bool(false)}).AsBool());
  EXPECT_EQ(Project().GetRunOption(), 0);
  EXPECT_TRUE(Method(project, "VELQRun", {Bool(true)}).AsBool());
  EXPECT_EQ(Project().GetRunOption(), 1);
  // Only a truth value is a flag.
  ExpectError(Method(project, "VELQRun", {Text("perhaps")}), 2, 1, "a text");
  ExpectError(Method(project, "VELQRun", {Long(0)}), 2, 1, "a number");
  EXPECT_EQ(Project().GetRunOption(), 1);
  m_steps->fail = true;
  EXPECT_FALSE(Method(project, "VELQRun").AsBool());
  // Without a run controller the run is not available, and says so.
  SetRunSteps(nullptr);
  const Outcome missing = Method(project, "VELQRun");
  EXPECT_EQ(missing.code, 21);
  EXPECT_NE(missing.text.find("not available"), std::string::npos);
  project->Release();
}

// While a run holds the cases, a client's call (which the run lets in while
// it handles events) changes no case and starts no second run.
TEST_F(ServedTest, CasesAreNotChangedWhileARunHoldsThem) {
  IDispatch* project = ProjectObject();
  IDispatch* group = GroupObject();
  IDispatch* data = AddCase();
  CVELQInputData* item = Group().GetItem(0);
  item->SetORVELPath(m_sample.c_str());
  item->Exp(0).SetSize(3);
  item->TargetSPL(0).SetSize(3);
  item->SetRunState(CVELQInputData::kRunning);
  const CString name = item->GetOutputName();
  const int calls = m_steps->calls;
  struct Change {
    const char* what;
    Outcome outcome;
  };
  const Change changes[] = {
      {"OutputName", Put(data, "OutputName", {Text("Other")})},
      {"Fm1Cyc", Put(data, "Fm1Cyc", {Long(9)})},
      {"YfPS", Put(data, "YfPS", {Long(9)})},
      {"ZOVFilePath", Put(data, "ZOVFilePath", {Text("/x.zov")})},
      {"StartFreq", Put(data, "StartFreq", {Double(125)})},
      {"EndFreq", Put(data, "EndFreq", {Double(4000)})},
      {"CalcMethod", Put(data, "CalcMethod", {Long(1)})},
      {"ORVELFilePath", Put(data, "ORVELFilePath", {Text("/x.orvel")})},
      {"Exp", Put(data, "Exp", {Long(0), Doubles({1})})},
      {"TargetSPL", Put(data, "TargetSPL", {Long(0), Doubles({1})})},
      {"CalcSplFromAlphaIL", Method(data, "CalcSplFromAlphaIL")},
      {"AddInputData", Method(group, "AddInputData")},
      {"VELQRun", Method(project, "VELQRun")},
  };
  for (const Change& change : changes) {
    EXPECT_EQ(change.outcome.hr, DISP_E_EXCEPTION) << change.what;
    EXPECT_EQ(change.outcome.code, 20) << change.what;
    EXPECT_NE(change.outcome.text.find("running"), std::string::npos) << change.what << ": " << change.outcome.text;
  }
  EXPECT_EQ(item->GetOutputName(), name);
  EXPECT_EQ(item->GetZOVFilePath(), m_model.c_str());
  EXPECT_EQ(item->GetORVELFilePath(), m_sample.c_str());
  EXPECT_EQ(item->Exp(0).GetSize(), 3);
  EXPECT_EQ(item->TargetSPL(0).GetSize(), 3);
  EXPECT_EQ(Group().GetItemCount(), 1);
  EXPECT_EQ(m_steps->calls, calls);
  // Reading goes on.
  EXPECT_TRUE(Get(data, "OutputName").ok());
  EXPECT_EQ(Get(group, "InputDataCount").AsLong(), 1);
  item->SetRunState(CVELQInputData::kIdle);
  EXPECT_TRUE(Put(data, "Fm1Cyc", {Long(9)}).ok());
  data->Release();
  group->Release();
  project->Release();
}

}  // namespace

namespace {

// Steps whose run calls back while it goes on, as a client's calls arrive
// while the run handles events.
class CallingRun : public shelltest::FakeRunSteps {
 public:
  explicit CallingRun(std::function<void()> during) : FakeRunSteps("/nonexistent"), m_during(std::move(during)) {}
  BOOL RunAll(CVELQDoc&, long&) override {
    m_during();
    return TRUE;
  }

 private:
  std::function<void()> m_during;
};

// Between two workers no case may be held by the run, and still the run
// goes on: the refusal holds for the whole run.
TEST_F(ServedTest, TheRefusalHoldsForTheWholeRun) {
  IDispatch* data = AddCase();
  IDispatch* project = ProjectObject();
  std::vector<Outcome> during;
  CallingRun steps([&] {
    during.push_back(Put(data, "OutputName", {Text("Other")}));
    during.push_back(Method(project, "VELQRun"));
    during.push_back(Method(m_appObject, "NewDocument", {Text(m_dir.file("new.vlq").c_str())}));
  });
  SetRunSteps(&steps);
  EXPECT_TRUE(Method(project, "VELQRun").AsBool());
  ASSERT_EQ(during.size(), 3u);
  for (const Outcome& outcome : during) EXPECT_EQ(outcome.code, 20);
  // Once the run has returned, the case can be changed again.
  EXPECT_TRUE(Put(data, "OutputName", {Text("Other")}).ok());
  SetRunSteps(m_steps.get());
  data->Release();
  project->Release();
}

}  // namespace

namespace {

// The element's own members reach the cases too: while a run holds them they
// refuse as the case's members do, and a case's Name is its output name.
TEST_F(ServedTest, TheElementMembersOfTheCasesFollowTheSameRules) {
  IDispatch* group = GroupObject();
  IDispatch* first = AddCase();
  IDispatch* second = AddCase();
  CVELQInputData* item = Group().GetItem(1);
  EXPECT_TRUE(Put(second, "Name", {Text("Roof")}).ok());
  EXPECT_EQ(item->GetOutputName(), "Roof");
  EXPECT_EQ(item->GetName(), "Roof");
  const Outcome refused = Put(second, "Name", {Text("a:b")});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(item->GetName(), "Roof");
  EXPECT_EQ(item->GetOutputName(), "Roof");

  Group().GetItem(0)->SetRunState(CVELQInputData::kRunning);
  struct Change {
    const char* what;
    Outcome outcome;
  };
  const Change changes[] = {
      {"Name", Put(second, "Name", {Text("Floor")})},
      {"ID", Put(first, "ID", {Long(5)})},
      {"Remove", Method(group, "Remove", {Long(0)})},
      {"RemoveAll", Method(group, "RemoveAll")},
      {"SortByName", Method(group, "SortByName")},
      {"Group name", Put(group, "Name", {Text("Other")})},
  };
  for (const Change& change : changes) EXPECT_EQ(change.outcome.code, 20) << change.what;
  EXPECT_EQ(Group().GetItemCount(), 2);
  EXPECT_EQ(item->GetName(), "Roof");
  Group().GetItem(0)->SetRunState(CVELQInputData::kIdle);
  EXPECT_TRUE(Method(group, "Remove", {Long(1)}).AsBool());
  EXPECT_EQ(Group().GetItemCount(), 1);
  first->Release();
  second->Release();
  group->Release();
}

}  // namespace

namespace {

// A client cannot give the case list anything but a case: such an element
// would be read as a case everywhere, and the project file with it would not
// open again. The refused Add changes nothing, and the project saves and
// opens as before.
TEST_F(ServedTest, ACaseGroupCannotJoinTheCaseListAndTheProjectSavesAndOpensAgain) {
  IDispatch* group = GroupObject();
  IDispatch* data = AddCase();
  ASSERT_TRUE(Put(data, "OutputName", {Text("Door")}).ok());
  IDispatch* copy = Method(group, "Duplicate").AsObject();
  ASSERT_TRUE(copy);
  EXPECT_EQ(Get(copy, "ClassName").AsText(), "CVELQInputDataGroup");
  ExpectError(Method(group, "Add", {Object(copy)}), 5, 1, "Add of a case group");
  ExpectError(Method(group, "MoveChild", {Object(copy)}), 5, 1, "MoveChild of a case group");
  ExpectError(Method(group, "Add", {Object(group)}), 5, 1, "Add of the list itself");
  EXPECT_EQ(Get(group, "InputDataCount").AsLong(), 1);
  EXPECT_EQ(Get(group, "ChildCount").AsLong(), 1);
  // A case joins, and is renamed as the name rule asks.
  IDispatch* other = Method(data, "Duplicate").AsObject();
  ASSERT_TRUE(other);
  EXPECT_TRUE(Method(group, "Add", {Object(other)}).ok());
  EXPECT_TRUE(Put(other, "OutputName", {Text("Window")}).ok());
  EXPECT_EQ(Get(group, "InputDataCount").AsLong(), 2);

  const std::string path = m_dir.file("saved.vlq");
  EXPECT_TRUE(Method(m_appObject, "SaveAs", {Text(path.c_str())}).AsBool());
  EXPECT_TRUE(Method(m_appObject, "OpenProjectFile", {Text(path.c_str())}).AsBool());
  ASSERT_EQ(Group().GetItemCount(), 2);
  EXPECT_EQ(Group().GetItem(0)->GetOutputName(), "Door");
  EXPECT_EQ(Group().GetItem(1)->GetOutputName(), "Window");
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  for (IDispatch* object : {group, data, copy, other}) object->Release();
}

}  // namespace

namespace {

// The longest stretch of the text of id that holds no format argument.
std::string LongestFixedText(UINT id) {
  const std::string text = LoadText(id).GetString();
  std::string longest, piece;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      piece += text[i];
      continue;
    }
    if (piece.size() > longest.size()) longest = piece;
    piece.clear();
    while (i + 1 < text.size() && std::strchr("sdluf%", text[i + 1])) ++i;
  }
  return piece.size() > longest.size() ? piece : longest;
}

// The served members check what the setup and its grid check: the same
// table of rows (tests/support/case_rules_table.h) drives both. A refused
// row raises a dispatch error whose text is the dialog's message and names
// the argument, and changes nothing.
TEST_F(ServedTest, TheServedMembersFollowTheTableOfRules) {
  using caserules_table::Field;
  IDispatch* data = AddCase();
  CVELQInputData* item = Group().GetItem(0);
  ASSERT_TRUE(Put(data, "ORVELFilePath", {Text(m_sample.c_str())}).ok());
  ASSERT_GT(item->GetMaterialCount(), 0);
  ASSERT_FALSE(item->GetMaterial(0).param[2].value.IsEmpty());
  const char* counts[] = {"Fm1Cyc", "Fm1PS", "Fm2Cyc", "YfCyc", "YfPS"};
  for (const caserules_table::Row& row : caserules_table::Rows()) {
    SCOPED_TRACE(row.what);
    // The case as it stands before the row.
    ASSERT_TRUE(Put(data, "StartFreq", {Double(100)}).ok());
    ASSERT_TRUE(Put(data, "EndFreq", {Double(5000)}).ok());
    for (int k : {1, 2, 3}) ASSERT_TRUE(Put(data, "MaterialParamater", {Long(0), Long(9), Long(k), Text("")}).ok());
    const CString name = item->GetOutputName();
    const CMaterialRecord record = item->GetMaterial(0);
    const std::vector<int> before = {item->GetFm1Cyc(), item->GetFm1PS(), item->GetFm2Cyc(), item->GetYfCyc(),
                                     item->GetYfPS()};
    const int position = row.field == Field::Bounds || row.field == Field::Step ? 4 : 1;
    const Outcome last = [&]() -> Outcome {
      switch (row.field) {
        case Field::OutputName: return Put(data, "OutputName", {Text(row.value.c_str())});
        case Field::BandRange: {
          IDispatch* project = ProjectObject();
          const double start = Get(project, "Freq", {Long(std::stoi(row.value))}).AsDouble();
          const double end = Get(project, "Freq", {Long(std::stoi(row.second))}).AsDouble();
          project->Release();
          EXPECT_TRUE(Put(data, "StartFreq", {Double(start)}).ok());
          return Put(data, "EndFreq", {Double(end)});
        }
        case Field::Bounds: {
          const Outcome upper = Put(data, "MaterialParamater", {Long(0), Long(9), Long(1), Text(row.value.c_str())});
          if (!upper.ok()) return upper;
          return Put(data, "MaterialParamater", {Long(0), Long(9), Long(2), Text(row.second.c_str())});
        }
        case Field::Step:
          EXPECT_TRUE(Put(data, "MaterialParamater", {Long(0), Long(9), Long(1), Text("150%")}).ok());
          EXPECT_TRUE(Put(data, "MaterialParamater", {Long(0), Long(9), Long(2), Text("50%")}).ok());
          return Put(data, "MaterialParamater", {Long(0), Long(9), Long(3), Text(row.value.c_str())});
        default:
          return Put(data, counts[static_cast<int>(row.field) - static_cast<int>(Field::Fm1Cyc)],
                     {Long(std::stoi(row.value))});
      }
    }();
    if (row.refusal == 0) {
      EXPECT_TRUE(last.ok()) << last.text;
      continue;
    }
    EXPECT_EQ(last.hr, DISP_E_EXCEPTION);
    EXPECT_TRUE(last.code == 2 || last.code == 3) << last.code;
    // The dialog's message (its longest stretch between arguments) and the argument's position.
    EXPECT_NE(last.text.find(LongestFixedText(row.refusal)), std::string::npos) << last.text;
    EXPECT_NE(last.text.find("(argument " + std::to_string(position) + ")"), std::string::npos) << last.text;
    EXPECT_EQ(item->GetOutputName(), name);
    EXPECT_EQ(item->GetName(), name);
    if (row.field != Field::Bounds && row.field != Field::Step) {
      EXPECT_EQ(item->GetMaterial(0), record);
    }
    EXPECT_EQ((std::vector<int>{item->GetFm1Cyc(), item->GetFm1PS(), item->GetFm2Cyc(), item->GetYfCyc(),
                                item->GetYfPS()}),
              before);
  }
  // What a client can send and no one can type: a count far out of range, a
  // name that is no UTF-8 text, a flag other than on or off.
  for (LONG count : {-5, 0, 10000000}) ExpectError(Put(data, "Fm1PS", {Long(count)}), 3, 1, "a count out of range");
  ExpectError(Put(data, "OutputName", {Text("caf\xe9")}), 2, 1, "Latin-1 text");
  ExpectError(Put(data, "OutputName", {Text(std::string(5000, 'x').c_str())}), 2, 1, "a name of 5000 bytes");
  for (int j = 7; j <= 20; ++j)
    if (CVELQInputData::GetMaterialParamText(item->GetMaterial(0), j, 5) != "-1") {
      ExpectError(Put(data, "MaterialParamater", {Long(0), Long(j), Long(5), Text("7")}), 2, 4, "a flag of 7");
      EXPECT_TRUE(Put(data, "MaterialParamater", {Long(0), Long(j), Long(5), Text("1")}).ok());
      break;
    }
  data->Release();
}

}  // namespace

namespace {

// The result display holds its case: a client's change of that case, of its
// list or of the project, or a new project, closes it first; a change of
// another case leaves it open.
TEST_F(ServedTest, AClientsChangeOfTheDisplayedCaseClosesTheResultDisplayFirst) {
  IDispatch* shown = AddCase();
  IDispatch* other = AddCase();
  auto openDisplay = [this] {
    auto* display = new CMaterialTuningDlg(nullptr, Group().GetItem(0));
    EXPECT_EQ(CMaterialTuningDlg::GetOpen(), display);
    return QPointer<CMaterialTuningDlg>(display);
  };
  QPointer<CMaterialTuningDlg> display = openDisplay();
  EXPECT_TRUE(Put(other, "Fm1Cyc", {Long(2)}).ok());
  EXPECT_EQ(CMaterialTuningDlg::GetOpen(), display.data());
  EXPECT_TRUE(Put(shown, "Fm1Cyc", {Long(2)}).ok());
  EXPECT_EQ(CMaterialTuningDlg::GetOpen(), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(display);

  display = openDisplay();
  IDispatch* group = GroupObject();
  EXPECT_TRUE(Method(group, "Remove", {Long(1)}).AsBool());
  EXPECT_EQ(CMaterialTuningDlg::GetOpen(), nullptr);

  display = openDisplay();
  EXPECT_TRUE(Method(m_appObject, "NewDocument", {Text(m_dir.file("new.vlq").c_str())}).AsBool());
  EXPECT_EQ(CMaterialTuningDlg::GetOpen(), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(display);
  for (IDispatch* object : {shown, other, group}) object->Release();
}

}  // namespace
