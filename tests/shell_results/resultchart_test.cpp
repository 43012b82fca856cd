// The result chart window on curves made by hand: the numbers' text, which
// points are plotted and which are gaps, the axes' ranges and labels, the
// table beside the chart, and the window's layout when it is resized.
#include <gtest/gtest.h>

#include <QAbstractAxis>
#include <QApplication>
#include <QFontMetrics>
#include <QChart>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QLegendMarker>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "app/model/dbfunc.h"
#include "app/shell/resultchartdlg.h"
#include "datacore/stringlist.h"
#include "platform/ui/chartview.h"
#include "platform/ui/gridview.h"
#include "tests/shell_results/results_fixture.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_support.h"

namespace resultstest {
namespace {

constexpr double kMissing = -307.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Header texts too wide for their column break at the space nearest the
// middle, else where the width ends; a Japanese line never starts with a
// long-vowel mark or a small kana.
TEST(FitHeaderText, BreaksAtASpaceOrWhereTheWidthEndsAndKeepsJapaneseRules) {
  testing_support::TestApplication();
  const QFontMetrics metrics(QApplication::font());
  EXPECT_EQ(FitHeaderText("Layer DB", metrics, 1000), "Layer DB");
  EXPECT_EQ(FitHeaderText("Layer DB", metrics, 10), "Layer\nDB");
  const QString layer = QString::fromUtf8("\u30ec\u30a4\u30e4\u30fcDB");  // "layer DB", its 4th sign a long-vowel mark
  const int upToVowel = metrics.horizontalAdvance(layer.left(3)) + 1;  // the width ends before the mark
  const QString fitted = FitHeaderText(layer, metrics, upToVowel);
  ASSERT_TRUE(fitted.contains('\n'));
  EXPECT_NE(fitted.at(fitted.indexOf('\n') + 1), QChar(0x30fc));
  EXPECT_EQ(QString(fitted).remove('\n'), layer);
}

TEST(FormatE, WritesAnUpperCaseExponentOfAtLeastTwoDigits) {
  struct Case {
    double value;
    int digits;
    const char* text;
  };
  const Case cases[] = {
      {12.345, 2, "1.23E+01"}, {0.5, 2, "5.00E-01"},      {1e-120, 2, "1.00E-120"}, {1e5, 2, "1.00E+05"},
      {0.0, 2, "0.00E+00"},    {-3.0, 1, "-3.0E+00"},     {0.5, 0, "5.000000E-01"}, {1e300, 3, "1.000E+300"},
      {-2.5e-7, 2, "-2.50E-07"},
  };
  // A locale with a decimal comma changes nothing.
  for (bool comma : {false, true}) {
    std::optional<testing_support::DecimalCommaLocale> locale;
    if (comma) locale.emplace();
    SCOPED_TRACE(comma ? "decimal-comma locale" : "C locale");
    for (const Case& c : cases) {
      CString out = "unchanged";
      FormatE(out, c.value, c.digits);
      EXPECT_EQ(out, c.text) << c.value << " " << c.digits;
    }
  }
  CString out = "unchanged";
  FormatE(out, 0.5, -1);
  EXPECT_EQ(out, "unchanged");
}

// A curve of five series over the bands, as the engine makes it.
std::unique_ptr<CMultiDBFunc> MakeCurve(const std::vector<double>& frequencies,
                                        const std::vector<std::vector<double>>& series) {
  auto* table = new CQxSubsystemTable;
  for (const char* name : {"Exp.", "VELQ", "Mod.", "Diff. Exp-VELQ", "Diff. Exp-Mod"}) table->Add(name);
  auto curve = std::make_unique<CMultiDBFunc>("IL", table, static_cast<unsigned>(frequencies.size()), nullptr, -1);
  for (size_t b = 0; b < frequencies.size(); ++b) {
    curve->DataIndex(static_cast<unsigned>(b)) = frequencies[b];
    for (size_t s = 0; s < series.size(); ++s) curve->DataValue(static_cast<unsigned>(b), static_cast<unsigned>(s)) = series[s][b];
  }
  return curve;
}

class ResultChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::TestApplication();
    UseLanguage(9);
  }
  static QString Cell(CResultChartDlg& window, int row, int col) { return window.GetGrid()->Cells().Text(row, col); }
  static bool Plotted(CResultChartDlg& window, int s, int b) { return !ChartView::IsMissing(window.GetChart()->Y(s, b)); }
  // The title of the drawn y axis 0 (the spectra's plot) or 1 (the
  // differences' plot below it).
  static QString AxisTitle(CResultChartDlg& window, int axis) {
    window.GetChart()->Refresh();
    QChart* plot = axis == 0 ? window.GetChart()->chart() : window.GetChart()->LowerChart();
    if (!plot) return "<no plot>";
    const QList<QAbstractAxis*> axes = plot->axes(Qt::Vertical);
    return axes.size() == 1 ? axes[0]->titleText() : "<" + QString::number(axes.size()) + " axes>";
  }
  const std::vector<double> m_freq{100, 125, 160, 200, 250, 315};
};

TEST_F(ResultChartTest, DifferencesArePlottedOnlyWhereThereIsAMeasuredValueAndMissingValuesAreGaps) {
  CResultChartDlg window(6, nullptr);
  // Measured zero at the first two bands, missing at band 4; the model
  // (series 2) all zero as after the run, so not drawn; an identified value
  // missing at band 5.
  const std::vector<double> measured{0, 0, 10, 20, kMissing, 30};
  const std::vector<double> identified{11, 12, 13, 14, 15, kNaN};
  const std::vector<double> model(6, 0.0);
  std::vector<double> diff(6), diffModel(6, 0.0);
  for (int b = 0; b < 6; ++b) diff[b] = identified[b] - measured[b];
  auto curve = MakeCurve(m_freq, {measured, identified, model, diff, diffModel});
  window.SetData(curve.get(), CResultChartDlg::kModeIL);

  EXPECT_EQ(window.windowTitle(), "IL");
  ChartView* chart = window.GetChart();
  EXPECT_EQ(chart->Title(), "IL");
  ASSERT_EQ(chart->SeriesCount(), 5);
  ASSERT_EQ(chart->PointCount(), 6);
  const char* names[] = {"Exp.", "VELQ", "Mod.", "Diff. Exp-VELQ", "Diff. Exp-Mod"};
  for (int s = 0; s < 5; ++s) {
    EXPECT_EQ(chart->SeriesName(s), names[s]);
    EXPECT_EQ(chart->SeriesAxis(s), s < 3 ? 0 : 1) << s;
    EXPECT_EQ(Cell(window, 0, s + 1).replace(QChar('\n'), QChar(' ')).toStdString(), names[s]);  // long names on two lines
  }
  for (int b = 0; b < 6; ++b) {
    EXPECT_EQ(Cell(window, b + 1, 0), QString::number(m_freq[b])) << b;
    // Series 0 and 1 are drawn wherever they hold a value; the model not
    // before it was recalculated.
    EXPECT_EQ(Plotted(window, 0, b), b != 4) << b;
    EXPECT_EQ(Plotted(window, 1, b), b != 5) << b;
    EXPECT_FALSE(Plotted(window, 2, b)) << b;
    if (Plotted(window, 0, b)) {
      EXPECT_EQ(chart->X(0, b), m_freq[b]);
      EXPECT_EQ(chart->Y(0, b), measured[b]);
    }
    // The identified difference needs a measured value that is neither 0
    // nor missing (and a value of its own); the model's difference also a
    // model that holds data somewhere, which this one does not.
    EXPECT_EQ(Plotted(window, 3, b), b == 2 || b == 3) << b;
    EXPECT_FALSE(Plotted(window, 4, b)) << b;
  }
  // The table shows every value, missing ones as "---", a difference from a
  // missing measured value too.
  EXPECT_EQ(Cell(window, 1, 1), "0.00E+00");
  EXPECT_EQ(Cell(window, 1, 4), "1.10E+01");
  EXPECT_EQ(Cell(window, 2, 4), "1.20E+01");
  EXPECT_EQ(Cell(window, 5, 1), "---");
  EXPECT_EQ(Cell(window, 5, 4), "---");
  EXPECT_EQ(Cell(window, 5, 5), "---");
  EXPECT_EQ(Cell(window, 6, 2), "---");
  EXPECT_EQ(Cell(window, 3, 2), "1.30E+01");
  EXPECT_EQ(Cell(window, 3, 3), "0.00E+00");

  chart->Refresh();
  // The frequency axis spans the first to the last band; axis 0 of IL the
  // plotted spectra (0 .. 30); axis 1 starts at -1 .. 1 (its band 0 is not
  // plotted) and widens to the plotted differences (3 and -6).
  EXPECT_EQ(chart->ShownRange(ChartView::XAxis), std::make_pair(100.0, 315.0));
  EXPECT_EQ(chart->ShownRange(ChartView::YAxis0), std::make_pair(0.0, 30.0));
  EXPECT_EQ(chart->ShownRange(ChartView::YAxis1), std::make_pair(-6.0, 3.0));
  EXPECT_EQ(AxisTitle(window, 0), "[dB]");
  EXPECT_EQ(AxisTitle(window, 1), "Diff. [dB]");
  EXPECT_EQ(chart->WorkingAxis(), 0);

  // A recalculated model: its difference is drawn where the measured value
  // allows. Then a measured value turns 0: the points drawn there before go.
  std::vector<double> tuned{5, 6, 7, 8, 9, 10};
  for (int b = 0; b < 6; ++b) diffModel[b] = tuned[b] - measured[b];
  auto recalculated = MakeCurve(m_freq, {measured, identified, tuned, diff, diffModel});
  window.SetData(recalculated.get(), CResultChartDlg::kModeIL);
  for (int b = 0; b < 6; ++b) EXPECT_TRUE(Plotted(window, 2, b)) << b;
  for (int b = 0; b < 6; ++b) EXPECT_EQ(Plotted(window, 4, b), b == 2 || b == 3 || b == 5) << b;
  EXPECT_EQ(chart->Y(4, 5), static_cast<double>(static_cast<float>(10 - 30)));
  std::vector<double> later = measured;
  later[2] = 0;
  auto zeroed = MakeCurve(m_freq, {later, identified, tuned, diff, diffModel});
  window.SetData(zeroed.get(), CResultChartDlg::kModeIL);
  EXPECT_FALSE(Plotted(window, 3, 2));
  EXPECT_FALSE(Plotted(window, 4, 2));
  EXPECT_TRUE(Plotted(window, 3, 3));
}

// A value beyond single precision (infinite in the chart) is neither drawn
// nor let into the axis range, which stays that of the drawn values.
TEST_F(ResultChartTest, AValueBeyondSinglePrecisionIsNotDrawnNorStretchesTheAxis) {
  CResultChartDlg window(6, nullptr);
  const std::vector<double> measured{10, 12, 14, 16, 18, 20};
  const std::vector<double> identified{11, 13, 1e39, 17, 19, 21};
  std::vector<double> diff(6);
  for (int b = 0; b < 6; ++b) diff[b] = identified[b] - measured[b];
  auto curve = MakeCurve(m_freq, {measured, identified, std::vector<double>(6, 0.0), diff, std::vector<double>(6, 0.0)});
  window.SetData(curve.get(), CResultChartDlg::kModeIL);
  EXPECT_FALSE(Plotted(window, 1, 2));
  EXPECT_FALSE(Plotted(window, 3, 2));
  EXPECT_TRUE(Plotted(window, 1, 3));
  window.GetChart()->Refresh();
  EXPECT_EQ(window.GetChart()->ShownRange(ChartView::YAxis0), std::make_pair(10.0, 21.0));
}

TEST_F(ResultChartTest, AbsorptionKeepsItsAxisFromZeroTo1Point4) {
  CResultChartDlg window(6, nullptr);
  const std::vector<double> measured{0.1, 0.2, 0.4, 0.6, 0.8, 0.9};
  const std::vector<double> identified{0.15, 0.25, 0.45, 3.5, 0.85, 0.95};  // one value beyond 1.4
  std::vector<double> diff(6);
  for (int b = 0; b < 6; ++b) diff[b] = identified[b] - measured[b];
  auto curve = MakeCurve(m_freq, {measured, identified, std::vector<double>(6, 0.0), diff, std::vector<double>(6, 0.0)});
  window.SetData(curve.get(), CResultChartDlg::kModeAbsorption);
  EXPECT_EQ(window.windowTitle(), "Alpha");
  window.GetChart()->Refresh();
  EXPECT_EQ(window.GetChart()->ShownRange(ChartView::YAxis0), std::make_pair(0.0, 1.4));
  // Band 0's difference is plotted, so axis 1 starts from it rather than -1 .. 1.
  const auto axis1 = window.GetChart()->ShownRange(ChartView::YAxis1);
  EXPECT_NEAR(axis1.first, 0.05, 1e-6);
  EXPECT_NEAR(axis1.second, 2.9, 1e-6);
  EXPECT_EQ(AxisTitle(window, 0), "Absorption coefficient");
  EXPECT_EQ(AxisTitle(window, 1), "Diff.");
  EXPECT_EQ(Cell(window, 4, 2), "3.50E+00");
}

// The spectra's plot takes 0.8 of the plots' height and the differences'
// plot the 0.2 below it, both over the same frequencies, lined up left and
// right, the frequency axis labelled once at the bottom.
TEST_F(ResultChartTest, TheDifferencesHaveAPlotOfTheirOwnBelowTheSpectra) {
  CResultChartDlg window(6, nullptr);
  auto curve = MakeCurve(m_freq, {{10, 12, 14, 16, 18, 20}, {11, 13, 15, 17, 19, 21}, std::vector<double>(6, 0.0),
                                  {1, 1, 1, 1, 1, 1}, std::vector<double>(6, 0.0)});
  window.SetData(curve.get(), CResultChartDlg::kModeIL);
  window.resize(900, 500);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ChartView* chart = window.GetChart();
  chart->Refresh();
  QChart* upper = chart->chart();
  QChart* lower = chart->LowerChart();
  ASSERT_TRUE(lower);
  const QRectF values = upper->mapToScene(upper->plotArea()).boundingRect();
  const QRectF differences = lower->mapToScene(lower->plotArea()).boundingRect();
  EXPECT_NEAR(values.height() / (values.height() + differences.height()), 0.8, 0.01);
  EXPECT_GE(differences.top(), values.bottom());
  EXPECT_LE(differences.bottom(), chart->height());
  EXPECT_GT(values.height(), 150);
  EXPECT_NEAR(values.left(), differences.left(), 1.0);
  EXPECT_NEAR(values.right(), differences.right(), 1.0);
  // One axis each: the spectra's and the differences', both on the left.
  ASSERT_EQ(upper->axes(Qt::Vertical).size(), 1);
  ASSERT_EQ(lower->axes(Qt::Vertical).size(), 1);
  EXPECT_EQ(lower->axes(Qt::Vertical)[0]->alignment(), Qt::AlignLeft);
  // The same frequencies, labelled below the differences only.
  const QList<QAbstractAxis*> x0 = upper->axes(Qt::Horizontal), x1 = lower->axes(Qt::Horizontal);
  ASSERT_EQ(x0.size(), 1);
  ASSERT_EQ(x1.size(), 1);
  EXPECT_FALSE(x0[0]->labelsVisible());
  EXPECT_TRUE(x1[0]->labelsVisible());
  // Its title stands once, below the lower plot, whole.
  int titles = 0;
  for (QGraphicsItem* item : chart->scene()->items())
    if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item); text && text->isVisible() && text->text() == "Freq. [Hz]") {
      ++titles;
      EXPECT_GT(text->sceneBoundingRect().top(), differences.bottom());
      EXPECT_LE(text->sceneBoundingRect().bottom(), chart->height());
    }
  EXPECT_EQ(titles, 1);
  // The differences' line lies in the lower plot, the spectra's in the upper.
  EXPECT_EQ(lower->series().size(), 1);  // series 3; series 4 has no model to differ from yet
  EXPECT_EQ(upper->series().size(), 2);  // series 0 and 1; no model yet
  // One legend names all five series.
  QStringList names;
  for (QGraphicsItem* item : chart->scene()->items())
    if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item); text && text->isVisible()) names << text->text();
  for (const char* name : {"Exp.", "VELQ", "Mod.", "Diff. Exp-VELQ", "Diff. Exp-Mod"}) EXPECT_EQ(names.count(name), 1) << name;
}

TEST_F(ResultChartTest, AnILWhoseValuesAreAllEqualStillGetsARange) {
  CResultChartDlg window(3, nullptr);
  auto curve = MakeCurve({100, 125, 160}, {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {0, 0, 0}, {0, 0, 0}});
  window.SetData(curve.get(), CResultChartDlg::kModeIL);
  window.GetChart()->Refresh();
  EXPECT_EQ(window.GetChart()->ShownRange(ChartView::YAxis0), std::make_pair(4.0, 6.0));
}

TEST_F(ResultChartTest, ACurveWithFewerBandsThanTheWindowLeavesTheRestEmpty) {
  CResultChartDlg window(6, nullptr);
  auto curve = MakeCurve({100, 125}, {{1, 2}, {1, 2}, {0, 0}, {0, 0}, {0, 0}});
  window.SetData(curve.get(), CResultChartDlg::kModeIL);
  EXPECT_EQ(Cell(window, 2, 1), "2.00E+00");
  EXPECT_EQ(Cell(window, 3, 1), "---");
  EXPECT_EQ(Cell(window, 3, 0), "");
  EXPECT_FALSE(Plotted(window, 0, 5));
}

TEST_F(ResultChartTest, ResizingWidensTheChartOrWithShiftTheTable) {
  CResultChartDlg window(6, nullptr);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const int grid = window.GetGrid()->width(), chart = window.GetChart()->width();
  EXPECT_EQ(grid, window.GetGridWidth());
  EXPECT_EQ(window.GetChart()->x(), grid + 30);
  const QSize start = window.size();
  window.resize(start.width() + 100, start.height() + 50);
  QApplication::processEvents();
  EXPECT_EQ(window.GetGrid()->width(), grid);
  EXPECT_EQ(window.GetChart()->width(), chart + 100);
  EXPECT_EQ(window.GetChart()->height(), start.height() + 50 - 15);
  EXPECT_EQ(window.GetGrid()->height(), start.height() + 50 - 15);
  // With Shift held the table takes the change and the chart moves right.
  QTest::keyPress(window.windowHandle(), Qt::Key_Shift, Qt::ShiftModifier);
  ASSERT_TRUE(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
  window.resize(start.width() + 160, start.height() + 50);
  QApplication::processEvents();
  QTest::keyRelease(window.windowHandle(), Qt::Key_Shift);
  EXPECT_EQ(window.GetGrid()->width(), grid + 60);
  EXPECT_EQ(window.GetChart()->width(), chart + 100);
  EXPECT_EQ(window.GetChart()->x(), grid + 60 + 30);
  // Never smaller than 450 x 250.
  window.resize(100, 100);
  QApplication::processEvents();
  EXPECT_EQ(window.size(), QSize(450, 250));
}

TEST_F(ResultChartTest, CloseOnlyHidesTheWindow) {
  QPointer<CResultChartDlg> window = new CResultChartDlg(6, nullptr);
  window->show();
  window->close();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->isVisible());
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(window);
  delete window.data();
}

}  // namespace
}  // namespace resultstest
