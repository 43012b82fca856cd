// Cases the engine refuses before it starts, failures in the middle of a
// run, and the restart of the modelling program after many evaluations.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/model/paths.h"
#include "platform/automation/callrecorder.h"
#include "platform/automation/instance.h"
#include "tests/app_engine/engine_fixture.h"

namespace enginetest {
namespace {

using EngineFailureTest = FibreAndHeavyLayerTest;

// Runs the engine on a fresh case for each row, spoilt by that row's edit. A refusal must give
// exactly one message, naming the case and the offending value, and must leave no trace: the same
// result group object, no working model and no modelling program. The last part takes a band count
// that is just allowed, so the limit is pinned from both sides.
TEST_F(EngineFailureTest, CasesThatCannotRunAreRefusedBeforeAnythingStarts) {
  struct Refusal {
    // Also becomes the name of the case, which the message must contain.
    const char* name;
    std::function<void(CVELQInputData*)> edit;
    const char* value;  // named in the message
  };
  // The edits start from what Case() sets: 2 grid iterations, 3 of bisection and 0 per band. So
  // clearing only Fm1Cyc is told as "3 bisection", and an Fm2Cyc of -2 as "2, -2 and 0".
  const Refusal refusals[] = {
      {"StartNotALabel", [](CVELQInputData* d) { d->SetStartFreq("  100"); }, "\"  100\""},
      {"EndNotALabel", [](CVELQInputData* d) { d->SetEndFreq("5 kHz"); }, "\"5 kHz\""},
      {"Reversed",
       [this](CVELQInputData* d) {
         // Both labels exist, but the last band comes first, so no band lies between start and
         // end.
         d->SetStartFreq(m_labels.GetTail());
         d->SetEndFreq(m_labels.GetHead());
       },
       "empty"},
      {"NoGridPoints", [](CVELQInputData* d) { d->SetFm1PS(0); }, "0"},
      {"StepTextZero",
       [](CVELQInputData* d) {
         // The record is edited as a local copy and has to be put back with SetMaterial. Material
         // 0 is the fibre, whose param[11] is the flow resistivity being searched.
         CMaterialRecord r = d->GetMaterial(0);
         r.param[11].step = "0";
         d->SetMaterial(0, r);
       },
       "\"0\""},
      {"BisectionWithoutGrid", [](CVELQInputData* d) { d->SetFm1Cyc(0); }, "3 bisection"},
      {"NoPerBandPoints",
       [](CVELQInputData* d) {
         // Case() sets no per-band iterations, so one is asked for here and a parameter is flagged
         // for it; otherwise the point count of -1 would not matter.
         d->SetYfCyc(1);
         d->SetYfPS(-1);
         CMaterialRecord r = d->GetMaterial(1);
         r.param[2].perBandFlag = 1;
         d->SetMaterial(1, r);
       },
       "-1"},
      {"NoTargets", [](CVELQInputData* d) { d->TargetSPL(1).RemoveAll(); }, "target"},
      {"ReversedBounds",
       [](CVELQInputData* d) {
         // The fixture's bounds of the heavy layer's area density, 2 to 8, the wrong way round.
         CMaterialRecord r = d->GetMaterial(1);
         r.param[1].upperBound = "2";
         r.param[1].lowerBound = "8";
         d->SetMaterial(1, r);
       },
       "lower bound \"8\""},
      {"ReversedRelativeBounds",
       [](CVELQInputData* d) {
         // Percentages are taken of the value before the bounds are compared: 50% of 6 is 3 and
         // 150% of 6 is 9. The message therefore names "9" and not the text "150%".
         CMaterialRecord r = d->GetMaterial(1);
         r.param[1].value = "6";
         r.param[1].upperBound = "50%";
         r.param[1].lowerBound = "150%";
         d->SetMaterial(1, r);
       },
       "lower bound \"9\""},
      {"GeometricFromZero",
       [](CVELQInputData* d) {
         // The fibre's grid is geometric in this fixture, and a geometric series cannot start from
         // 0.
         CMaterialRecord r = d->GetMaterial(0);
         r.param[11].lowerBound = "0";
         d->SetMaterial(0, r);
       },
       "geometric"},
      {"NegativeGrid", [](CVELQInputData* d) { d->SetFm1Cyc(-1); }, "-1, 3 and 0"},
      {"NegativeBisection", [](CVELQInputData* d) { d->SetFm2Cyc(-2); }, "2, -2 and 0"},
      {"NegativePerBand", [](CVELQInputData* d) { d->SetYfCyc(-1); }, "2, 3 and -1"},
      {"NoMaterial", [](CVELQInputData* d) { d->SetMaterials(CArray<CMaterialRecord>()); }, "no materials"},
      // A project file may hold what no dialog or client can set.
      {"TooManyCycles", [](CVELQInputData* d) { d->SetFm1Cyc(41); }, "Fm1Cyc of 41"},
      {"TooManyPoints", [](CVELQInputData* d) { d->SetFm1PS(10000000); }, "10000000"},
      {"TooManyStepPoints",
       [](CVELQInputData* d) {
         CMaterialRecord r = d->GetMaterial(0);
         r.param[11].step = "1001";
         d->SetMaterial(0, r);
       },
       "\"1001\""},
      {"TargetNotANumber", [](CVELQInputData* d) { d->TargetSPL(1)[3] = std::nan(""); }, "band 4"},
      {"MeasuredInfinite", [](CVELQInputData* d) { d->Exp(0).SetSize(1); d->Exp(0)[0] = HUGE_VAL; }, "measured"},
      {"TwentyFourBands",
       [this](CVELQInputData* d) {
         // One band more than the sheets hold, and targets for each.
         while (m_project->GetFrequencyLabels().GetCount() < 24)
           m_project->GetFrequencyLabels().AddTail(CString::Formatted("%d", 6000 + m_project->GetFrequencyLabels().GetCount()));
         // Both target spectra grow with the labels, so that the number of bands is what gets
         // refused and not a missing target.
         for (int i = 0; i < 2; ++i) d->TargetSPL(i).SetSize(24);
       },
       "24 bands"},
  };
  for (const Refusal& refusal : refusals) {
    CVELQInputData* data = Case(refusal.name);
    refusal.edit(data);
    // Kept to compare the pointer after the run: a refused case must still hold the very same
    // group, not an equal or empty new one.
    CVELQResultDataGroup* before = data->GetResultGroup();
    CIdentificationEngine engine(data);
    EXPECT_FALSE(engine.Run()) << refusal.name;
    const auto messages = testing_support::TakeMessages();
    // Stops the test unless there is one message, because messages[0] is read next.
    ASSERT_EQ(messages.size(), 1u) << refusal.name;
    const std::string text = messages[0].text.GetString();
    EXPECT_NE(text.find(refusal.name), std::string::npos) << text;
    EXPECT_NE(text.find(refusal.value), std::string::npos) << text;
    EXPECT_EQ(data->GetResultGroup(), before) << refusal.name;
    EXPECT_FALSE(FileExists(data->GetZOVPath(1))) << refusal.name;
    EXPECT_FALSE(engine.GetZov().HasApplication()) << refusal.name;
    // The band labels belong to the project and not to the case, so an edit such as
    // TwentyFourBands would otherwise spoil every later row.
    m_project->GetFrequencyLabels() = m_labels;
  }
  // As many bands as the sheets hold pass.
  CVELQInputData* data = Case("TwentyThreeBands");
  while (m_project->GetFrequencyLabels().GetCount() < 23) m_project->GetFrequencyLabels().AddTail("6000");
  // Case() sized the targets for the model's own bands; they must cover the added labels too.
  for (int i = 0; i < 2; ++i) data->TargetSPL(i).SetSize(23);
  CIdentificationEngine engine(data);
  // Only the check is made, without a run, because the filler labels are not bands of the model.
  // Prepare comes first, as the check works on the prepared engine.
  engine.Prepare();
  EXPECT_TRUE(engine.CheckCase());
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  m_project->GetFrequencyLabels() = m_labels;
}

// Three failures at successive stages: a model that cannot be copied, a pre/post project that is
// copied but cannot be opened, and a model that is copied but fails in the modelling program. The
// results of a case that ran earlier are compared before and after all three.
TEST_F(EngineFailureTest, FilesThatCannotBeCopiedOrOpenedFailTheCaseAlone) {
  // Another case with results of its own, which must stay as they are.
  CVELQInputData* other = Case("Other");
  ASSERT_TRUE(CIdentificationEngine(other).Run());
  const std::vector<std::string> otherResults = Results(other);

  CVELQInputData* missingModel = Case("MissingModel");
  // The model is copied before the pre/post project, so when its copy fails the second file must
  // not appear.
  missingModel->SetZOVPath(m_dir.file("nowhere.zov").c_str());
  EXPECT_FALSE(CIdentificationEngine(missingModel).Run());
  auto messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text.Left(5), "#7010");
  EXPECT_NE(messages[0].text.Find("nowhere.zov"), -1);
  EXPECT_FALSE(FileExists(missingModel->GetORVELPath(1)));  // the pre/post file was not copied

  CVELQInputData* badOrvel = Case("BadOrvel");
  const std::string broken = m_dir.file("broken.orvel");
  // This text is not valid JSON, yet it copies without trouble. The failure comes on opening the
  // working copy, so the message names "[VELQ]BadOrvel.orvel" and not broken.orvel.
  std::ofstream(broken) << "{ not a pre/post project";
  badOrvel->SetORVELPath(broken.c_str());
  EXPECT_FALSE(CIdentificationEngine(badOrvel).Run());
  messages = testing_support::TakeMessages();
  // More than one message may come here, and the last is the one that names the file.
  ASSERT_GE(messages.size(), 1u);
  EXPECT_NE(messages.back().text.Find("[VELQ]BadOrvel.orvel"), -1) << messages.back().text.GetString();

  CVELQInputData* badModel = Case("BadModel");
  const std::string brokenModel = m_dir.file("broken.zov");
  std::ofstream(brokenModel) << "{}";
  badModel->SetZOVPath(brokenModel.c_str());
  EXPECT_FALSE(CIdentificationEngine(badModel).Run());
  messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text.Left(5), "#7001");

  EXPECT_EQ(Results(other), otherResults);
}

// Files the programs would read without end are refused before they are
// copied, and a case that fails leaves none of its working copies behind.
TEST_F(EngineFailureTest, APipeOrAHugeFileIsNotCopiedAndAFailedCaseLeavesNoCopies) {
  const std::string pipe = m_dir.file("pipe.orvel");
  // Opening a pipe for reading blocks until somebody writes to it, and nobody does here. An engine
  // that tried to copy it would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string huge = m_dir.file("huge.zov");
  std::ofstream(huge) << "{";
  std::filesystem::resize_file(huge, 1ull << 30);  // sparse: no disk taken
  struct Refused {
    const char* name;
    std::function<void(CVELQInputData*)> edit;
    const char* message;
  };
  // #7111 is expected for what is not a regular file, a pipe or a device, and #7112 for a regular
  // file that is too large, here 1 GiB.
  const Refused refused[] = {
      {"PipeOrvel", [&](CVELQInputData* d) { d->SetORVELPath(pipe.c_str()); }, "#7111"},
      {"DeviceModel", [](CVELQInputData* d) { d->SetZOVPath("/dev/zero"); }, "#7111"},
      {"HugeModel", [&](CVELQInputData* d) { d->SetZOVPath(huge.c_str()); }, "#7112"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    CVELQInputData* data = Case(r.name);
    r.edit(data);
    EXPECT_FALSE(CIdentificationEngine(data).Run());
    const auto messages = testing_support::TakeMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].text.Left(5), r.message) << messages[0].text.GetString();
    // Neither copy may remain, even for PipeOrvel, where the model itself is good and only the
    // pre/post project is refused.
    EXPECT_FALSE(FileExists(data->GetZOVPath(1)));
    EXPECT_FALSE(FileExists(data->GetORVELPath(1)));
  }
  // A case that fails once its copies are made, in the modelling program.
  CVELQInputData* badModel = Case("BadModelCopies");
  const std::string brokenModel = m_dir.file("broken.zov");
  std::ofstream(brokenModel) << "{}";
  badModel->SetZOVPath(brokenModel.c_str());
  EXPECT_FALSE(CIdentificationEngine(badModel).Run());
  testing_support::TakeMessages();
  EXPECT_FALSE(FileExists(badModel->GetZOVPath(1)));
  EXPECT_FALSE(FileExists(badModel->GetORVELPath(1)));
  // The clean-up is for the working copies; the file the case points to must survive it.
  EXPECT_TRUE(FileExists(brokenModel.c_str()));
}

// Ends the modelling program's instance at its tenth solve, from outside it.
class EndAtSolve : public IDispatchCallObserver {
 public:
  // Takes the place of the current observer and remembers it for the destructor to put back. Such
  // observers must therefore be destroyed in the reverse order of their creation.
  explicit EndAtSolve(int at) : m_at(at) { m_previous = AfxSetDispatchCallObserver(this); }
  ~EndAtSolve() { AfxSetDispatchCallObserver(m_previous); }
  void OnDispatchCall(const DispatchCallInfo& call) override {
    // The count goes up only for Solve, because the right side of || is skipped for other members.
    // Testing for equality makes it act once: with m_at 10, solves 1 to 9 and 11 onwards pass
    // through.
    if (std::string(call.member) != "Solve" || ++m_solves != m_at) return;
    // Copied out, so that the thread captures a plain value and not the call's reference.
    const DWORD id = call.instanceId;
    // Another thread, as another process would: an instance cannot end itself.
    std::thread([this, id] { ended = AfxEndInstance(id); }).join();
  }
  HRESULT ended = E_FAIL;  // what ending the instance answered; E_FAIL until it was ended

 private:
  IDispatchCallObserver* m_previous;
  int m_at;
  int m_solves = 0;
};

// The failing case shares the project with one that has already run, whose results and materials
// must come through untouched.
TEST_F(EngineFailureTest, AModellingProgramThatEndsInTheMiddleFailsTheCase) {
  CVELQInputData* other = Case("Other");
  ASSERT_TRUE(CIdentificationEngine(other).Run());
  const std::vector<std::string> otherResults = Results(other);
  CVELQInputData* data = Case("Ended");
  {
    // Declared before the engine, so it is still in place while the engine is destroyed.
    EndAtSolve observer(10);
    CIdentificationEngine engine(data);
    EXPECT_FALSE(engine.Run());
    // Shows that the instance really was ended. Without this, a run that failed for another reason
    // before the tenth solve would pass the test.
    EXPECT_EQ(observer.ended, S_OK);
  }
  EXPECT_FALSE(testing_support::TakeMessages().empty());
  EXPECT_EQ(Results(other), otherResults);
  EXPECT_EQ(other->GetMaterialCount(), 2);
}

TEST_F(EngineFailureTest, TheModellingProgramRestartsAfterTwoThousandEvaluationsWithTheSameResult) {
  // The count is static and carries over from earlier runs, so it is zeroed to let
  // GetEvaluationCount give the length of this run alone.
  CIdentificationEngine::SetEvaluationCount(0);
  CVELQInputData* plain = Case("Plain");
  ASSERT_TRUE(CIdentificationEngine(plain).Run());
  const long evaluations = CIdentificationEngine::GetEvaluationCount();
  // Makes sure the second run goes on well after its restart at the 12th evaluation.
  ASSERT_GT(evaluations, 40);
  // The same run, with the count near its limit: the count passes 2000 at the
  // 11th evaluation, and the 12th restarts the program and starts it again from 0.
  CIdentificationEngine::SetEvaluationCount(CIdentificationEngine::kEvaluationsPerInstance - 10);
  // The restart count is static too, so only its increase is tested.
  const long restarts = CIdentificationEngine::GetRestartCount();
  CVELQInputData* restarted = Case("Restarted");
  ASSERT_TRUE(CIdentificationEngine(restarted).Run());
  EXPECT_EQ(CIdentificationEngine::GetRestartCount(), restarts + 1);
  // The first 11 evaluations take the count from 1990 to 2001 and the 12th sets it back to 0. A
  // run of 50 evaluations would thus end at 38.
  EXPECT_EQ(CIdentificationEngine::GetEvaluationCount(), evaluations - 12);
  EXPECT_EQ(Results(restarted), Results(plain));
  EXPECT_TRUE(testing_support::TakeMessages().empty());
}

// At the modelling program's first save, puts a folder where the working model is.
class FolderAtFirstSave : public IDispatchCallObserver {
 public:
  explicit FolderAtFirstSave(std::string path) : m_path(std::move(path)) { m_previous = AfxSetDispatchCallObserver(this); }
  ~FolderAtFirstSave() { AfxSetDispatchCallObserver(m_previous); }
  void OnDispatchCall(const DispatchCallInfo& call) override {
    // Later saves pass through, so the folder is made only once.
    if (m_done || std::string(call.member) != "Save") return;
    m_done = true;
    std::error_code error;
    // The file must go first, since no folder can be created under a name that a file holds. The
    // subfolder keeps the folder from being empty, so a plain remove or a rename onto it fails.
    // Errors go into a variable instead of being thrown into the dispatch call.
    std::filesystem::remove(m_path, error);
    std::filesystem::create_directories(m_path + "/in the way", error);
  }

 private:
  IDispatchCallObserver* m_previous;
  std::string m_path;
  bool m_done = false;
};

TEST_F(EngineFailureTest, AModelThatCannotBeSavedIsToldWithTheReason) {
  // Saved to keep an iteration's model, and before the modelling program is
  // started again after 2000 evaluations.
  const struct {
    // The starting count decides which save comes first. From 0 it is the one that keeps iteration
    // #1; from 2001 the limit is already passed, so the first evaluation restarts the program and
    // saves before that.
    const char* name;
    long count;
    const char* when;
  } saves[] = {{"Kept", 0, "to keep iteration #1"}, {"Restarted", CIdentificationEngine::kEvaluationsPerInstance + 1,
                                                     "before the modelling program is started again"}};
  for (const auto& save : saves) {
    SCOPED_TRACE(save.name);
    CVELQInputData* data = Case(save.name);
    const std::string model = data->GetZOVPath(1).GetString();
    CIdentificationEngine::SetEvaluationCount(save.count);
    {
      // The inner scope puts the previous observer back before the messages are looked at.
      FolderAtFirstSave folder(model);
      EXPECT_FALSE(CIdentificationEngine(data).Run());
    }
    const auto messages = testing_support::TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string text = messages[0].text.GetString();
    EXPECT_NE(text.find(model), std::string::npos) << text;
    EXPECT_NE(text.find(save.when), std::string::npos) << text;
    EXPECT_NE(text.find("a folder of that name stands in its place"), std::string::npos) << text;
  }
  // Leaves the static count away from its limit, so that a later test does not meet an unexpected
  // restart.
  CIdentificationEngine::SetEvaluationCount(0);
}

// Runs two equal cases at once, after one of them has run alone to give the expected results and
// the number of evaluations per run.
TEST_F(EngineFailureTest, EnginesOnTwoThreadsShareOneCountAndOnlyOneRestarts) {
  CIdentificationEngine::SetEvaluationCount(0);
  CVELQInputData* first = Case("First");
  CVELQInputData* second = Case("Second");
  ASSERT_TRUE(CIdentificationEngine(first).Run());
  const std::vector<std::string> expected = Results(first);
  const long each = CIdentificationEngine::GetEvaluationCount();
  // Drops the results of the first run, so that the comparison at the end cannot succeed on old
  // ones.
  first->SetResultGroup(new CVELQResultDataGroup);

  CIdentificationEngine::SetEvaluationCount(CIdentificationEngine::kEvaluationsPerInstance - 10);
  const long restarts = CIdentificationEngine::GetRestartCount();
  // Each thread writes its own element, and both are read after the joins, so no lock is needed.
  BOOL ok[2] = {FALSE, FALSE};
  std::thread a([&] { ok[0] = CIdentificationEngine(first).Run(); });
  std::thread b([&] { ok[1] = CIdentificationEngine(second).Run(); });
  a.join();
  b.join();
  EXPECT_TRUE(ok[0]);
  EXPECT_TRUE(ok[1]);
  // Eleven evaluations reach the limit, the twelfth restarts one engine's
  // program; every other evaluation of both runs is counted from 0.
  EXPECT_EQ(CIdentificationEngine::GetRestartCount(), restarts + 1);
  // The total does not depend on how the threads interleave, because both draw on one count. With
  // 50 evaluations per run, 100 are made, 12 are used up to and including the restart, and 88
  // remain counted.
  EXPECT_EQ(CIdentificationEngine::GetEvaluationCount(), 2 * each - 12);
  EXPECT_EQ(Results(first), expected);
  EXPECT_EQ(Results(second), expected);
  EXPECT_TRUE(testing_support::TakeMessages().empty());
}

}  // namespace
}  // namespace enginetest
