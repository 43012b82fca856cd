// The result interface that the chart and tuning windows call, and the
// target spectra of a case computed from its absorption and IL.
#include <QApplication>
#include <QCursor>

#include <cmath>
#include <tuple>
#include <string>
#include <vector>

#include "app/drivers/exceldriver.h"
#include "app/model/dbfunc.h"
#include "datacore/dispatch.h"
#include "platform/automation/callrecorder.h"
#include "platform/automation/factory.h"
#include "tests/support/qt_app.h"
#include "tests/app_engine/engine_fixture.h"

namespace enginetest {
namespace {

// Builds small cases, runs the identification engine on them and checks the cells of the result
// table, the curves passed to the charts and the target spectra derived from absorption and IL. A
// case starts from a written project; Exp holds the measured absorption (0) and IL (1), TargetSPL
// the base (0) and working (1) spectra. Targets, cycle counts and searched materials have to be
// set before Run. Run leaves its results in the case's result group, not in the engine, so a fresh
// engine on the same case can display them.
class EngineResultsTest : public EngineTest {
 protected:
  // One trim covering the whole upper face: a fibre on the plate.
  std::string SingleTrimOrvel(const char* name, const char* flowResistivity) {
    // The law's coefficient is emptied, so the item states its flow resistivity directly and holds
    // no complete law that gives another value.
    return WriteOrvel(name, [flowResistivity](Json& d) {
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityCoefficient", "");
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivity", flowResistivity);
      for (Json& subsystem : d["worksheets"][0]["subsystems"])
        if (subsystem["shell"] == "Plate")
          subsystem["areas"] = Json::array({Json{{"name", "Liner"}, {"area", 1.0}, {"cavity", "Cav Upr"},
                                                 {"front", Json::array({Json{{"layerNo", 0}, {"lockNumber", 0},
                                                                             {"database", "Fibres"},
                                                                             {"material", "10 Glass wool 16"}}})}}});
    });
  }

  // A case whose fibre's flow resistivity is searched from 30000 on a
  // geometric grid of 6 points, towards targets and measured absorption and
  // IL of the sample's true value; fm1 grid and fm2 bisection iterations.
  CVELQInputData* FibreCase(const char* name, int fm1, int fm2) {
    // The truth is the sample unchanged; the case itself is built on the start project, so the
    // search has a known distance to cover.
    const std::string truth = WriteOrvel("truth.orvel");
    CArray<double> base, working, absorption, il;
    ComputeTruth(truth, 0, base, working, &absorption, &il);
    const std::string start = WriteOrvel("start.orvel", [](Json& d) {
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityCoefficient", "");
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivity", "30000");
    });
    CVELQInputData* data = AddCase(name, start);
    // Index 0 is absorption and index 1 is IL. The charts number the two curves the other way
    // round.
    data->Exp(0) = absorption;
    data->Exp(1) = il;
    data->TargetSPL(0) = base;
    data->TargetSPL(1) = working;
    data->SetFm1Cyc(fm1);
    data->SetFm1PS(6);
    data->SetFm2Cyc(fm2);
    data->SetYfCyc(0);
    // The bounds 5000 and 60000 enclose both the start value 30000 and the sample's 15000, so the
    // search can reach the truth.
    data->InsertMaterialSorted(FlowResistivityFibre(start, "5000", "60000"));
    return data;
  }
};

// A round trip: the model gives absorption and IL, these are turned back into base and working
// spectra, and both must match the model's own. It runs for calculation methods 0 and 1, with a
// separate case for each.
TEST_F(EngineResultsTest, TargetSpectraFromAbsorptionAndILMatchTheModelTheyCameFrom) {
  const std::string truth = SingleTrimOrvel("truth.orvel", "15000");
  for (int method : {0, 1}) {
    CArray<double> base, working, absorption, il;
    ComputeTruth(truth, method, base, working, &absorption, &il);
    CVELQInputData* data = AddCase(method == 0 ? "Targets0" : "Targets1", truth);
    data->Exp(0) = absorption;
    data->Exp(1) = il;
    ASSERT_TRUE(data->CalcSplFromAlphaIL(m_model.c_str(), truth.c_str(), method)) << method;
    EXPECT_EQ(data->GetCalcMethod(), method);
    // The sizes are asserted before the band loop, which indexes the targets by the label count.
    ASSERT_EQ(data->TargetSPL(0).GetSize(), m_labels.GetCount());
    ASSERT_EQ(data->TargetSPL(1).GetSize(), m_labels.GetCount());
    for (int b = 0; b < m_labels.GetCount(); ++b) {
      // The base: bare areas of the pre/post project against no trims at all.
      EXPECT_NEAR(data->TargetSPL(0)[b], base[b], 0.005) << method << " band " << b;
      // The spectra travel as six-decimal texts of the sheet: a few thousandths of a dB.
      EXPECT_NEAR(data->TargetSPL(1)[b], working[b], 0.005) << method << " band " << b;
    }
  }
  EXPECT_TRUE(testing_support::TakeMessages().empty());
}

// The measured data come from flow resistivity 15000, but the targets are computed with the start
// project at 40000. The run can only find 15000 if the start value does not leak into the targets.
TEST_F(EngineResultsTest, AnIdentificationAgainstTargetsFromAbsorptionAndIL) {
  const std::string truth = SingleTrimOrvel("truth.orvel", "15000");
  CArray<double> base, working, absorption, il;
  ComputeTruth(truth, 0, base, working, &absorption, &il);
  const std::string start = SingleTrimOrvel("start.orvel", "40000");
  CVELQInputData* data = AddCase("FromAlphaIL", start);
  data->Exp(0) = absorption;
  data->Exp(1) = il;
  // This call fills both target spectra, so it has to come after Exp is set and before Run.
  ASSERT_TRUE(data->CalcSplFromAlphaIL(m_model.c_str(), start.c_str(), 0));
  data->SetFm1Cyc(2);
  data->SetFm1PS(10);
  data->SetFm2Cyc(3);
  data->SetYfCyc(0);
  data->InsertMaterialSorted(FlowResistivityFibre(start, "4000", "80000"));
  CIdentificationEngine engine(data);
  ASSERT_TRUE(engine.Run());
  const int border = data->GetResultGroup()->GetFirstBorderColumn();
  // Row 171 is 160 + 11, the row of parameter 11, the flow resistivity. The tolerance of 300 is 2
  // % of 15000.
  EXPECT_NEAR(TextToDouble(Out(data, 171, border)), 15000, 300);
  EXPECT_LT(TextToDouble(Out(data, 157, border)), 0.03);
}

// Keeps the curve pointers and their chart numbers in call order. The curves are not copied, so a
// recorded pointer is only usable while the curve's owner lives.
class RecordingCharts : public IResultCharts {
 public:
  void SetData(CMultiDBFunc* curve, int which) override { calls.push_back({curve, which}); }
  std::vector<std::pair<CMultiDBFunc*, int>> calls;
};

// Follows one engine through a run, a tuned value, two recalculations and the spectrum columns.
// The steps build on each other: later checks compare with columns and texts read earlier.
TEST_F(EngineResultsTest, ResultColumnsAndTuning) {
  CVELQInputData* data = FibreCase("Tuned", 3, 0);
  CIdentificationEngine engine(data);
  ASSERT_TRUE(engine.Run());
  // With no bisection and three grid iterations the result column is 15.
  EXPECT_EQ(engine.GetResultColumn(), 15);
  // Until a recalculation both flags give the same column. Afterwards FALSE gives the recalculated
  // column 15, while TRUE still gives the one the search chose.
  const int border = engine.GetBorderColumn(TRUE);
  EXPECT_EQ(border, data->GetResultGroup()->GetFirstBorderColumn());
  EXPECT_EQ(engine.GetBorderColumn(FALSE), border);
  CArray<CString> values;
  engine.GetColumnValues(values);
  // The 14 values are rows 160 to 173 of the column, so values[11] is row 171 and values[0] is row
  // 160.
  ASSERT_EQ(values.GetSize(), 14);
  EXPECT_EQ(values[11], Out(data, 171, border));
  EXPECT_EQ(values[0], "16");
  // The result spectra: measured, calculated and their difference.
  EXPECT_EQ(TextToDouble(Out(data, 7, 62)), TextToDouble(CString::Formatted("%f", data->Exp(0)[0])));
  // All three cells are rounded to six decimals, an error of up to 0.5e-6 apiece. Together that is
  // 1.5e-6, just inside the tolerance of 2e-6.
  EXPECT_NEAR(TextToDouble(Out(data, 7, 65)), TextToDouble(Out(data, 7, 63)) - TextToDouble(Out(data, 7, 62)), 2e-6);
  // Row 29 holds the mean differences: column 15 for absorption, column 10 for IL.
  EXPECT_NE(Out(data, 29, 15), "");
  EXPECT_NE(Out(data, 29, 10), "");

  // Tuning: an edited flow resistivity goes into the result column and the model.
  RecordingCharts charts;
  engine.SetResultCharts(&charts);
  values[11] = "8000";
  engine.ApplyTunedValues(engine.GetResultColumn(), values);
  EXPECT_EQ(Out(data, 171, 15), "8000");
  EXPECT_EQ(Out(data, 160, 15), "16");
  // Read after the tuned value is applied but before the recalculation. The same text afterwards
  // shows that applying the value had already updated the absorption.
  const CString tunedAbsorption = Out(data, 7, 63);
  ASSERT_TRUE(engine.Recalculate());
  EXPECT_TRUE(data->GetResultGroup()->IsRecalculated());
  EXPECT_EQ(engine.GetBorderColumn(FALSE), 15);
  EXPECT_EQ(engine.GetBorderColumn(TRUE), border);
  EXPECT_EQ(Out(data, 43, 65), "8000");  // the chart data shows the result column
  EXPECT_EQ(Out(data, 7, 63), tunedAbsorption);
  // The recalculation's sheet is provisional: a second one replaces it.
  const int sheets = data->GetResultGroup()->GetItemCount();
  ASSERT_TRUE(engine.Recalculate());
  EXPECT_EQ(data->GetResultGroup()->GetItemCount(), sheets);

  // Spectrum columns: found by their header, the first empty header ends the search.
  SheetTable& out = data->GetResultGroup()->GetTable();
  // Column 75 is left empty between the two headers, so the search stops there and does not reach
  // column 76.
  out.SetCell(6, 74, "GW16_E");
  out.SetCell(6, 76, "Hidden");
  engine.GetWorkbook().SelectSheet(0);
  EXPECT_TRUE(engine.HasSpectrumColumn("GW16_E"));
  EXPECT_FALSE(engine.HasSpectrumColumn("Hidden"));
  CArray<double> spectrum;
  spectrum.SetSize(m_labels.GetCount());
  // The values run 10000.125, 20000.125 and so on. The fraction .125 is exact in binary and short
  // in decimal, so the spectrum can be compared for equality after its way through the sheet.
  for (int b = 0; b < m_labels.GetCount(); ++b) spectrum[b] = 1e4 * (b + 1) + 0.125;
  ASSERT_TRUE(engine.SetSpectrumColumn("GW16_E", spectrum));
  CArray<double> read;
  ASSERT_TRUE(engine.GetSpectrumColumn("GW16_E", read));
  ASSERT_EQ(read.GetSize(), m_labels.GetCount());
  for (int b = 0; b < m_labels.GetCount(); ++b) EXPECT_EQ(read[b], spectrum[b]);
  EXPECT_FALSE(engine.GetSpectrumColumn("Hidden", read));
}

TEST_F(EngineResultsTest, TheResultDisplayShowsTheIdentifiedResultBesideTheMeasured) {
  CVELQInputData* data = FibreCase("Shown", 2, 1);
  ASSERT_TRUE(CIdentificationEngine(data).Run());

  constexpr CLSID kClassId = {0x7a1e0002, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x02}};
  // Registers the fake under the spreadsheet's program name, which ShowResults needs. It has to
  // outlive the display engine, whose end is checked below.
  COleObjectFactory factory(kClassId, RUNTIME_CLASS(CFakeSpreadsheet), TRUE, "Excel.Application");
  // The counters are static and shared by the tests of this program, so they are reset before use.
  CFakeSpreadsheet::visiblePuts = CFakeSpreadsheet::quits = 0;
  RecordingCharts charts;
  {
    // The result display's own engine, made fresh for the case after the run.
    CIdentificationEngine display(data);
    display.SetResultCharts(&charts);
    ASSERT_TRUE(display.ShowResults());
    EXPECT_TRUE(testing_support::TakeMessages().empty());
    EXPECT_EQ(CFakeSpreadsheet::visiblePuts, 1);
    CMultiDBFunc* a = display.GetAbsorptionCurve();
    CMultiDBFunc* l = display.GetILCurve();
    ASSERT_TRUE(a && l);
    EXPECT_EQ(a->GetName(), "A");
    EXPECT_EQ(l->GetName(), "IL");
    // The five curves are measured (0), identified (1), edited (2), identified minus measured (3)
    // and the edited model's difference (4). Curves 2 and 4 stay zero until a value is edited.
    ASSERT_EQ(a->GetSubsystemCount(), 5u);
    EXPECT_EQ(a->GetSubsystem(1), "VELQ");
    EXPECT_EQ(a->GetSubsystem(4), "Diff. Exp-Mod");
    ASSERT_EQ(charts.calls.size(), 2u);
    // IL goes to chart 0 first, then absorption to chart 1.
    EXPECT_EQ(charts.calls[0], std::make_pair(l, 0));
    EXPECT_EQ(charts.calls[1], std::make_pair(a, 1));
    for (int b = 0; b < m_labels.GetCount(); ++b) {
      EXPECT_DOUBLE_EQ(a->DataIndex(b), TextToDouble(m_labels.GetAt(b)));
      EXPECT_DOUBLE_EQ(a->DataValue(b, 0), data->Exp(0)[b]) << b;
      EXPECT_NEAR(a->DataValue(b, 1), TextToDouble(Out(data, 7 + b, 63)), 1e-6) << b;  // the sheet shows six decimals
      EXPECT_EQ(a->DataValue(b, 2), 0.0);
      EXPECT_EQ(a->DataValue(b, 4), 0.0);
      EXPECT_EQ(l->DataValue(b, 2), 0.0);
      EXPECT_NEAR(a->DataValue(b, 3), a->DataValue(b, 1) - a->DataValue(b, 0), 1e-12);
    }
    // An edited value: columns 2 and 4 show the edited model beside the identified result.
    CArray<CString> values;
    display.GetColumnValues(values);
    values[11] = "6000";
    display.ApplyTunedValues(display.GetResultColumn(), values);
    // Applying a value passes both curves to the charts again: two calls from ShowResults and two
    // more here.
    ASSERT_EQ(charts.calls.size(), 4u);
    // A single band may hardly react to the flow resistivity, so one band differing by more than
    // 1e-4 is enough.
    bool differs = false;
    for (int b = 0; b < m_labels.GetCount(); ++b) {
      EXPECT_NE(a->DataValue(b, 2), 0.0);
      differs |= std::fabs(a->DataValue(b, 2) - a->DataValue(b, 1)) > 1e-4;
    }
    EXPECT_TRUE(differs);
  }
  // Checked outside the block, because the spreadsheet is quit when the display engine is
  // destroyed.
  EXPECT_EQ(CFakeSpreadsheet::quits, 1);
}

TEST_F(EngineResultsTest, AMissingMeasuredValueHasNoDifference) {
  CVELQInputData* data = FibreCase("Missing", 1, 0);
  // The gaps lie in different bands, 3 for absorption and 5 for IL, so the checks can tell that a
  // gap in one quantity leaves the other's difference intact.
  data->Exp(0)[3] = kMissingDBValue;
  data->Exp(1)[5] = kMissingDBValue;
  ASSERT_TRUE(CIdentificationEngine(data).Run());
  const CString missing = CString::Formatted("%f", kMissingDBValue);
  EXPECT_EQ(Out(data, 7 + 3, 62), missing);
  EXPECT_EQ(Out(data, 7 + 3, 65), missing) << "no difference against a missing absorption";
  EXPECT_EQ(Out(data, 7 + 5, 71), missing) << "no difference against a missing IL";
  EXPECT_NE(Out(data, 7 + 5, 65), missing);
  EXPECT_NE(Out(data, 7 + 3, 71), missing);
  // The mean differences are those of the bands that have one.
  for (const auto& [meanColumn, column, without] : {std::tuple{15, 65, 3}, std::tuple{10, 71, 5}}) {
    double sum = 0;
    for (int b = 0; b < m_labels.GetCount(); ++b)
      if (b != without) sum += std::fabs(TextToDouble(Out(data, 7 + b, column)));
    // One band is left out of the sum, so the divisor is the band count less one. Counting the gap
    // as a zero difference would give a smaller mean.
    EXPECT_NEAR(TextToDouble(Out(data, 29, meanColumn)), sum / (m_labels.GetCount() - 1), 1e-6) << column;
  }
  // The result display's curves: the difference is missing, shown "---".
  constexpr CLSID kClassId = {0x7a1e0003, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x03}};
  COleObjectFactory factory(kClassId, RUNTIME_CLASS(CFakeSpreadsheet), TRUE, "Excel.Application");
  CIdentificationEngine display(data);
  ASSERT_TRUE(display.ShowResults());
  // Curve 3 is the difference, so the gap has to pass from the measured value into it.
  EXPECT_EQ(display.GetAbsorptionCurve()->DataValue(3, 3), kMissingDBValue);
  EXPECT_EQ(display.GetILCurve()->DataValue(5, 3), kMissingDBValue);
  EXPECT_EQ(display.GetAbsorptionCurve()->GetTableCellData(3 + 1, 3 + 1, 0, 6), "---");  // rows and columns from 1
}

// Notes the application's cursor at every solve of the modelling program.
class CursorAtSolve : public IDispatchCallObserver {
 public:
  // Installing returns the observer that was there before, and the destructor puts it back, so
  // observers can be nested if they end in reverse order.
  CursorAtSolve() { m_previous = AfxSetDispatchCallObserver(this); }
  ~CursorAtSolve() { AfxSetDispatchCallObserver(m_previous); }
  void OnDispatchCall(const DispatchCallInfo& call) override {
    if (std::string(call.member) != "Solve") return;
    const QCursor* cursor = QApplication::overrideCursor();
    // No override cursor is noted as an arrow, so a solve without the wait cursor fails the
    // comparison instead of reading a null pointer.
    shapes.push_back(cursor ? cursor->shape() : Qt::ArrowCursor);
  }
  std::vector<Qt::CursorShape> shapes;

 private:
  IDispatchCallObserver* m_previous;
};

// The same computation is started by a direct call and through the case's dispatch interface, and
// both must set the wait cursor and remove it afterwards.
TEST_F(EngineResultsTest, TheTargetSpectraAreComputedUnderTheWaitCursorAlsoWhenServed) {
  testing_support::TestApplication();
  const std::string truth = SingleTrimOrvel("truth.orvel", "15000");
  CArray<double> base, working, absorption, il;
  ComputeTruth(truth, 0, base, working, &absorption, &il);
  CVELQInputData* data = AddCase("Cursor", truth);
  data->Exp(0) = absorption;
  data->Exp(1) = il;
  for (const bool served : {false, true}) {
    SCOPED_TRACE(served ? "served" : "called");
    // Made after ComputeTruth and anew for both routes, so only the solves of the call under test
    // are noted.
    CursorAtSolve observer;
    BOOL computed = FALSE;
    if (served) {
      CDispatch object(data->GetIDispatch(TRUE), TRUE);
      computed = object.CallBoolMethod("CalcSplFromAlphaIL");
    } else {
      computed = data->CalcSplFromAlphaIL(m_model.c_str(), truth.c_str(), 0);
    }
    ASSERT_TRUE(computed);
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(observer.shapes.empty());
    for (Qt::CursorShape shape : observer.shapes) EXPECT_EQ(shape, Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "restored";
  }
}

// The display tests register their factories as locals, so none is left here whatever the order of
// the tests. ShowResults then has to return false with exactly one message.
TEST_F(EngineResultsTest, TheResultDisplayNeedsItsSpreadsheet) {
  // No spreadsheet is registered in this test program.
  CVELQInputData* data = AddCase("NoSheet", WriteOrvel("x.orvel"));
  CIdentificationEngine engine(data);
  EXPECT_FALSE(engine.ShowResults());
  const auto messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text.Left(5), "#5006");
}

}  // namespace
}  // namespace enginetest
