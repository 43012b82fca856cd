#include <gtest/gtest.h>

#include "tests/app_model/project_fixtures.h"

using project_fixtures::MakeRecord;

namespace {

// A project whose labels cover the given band centres.
void SetBands(CVELQProject& project, std::initializer_list<double> bands) {
  project.GetFrequencyLabels().RemoveAll();
  for (double hz : bands) project.GetFrequencyLabels().AddTail(CVELQProject::FormatFrequencyLabel(hz));
}

TEST(InputDataGroupTest, NewCasesTakeTheirBandRangeFromTheProject) {
  CVELQProject project;
  CVELQInputDataGroup& group = *project.GetInputDataGroup();
  EXPECT_EQ(group.GetName(), "INPUT Projects");
  EXPECT_EQ(group.GetID(), 88);

  SetBands(project, {80, 100, 1000, 5000, 6300});
  CVELQInputData* wide = group.AddInputData("/m/a.zov");
  EXPECT_EQ(wide->GetStartFreq(), "  100");
  EXPECT_EQ(wide->GetEndFreq(), " 5000");
  EXPECT_EQ(wide->GetZOVFilePath(), "/m/a.zov");
  EXPECT_EQ(wide->GetParent(), &group);

  SetBands(project, {125, 1000, 4000});
  CVELQInputData* narrow = group.AddInputData("/m/b.zov");
  EXPECT_EQ(narrow->GetStartFreq(), "  125");
  EXPECT_EQ(narrow->GetEndFreq(), " 4000");

  SetBands(project, {});
  CVELQInputData* none = group.AddInputData("/m/c.zov");
  EXPECT_EQ(none->GetStartFreq(), "");
  EXPECT_EQ(none->GetEndFreq(), "");
  EXPECT_EQ(group.GetItemCount(), 3);
  EXPECT_EQ(group.GetItem(2), none);
  EXPECT_EQ(group.GetItem(3), nullptr);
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
  EXPECT_EQ(group.CountStarting(), 3);
  EXPECT_EQ(group.CountFailed(), 1);
  EXPECT_EQ(group.CountRunning(), 0);
  EXPECT_EQ(group.GetMaxPeakMemory(), 0u);
  EXPECT_EQ(group.TakeNextQueued(), 1);
  EXPECT_EQ(group.TakeNextQueued(), 3);
  EXPECT_EQ(group.TakeNextQueued(), -1);
  EXPECT_EQ(group.GetItem(3)->GetRunState(), CVELQInputData::kTaken);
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

  CMaterialRecord replacement = MakeRecord(7, "Main", "3 Foam");
  replacement.param[4].upperBound = "2";
  group.ReplaceMaterialEverywhere(replacement);
  EXPECT_EQ(a->GetResultMark(), CVELQInputData::kNoResultMark);
  EXPECT_EQ(b->GetResultMark(), CVELQInputData::kMaterialReplaced);
  EXPECT_EQ(b->GetMaterial(1), replacement);
}

}  // namespace
