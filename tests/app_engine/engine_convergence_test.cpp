// What follows a run that converged early, and the per-band fit's columns:
// the recalculation of the result display after convergence at the first of
// four iterations, a per-band fit after a convergence inside a grid
// iteration, and the tuning's result column beside a per-band fit without
// bisection.
#include <set>
#include <utility>

#include "app/model/paths.h"
#include "tests/app_engine/engine_fixture.h"

namespace enginetest {
namespace {

class EngineConvergenceTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ComputeTruth(WriteOrvel("truth.orvel"), 0, m_base, m_truth);
  }
  // The fibre's flow resistivity on a geometric grid of 1500, 15000 and
  // 150000 from 20000: its middle point is the truth, so the first step of
  // the first iteration converges.
  CVELQInputData* ConvergingCase(const char* name, int fm1, int fm2) {
    const std::string orvel = WriteOrvel((std::string(name) + ".orvel").c_str());
    CVELQInputData* data = AddCase(name, orvel);
    data->SetCalcMethod(0);
    data->SetFm1Cyc(fm1);
    data->SetFm1PS(2);
    data->SetFm2Cyc(fm2);
    data->SetYfCyc(0);
    data->TargetSPL(0) = m_base;
    data->TargetSPL(1) = m_truth;
    CMaterialRecord fibre = FlowResistivityFibre(orvel, "1500", "150000");
    fibre.param[11].value = "20000";
    data->InsertMaterialSorted(fibre);
    return data;
  }
  static std::vector<std::vector<CString>> Cells(const SheetTable& table) {
    std::vector<std::vector<CString>> cells(table.GetRowCount());
    for (int r = 0; r < table.GetRowCount(); ++r)
      for (int c = 0; c < table.GetColumnCount(r); ++c) cells[r].push_back(table.GetCell(r, c));
    return cells;
  }

  CArray<double> m_base, m_truth;
};

TEST_F(EngineConvergenceTest, ARecalculationAfterConvergenceAtTheFirstOfFourIterationsWritesItsOwnSheet) {
  CVELQInputData* data = ConvergingCase("Conv", 2, 2);
  CMaterialRecord heavy = MakeRecord(data->GetORVELPath(0).GetString(), 4, "Heavy layers", "30 EPDM heavy layer 4");
  heavy.param[1].upperBound = "8";
  heavy.param[1].lowerBound = "2";
  data->InsertMaterialSorted(heavy);
  CIdentificationEngine engine(data);
  ASSERT_TRUE(engine.Run());
  ASSERT_EQ(data->GetResultGroup()->GetItemCount(), 1) << "converged at iteration 1";
  // The tuning window's confirmation: the values into the result column, then the recalculation.
  CArray<CString> values;
  engine.GetColumnValues(values);
  values[11] = "16000";
  const int rc = engine.GetResultColumn();
  engine.ApplyTunedValues(rc, values);
  const auto before = Cells(data->GetResultGroup()->GetTable());
  ASSERT_TRUE(engine.Recalculate());
  EXPECT_TRUE(testing_support::TakeMessages().empty());

  // The recalculation (iteration N + 1 = 5) has a sheet of its own.
  const int n = 4, m = 2, bands = m_labels.GetCount(), r = 14 * (m - 1), s = r + 185;
  ASSERT_EQ(data->GetResultGroup()->GetItemCount(), 2);
  const CVELQResultData* sheet = data->GetResultGroup()->GetItem(1);
  EXPECT_EQ(sheet->GetName(), "Calc#5");
  const SheetTable& own = sheet->GetTable();
  EXPECT_EQ(own.GetCell(1, 1), "5");
  EXPECT_EQ(own.GetCell(16, 6), "1W Input Power Data");
  for (int b = 0; b < bands; ++b)
    for (int col : {3, 6, 9}) EXPECT_NE(own.GetCell(19 + b, col), "") << b << " " << col;

  // The OUTPUT sheet changed only where a recalculation writes: the SPL
  // column of iteration N + 1 and the chosen column 60, the summary, the
  // delta rows, the chart data and the result spectra.
  auto written = [&](int row, int col) {
    if (col == n + 62 && row >= r + 184 && row <= r + 233) return true;
    if (col == 60 && row >= r + 184 && row <= r + 230) return true;
    if (row >= s && row < s + 32 + 14 * m && col >= 2 && col <= 14) return true;
    if (row >= r + 232 && row < r + 234 + bands && col >= 57 && col <= 62 + n + 1) return true;
    if (row >= 33 && row <= 45 && col >= 61 && col <= 66 + 6 * (m - 1)) return true;
    if (row >= 7 && row < 7 + bands && std::set<int>{62, 63, 65, 68, 69, 71}.count(col)) return true;
    return (row == 29 && (col == 15 || col == 10));
  };
  const auto after = Cells(data->GetResultGroup()->GetTable());
  ASSERT_EQ(after.size(), before.size());
  int changed = 0;
  for (size_t row = 1; row < after.size(); ++row)
    for (size_t col = 1; col < after[row].size(); ++col)
      if (after[row][col] != before[row][col]) {
        ++changed;
        EXPECT_TRUE(written(static_cast<int>(row), static_cast<int>(col)))
            << "OUTPUT (" << row << ", " << col << "): \"" << before[row][col].GetString() << "\" became \""
            << after[row][col].GetString() << "\"";
      }
  EXPECT_GT(changed, 0);
  EXPECT_EQ(after[28][3], "Cav Upr");
  EXPECT_EQ(after[r + 185][n + 62], "Mod_#4");
  EXPECT_EQ(after[43][65], "16000") << "the chart data shows the result column";
}

TEST_F(EngineConvergenceTest, APerBandFitAfterConvergenceInsideAGridIterationSucceeds) {
  // Iteration 1 of 2 grid and 2 bisection iterations converges at its
  // first step, the fibre's; the foam's Young's modulus is then fitted per band.
  CVELQInputData* data = ConvergingCase("Band", 2, 2);
  data->SetYfCyc(1);
  data->SetYfPS(3);
  CMaterialRecord foam = MakeRecord(data->GetORVELPath(0).GetString(), 2, "Foams", "20 PU foam 30");
  foam.param[2].upperBound = "300000";
  foam.param[2].lowerBound = "50000";
  foam.param[2].perBandFlag = 1;
  data->InsertMaterialSorted(foam);
  CIdentificationEngine engine(data);
  const BOOL ran = engine.Run();
  for (const auto& message : testing_support::TakeMessages()) ADD_FAILURE() << message.text.GetString();
  ASSERT_TRUE(ran);
  // The bisection's bound columns (14, 15) hold the bounds the fit searched:
  // the foam's, which iteration 1 did not reach before it converged.
  EXPECT_EQ(TextToDouble(Out(data, 176, 14)), 300000);
  EXPECT_EQ(TextToDouble(Out(data, 176, 15)), 50000);
  for (int b = 0; b < m_labels.GetCount(); ++b) {
    const double e = TextToDouble(Out(data, 7 + b, 74));
    EXPECT_GE(e, 50000) << b;
    EXPECT_LE(e, 300000) << b;
  }
  // The per-band iteration (N + 1 = 5) has its own sheet and its column 18.
  ASSERT_EQ(data->GetResultGroup()->GetItemCount(), 2);
  EXPECT_EQ(data->GetResultGroup()->GetItem(1)->GetName(), "Calc#5");
  EXPECT_EQ(Out(data, 159, 18), "Iteration#5");
  EXPECT_NE(Out(data, 176, 18), "");
}

TEST_F(EngineConvergenceTest, TheResultColumnFollowsAPerBandFitWithoutBisection) {
  const std::string orvel = WriteOrvel("yf.orvel");
  CVELQInputData* data = AddCase("Yf", orvel);
  data->SetFm1Cyc(2);
  data->SetFm1PS(3);
  data->SetFm2Cyc(0);
  data->SetYfCyc(1);
  data->SetYfPS(3);
  data->TargetSPL(0) = m_base;
  data->TargetSPL(1) = m_truth;
  CMaterialRecord foam = MakeRecord(orvel, 2, "Foams", "20 PU foam 30");
  foam.param[2].upperBound = "300000";
  foam.param[2].lowerBound = "50000";
  foam.param[2].perBandFlag = 1;
  data->InsertMaterialSorted(foam);
  CIdentificationEngine engine(data);
  ASSERT_TRUE(engine.Run());
  // Grid iterations in 12 and 13, the per-band fit's bounds in 14 and 15,
  // its iteration in 16: the tuned values go into 17.
  EXPECT_EQ(Out(data, 159, 16), "Iteration#3");
  EXPECT_EQ(TextToDouble(Out(data, 162, 14)), 300000);
  ASSERT_EQ(engine.GetResultColumn(), 17);
  std::vector<CString> kept;
  for (int col = 12; col <= 16; ++col) kept.push_back(Out(data, 162, col));
  CArray<CString> values;
  engine.GetColumnValues(values);
  values[2] = "123456";
  engine.ApplyTunedValues(engine.GetResultColumn(), values);
  ASSERT_TRUE(engine.Recalculate());
  for (int col = 12; col <= 16; ++col) EXPECT_EQ(Out(data, 162, col), kept[col - 12]) << col;
  EXPECT_EQ(Out(data, 162, 17), "123456");
  EXPECT_EQ(data->GetResultGroup()->GetSecondBorderColumn(), 17);
  EXPECT_EQ(Out(data, 39, 65), "123456") << "the chart data shows the result column";
}

}  // namespace
}  // namespace enginetest
