/*
 * Checks a project's group of cases: the band range a new case receives, lookup by name, run
 * states, and material changes that reach across cases. AddInputData returns the new case, and
 * GetItem finds it again by its index. TakeNextQueued turns a queued case into a taken one and
 * returns its index, or -1 when none is queued. One test calls it from eight threads at once, so
 * finding and taking a case must be one indivisible step.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/drivers/zovcom.h"
#include "tests/app_model/project_fixtures.h"

using project_fixtures::MakeRecord;

namespace {

// A project whose labels cover the given band centres.
void SetBands(CVELQProject& project, const std::vector<double>& bands) {
  // Cleared first, so each call replaces the previous bands and one project can serve every row of
  // a test.
  project.GetFrequencyLabels().RemoveAll();
  for (double hz : bands) project.GetFrequencyLabels().AddTail(CZovCOM_Data::FormatFrequencyLabel(hz));
}

TEST(InputDataGroupTest, NewCasesTakeTheirBandRangeFromTheProject) {
  CVELQProject project;
  CVELQInputDataGroup& group = *project.GetInputDataGroup();
  EXPECT_EQ(group.GetName(), "INPUT Projects");
  EXPECT_EQ(group.GetID(), 88);

  // The band range a new case starts with: 100 Hz and 5000 Hz when the
  // project has them, else its first and last band.
  const CVELQInputData fresh;
  // Labels are padded on the left to four characters, so 50 becomes two blanks and 50, while 10000
  // keeps its five digits. In the first row 80 and 6300 lie outside the default range and must not
  // widen it; the third has neither 100 nor 5000 and falls back to 125 and 4000.
  const struct {
    std::vector<double> bands;
    const char* start;
    const char* end;
  } cases[] = {
      {{80, 100, 1000, 5000, 6300}, " 100", "5000"},
      {{100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000}, " 100", "5000"},
      {{125, 1000, 4000}, " 125", "4000"},
      {{50, 63, 80}, "  50", "  80"},
      {{10000, 12500}, "10000", "12500"},
  };
  for (const auto& c : cases) {
    SetBands(project, c.bands);
    CVELQInputData* added = group.AddInputData("/m/a.zov");
    EXPECT_EQ(added->GetStartFreq(), c.start) << c.start;
    EXPECT_EQ(added->GetEndFreq(), c.end) << c.end;
    EXPECT_EQ(added->GetZOVFilePath(), "/m/a.zov");
    EXPECT_EQ(added->GetParent(), &group);
  }
  // With 100 Hz and 5000 Hz the range is the default a case is made with.
  EXPECT_EQ(group.GetItem(1)->GetStartFreq(), fresh.GetStartFreq());
  EXPECT_EQ(group.GetItem(1)->GetEndFreq(), fresh.GetEndFreq());

  // Without any bands the case is still added, with both ends of its range empty.
  SetBands(project, {});
  CVELQInputData* none = group.AddInputData("/m/c.zov");
  EXPECT_EQ(none->GetStartFreq(), "");
  EXPECT_EQ(none->GetEndFreq(), "");
  // Five rows above and this case make 6, so 5 is the last valid index; 6 and -1 give a null
  // pointer.
  EXPECT_EQ(group.GetItemCount(), 6);
  EXPECT_EQ(group.GetItem(5), none);
  EXPECT_EQ(group.GetItem(6), nullptr);
  EXPECT_EQ(group.GetItem(-1), nullptr);
}

TEST(InputDataGroupTest, FindInputDataIsExact) {
  CVELQInputDataGroup group;
  group.AddInputData("")->SetName("Front");
  group.AddInputData("")->SetName("Rear");
  EXPECT_EQ(group.FindInputData("Rear"), 1);
  EXPECT_EQ(group.FindInputData("rear"), -1);
  EXPECT_EQ(group.FindInputData("Side"), -1);
}

TEST(InputDataGroupTest, RunStateQueries) {
  CVELQInputDataGroup group;
  const int states[] = {CVELQInputData::kIdle, CVELQInputData::kQueued, CVELQInputData::kTaken,
                        CVELQInputData::kQueued, CVELQInputData::kFailed, CVELQInputData::kRunning};
  for (int state : states) group.AddInputData("")->SetRunState(state);
  // Two queued cases and one taken case count as starting; the running one does not.
  EXPECT_EQ(group.CountStarting(), 3);
  EXPECT_EQ(group.CountFailed(), 1);
  // The state alone does not make a case count as running: the last one is set to kRunning and the
  // count is still 0.
  EXPECT_EQ(group.CountRunning(), 0);
  EXPECT_EQ(group.GetMaxPeakMemory(), 0u);
  // Cases are handed out in index order. Index 2 is already taken, so 3 follows 1, and then none
  // is left.
  EXPECT_EQ(group.TakeNextQueued(), 1);
  EXPECT_EQ(group.TakeNextQueued(), 3);
  EXPECT_EQ(group.TakeNextQueued(), -1);
  EXPECT_EQ(group.GetItem(3)->GetRunState(), CVELQInputData::kTaken);
}

// Workers racing for the queued cases, as the run controller's workers do:
// each queued case is taken by exactly one of them, and no other case.
TEST(InputDataGroupTest, RacingWorkersTakeEachQueuedCaseOnce) {
  constexpr int kCases = 64, kWorkers = 8, kRounds = 100;
  CVELQInputDataGroup group;
  for (int i = 0; i < kCases; ++i) group.AddInputData("");
  // Every fifth case, 4, 9 and so on up to 59, stays idle: 12 of the 64, leaving 52 to be taken in
  // each round.
  const auto queued = [](int i) { return i % 5 != 4; };
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kCases; ++i)
      group.GetItem(i)->SetRunState(queued(i) ? CVELQInputData::kQueued : CVELQInputData::kIdle);
    // Workers count themselves in and spin until all eight are there. Without this gate the first
    // could empty the queue before the last is created, and nothing would race.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    // Each worker appends only to its own list, so the lists need no lock; they are read after the
    // join.
    std::vector<std::vector<int>> taken(kWorkers);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
      workers.emplace_back([&, w] {
        ++ready;
        while (!go.load()) {
        }
        for (int i; (i = group.TakeNextQueued()) >= 0;) taken[static_cast<size_t>(w)].push_back(i);
      });
    while (ready.load() < kWorkers) {
    }
    go = true;
    for (std::thread& worker : workers) worker.join();
    std::vector<int> times(kCases, 0);
    for (const std::vector<int>& indices : taken)
      for (int i : indices) ++times[static_cast<size_t>(i)];
    // A count of 2 would mean that two workers got the same case, and 0 for a queued one that it
    // was passed over.
    for (int i = 0; i < kCases; ++i) {
      ASSERT_EQ(times[static_cast<size_t>(i)], queued(i) ? 1 : 0) << "round " << round << ", case " << i;
      ASSERT_EQ(group.GetItem(i)->GetRunState(), queued(i) ? CVELQInputData::kTaken : CVELQInputData::kIdle);
    }
  }
}

TEST(InputDataGroupTest, MarkingAndReplacingReachEveryCase) {
  CVELQInputDataGroup group;
  CVELQInputData* a = group.AddInputData("");
  CVELQInputData* b = group.AddInputData("");
  a->InsertMaterialSorted(MakeRecord(1, "Main", "1 Foam"));
  b->InsertMaterialSorted(MakeRecord(2, "Main", "2 Felt"));
  b->InsertMaterialSorted(MakeRecord(3, "Main", "3 Foam"));
  group.MarkMaterialsByKeys(1, "Main", "");
  EXPECT_EQ(a->GetMaterial(0).mark, 2);
  EXPECT_EQ(b->GetMaterial(1).mark, 2);
  group.MarkMaterialsByName(0, "");
  EXPECT_EQ(b->GetMaterial(0).mark, 0);

  // Number 7 is in neither case, so the match must come from the texts, which are those of b's
  // second material.
  CMaterialRecord replacement = MakeRecord(7, "Main", "3 Foam");
  replacement.param[4].upperBound = "2";
  group.ReplaceMaterialEverywhere(replacement);
  // None of a's materials matches, so its result mark stays unset; only the case whose material
  // was replaced is marked.
  EXPECT_EQ(a->GetResultMark(), CVELQInputData::kNoResultMark);
  EXPECT_EQ(b->GetResultMark(), CVELQInputData::kMaterialReplaced);
  EXPECT_EQ(b->GetMaterial(1), replacement);
}

}  // namespace
