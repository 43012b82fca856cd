// The parameter search: the bisection returns the best point it evaluated,
// with its stop tests and narrowing as they are; a bisection step takes the
// recorded objective of a point it solved already, with the same sheets and
// results as when it solves every point; a value pinned at a bound is marked.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/model/paths.h"
#include "tests/app_engine/engine_fixture.h"

namespace enginetest {
namespace {

// A bisection on [lower, upper] of f: the points it evaluated, in order, and its result.
struct Bisection {
  std::vector<double> points;
  double value = 0, objective = 0;
};
Bisection Bisect(double lower, double upper, double (*f)(double)) {
  Bisection run;
  EXPECT_TRUE(CIdentificationEngine::Bisect(
      lower, upper,
      [&](double x, double& objective, BOOL) {
        run.points.push_back(x);
        objective = f(x);
        return TRUE;
      },
      run.value, run.objective));
  return run;
}

TEST(BisectTest, ReturnsTheBestPointItEvaluatedWhenTheLastMidpointIsWorse) {
  // Nearly flat towards 0.95: the last three midpoints agree within 1 % at
  // the third pass, whose midpoint 0.875 is worse than the upper end 1.
  const Bisection run = Bisect(0, 1, [](double x) { return 1 + 0.001 * (x - 0.95) * (x - 0.95); });
  EXPECT_EQ(run.points, (std::vector<double>{0, 1, 0.5, 0.5, 1, 0.75, 0.75, 1, 0.875}));
  EXPECT_EQ(run.value, 1.0);
  EXPECT_EQ(run.objective, 1 + 0.001 * 0.05 * 0.05);
}

TEST(BisectTest, KeepsItsNarrowingAndStopTests) {
  // A valley at 0.26: the valley rule keeps the steeper side's half, the
  // lower end's half otherwise; below 0.01 it stops at the sixth pass, whose
  // midpoint is the best point.
  const Bisection run = Bisect(0, 1, [](double x) { return std::fabs(x - 0.26); });
  EXPECT_EQ(run.points, (std::vector<double>{0, 1, 0.5, 0, 0.5, 0.25, 0.25, 0.5, 0.375, 0.25, 0.375, 0.3125, 0.25,
                                             0.3125, 0.28125, 0.25, 0.28125, 0.265625}));
  EXPECT_EQ(run.value, 0.265625);
  // Without a stop within 29 passes the last pass's midpoint is kept when it is the best.
  // Falling towards the upper end: the midpoints close in on it and agree
  // within 1 % at the eighth pass; the upper end is better than every midpoint.
  const Bisection slope = Bisect(0, 1, [](double x) { return 2 - x; });
  EXPECT_EQ(slope.points.size(), 3u * 8);
  EXPECT_EQ(slope.value, 1.0);
  EXPECT_EQ(slope.objective, 1.0);
}

class EngineSearchTest : public FibreAndHeavyLayerTest {
 protected:
  static std::vector<std::vector<CString>> Everything(CVELQInputData* data) {
    std::vector<std::vector<CString>> sheets;
    const CVELQResultDataGroup* group = data->GetResultGroup();
    for (int i = -1; i < group->GetItemCount(); ++i) {
      const SheetTable& table = i < 0 ? group->GetTable() : group->GetItem(i)->GetTable();
      std::vector<CString> cells;
      for (int r = 0; r < table.GetRowCount(); ++r)
        for (int c = 0; c < table.GetColumnCount(r); ++c) cells.push_back(table.GetCell(r, c));
      sheets.push_back(cells);
    }
    return sheets;
  }
};

TEST_F(EngineSearchTest, ABisectionStepSolvesEachPointOnceWithTheSameSheetsAndResults) {
  CIdentificationEngine::SetEvaluationCount(0);
  CIdentificationEngine::SetEvaluationReuse(FALSE);
  CVELQInputData* every = Case("Every");
  const BOOL ranEvery = CIdentificationEngine(every).Run();
  const long solvedEvery = CIdentificationEngine::GetEvaluationCount();
  CIdentificationEngine::SetEvaluationReuse(TRUE);
  ASSERT_TRUE(ranEvery);
  CIdentificationEngine::SetEvaluationCount(0);
  CVELQInputData* once = Case("Once");
  ASSERT_TRUE(CIdentificationEngine(once).Run());
  const long solvedOnce = CIdentificationEngine::GetEvaluationCount();
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  // Every cell of the OUTPUT table and of every case sheet is the same, but
  // the case's name in its summary.
  auto sheetsEvery = Everything(every), sheetsOnce = Everything(once);
  ASSERT_EQ(sheetsEvery.size(), sheetsOnce.size());
  const int summary = 14 + 185;
  const int columns = every->GetResultGroup()->GetTable().GetColumnCount(0);
  sheetsEvery[0][summary * columns + 2] = sheetsOnce[0][summary * columns + 2];
  for (size_t i = 0; i < sheetsEvery.size(); ++i) EXPECT_TRUE(sheetsEvery[i] == sheetsOnce[i]) << "sheet " << i;
  // Two grid iterations of 2 steps of 11 points; then three bisection
  // iterations of 2 steps, each step of P passes solving P + 2 points
  // instead of 3P: its passes after the first solve only their midpoint.
  const int grid = 2 * 2 * 11, bisectionSteps = 3 * 2;
  EXPECT_EQ(solvedOnce - grid, (solvedEvery - grid) / 3 + 2 * bisectionSteps) << solvedEvery << " " << solvedOnce;
}

TEST_F(EngineSearchTest, AValueWithinRoundingOfABoundIsMarkedAtTheBound) {
  CVELQInputData* data = AddCase("Rounding", m_start);
  data->SetFm1Cyc(1);
  CMaterialRecord fibre = MakeRecord(m_start, 1, "Fibres", "10 Glass wool 16");
  fibre.param[11].upperBound = "22500";
  fibre.param[11].lowerBound = "2500";
  fibre.param[4].upperBound = "0.999";
  fibre.param[4].lowerBound = "0.9";
  data->InsertMaterialSorted(fibre);
  CIdentificationEngine engine(data);
  engine.Prepare();
  ASSERT_TRUE(engine.OpenWorkbook(0));
  // Iteration 1's values: the flow resistivity as repeated multiplication
  // makes the top of a geometric grid, the porosity well inside its bounds.
  SheetTable& table = data->GetResultGroup()->GetTable();
  table.SetCell(171, 12, "22499.999999999993");
  table.SetCell(164, 12, "0.99");
  engine.MarkValuesAtBounds(1);
  EXPECT_EQ(data->GetResultGroup()->GetColouredRanges(), (std::vector<ColouredRange>{{171, 12, 171, 12, 6}}));
}

TEST_F(EngineSearchTest, AValuePinnedAtTheUpperBoundIsMarkedAtTheBound) {
  // The truths (flow resistivity 15000, area density 4) lie above the upper
  // bounds: the search ends at the bound itself and marks it (colour 6), on a
  // geometric and on a linear grid, with and without bisection.
  const std::string truth = WriteOrvel("pinned.orvel");
  const struct {
    int number;
    const char* database;
    const char* material;
    int p;
    const char* upper;
    const char* lower;
    int geometric;
  } pinned[] = {{1, "Fibres", "10 Glass wool 16", 11, "10000", "2000", 1},
                {4, "Heavy layers", "30 EPDM heavy layer 4", 1, "3", "1", 0}};
  for (const auto& searched : pinned)
    for (const int fm2 : {0, 2}) {
      SCOPED_TRACE(std::string(searched.material) + (fm2 ? ", bisected" : ", grid only"));
      CVELQInputData* data = AddCase("Pinned", truth);
      data->SetFm1Cyc(1);
      data->SetFm1PS(7);
      data->SetFm2Cyc(fm2);
      data->SetYfCyc(0);
      data->TargetSPL(0) = m_base;
      data->TargetSPL(1) = m_truth;
      CMaterialRecord record = MakeRecord(truth, searched.number, searched.database, searched.material);
      record.param[searched.p].upperBound = searched.upper;
      record.param[searched.p].lowerBound = searched.lower;
      record.param[searched.p].logGridFlag = searched.geometric;
      data->InsertMaterialSorted(record);
      ASSERT_TRUE(CIdentificationEngine(data).Run());
      const int chosen = data->GetResultGroup()->GetFirstBorderColumn();
      const int row = 160 + searched.p;
      EXPECT_EQ(Out(data, row, chosen), searched.upper);
      const auto& marked = data->GetResultGroup()->GetColouredRanges();
      EXPECT_NE(std::find(marked.begin(), marked.end(), ColouredRange{row, chosen, row, chosen, 6}), marked.end())
          << "column " << chosen;
      m_project->GetInputDataGroup()->DeleteChild(data, TRUE);
    }
}

}  // namespace
}  // namespace enginetest
