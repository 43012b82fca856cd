// A run keeps what only its own calls change of its modelling-program
// instance: the sheets and files it writes are byte for byte those of a run
// that fetches everything afresh, and an evaluation fetches nothing again.
// (A program that ends in the middle of a run still fails it:
// engine_failure_test.cpp, and across processes out_of_process_test.cpp.)
#include <map>
#include <set>

#include "platform/automation/callrecorder.h"
#include "tests/app_engine/engine_fixture.h"

namespace enginetest {
namespace {

using KeptObjectsTest = FibreAndHeavyLayerTest;

TEST_F(KeptObjectsTest, ARunWritesTheSameBytesWithAndWithoutKeptObjects) {
  struct Variant {
    const char* name;
    std::function<void(CVELQInputData*)> edit;
    long count;  // the evaluation count the run starts from
  };
  const Variant variants[] = {
      {"GridAndBisection", [](CVELQInputData*) {}, 0},
      // The modelling program restarts at the 12th evaluation.
      {"Restarted", [](CVELQInputData*) {}, CIdentificationEngine::kEvaluationsPerInstance - 10},
      // The heavy layer's E per band: spectra written into the layers, the
      // materials written back and the working model built again.
      {"PerBand",
       [](CVELQInputData* d) {
         d->SetFm2Cyc(0);
         d->SetYfCyc(1);
         d->SetYfPS(3);
         CMaterialRecord heavy = d->GetMaterial(1);
         heavy.param[2].upperBound = "4e9";
         heavy.param[2].lowerBound = "1e9";
         heavy.param[2].perBandFlag = 1;
         d->SetMaterial(1, heavy);
       },
       0},
  };
  for (const Variant& variant : variants) {
    CVELQInputData* data = Case(variant.name);
    data->SetFm1PS(4);
    data->SetFm2Cyc(1);
    variant.edit(data);
    const Writings kept = RunAndRead(data, TRUE, variant.count);
    const Writings fresh = RunAndRead(data, FALSE, variant.count);
    EXPECT_EQ(kept.caseArchive, fresh.caseArchive) << variant.name;
    EXPECT_EQ(kept.model, fresh.model) << variant.name;
    EXPECT_EQ(kept.prePost, fresh.prePost) << variant.name;
    EXPECT_GT(kept.caseArchive.size(), 50000u) << variant.name;  // the sheets are in it
  }
}

// The calls the modelling program received, by member, and the evaluations of the run.
struct RunCalls {
  std::map<std::string, int> byMember;
  long evaluations = 0;
};

RunCalls CallsOfARun(CVELQInputData* data, BOOL keepObjects) {
  CIdentificationEngine::SetEvaluationCount(0);
  RunCalls run;
  CDispatchCallRecorder recorder;
  {
    CIdentificationEngine engine(data);
    engine.SetKeepModelObjects(keepObjects);
    EXPECT_TRUE(engine.Run());
  }
  for (const CRecordedCall& call : recorder.Take())
    if (call.instanceId != 0)
      ++run.byMember[std::string(call.member.GetString()) + (call.flags & DISPATCH_PROPERTYPUT ? " put" : "")];
  run.evaluations = CIdentificationEngine::GetEvaluationCount();
  return run;
}

// The members whose calls grow with the number of evaluations.
std::set<std::string> MembersPerEvaluation(const RunCalls& few, const RunCalls& many) {
  std::set<std::string> members;
  for (const auto& [member, count] : many.byMember) {
    const auto other = few.byMember.find(member);
    if (other == few.byMember.end() || other->second != count) members.insert(member);
  }
  return members;
}

TEST_F(KeptObjectsTest, AnEvaluationWritesSolvesAndReadsTheSplAndFetchesNothingAgain) {
  // Two grid searches that differ in their points only, so in their evaluations.
  auto calls = [this](const char* name, int points, BOOL keep) {
    CVELQInputData* data = Case(name);
    data->SetFm1PS(points);
    data->SetFm2Cyc(0);
    return CallsOfARun(data, keep);
  };
  const RunCalls few = calls("Few", 3, TRUE), many = calls("Many", 16, TRUE);
  ASSERT_GT(many.evaluations, few.evaluations + 20);
  // Every evaluation writes the trial value, sets the trims' flags, updates,
  // solves and reads the SPL, band by band; nothing else.
  const std::set<std::string> perEvaluation = {
      "Density put", "FlowResistivity put", "UserDefinedFlag put", "ModifiedFlag put", "UpdateASEAData",
      "UpdateSelfAdjustingParams", "Solve", "CalcSPL", "DataCount", "Value"};
  EXPECT_EQ(MembersPerEvaluation(few, many), perEvaluation);
  int added = 0;
  for (const std::string& member : perEvaluation) added += many.byMember.at(member) - few.byMember.at(member);
  // 18 bands read, 2 x 4 flags of the face's trims, 2 updates of each kind.
  EXPECT_LE(static_cast<double>(added) / static_cast<double>(many.evaluations - few.evaluations), 40.0);

  // Fetching afresh, the trims, layers and faces are fetched for every evaluation.
  const RunCalls freshFew = calls("FreshFew", 3, FALSE), freshMany = calls("FreshMany", 16, FALSE);
  EXPECT_TRUE(MembersPerEvaluation(freshFew, freshMany).count("TypeString"));
  EXPECT_TRUE(MembersPerEvaluation(freshFew, freshMany).count("Trim"));
}

}  // namespace
}  // namespace enginetest
