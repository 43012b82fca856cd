// The OUTPUT and case-sheet layouts that a run writes, cell for cell, for one
// and for several materials; the grids and their narrowed bounds; the
// bisection's stop test; convergence at the first iteration.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/model/paths.h"
#include "platform/automation/callrecorder.h"
#include "tests/app_engine/engine_fixture.h"

namespace enginetest {
namespace {

class EngineLayoutTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ComputeTruth(WriteOrvel("truth.orvel"), 0, m_base, m_truth);
  }
  CVELQInputData* Case(const char* name, const std::string& orvel) {
    CVELQInputData* data = AddCase(name, orvel);
    data->SetCalcMethod(0);
    data->SetYfCyc(0);
    data->TargetSPL(0) = m_base;
    data->TargetSPL(1) = m_truth;
    return data;
  }
  static std::string Cell(CVELQInputData* d, int r, int c) { return Out(d, r, c).GetString(); }
  static std::string Sheet(CVELQInputData* d, int sheet, int r, int c) {
    return d->GetResultGroup()->GetItem(sheet - 1)->GetTable().GetCell(r, c).GetString();
  }

  CArray<double> m_base, m_truth;
};

TEST_F(EngineLayoutTest, OneMaterial) {
  const std::string orvel = WriteOrvel("one.orvel", [](Json& d) {
    SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivity", "30000");
  });
  CVELQInputData* data = Case("One", orvel);
  data->SetFm1Cyc(2);
  data->SetFm1PS(4);
  data->SetFm2Cyc(1);
  data->InsertMaterialSorted(FlowResistivityFibre(orvel, "5%", "200%"));  // of 30000
  CIdentificationEngine engine(data);
  ASSERT_TRUE(engine.Run());
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  const int r = 160;  // the material block
  // The material block and its parameter rows; percent bounds as numbers.
  EXPECT_EQ(Cell(data, r, 2), "1");
  EXPECT_EQ(Cell(data, r, 3), "Fibres");
  EXPECT_EQ(Cell(data, r, 5), "10 Glass wool 16");
  EXPECT_EQ(Cell(data, r, 6), "GW16");
  EXPECT_EQ(Cell(data, r + 1, 6), "_E");
  EXPECT_EQ(Cell(data, r, 7), "Fibres");
  EXPECT_EQ(Cell(data, r + 11, 9), "30000");
  EXPECT_EQ(Cell(data, r + 11, 10), "60000");
  EXPECT_EQ(Cell(data, r + 11, 11), "1500");
  EXPECT_EQ(Cell(data, r, 8), "");  // parameter names stay empty
  // Iteration columns: 12 and 13 the grid, 14 and 15 the narrowed bounds, 16 the bisection.
  EXPECT_EQ(Cell(data, 159, 12), "Iteration#1");
  EXPECT_EQ(Cell(data, 159, 13), "Iteration#2");
  EXPECT_EQ(Cell(data, 159, 16), "Iteration#3");
  for (int col : {12, 13, 16}) EXPECT_NE(Cell(data, 157, col), "") << col;
  for (int col : {14, 15}) EXPECT_EQ(Cell(data, 157, col), "") << col;
  // An inactive parameter is carried through every iteration column.
  for (int col : {12, 13, 16}) EXPECT_EQ(Cell(data, r, col), "16") << col;
  // Geometric grid from 1500 to 60000 in 4 steps: the narrowed bounds are the
  // best grid point divided and multiplied by the step factor, inside the bounds.
  const double q = std::exp(std::log(60000.0 / 1500.0) / 4);
  const double best = TextToDouble(Out(data, r + 11, 13).GetString());
  const double upper = TextToDouble(Out(data, r + 11, 14)), lower = TextToDouble(Out(data, r + 11, 15));
  EXPECT_NEAR(upper, std::min(best * q, 60000.0), 1e-6 * best);
  EXPECT_NEAR(lower, std::max(best / q, 1500.0), 1e-6 * best);
  bool onGrid = false;
  for (int k = 0; k <= 4; ++k) onGrid |= std::fabs(best - 1500 * std::pow(q, k)) < 1e-6 * best;
  EXPECT_TRUE(onGrid) << best;
  const double bisected = TextToDouble(Out(data, r + 11, 16));
  EXPECT_GE(bisected, lower);
  EXPECT_LE(bisected, upper);
  // The iteration list.
  EXPECT_EQ(Cell(data, 6, 56), "#0");
  EXPECT_EQ(Cell(data, 7, 56), "#1");
  EXPECT_EQ(Cell(data, 9, 56), "#3");
  EXPECT_EQ(Cell(data, 9, 57), Cell(data, 157, 16));
  // SPL block (R = 0): labels, targets, base and the iterations' columns.
  EXPECT_EQ(Cell(data, 183, 56), "SPL_[Cav Upr]");
  EXPECT_EQ(Cell(data, 28, 3), "Cav Upr");
  EXPECT_EQ(Cell(data, 184, 62), "Cal");
  EXPECT_EQ(Cell(data, 185, 62), "Mod_#0");
  EXPECT_EQ(Cell(data, 209, 62), "#0");
  EXPECT_EQ(Cell(data, 185, 65), "Mod_#3");  // the final evaluation, column N + 62
  EXPECT_DOUBLE_EQ(TextToDouble(Out(data, 186, 58)), m_truth[0]);
  EXPECT_DOUBLE_EQ(TextToDouble(Out(data, 186, 59)), m_base[0]);
  EXPECT_DOUBLE_EQ(TextToDouble(Out(data, 210, 62)),
                   TextToDouble(Out(data, 186, 62)) - TextToDouble(Out(data, 186, 58)));
  // The chosen iteration's spectrum in column 60.
  const int border = data->GetResultGroup()->GetFirstBorderColumn();
  const int chosen = border - 11;
  const int splColumn = chosen <= 2 ? chosen + 62 : chosen + 60;
  EXPECT_EQ(Cell(data, 186, 60), Cell(data, 186, splColumn));
  // The summary (S = 185) and the delta rows.
  EXPECT_EQ(Cell(data, 185, 2), "One");
  EXPECT_EQ(Cell(data, 189, 4), "2");
  EXPECT_EQ(Cell(data, 189, 5), "4");
  EXPECT_EQ(Cell(data, 190, 4), "1");
  EXPECT_EQ(Cell(data, 195, 4), m_labels.GetHead().GetString());
  EXPECT_EQ(Cell(data, 196, 4), m_labels.GetTail().GetString());
  EXPECT_EQ(Cell(data, 212, 3), "one.orvel");
  EXPECT_EQ(Cell(data, 217, 2), "1");
  EXPECT_EQ(Cell(data, 217 + 11, 10), "60000.000000");
  EXPECT_EQ(Cell(data, 232, 57), "\xCE\x94SPL [Mod - Base]");  // U+0394 in UTF-8
  EXPECT_EQ(Cell(data, 232, 62), "\xCE\x94SPL [Cal- Exp]");
  EXPECT_EQ(Cell(data, 233, 57), "Exp");
  EXPECT_EQ(Cell(data, 233, 62), "Mod_#0");
  // Chart data: the flow resistivity's row (43) of material 0.
  EXPECT_EQ(Cell(data, 33, 61), "1");
  EXPECT_EQ(Cell(data, 43, 63), "60000");
  EXPECT_EQ(Cell(data, 43, 64), "30000");
  EXPECT_EQ(Cell(data, 43, 65), Cell(data, r + 11, border));
  EXPECT_EQ(Cell(data, 43, 66), "1500");
  // Case sheet of iteration 1: counts, spectra and the one step's block.
  ASSERT_EQ(data->GetResultGroup()->GetItemCount(), 3);
  EXPECT_EQ(Sheet(data, 1, 1, 1), "1");
  EXPECT_EQ(Sheet(data, 1, 2, 1), "1");
  EXPECT_EQ(Sheet(data, 1, 3, 1), "1");
  EXPECT_EQ(Sheet(data, 1, 4, 1), std::to_string(m_labels.GetCount()));
  EXPECT_EQ(Sheet(data, 1, 16, 6), "1W Input Power Data");
  EXPECT_DOUBLE_EQ(TextToDouble(Sheet(data, 1, 19, 3).c_str()), m_truth[0] - m_base[0]);
  EXPECT_EQ(Sheet(data, 1, 14, 8), "1");
  EXPECT_EQ(Sheet(data, 1, 14, 9), "GW16");
  EXPECT_EQ(Sheet(data, 1, 65, 2), Cell(data, r + 11, 12));
  EXPECT_EQ(Sheet(data, 1, 13, 3), Cell(data, 157, 12));
  // The written best values are marked, the chosen column has its border,
  // the fitted value went back into the pre/post project and the working
  // folder the run made is gone.
  bool marked = false;
  for (const ColouredRange& range : data->GetResultGroup()->GetColouredRanges())
    marked |= range == ColouredRange{r + 11, 12, r + 11, 12, 38};
  EXPECT_TRUE(marked);
  const Json written = Json::parse(std::ifstream(data->GetORVELPath(1).GetString()));
  int fibres = 0;
  for (const Json& db : written["layerDatabases"])
    for (const Json& m : db["materials"]) {
      if (m["name"] == "10 Glass wool 16") {
        ++fibres;
        EXPECT_EQ(m["items"]["flowResistivity"].get<std::string>(), Cell(data, r + 11, border));
      }
    }
  EXPECT_EQ(fibres, 1);
  EXPECT_FALSE(FileExists(engine.GetWorkFolder()));
}

TEST_F(EngineLayoutTest, SeveralMaterials) {
  const std::string orvel = WriteOrvel("two.orvel");
  CVELQInputData* data = Case("Two", orvel);
  data->SetFm1Cyc(1);
  data->SetFm1PS(4);
  data->SetFm2Cyc(1);
  CMaterialRecord fibre = MakeRecord(orvel, 1, "Fibres", "10 Glass wool 16");
  fibre.param[11].upperBound = "40000";
  fibre.param[11].lowerBound = "8000";
  CMaterialRecord heavy = MakeRecord(orvel, 4, "Heavy layers", "30 EPDM heavy layer 4");
  heavy.param[1].upperBound = "8";
  heavy.param[1].lowerBound = "2";
  data->InsertMaterialSorted(fibre);
  data->InsertMaterialSorted(heavy);
  CIdentificationEngine engine(data);
  ASSERT_TRUE(engine.Run());
  const int R = 14;
  EXPECT_EQ(Cell(data, 174, 2), "4");
  EXPECT_EQ(Cell(data, 174, 5), "30 EPDM heavy layer 4");
  EXPECT_EQ(Cell(data, 175, 10), "8");
  // Linear grid 2..8 in 4 steps: points 2, 3.5, 5, 6.5, 8.
  const double mass = TextToDouble(Out(data, 175, 12));
  bool onGrid = false;
  for (int k = 0; k <= 4; ++k) onGrid |= std::fabs(mass - (2 + 1.5 * k)) < 1e-12;
  EXPECT_TRUE(onGrid) << mass;
  // Its narrowed bounds for the bisection: one step either side, inside the bounds.
  EXPECT_DOUBLE_EQ(TextToDouble(Out(data, 175, 13)), std::min(mass + 1.5, 8.0));
  EXPECT_DOUBLE_EQ(TextToDouble(Out(data, 175, 14)), std::max(mass - 1.5, 2.0));
  EXPECT_EQ(Cell(data, R + 183, 56), "SPL_[Cav Upr]");
  EXPECT_EQ(Cell(data, R + 184, 62), "Cal");
  EXPECT_EQ(Cell(data, R + 185, 63), "Mod_#1");
  EXPECT_EQ(Cell(data, R + 185, 64), "Mod_#2");
  EXPECT_EQ(Cell(data, R + 185, 2), "Two");
  EXPECT_EQ(Cell(data, R + 185 + 32, 2), "1");
  EXPECT_EQ(Cell(data, R + 185 + 32 + 14, 2), "4");
  EXPECT_EQ(Cell(data, R + 185 + 32 + 14 + 1, 10), "8");
  EXPECT_EQ(Cell(data, R + 232, 57), "\xCE\x94SPL [Mod - Base]");
  EXPECT_EQ(Cell(data, 33, 61), "1");
  EXPECT_EQ(Cell(data, 33, 67), "4");
  EXPECT_EQ(Cell(data, 34, 69), "8");  // the area density's chart row of material 1
  // Two steps on the case sheet: the second block starts 53 rows down.
  EXPECT_EQ(Sheet(data, 1, 3, 1), "2");
  EXPECT_EQ(Sheet(data, 1, 53 + 14, 8), "4");
  EXPECT_EQ(Sheet(data, 1, 53 + 65, 2), Cell(data, 175, 12));
  // The result column: right after the last iteration's column.
  EXPECT_EQ(engine.GetResultColumn(), 16);
}

TEST_F(EngineLayoutTest, ConvergenceAtTheFirstIteration) {
  // 1500 x 10 = 15000 is the truth: the grid hits it and the run stops there.
  const std::string orvel = WriteOrvel("conv.orvel");
  CVELQInputData* data = Case("Conv", orvel);
  data->SetFm1Cyc(2);
  data->SetFm1PS(2);
  data->SetFm2Cyc(2);
  CMaterialRecord fibre = FlowResistivityFibre(orvel, "1500", "150000");
  fibre.param[11].value = "20000";
  CMaterialRecord heavy = MakeRecord(orvel, 4, "Heavy layers", "30 EPDM heavy layer 4");
  heavy.param[1].upperBound = "8";
  heavy.param[1].lowerBound = "2";
  data->InsertMaterialSorted(fibre);
  data->InsertMaterialSorted(heavy);
  CIdentificationEngine engine(data);
  ASSERT_TRUE(engine.Run());
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  EXPECT_LT(TextToDouble(Out(data, 157, 12)), 0.0001);
  EXPECT_NEAR(TextToDouble(Out(data, 171, 12)), 15000, 1e-6);
  // The rest of the iteration's column is carried, later iterations have no column.
  EXPECT_EQ(Cell(data, 175, 12), "4");
  EXPECT_EQ(Cell(data, 160, 12), "16");
  EXPECT_EQ(Cell(data, 159, 13), "");
  EXPECT_EQ(data->GetResultGroup()->GetItemCount(), 1);
  EXPECT_EQ(data->GetResultGroup()->GetFirstBorderColumn(), 12);
  EXPECT_FALSE(FileExists(engine.GetWorkFolder()));
}

// The values the modelling program is given for one property of the layer
// materials, in order; the same value given to several layers one after the
// other counts once.
class ValuesGiven : public IDispatchCallObserver {
 public:
  explicit ValuesGiven(const char* member) : m_member(member), m_previous(AfxSetDispatchCallObserver(this)) {}
  ~ValuesGiven() { AfxSetDispatchCallObserver(m_previous); }
  void OnDispatchCall(const DispatchCallInfo& call) override {
    if (!(call.flags & DISPATCH_PROPERTYPUT) || m_member != call.member || !call.params || call.params->cArgs != 1)
      return;
    const VARIANT& value = call.params->rgvarg[0];
    if (value.vt == VT_R8 && (values.empty() || values.back() != value.dblVal)) values.push_back(value.dblVal);
  }
  bool Given(double value) const { return std::find(values.begin(), values.end(), value) != values.end(); }
  std::vector<double> values;

 private:
  std::string m_member;
  IDispatchCallObserver* m_previous;
};

// The fibre's flow resistivity searched on a grid and bisected, against
// targets of a known value.
class SearchTest : public EngineLayoutTest {
 protected:
  CVELQInputData* FibreCase(const char* name, const char* truth, const char* lower, const char* upper, int points,
                            bool geometric, int bisections) {
    const std::string orvel = WriteOrvel((std::string(name) + ".orvel").c_str(), [truth](Json& d) {
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityCoefficient", "");
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivity", truth);
    });
    CArray<double> base, working;
    ComputeTruth(orvel, 0, base, working);
    CVELQInputData* data = Case(name, orvel);
    data->TargetSPL(0) = base;
    data->TargetSPL(1) = working;
    data->SetFm1Cyc(1);
    data->SetFm1PS(points);
    data->SetFm2Cyc(bisections);
    CMaterialRecord fibre = FlowResistivityFibre(orvel, lower, upper, geometric);
    fibre.param[11].value = "30000";
    data->InsertMaterialSorted(fibre);
    return data;
  }
};

TEST_F(SearchTest, TheGridRunsFromTheLowerBoundToTheUpper) {
  const struct {
    const char* lower;
    const char* upper;
    bool geometric;
    const char* step;  // the parameter's own point count, over the case's 4
    std::vector<double> points;
  } grids[] = {
      {"1000", "16000", true, "", {1000, 2000, 4000, 8000, 16000}},
      {"8000", "40000", false, "", {8000, 16000, 24000, 32000, 40000}},
      {"8000", "40000", false, "2", {8000, 24000, 40000}},
      {"2500", "40000", true, "2", {2500, 10000, 40000}},
  };
  int index = 0;
  for (const auto& grid : grids) {
    SCOPED_TRACE(index);
    CVELQInputData* data = FibreCase(CString::Formatted("Grid%d", index++), "15000", grid.lower, grid.upper, 4,
                                     grid.geometric, 0);
    CMaterialRecord fibre = data->GetMaterial(0);
    fibre.param[11].step = grid.step;
    data->SetMaterial(0, fibre);
    ValuesGiven given("FlowResistivity");
    ASSERT_TRUE(CIdentificationEngine(data).Run());
    // The model is given the grid's points first, in order.
    ASSERT_GE(given.values.size(), grid.points.size());
    for (size_t k = 0; k < grid.points.size(); ++k) EXPECT_NEAR(given.values[k], grid.points[k], grid.points[k] * 1e-12) << k;
  }
}

TEST_F(SearchTest, TheBisectionKeepsTheHalfOnTheSideOfTheBetterEnd) {
  // A linear grid 5000 .. 25000 in steps of 5000, then the bisection inside
  // the narrowed bounds: its first midpoint, then the midpoint of the half it
  // keeps. Inside, the ends' fits tell which half holds the truth; at a
  // bound, the half at the bound.
  const struct {
    const char* truth;
    double kept;   // the second midpoint
    double other;  // the one of the other half
  } cases[] = {
      {"16500", 17500, 12500},  // between 10000 and 20000, nearer 20000
      {"13500", 12500, 17500},  // nearer 10000
      {"4000", 6250, 8750},     // below the grid: 5000 .. 10000, towards 5000
      {"27000", 23750, 21250},  // above it: 20000 .. 25000, towards 25000
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.truth);
    CVELQInputData* data = FibreCase((std::string("Half") + c.truth).c_str(), c.truth, "5000", "25000", 4, false, 1);
    ValuesGiven given("FlowResistivity");
    ASSERT_TRUE(CIdentificationEngine(data).Run());
    EXPECT_TRUE(given.Given(c.kept));
    EXPECT_FALSE(given.Given(c.other));
  }
}

TEST(BisectionStopTest, StopsWhenTheLastThreeAgreeOrTheObjectiveIsSmall) {
  const struct {
    std::vector<double> history;
    bool done;
  } cases[] = {
      {{1.0, 1.0}, false},                 // never before the third pass
      {{0.005, 0.005}, false},
      {{1.0, 1.0, 1.0}, true},             // the mean of three within 1 % of the last
      {{1.02, 1.0, 1.0}, true},
      {{1.2, 1.0, 1.0}, false},
      {{0.5, 0.3, 0.009}, true},           // below 0.01 dB
      {{0.5, 0.3, 0.2}, false},
      {{0.9, 0.5, 0.2, 0.2, 0.2}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CIdentificationEngine::IsBisectionDone(static_cast<int>(c.history.size()) - 1, c.history.data()),
              c.done ? TRUE : FALSE)
        << c.history.size();
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

TEST_F(EngineLayoutTest, PerBandFitOfYoungsModulus) {
  const std::string orvel = WriteOrvel("band.orvel");
  CVELQInputData* data = Case("Band", orvel);
  data->SetFm1Cyc(2);
  data->SetFm1PS(4);
  data->SetFm2Cyc(0);
  data->SetYfCyc(1);
  data->SetYfPS(4);
  CMaterialRecord fibre = MakeRecord(orvel, 1, "Fibres", "10 Glass wool 16");
  fibre.param[11].upperBound = "40000";
  fibre.param[11].lowerBound = "8000";
  CMaterialRecord foam = MakeRecord(orvel, 2, "Foams", "20 PU foam 30");
  foam.param[2].upperBound = "300000";
  foam.param[2].lowerBound = "50000";
  foam.param[2].perBandFlag = 1;
  data->InsertMaterialSorted(fibre);
  data->InsertMaterialSorted(foam);
  CIdentificationEngine engine(data);
  ASSERT_TRUE(engine.Run());
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  const int bands = m_labels.GetCount();
  // The per-band spectrum of the foam's E, its objective per band, its mean.
  EXPECT_EQ(Cell(data, 6, 74), "PU30_E");
  EXPECT_EQ(Cell(data, 6, 77), "Diff");
  for (int b = 0; b < bands; ++b) {
    const double e = TextToDouble(Out(data, 7 + b, 74));
    EXPECT_GE(e, 50000 * 0.999999) << b;
    EXPECT_LE(e, 300000 * 1.000001) << b;
    EXPECT_NE(Cell(data, 7 + b, 77), "") << b;
  }
  // N = 2: the per-band iteration 3 has value column 16, its mean and objective.
  EXPECT_EQ(Cell(data, 159, 16), "Iteration#3");
  EXPECT_NE(Cell(data, 174 + 2, 16), "");
  EXPECT_NE(Cell(data, 157, 16), "");
  EXPECT_EQ(Cell(data, 9, 56), "#3");
  // The bounds of the per-band fit stand beside the grid iterations, which keep their values.
  EXPECT_EQ(Cell(data, 159, 12), "Iteration#1");
  EXPECT_EQ(Cell(data, 159, 13), "Iteration#2");
  EXPECT_NE(Cell(data, 160 + 11, 13), "");
  EXPECT_EQ(TextToDouble(Out(data, 176, 14)), 300000);
  EXPECT_EQ(TextToDouble(Out(data, 176, 15)), 50000);
  // Fitted band by band the foam fits better than with the grid's one value:
  // the per-band iteration is the result.
  EXPECT_LT(TextToDouble(Out(data, 157, 16)), TextToDouble(Out(data, 157, 13)));
  ASSERT_EQ(data->GetResultGroup()->GetFirstBorderColumn(), 16);
  // The saved working model holds the chosen iteration's foam: each band's own value.
  const Json model = Json::parse(std::ifstream(data->GetZOVPath(1).GetString()));
  const Json& working = model["modelProjects"].back();
  int foams = 0;
  for (const Json& subsystem : working["subsystems"])
    if (subsystem["name"] == "Plate")
      for (const Json& trim : subsystem["faces"][0]["trims"])
        for (const Json& layer : trim["layers"])
          if (layer["typeString"].get<std::string>().find("20 PU foam 30") != std::string::npos) {
            ++foams;
            EXPECT_TRUE(layer.value("eDependsOnFreq", false));
            ASSERT_EQ(layer["youngsFreqValue"].size(), static_cast<size_t>(bands));
            for (int b = 0; b < bands; ++b)
              EXPECT_DOUBLE_EQ(layer["youngsFreqValue"][b].get<double>(), TextToDouble(Out(data, 7 + b, 74))) << b;
          }
  EXPECT_GT(foams, 0);
}

TEST_F(EngineLayoutTest, APerBandFitThatChoosesNothingNewLeavesTheChosenModel) {
  // The grid hits the foam's E (150000) at once; two points per band are
  // worse, so iteration 1 stays chosen and its model must be the one kept.
  const std::string orvel = WriteOrvel("keep.orvel", [](Json& d) {
    SetItem(d, "Foams", "20 PU foam 30", "youngsModulus", "100000");
  });
  CVELQInputData* data = Case("Keep", orvel);
  data->TargetSPL(1) = m_truth;
  data->SetFm1Cyc(1);
  data->SetFm1PS(4);
  data->SetFm2Cyc(0);
  data->SetYfCyc(1);
  data->SetYfPS(1);
  CMaterialRecord foam = MakeRecord(orvel, 2, "Foams", "20 PU foam 30");
  foam.param[2].upperBound = "250000";
  foam.param[2].lowerBound = "50000";
  foam.param[2].perBandFlag = 1;
  data->InsertMaterialSorted(foam);
  CIdentificationEngine engine(data);
  ASSERT_TRUE(engine.Run());
  EXPECT_EQ(data->GetResultGroup()->GetFirstBorderColumn(), 12);
  EXPECT_EQ(Cell(data, 162, 12), "150000");
  const Json model = Json::parse(std::ifstream(data->GetZOVPath(1).GetString()));
  int foams = 0;
  for (const Json& subsystem : model["modelProjects"].back()["subsystems"])
    if (subsystem["name"] == "Plate")
      for (const Json& trim : subsystem["faces"][0]["trims"])
        for (const Json& layer : trim["layers"])
          if (layer["typeString"].get<std::string>().find("20 PU foam 30") != std::string::npos) {
            ++foams;
            EXPECT_DOUBLE_EQ(layer["youngsModulus"].get<double>(), 150000);
          }
  EXPECT_GT(foams, 0);
}

TEST_F(EngineLayoutTest, AWorkingFolderThatTheRunDidNotMakeStays) {
  const std::string orvel = WriteOrvel("stay.orvel");
  CVELQInputData* data = Case("Stay", orvel);
  data->SetFm1Cyc(1);
  data->SetFm1PS(2);
  data->SetFm2Cyc(0);
  CMaterialRecord fibre = MakeRecord(orvel, 1, "Fibres", "10 Glass wool 16");
  fibre.param[11].upperBound = "40000";
  fibre.param[11].lowerBound = "8000";
  data->InsertMaterialSorted(fibre);
  CIdentificationEngine engine(data);
  const std::string folder = engine.GetWorkFolder().GetString();
  EXPECT_EQ(folder, m_dir.file("VELQ_WORK" + std::to_string(data->GetRunIndex())));
  std::filesystem::create_directory(folder);
  std::ofstream(folder + "/keep.txt") << "the user's";
  ASSERT_TRUE(engine.Run());
  EXPECT_TRUE(std::filesystem::exists(folder + "/keep.txt"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/#1[VELQ]Stay.zov"));
}

TEST_F(EngineLayoutTest, TheOutputTableHoldsACaseWithManyIterations) {
  // 31 iterations: the final evaluation's column (N + 62 = 93) and the delta
  // rows reach past the 91 columns of the table's formula.
  const std::string orvel = WriteOrvel("many.orvel");
  CVELQInputData* data = Case("Many", orvel);
  data->SetFm1Cyc(30);
  data->SetFm1PS(1);
  data->SetFm2Cyc(1);
  CMaterialRecord fibre = MakeRecord(orvel, 1, "Fibres", "10 Glass wool 16");
  fibre.param[11].upperBound = "40000";
  fibre.param[11].lowerBound = "8000";
  data->InsertMaterialSorted(fibre);
  CIdentificationEngine engine(data);
  ASSERT_TRUE(engine.Run());
  const SheetTable& table = data->GetResultGroup()->GetTable();
  EXPECT_GT(table.GetColumnCount(0), 62 + 31 + 1);
  EXPECT_EQ(Cell(data, 185, 62 + 31), "Mod_#31");
  EXPECT_EQ(Cell(data, 233, 62 + 31), "Mod_#31");
  EXPECT_EQ(Cell(data, 159, 31 + 13), "Iteration#31");
}

}  // namespace
}  // namespace enginetest
