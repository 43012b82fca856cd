// The result display on a case the engine identified against the stand-ins:
// the chart windows filled from the engine's result columns, the tuning
// window's grid, a tuned value recalculated with the charts following, the
// ways the window closes (each ending the engine's outside-program
// instances), and engine calls met by events while the engine works.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QTest>
#include <cstdlib>
#include <functional>

#include "app/model/dbfunc.h"
#include "app/model/resulttables.h"
#include "app/shell/spectrumtabledlg.h"
#include "platform/automation/instance.h"
#include "platform/ui/chartview.h"
#include "platform/ui/gridview.h"
#include "tests/shell_results/results_fixture.h"
#include "tests/support/modal_windows.h"
#include "tests/support/qt_app.h"

namespace resultstest {
namespace {

using Col = CMaterialTuningDlg::Column;

// The OUTPUT columns of the result spectra: measured, calculated and their
// difference, absorption (62, 63, 65) and IL (68, 69, 71).
struct SpectrumColumns {
  int measured, calculated, difference;
};
constexpr SpectrumColumns kILColumns{68, 69, 71};
constexpr SpectrumColumns kAbsorptionColumns{62, 63, 65};

CString E(double value) {
  CString text;
  FormatE(text, static_cast<float>(value), 2);
  return text;
}
float F(double value) { return static_cast<float>(value); }

class TuningTest : public ResultsTest {
 protected:
  static QString Cell(GridView* grid, int row, int col) { return grid->Cells().Text(row, col); }
  static QAbstractButton* Button(CMaterialTuningDlg* tuning, int id) { return tuning->Item<QAbstractButton>(id); }
  // Types text into cell (row, col) of the tuning grid as a user does and commits it.
  static void TypeInto(GridView* grid, int row, int col, const QString& text) {
    ASSERT_TRUE(grid->SetCurrentCell(row, col)) << row << " " << col;
    QApplication::setActiveWindow(grid->window());
    grid->setFocus();
    for (QChar c : text) {
      QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : grid;
      QTest::keyClick(focus, c.toLatin1());
    }
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : grid;
    QTest::keyClick(focus, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(Cell(grid, row, col), text);
  }
  // The chart windows hold the engine's result curves, and so its result
  // columns of the sheet (which keep six decimals): series 0 the measured
  // spectrum, 1 the identified result (the calculated column when the display
  // opened), 2 the model now (0 before a recalculation), 3 and 4 their
  // differences from the measured one; the table beside shows the same values.
  void ExpectChart(CResultChartDlg* window, const CMultiDBFunc* curve, CVELQInputData* data, SpectrumColumns cols,
                   const std::vector<double>& identified, bool recalculated) {
    ASSERT_TRUE(curve);
    ChartView* chart = window->GetChart();
    GridView* grid = window->GetGrid();
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-6 + 1e-6 * std::fabs(b); };
    for (int b = 0; b < m_labels.GetCount(); ++b) {
      SCOPED_TRACE(b);
      EXPECT_EQ(chart->X(0, b), F(TextToDouble(m_labels.GetAt(b))));
      for (int s = 0; s < 5; ++s) {
        const double value = curve->DataValue(b, s);
        if ((s == 2 || s == 4) && !recalculated) {
          EXPECT_TRUE(ChartView::IsMissing(chart->Y(s, b))) << "no model yet: not plotted";
        } else {
          EXPECT_EQ(chart->Y(s, b), F(value)) << s;
        }
        EXPECT_EQ(grid->Cells().Text(b + 1, s + 1).toStdString(), E(value).str()) << s;
      }
      EXPECT_TRUE(near(chart->Y(0, b), OutValue(data, 7 + b, cols.measured)));
      EXPECT_TRUE(near(chart->Y(1, b), identified[b]));
      EXPECT_TRUE(near(chart->Y(3, b), identified[b] - OutValue(data, 7 + b, cols.measured)));
      if (recalculated) {
        EXPECT_TRUE(near(chart->Y(2, b), OutValue(data, 7 + b, cols.calculated)));
        EXPECT_TRUE(near(chart->Y(4, b), OutValue(data, 7 + b, cols.difference)));
      } else {
        EXPECT_TRUE(ChartView::IsMissing(chart->Y(2, b))) << "no model yet: no curve";
        EXPECT_TRUE(near(chart->Y(1, b), OutValue(data, 7 + b, cols.calculated)));
      }
    }
  }
  std::vector<double> Column(CVELQInputData* data, int col) {
    std::vector<double> values;
    for (int b = 0; b < m_labels.GetCount(); ++b) values.push_back(OutValue(data, 7 + b, col));
    return values;
  }
};

TEST_F(TuningTest, TheDisplayShowsTheIdentifiedCaseBesideTheMeasured) {
  CVELQInputData* data = IdentifiedCase();
  CMaterialTuningDlg* tuning = OpenDisplay(data);
  ASSERT_TRUE(tuning);
  EXPECT_EQ(CMaterialTuningDlg::GetOpen(), tuning);
  CResultChartDlg* il = CResultChartDlg::GetWindow(0);
  CResultChartDlg* absorption = CResultChartDlg::GetWindow(1);
  ASSERT_TRUE(il && absorption);
  EXPECT_EQ(tuning->GetChartWindow(0), il);
  EXPECT_TRUE(il->isVisible() && absorption->isVisible() && tuning->isVisible());
  EXPECT_EQ(il->windowTitle(), "IL");
  EXPECT_EQ(absorption->windowTitle(), "Alpha");
  // The second chart right of the first, the tuning window below the first.
  const QRect first = il->frameGeometry();
  EXPECT_EQ(absorption->frameGeometry().topLeft(), first.topLeft() + QPoint(first.width(), 0));
  EXPECT_EQ(tuning->frameGeometry().topLeft(), first.topLeft() + QPoint(0, first.height()));

  CIdentificationEngine* engine = tuning->GetEngine();
  ExpectChart(il, engine->GetILCurve(), data, kILColumns, Column(data, kILColumns.calculated), false);
  ExpectChart(absorption, engine->GetAbsorptionCurve(), data, kAbsorptionColumns,
              Column(data, kAbsorptionColumns.calculated), false);
  for (int b = 0; b < m_labels.GetCount(); ++b) EXPECT_EQ(il->GetChart()->Y(0, b), F(m_il[b]));

  // The grid: two records of 14 rows, the final values of the identification,
  // tuned cells for the fitted parameters only, the spectrum button where the
  // sheet has the material's spectrum column.
  GridView* grid = tuning->GetGrid();
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->Cells().RowCount(), 28);
  ASSERT_EQ(grid->Cells().ColumnCount(), 12);
  CArray<CString> finals;
  engine->GetColumnValues(finals);
  ASSERT_EQ(finals.GetSize(), 28);
  EXPECT_NEAR(TextToDouble(finals[11]), 15000, 1500);
  // Final values in the value column's form: "%8.2e" for Young's modulus,
  // flow resistivity and the characteristic lengths, the sheet's "%f" else.
  const auto shown = [](const CString& value, int p) {
    const bool scientific = p == 2 || p == 11 || p == 12 || p == 13;
    return value.IsEmpty() ? std::string() : CString::Formatted(scientific ? "%8.2e" : "%f", TextToDouble(value)).str();
  };
  for (int row = 1; row <= 28; ++row) {
    EXPECT_EQ(Cell(grid, row, Col::kColFinal).toStdString(), shown(finals[row - 1], (row - 1) % 14)) << row;
    const bool fitted = row == 3 || row == 12 || row == 16;  // fibre E and flow resistivity, heavy layer area density
    EXPECT_EQ(grid->Cells().IsUserEditable(row, Col::kColTuned), fitted) << row;
    EXPECT_EQ(grid->Cells().Style(row, Col::kColTuned).interior == QColor(0, 255, 255), fitted) << row;
    EXPECT_EQ(grid->Cells().ControlKind(row, Col::kColSpectrum) == GridControlKind::PushButton, row == 3) << row;
    EXPECT_FALSE(grid->Cells().IsUserEditable(row, Col::kColFinal));
  }
  EXPECT_EQ(Cell(grid, 1, 0), "1");
  EXPECT_EQ(Cell(grid, 15, 0), "4");
  EXPECT_EQ(Cell(grid, 1, Col::kColText34), "GW16\n_E");
  EXPECT_EQ(Cell(grid, 3, Col::kColSpectrum), "Edit...");
  EXPECT_EQ(Cell(grid, 12, Col::kColValue), "3.00e+04");  // flow resistivity in "%8.2e"
  EXPECT_EQ(Cell(grid, 12, Col::kColUpper), "60000");
  EXPECT_EQ(Cell(grid, 0, Col::kColText34), "E spectrum 1\nE spectrum 2");
  // The heavy layer gives an area density: its density cell is empty.
  EXPECT_EQ(Cell(grid, 15, Col::kColValue), "");
  EXPECT_TRUE(testing_support::TakeMessages().empty());
}

TEST_F(TuningTest, AMissingMeasuredBandIsAGapInTheChartAndDashesInTheTable) {
  CVELQInputData* data = IdentifiedCase();
  data->Exp(1)[3] = kMissingDBValue;
  ASSERT_TRUE(OpenDisplay(data));
  CResultChartDlg* il = CResultChartDlg::GetWindow(0);
  ASSERT_TRUE(il);
  EXPECT_TRUE(ChartView::IsMissing(il->GetChart()->Y(0, 3)));
  EXPECT_TRUE(ChartView::IsMissing(il->GetChart()->Y(3, 3)));
  EXPECT_FALSE(ChartView::IsMissing(il->GetChart()->Y(1, 3)));
  EXPECT_FALSE(ChartView::IsMissing(il->GetChart()->Y(3, 4)));
  EXPECT_EQ(il->GetGrid()->Cells().Text(4, 1), "---");
  EXPECT_EQ(il->GetGrid()->Cells().Text(4, 4), "---");
  EXPECT_NE(il->GetGrid()->Cells().Text(4, 2), "---");
}

TEST_F(TuningTest, ATunedValueIsRecalculatedAndBothChartsFollow) {
  CVELQInputData* data = IdentifiedCase();
  CMaterialTuningDlg* tuning = OpenDisplay(data);
  ASSERT_TRUE(tuning);
  const std::vector<double> identifiedIL = Column(data, kILColumns.calculated);
  const std::vector<double> identifiedA = Column(data, kAbsorptionColumns.calculated);
  CIdentificationEngine* engine = tuning->GetEngine();
  const int rc = engine->GetResultColumn();
  GridView* grid = tuning->GetGrid();

  TypeInto(grid, 12, Col::kColTuned, "8000");   // the fibre's flow resistivity
  TypeInto(grid, 3, Col::kColTuned, "20000");   // the fibre's Young's modulus, uniform over the bands
  QTest::mouseClick(Button(tuning, CMaterialTuningDlg::IDC_RECALCULATE), Qt::LeftButton);
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  EXPECT_FALSE(tuning->IsBusy());

  EXPECT_EQ(Out(data, 171, rc), "8000");
  EXPECT_EQ(Out(data, 162, rc), "20000");
  // Parameters not tuned carry the final value; the heavy layer's area density too.
  CArray<CString> finals;
  engine->GetColumnValues(finals);
  EXPECT_EQ(Out(data, 175, rc), finals[15]);
  EXPECT_EQ(Out(data, 160, rc), finals[0]);
  for (int b = 0; b < m_labels.GetCount(); ++b) EXPECT_EQ(OutValue(data, 7 + b, 74), 20000) << b;
  // The model changed with the flow resistivity: the charts show it as "Mod."
  // beside the identified result, which stays.
  ExpectChart(CResultChartDlg::GetWindow(0), engine->GetILCurve(), data, kILColumns, identifiedIL, true);
  ExpectChart(CResultChartDlg::GetWindow(1), engine->GetAbsorptionCurve(), data, kAbsorptionColumns, identifiedA, true);
  double change = 0;
  for (int b = 0; b < m_labels.GetCount(); ++b) change = std::max(change, std::fabs(OutValue(data, 7 + b, 63) - identifiedA[b]));
  EXPECT_GT(change, 0.01) << "a flow resistivity of 8000 absorbs differently from the identified one";
  // The grid keeps what it was filled with and what was typed.
  EXPECT_EQ(Cell(grid, 12, Col::kColTuned), "8000");
  EXPECT_EQ(Cell(grid, 12, Col::kColFinal).toStdString(),
            CString::Formatted("%8.2e", TextToDouble(Out(data, 171, engine->GetBorderColumn(TRUE)))).str());
}

TEST_F(TuningTest, ATunedValueThatIsNoNumberIsRefusedAndNothingIsApplied) {
  CVELQInputData* data = IdentifiedCase();
  CMaterialTuningDlg* tuning = OpenDisplay(data);
  ASSERT_TRUE(tuning);
  const int rc = tuning->GetEngine()->GetResultColumn();
  const CString before = Out(data, 171, rc);
  TypeInto(tuning->GetGrid(), 12, Col::kColTuned, "8OOO");
  tuning->OnRecalculate();
  const auto messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].textId, CMaterialTuningDlg::IDS_TUNED_VALUE_NOT_NUMBER);
  EXPECT_EQ(messages[0].text,
            "The tuned value \"8OOO\" of Flow resistivity [N s/m4] (material No. 1) is not a number.\n"
            "Type a number such as 15000, 0.25 or 1.5e4; nothing was recalculated.");
  EXPECT_EQ(Out(data, 171, rc), before);
  EXPECT_TRUE(ChartView::IsMissing(CResultChartDlg::GetWindow(0)->GetChart()->Y(2, 0)))
      << "no recalculation reached the charts";
  EXPECT_EQ(tuning->GetGrid()->CurrentRow(), 12);
}

// The final values are shown short; copied into the tuned cells and
// recalculated they reach the sheet with every digit the search found.
TEST_F(TuningTest, CopyFinalValuesFillsTheTunedCellsOfFittedParameters) {
  CVELQInputData* data = IdentifiedCase();
  CMaterialTuningDlg* tuning = OpenDisplay(data);
  ASSERT_TRUE(tuning);
  QTest::mouseClick(Button(tuning, CMaterialTuningDlg::IDC_COPY_FINAL_VALUES), Qt::LeftButton);
  GridView* grid = tuning->GetGrid();
  for (int row = 1; row <= 28; ++row) {
    const bool fitted = row == 3 || row == 12 || row == 16;
    EXPECT_EQ(Cell(grid, row, Col::kColTuned), fitted ? Cell(grid, row, Col::kColFinal) : QString()) << row;
  }
  CArray<CString> finals;
  tuning->GetEngine()->GetColumnValues(finals);
  EXPECT_NE(Cell(grid, 12, Col::kColFinal).toStdString(), finals[11].str()) << "shown short";
  const int rc = tuning->GetEngine()->GetResultColumn();
  tuning->OnRecalculate();
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  for (int row : {3, 12, 16}) EXPECT_EQ(Out(data, 159 + row, rc), finals[row - 1]) << row;
}

TEST_F(TuningTest, TheWheelScrollsOneRow) {
  CVELQInputData* data = IdentifiedCase();
  CMaterialTuningDlg* tuning = OpenDisplay(data);
  ASSERT_TRUE(tuning);
  tuning->resize(900, 300);
  QApplication::processEvents();
  GridView* grid = tuning->GetGrid();
  const int top = grid->rowAt(0);
  QWheelEvent down(QPointF(50, 50), grid->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(grid->viewport(), &down);
  EXPECT_EQ(grid->rowAt(0), top + 1);
  // Resizing keeps the layout: the grid follows the window, the buttons its right edge.
  EXPECT_EQ(grid->width(), 900 - 35);
  EXPECT_EQ(grid->height(), 300 - 100);
  EXPECT_EQ(Button(tuning, IDOK)->x(), 900 - 100);
  EXPECT_EQ(Button(tuning, CMaterialTuningDlg::IDC_RECALCULATE)->x(), 900 - 100);
  EXPECT_EQ(Button(tuning, IDCANCEL)->x(), 900 - 200);
  tuning->resize(300, 100);
  QApplication::processEvents();
  EXPECT_EQ(tuning->size(), QSize(850, 250));
}

TEST_F(TuningTest, TheSpectrumButtonEditsTheMaterialsYoungsModulusSpectrum) {
  CVELQInputData* data = IdentifiedCase();
  CMaterialTuningDlg* tuning = OpenDisplay(data);
  ASSERT_TRUE(tuning);
  GridView* grid = tuning->GetGrid();
  const int bands = m_labels.GetCount();
  auto clickButton = [&] {
    ASSERT_TRUE(grid->SetCurrentCell(3, Col::kColSpectrum));  // scrolled into view on a small screen
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->CellRect(3, Col::kColSpectrum).center());
  };
  // The table starts from the tuned value; confirmed, its values go into the
  // material's column and the tuned cell empties.
  TypeInto(grid, 3, Col::kColTuned, "30000");
  bool seen = false;
  testing_support::WhenModal([&](QWidget* window) {
    auto* table = dynamic_cast<CSpectrumTableDlg*>(window);
    ASSERT_TRUE(table);
    seen = true;
    EXPECT_EQ(table->GetGrid()->Cells().Text(1, 1), "30000");
    table->GetGrid()->Cells().SetText(1, 2, "45000");
    QTest::mouseClick(table->Item<QAbstractButton>(IDOK), Qt::LeftButton);
  });
  clickButton();
  ASSERT_TRUE(seen);
  for (int b = 0; b < bands; ++b) EXPECT_EQ(OutValue(data, 7 + b, 74), b == 1 ? 45000 : 30000) << b;
  EXPECT_EQ(Cell(grid, 3, Col::kColTuned), "");
  // Cancelled: the column stays as it was, and so does the tuned cell.
  TypeInto(grid, 3, Col::kColTuned, "70000");
  seen = false;
  testing_support::WhenModal([&](QWidget* window) {
    auto* table = dynamic_cast<CSpectrumTableDlg*>(window);
    ASSERT_TRUE(table);
    seen = true;
    table->GetGrid()->Cells().SetText(1, 3, "1");
    QTest::mouseClick(table->Item<QAbstractButton>(IDCANCEL), Qt::LeftButton);
  });
  clickButton();
  ASSERT_TRUE(seen);
  for (int b = 0; b < bands; ++b) EXPECT_EQ(OutValue(data, 7 + b, 74), b == 1 ? 45000 : 30000) << b;
  EXPECT_EQ(Cell(grid, 3, Col::kColTuned), "70000");
  EXPECT_FALSE(tuning->IsBusy());
  EXPECT_TRUE(testing_support::TakeMessages().empty());
}

// Each way the window goes: the engine's outside-program instances end, the
// chart windows go with it, and no pointer is left.
TEST_F(TuningTest, WhicheverWayTheWindowClosesTheEngineEndsAndTheChartsGo) {
  struct Way {
    const char* name;
    std::function<void(CMaterialTuningDlg*, QWidget* parent)> close;
    bool recalculates;
  };
  const Way ways[] = {
      {"OK", [](CMaterialTuningDlg* t, QWidget*) { QTest::mouseClick(Button(t, IDOK), Qt::LeftButton); }, true},
      {"Cancel", [](CMaterialTuningDlg* t, QWidget*) { QTest::mouseClick(Button(t, IDCANCEL), Qt::LeftButton); }, false},
      {"Escape", [](CMaterialTuningDlg* t, QWidget*) { QTest::keyClick(t, Qt::Key_Escape); }, false},
      {"close box", [](CMaterialTuningDlg* t, QWidget*) { t->close(); }, false},
      {"main window goes", [](CMaterialTuningDlg*, QWidget* parent) { delete parent; }, false},
  };
  int index = 0;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    CVELQInputData* data = IdentifiedCase(CString::Formatted("Way%d", ++index));
    auto* parent = new QWidget;
    CMaterialTuningDlg* tuning =
        CMaterialTuningDlg::OpenResultDisplay(std::make_unique<CIdentificationEngine>(data), *data, parent);
    ASSERT_TRUE(tuning);
    const DWORD zov = tuning->GetEngine()->GetZov().GetStartedInstanceId();
    ASSERT_NE(zov, 0u);
    ASSERT_TRUE(AfxIsInstanceRunning(zov));
    QPointer<CResultChartDlg> charts[2] = {CResultChartDlg::GetWindow(0), CResultChartDlg::GetWindow(1)};
    QPointer<CMaterialTuningDlg> window = tuning;
    way.close(tuning, parent);
    FlushDeletes();
    EXPECT_FALSE(window);
    EXPECT_FALSE(charts[0]);
    EXPECT_FALSE(charts[1]);
    EXPECT_EQ(CMaterialTuningDlg::GetOpen(), nullptr);
    EXPECT_EQ(CResultChartDlg::GetWindow(0), nullptr);
    EXPECT_EQ(CResultChartDlg::GetWindow(1), nullptr);
    EXPECT_FALSE(AfxIsInstanceRunning(zov));
    EXPECT_EQ(data->GetResultGroup()->IsRecalculated(), way.recalculates);
    if (way.recalculates) {
      EXPECT_EQ(data->GetResultGroup()->GetSecondBorderColumn(), CIdentificationEngine(data).GetResultColumn());
    }
    if (std::string(way.name) != "main window goes") delete parent;
    EXPECT_TRUE(testing_support::TakeMessages().empty());
  }
}

TEST_F(TuningTest, AChartWindowTheUserClosedIsStillDeletedWithTheTuningWindow) {
  CVELQInputData* data = IdentifiedCase();
  CMaterialTuningDlg* tuning = OpenDisplay(data);
  ASSERT_TRUE(tuning);
  QPointer<CResultChartDlg> il = CResultChartDlg::GetWindow(0);
  il->close();
  FlushDeletes();
  ASSERT_TRUE(il);
  EXPECT_FALSE(il->isVisible());
  // A recalculation still refreshes it, hidden as it is.
  TypeInto(tuning->GetGrid(), 12, Col::kColTuned, "9000");
  tuning->OnRecalculate();
  EXPECT_NE(il->GetChart()->Y(2, 0), 0.0);
  EXPECT_FALSE(il->isVisible());
  tuning->DestroyWindow();
  FlushDeletes();
  EXPECT_FALSE(il);
}

TEST_F(TuningTest, ASecondDisplayReplacesTheFirst) {
  CVELQInputData* data = IdentifiedCase();
  CMaterialTuningDlg* first = OpenDisplay(data);
  ASSERT_TRUE(first);
  QPointer<CMaterialTuningDlg> firstWindow = first;
  QPointer<CResultChartDlg> firstChart = CResultChartDlg::GetWindow(0);
  const DWORD zov = first->GetEngine()->GetZov().GetStartedInstanceId();
  CMaterialTuningDlg* second = OpenDisplay(data);
  ASSERT_TRUE(second);
  FlushDeletes();
  EXPECT_FALSE(firstWindow);
  EXPECT_FALSE(firstChart);
  EXPECT_FALSE(AfxIsInstanceRunning(zov));
  EXPECT_EQ(CMaterialTuningDlg::GetOpen(), second);
  EXPECT_EQ(second->GetChartWindow(0), CResultChartDlg::GetWindow(0));
  EXPECT_TRUE(CResultChartDlg::GetWindow(0));
}

TEST_F(TuningTest, ACaseWithoutResultsOpensNoDisplay) {
  const std::string start = WriteOrvel("start.orvel");
  CVELQInputData* data = AddCase("NeverRun", start);
  data->InsertMaterialSorted(MakeRecord(start, 1, "Fibres", "10 Glass wool 16"));
  EXPECT_EQ(CMaterialTuningDlg::OpenResultDisplay(std::make_unique<CIdentificationEngine>(data), *data, nullptr),
            nullptr);
  FlushDeletes();
  EXPECT_EQ(CMaterialTuningDlg::GetOpen(), nullptr);
  EXPECT_EQ(CResultChartDlg::GetWindow(0), nullptr);
  EXPECT_EQ(CResultChartDlg::GetWindow(1), nullptr);
  testing_support::TakeMessages();
}

// ---- events while the engine works --------------------------------------------------------

// Charts that count how often the engine fills them. In one process they
// also let the window's events run while the engine fills them, as the
// engine's calls across processes do while they wait: the first time, what
// the test scripts happens then.
class PumpingCharts : public IResultCharts {
 public:
  PumpingCharts(CResultChartDlg* il, CResultChartDlg* absorption) : m_pair(il, absorption) {}
  void SetData(CMultiDBFunc* curve, int which) override {
    ++calls;
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    if (whileWorking) {
      auto script = std::move(whileWorking);
      whileWorking = nullptr;
      script();
      QApplication::processEvents();
    }
    m_pair.SetData(curve, which);
    --depth;
  }
  std::function<void()> whileWorking;
  int calls = 0, depth = 0, maxDepth = 0;

 private:
  CResultChartPair m_pair;
};

// What the user does while the engine works. With the modelling program in a
// process of its own, it runs when the engine's first call waits on the bus
// (a timer due at once); in one process, when the engine fills the charts.
void WhileEngineWorks(PumpingCharts& charts, std::function<void()> script) {
  const char* outOfProcess = std::getenv("VELQ_TEST_OUT_OF_PROCESS");
  if (outOfProcess && *outOfProcess)
    QTimer::singleShot(0, std::move(script));
  else
    charts.whileWorking = std::move(script);
}

TEST_F(TuningTest, ARecalculationAskedForWhileOneRunsIsRefused) {
  CVELQInputData* data = IdentifiedCase();
  CMaterialTuningDlg* tuning = OpenDisplay(data);
  ASSERT_TRUE(tuning);
  PumpingCharts charts(CResultChartDlg::GetWindow(0), CResultChartDlg::GetWindow(1));
  tuning->GetEngine()->SetResultCharts(&charts);
  TypeInto(tuning->GetGrid(), 12, Col::kColTuned, "8000");
  bool ran = false;
  WhileEngineWorks(charts, [&] {
    ran = true;
    EXPECT_TRUE(tuning->IsBusy());
    EXPECT_FALSE(Button(tuning, CMaterialTuningDlg::IDC_RECALCULATE)->isEnabled());
    EXPECT_FALSE(Button(tuning, IDOK)->isEnabled());
    // The user clicks again, presses OK and opens the spectrum table.
    QTest::mouseClick(Button(tuning, CMaterialTuningDlg::IDC_RECALCULATE), Qt::LeftButton);
    tuning->OnRecalculate();
    tuning->accept();  // as Enter on the OK button would
    tuning->GetGrid()->SetCurrentCell(3, Col::kColSpectrum);
    tuning->OnEditSpectrum();
  });
  tuning->OnRecalculate();
  EXPECT_TRUE(ran);
  EXPECT_EQ(charts.calls, 2) << "one recalculation refreshes each chart once";
  EXPECT_EQ(charts.maxDepth, 1);
  EXPECT_FALSE(tuning->IsBusy());
  EXPECT_TRUE(Button(tuning, CMaterialTuningDlg::IDC_RECALCULATE)->isEnabled());
  EXPECT_EQ(CMaterialTuningDlg::GetOpen(), tuning) << "OK was refused: the window stays";
  EXPECT_FALSE(data->GetResultGroup()->IsRecalculated());
  tuning->GetEngine()->SetResultCharts(nullptr);
}

TEST_F(TuningTest, ClosingDuringARecalculationWaitsForIt) {
  CVELQInputData* data = IdentifiedCase();
  CMaterialTuningDlg* tuning = OpenDisplay(data);
  ASSERT_TRUE(tuning);
  QPointer<CMaterialTuningDlg> window = tuning;
  const DWORD zov = tuning->GetEngine()->GetZov().GetStartedInstanceId();
  PumpingCharts charts(CResultChartDlg::GetWindow(0), CResultChartDlg::GetWindow(1));
  tuning->GetEngine()->SetResultCharts(&charts);
  TypeInto(tuning->GetGrid(), 12, Col::kColTuned, "8000");
  bool ran = false;
  WhileEngineWorks(charts, [&] {
    ran = true;
    QTest::mouseClick(Button(tuning, IDCANCEL), Qt::LeftButton);
    tuning->close();
    FlushDeletes();
    ASSERT_TRUE(window) << "the window waits for the engine";
    EXPECT_TRUE(window->IsBusy());
    EXPECT_TRUE(AfxIsInstanceRunning(zov));
  });
  tuning->OnRecalculate();
  EXPECT_TRUE(ran);
  FlushDeletes();
  EXPECT_EQ(charts.calls, 2);
  EXPECT_FALSE(window);
  EXPECT_FALSE(AfxIsInstanceRunning(zov));
  EXPECT_EQ(Out(data, 171, CIdentificationEngine(data).GetResultColumn()), "8000") << "the recalculation finished";
}

TEST_F(TuningTest, AWindowDestroyedWhileTheEngineWorksEndsTheEngineWhenItReturns) {
  CVELQInputData* data = IdentifiedCase();
  auto* parent = new QWidget;
  CMaterialTuningDlg* tuning =
      CMaterialTuningDlg::OpenResultDisplay(std::make_unique<CIdentificationEngine>(data), *data, parent);
  ASSERT_TRUE(tuning);
  QPointer<CMaterialTuningDlg> window = tuning;
  QPointer<CResultChartDlg> il = CResultChartDlg::GetWindow(0);
  const DWORD zov = tuning->GetEngine()->GetZov().GetStartedInstanceId();
  PumpingCharts charts(CResultChartDlg::GetWindow(0), CResultChartDlg::GetWindow(1));
  tuning->GetEngine()->SetResultCharts(&charts);
  TypeInto(tuning->GetGrid(), 12, Col::kColTuned, "8000");
  bool ran = false;
  WhileEngineWorks(charts, [&] {
    ran = true;
    delete parent;  // the main window goes, and its windows with it
    EXPECT_FALSE(window);
    EXPECT_FALSE(il);
    EXPECT_TRUE(AfxIsInstanceRunning(zov)) << "the engine still works";
  });
  tuning->OnRecalculate();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(AfxIsInstanceRunning(zov)) << "the engine ended when its call returned";
  EXPECT_EQ(charts.calls, 2);
  EXPECT_EQ(CMaterialTuningDlg::GetOpen(), nullptr);
  EXPECT_EQ(CResultChartDlg::GetWindow(0), nullptr);
}

// The result display on a screen of a real size (the ctest entries
// shell_results_screen_*): every window inside the screen's available
// geometry, the second chart right of the first and the tuning window below
// it, the charts still wide enough to read.
class ScreenPlacement : public TuningTest {};

TEST_F(ScreenPlacement, TheResultDisplayAndItsSpectrumTableOpenInsideTheScreen) {
  const QSize screen = testing_support::RequestedTestScreen();
  if (!screen.isValid()) GTEST_SKIP() << "runs on a screen of a real size: VELQ_TEST_SCREEN=1280x1024";
  ASSERT_EQ(QGuiApplication::primaryScreen()->size(), screen);
  QWidget mainWindow;  // where the program's main window opens, and its size
  mainWindow.setGeometry(0, 0, 536, 401);
  mainWindow.show();
  CVELQInputData* data = IdentifiedCase();
  CMaterialTuningDlg* tuning =
      CMaterialTuningDlg::OpenResultDisplay(std::make_unique<CIdentificationEngine>(data), *data, &mainWindow);
  ASSERT_TRUE(tuning);
  QApplication::processEvents();
  CResultChartDlg* il = CResultChartDlg::GetWindow(0);
  CResultChartDlg* absorption = CResultChartDlg::GetWindow(1);
  for (QWidget* window : {static_cast<QWidget*>(il), static_cast<QWidget*>(absorption), static_cast<QWidget*>(tuning)})
    EXPECT_EQ(testing_support::PlacementFault(window), "");
  const QRect first = il->frameGeometry();
  EXPECT_EQ(absorption->frameGeometry().topLeft(), first.topLeft() + QPoint(first.width(), 0));
  EXPECT_EQ(tuning->frameGeometry().topLeft(), first.topLeft() + QPoint(0, first.height()));
  for (CResultChartDlg* chart : {il, absorption}) EXPECT_GE(chart->GetChart()->width(), 250);
  EXPECT_GE(tuning->GetGrid()->height(), 100);
  bool seen = false;
  testing_support::WhenModal([&](QWidget* table) {
    ASSERT_TRUE(dynamic_cast<CSpectrumTableDlg*>(table));
    seen = true;
    EXPECT_EQ(testing_support::PlacementFault(table), "");
    table->close();
  });
  ASSERT_TRUE(tuning->GetGrid()->SetCurrentCell(3, Col::kColSpectrum));
  tuning->OnEditSpectrum();
  EXPECT_TRUE(seen);
  testing_support::TakeMessages();
}

}  // namespace
}  // namespace resultstest
