// The chart layer: gaps for missing values, two y axes, log axes, the
// numbered properties the windows set, PNG and printing.
#include <gtest/gtest.h>

#include <QCategoryAxis>
#include <QChart>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPrinter>
#include <QScatterSeries>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <cmath>
#include <limits>

#include "platform/ui/chartview.h"
#include "tests/support/qt_app.h"
#include "tests/support/pictures.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every plotted (x, y) of series drawn in the colour, with the runs they form.
struct Drawn {
  std::vector<std::vector<QPointF>> runs;
  std::vector<QPointF> all() const {
    std::vector<QPointF> points;
    for (const auto& run : runs) points.insert(points.end(), run.begin(), run.end());
    return points;
  }
};

Drawn DrawnIn(ChartView& view, const QColor& colour) {
  Drawn drawn;
  for (QAbstractSeries* series : view.chart()->series()) {
    auto* xy = qobject_cast<QXYSeries*>(series);
    if (!xy || xy->color() != colour || xy->count() == 0) continue;
    const QList<QPointF> points = xy->points();
    drawn.runs.emplace_back(points.begin(), points.end());
  }
  return drawn;
}

// The texts the chart shows (titles, axis labels, legend names), as drawn.
QStringList ShownTexts(ChartView& view) {
  QStringList texts;
  for (QGraphicsItem* item : view.scene()->items()) {
    if (!item->isVisible()) continue;
    if (auto* text = dynamic_cast<QGraphicsTextItem*>(item)) texts << text->toPlainText();
    if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item)) texts << text->text();
  }
  return texts;
}

// A text cut by the chart ends in an ellipsis, or is one.
bool IsCut(const QString& text) { return text.endsWith("...") || text.endsWith(QChar(0x2026)) || text == QChar(0x22EE); }

class ChartTest : public ::testing::Test {
 protected:
  ChartTest() { view.resize(640, 420); }
  struct App {
    App() { testing_support::TestApplication(); }
  } app;
  ChartView view;
};

TEST_F(ChartTest, MissingValuesAreGapsNotZeros) {
  const double y[] = {1.0, 2.0, kNaN, 3.0, ChartView::kMissingValue, 4.0, 5.0, -307.5};
  view.SetSeriesCount(1);
  view.SetPointCount(8);
  for (int p = 0; p < 8; ++p) {
    view.SetX(0, p, 100.0 * (p + 1));
    view.SetY(0, p, y[p]);
  }
  view.SetSeriesColor(0, Qt::red);
  view.Refresh();
  const Drawn drawn = DrawnIn(view, Qt::red);
  ASSERT_EQ(drawn.runs.size(), 3u);  // 1-2, 3 alone, 4-5 and -307.5
  EXPECT_EQ(drawn.runs[0].size(), 2u);
  EXPECT_EQ(drawn.runs[1].size(), 1u);
  EXPECT_EQ(drawn.runs[2].size(), 3u);
  for (const QPointF& p : drawn.all()) {
    EXPECT_NE(p.y(), 0.0);
    EXPECT_NE(p.y(), ChartView::kMissingValue);
  }
  EXPECT_EQ(drawn.runs[2].back(), QPointF(800, -307.5));  // only -307 itself marks a missing value
  // The lone point between two gaps is drawn as a dot, not lost.
  EXPECT_NE(qobject_cast<QScatterSeries*>(view.chart()->series()[1]), nullptr);
  // One legend entry per series, however many runs it is drawn in.
  view.SetSeriesName(0, "IL");
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.Refresh();
  QApplication::processEvents();
  EXPECT_EQ(ShownTexts(view).count("IL"), 1);
  // A series with no value at all is drawn nowhere and the y axis keeps a range.
  for (int p = 0; p < 8; ++p) view.SetY(0, p, kNaN);
  view.Refresh();
  EXPECT_TRUE(DrawnIn(view, Qt::red).all().empty());
  EXPECT_LT(view.ShownRange(ChartView::YAxis0).first, view.ShownRange(ChartView::YAxis0).second);
}

TEST_F(ChartTest, TwoYAxesWithRangesOfTheirOwn) {
  view.SetSeriesCount(5);
  view.SetPointCount(4);
  view.SetSeriesPerAxis({3, 2});
  for (int s = 0; s < 5; ++s)
    for (int p = 0; p < 4; ++p) {
      view.SetX(s, p, 100.0 * (p + 1));
      view.SetY(s, p, s < 3 ? 40.0 + 10 * s + p : -2.0 + s * 0.5 + p * 0.1);
    }
  view.SetAxisLabel(ChartView::YAxis0, "[dB]");
  view.SetAxisLabel(ChartView::YAxis1, "Diff. [dB]");
  view.Refresh();
  const auto left = view.chart()->axes(Qt::Vertical);
  ASSERT_EQ(left.size(), 2);
  QAbstractAxis* axis1 = nullptr;
  for (QAbstractAxis* a : left)
    if (a->alignment() == Qt::AlignRight) axis1 = a;
  ASSERT_NE(axis1, nullptr);
  EXPECT_EQ(axis1->titleText(), "Diff. [dB]");
  for (QAbstractSeries* series : view.chart()->series()) {
    const bool onRight = series->attachedAxes().contains(axis1);
    const double firstY = qobject_cast<QXYSeries*>(series)->at(0).y();
    EXPECT_EQ(onRight, firstY < 10) << firstY;
  }
  const auto r0 = view.ShownRange(ChartView::YAxis0);
  const auto r1 = view.ShownRange(ChartView::YAxis1);
  EXPECT_LE(r0.first, 40.0);
  EXPECT_GE(r0.second, 63.0);
  EXPECT_LE(r1.first, -0.5);
  EXPECT_GE(r1.second, 0.3);
  EXPECT_LT(r1.second, 40.0);
  // A manual range holds whatever the data.
  view.SetAxisRange(ChartView::YAxis0, 0.0, 1.4);
  view.Refresh();
  EXPECT_EQ(view.ShownRange(ChartView::YAxis0), std::make_pair(0.0, 1.4));
  // A manual end that is no finite number gives way to the data's range, and
  // ends too large for a step to tell apart still draw (neither hangs).
  view.ClearAxisRange(ChartView::YAxis0);
  view.Refresh();
  const auto automatic = view.ShownRange(ChartView::YAxis0);
  for (double end : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    view.SetAxisRange(ChartView::YAxis0, 0.0, end);
    view.Refresh();
    EXPECT_EQ(view.ShownRange(ChartView::YAxis0), automatic) << end;
  }
  view.SetAxisRange(ChartView::YAxis0, 1e20, 1e20 + 1);
  view.Refresh();
  EXPECT_EQ(view.ShownRange(ChartView::YAxis0), std::make_pair(1e20, 1e20));
  view.SetAxisRange(ChartView::YAxis0, 0.0, 1.4);
  // With every series on axis 0 the right axis goes away.
  view.SetSeriesPerAxis({5, 0});
  view.Refresh();
  EXPECT_EQ(view.chart()->axes(Qt::Vertical).size(), 1);
}

TEST_F(ChartTest, LogAxesLeaveOutWhatTheyCannotShow) {
  view.SetSeriesCount(1);
  view.SetPointCount(5);
  const double x[] = {50, 100, 200, 400, 800}, y[] = {0.01, 0.0, 1.0, -3.0, 100.0};
  for (int p = 0; p < 5; ++p) view.SetX(0, p, x[p]), view.SetY(0, p, y[p]);
  view.SetSeriesColor(0, Qt::blue);
  view.SetAxisScale(ChartView::XAxis, ChartView::Scale::Log);
  view.SetAxisScale(ChartView::YAxis0, ChartView::Scale::Log);
  view.Refresh();
  EXPECT_NE(qobject_cast<QLogValueAxis*>(view.chart()->axes(Qt::Horizontal).value(0)), nullptr);
  EXPECT_NE(qobject_cast<QLogValueAxis*>(view.chart()->axes(Qt::Vertical).value(0)), nullptr);
  const std::vector<QPointF> drawn = DrawnIn(view, Qt::blue).all();
  EXPECT_EQ(drawn, (std::vector<QPointF>{{50, 0.01}, {200, 1.0}, {800, 100.0}}));
  // Back to linear, the zero and the negative value are ordinary values again.
  view.SetAxisScale(ChartView::YAxis0, ChartView::Scale::Linear);
  view.Refresh();
  EXPECT_EQ(DrawnIn(view, Qt::blue).all().size(), 5u);
  EXPECT_NE(qobject_cast<QValueAxis*>(view.chart()->axes(Qt::Vertical).value(0)), nullptr);
}

TEST_F(ChartTest, PointLabelsPutBandLabelsUnderThePoints) {
  view.SetSeriesCount(1);
  view.SetPointCount(3);
  for (int p = 0; p < 3; ++p) view.SetX(0, p, 1000.0 * (p + 1)), view.SetY(0, p, p);
  view.SetPointLabels({"100", "125", "160"});
  view.Refresh();
  auto* axis = qobject_cast<QCategoryAxis*>(view.chart()->axes(Qt::Horizontal).value(0));
  ASSERT_NE(axis, nullptr);
  EXPECT_EQ(axis->categoriesLabels(), (QStringList{"100", "125", "160"}));
  EXPECT_EQ(axis->endValue("125"), 1.0);
  EXPECT_EQ(view.chart()->series().size(), 1);
  EXPECT_EQ(qobject_cast<QXYSeries*>(view.chart()->series()[0])->at(2), QPointF(2, 2));
}

// Third-octave band labels from 100 Hz on.
QStringList Bands(int count) {
  static const char* const all[] = {"100",  "125",  "160",  "200",  "250",  "315",  "400",  "500",  "630",  "800",  "1000",
                                    "1250", "1600", "2000", "2500", "3150", "4000", "5000", "6300", "8000", "10000"};
  QStringList bands;
  for (int i = 0; i < count; ++i) bands << all[i];
  return bands;
}

// Shows series over point labels in a chart of the given width and names
// the series; returns the texts it shows.
QStringList ShowChart(ChartView& view, const QStringList& labels, const QStringList& names, int width) {
  view.SetSeriesCount(static_cast<int>(names.size()));
  view.SetPointCount(static_cast<int>(labels.size()));
  for (int s = 0; s < names.size(); ++s) {
    view.SetSeriesName(s, names[s]);
    for (int p = 0; p < labels.size(); ++p) view.SetY(s, p, s * 3 + p * 0.5);
  }
  view.SetPointLabels(labels);
  view.SetTitle("IL");
  view.resize(width, 420);
  view.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.Refresh();
  QApplication::processEvents();
  return ShownTexts(view);
}

// Band labels, category labels and series names are shown whole wherever
// the chart has room for them: many labels stand upright instead of being
// cut, and the legend wraps into rows.
TEST_F(ChartTest, LabelsAndNamesAreShownUncut) {
  const QStringList results = {"Measured", "Identified", "Recalculated", "Difference"};
  const QStringList places = {"Floor front", "Floor rear", "Roof liner", "Dash panel", "Door trim left", "Door trim right"};
  const struct Case {
    QStringList labels, names;
    int width;
  } cases[] = {
      {Bands(21), results, 640}, {Bands(21), results, 420}, {Bands(18), results, 420},  {Bands(21), results, 280},
      {Bands(6), results, 360},  {Bands(6), results, 240},  {places, {"Floor front absorption", "Floor front transmission"}, 420},
      {places, results, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.labels.size() << " labels at " << c.width << " pixels");
    const QStringList shown = ShowChart(view, c.labels, c.names, c.width);
    for (const QString& label : c.labels) EXPECT_TRUE(shown.contains(label)) << label.toStdString();
    for (const QString& name : c.names) EXPECT_TRUE(shown.contains(name)) << name.toStdString();
    for (const QString& text : shown) EXPECT_FALSE(IsCut(text)) << text.toStdString();
    if (c.width == 420 && c.labels.size() == 21) testing_support::SavePicture(view.grab().toImage(), "chart_21_bands.png");
  }
}

// A name wider than the whole chart is cut in its middle: names that differ
// only at their end stay apart.
TEST_F(ChartTest, NamesTooLongForTheChartKeepTheirEnds) {
  const QString stem = "Floor front trim, second layer of the absorbing foam, measured in the reverberation room";
  const QStringList shown = ShowChart(view, Bands(3), {stem + " A", stem + " B"}, 300);
  QStringList cut;
  for (const QString& text : shown)
    if (IsCut(text) || text.contains(QChar(0x2026))) cut << text;
  ASSERT_EQ(cut.size(), 2) << shown.join(" | ").toStdString();
  EXPECT_TRUE(cut[0].endsWith(" A") || cut[0].endsWith(" B"));
  EXPECT_NE(cut[0], cut[1]);
}

// The property numbers the result chart window sets, in its order.
TEST_F(ChartTest, NumberedPropertiesOfTheResultChart) {
  view.SetProperty(195, 0);
  view.SetProperty(32, "Freq. [Hz]");
  view.SetProperty(9, "IL");
  view.SetProperty(10, " ");
  view.SetProperty(11, 5);
  view.SetProperty(12, 3);
  view.SetIndexedProperty(190, 0, 3);
  view.SetIndexedProperty(190, 1, 2);
  const char* names[] = {"Exp.", "VELQ", "Mod.", "Diff. Exp-VELQ", "Diff. Exp-Mod"};
  for (int s = 0; s < 5; ++s) view.SetIndexedProperty(131, s, names[s]);
  for (int s = 0; s < 5; ++s)
    for (int p = 0; p < 3; ++p) {
      view.SetIndexedProperty(128, s, p, 100.0f * (p + 1));
      view.SetIndexedProperty(129, s, p, 10.0f * s + p);
    }
  view.SetProperty(33, "[dB]");
  view.SetProperty(195, 1);
  view.SetProperty(33, "Diff. [dB]");
  view.SetProperty(56, -1.0);
  view.SetProperty(57, 1.0);
  view.SetProperty(195, 0);
  view.SetProperty(56, 0.0);
  view.SetProperty(57, 1.4);
  view.SetProperty(59, 100.0);
  view.SetProperty(60, 300.0);
  view.SetProperty(457, 1);  // a setting without an effect here: kept
  view.Refresh();
  EXPECT_EQ(view.Title(), "IL");
  EXPECT_EQ(view.chart()->title(), "IL");  // a blank subtitle adds nothing
  EXPECT_EQ(view.SeriesCount(), 5);
  EXPECT_EQ(view.PointCount(), 3);
  EXPECT_EQ(view.SeriesAxis(2), 0);
  EXPECT_EQ(view.SeriesAxis(3), 1);
  EXPECT_EQ(view.SeriesName(3), "Diff. Exp-VELQ");
  EXPECT_EQ(view.Y(4, 2), 42.0);
  EXPECT_EQ(view.X(1, 1), 200.0);
  EXPECT_EQ(view.ShownRange(ChartView::YAxis0), std::make_pair(0.0, 1.4));
  EXPECT_EQ(view.ShownRange(ChartView::YAxis1), std::make_pair(-1.0, 1.0));
  EXPECT_EQ(view.ShownRange(ChartView::XAxis), std::make_pair(100.0, 300.0));
  EXPECT_EQ(view.Property(457).toInt(), 1);
  EXPECT_EQ(view.Property(11).toInt(), 5);
}

// The property numbers the data viewers set: subsets, points, data, colours
// as 0x00BBGGRR values and line types.
TEST_F(ChartTest, NumberedPropertiesOfTheViewers) {
  view.SetProperty(2115, 2);
  view.SetProperty(2120, 2);
  for (int s = 0; s < 2; ++s)
    for (int p = 0; p < 2; ++p) view.SetIndexedProperty(2135, s, p, p + 1.0), view.SetIndexedProperty(2140, s, p, s + p + 1.0);
  view.SetPropertyArray(2190, {QVariant(0x000000FFu), QVariant(0x00808080u)});
  view.SetPropertyArray(3271, {QVariant(11), QVariant(0)});
  view.Refresh();
  EXPECT_EQ(view.SeriesColor(0), QColor(255, 0, 0));
  EXPECT_EQ(view.SeriesColor(1), QColor(128, 128, 128));
  EXPECT_EQ(view.SeriesLineType(0), 11);
  const Drawn red = DrawnIn(view, QColor(255, 0, 0));
  ASSERT_EQ(red.runs.size(), 1u);
  EXPECT_EQ(red.all(), (std::vector<QPointF>{{1, 1}, {2, 2}}));
  auto* line = qobject_cast<QLineSeries*>(view.chart()->series()[0]);
  ASSERT_NE(line, nullptr);
  EXPECT_GT(line->pen().widthF(), qobject_cast<QLineSeries*>(view.chart()->series()[1])->pen().widthF());
}

TEST_F(ChartTest, ClickOnASeriesNamesIt) {
  view.SetSeriesCount(2);
  view.SetPointCount(2);
  for (int s = 0; s < 2; ++s)
    for (int p = 0; p < 2; ++p) view.SetX(s, p, p), view.SetY(s, p, s * 10.0);
  view.SetSeriesLineType(1, 10);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.Refresh();
  QApplication::processEvents();
  int clicked = -1;
  QObject::connect(&view, &ChartView::SeriesClicked, [&](int s) { clicked = s; });
  QAbstractSeries* second = view.chart()->series()[1];
  const QPointF scene = view.chart()->mapToPosition(QPointF(0.5, 10.0), second);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.mapFromScene(scene));
  EXPECT_EQ(clicked, 1);
}

// A result chart as the windows show it: five spectra over third-octave
// bands, differences on the right axis, missing values as gaps.
void FillSample(ChartView& view) {
  const QStringList labels = {"100", "125", "160", "200", "250", "315", "400", "500", "630", "800", "1000",
                              "1250", "1600", "2000", "2500", "3150", "4000", "5000", "6300", "8000"};
  view.SetTitle("IL");
  view.SetAxisLabel(ChartView::XAxis, "Freq. [Hz]");
  view.SetAxisLabel(ChartView::YAxis0, "[dB]");
  view.SetAxisLabel(ChartView::YAxis1, "Diff. [dB]");
  view.SetSeriesCount(5);
  view.SetPointCount(static_cast<int>(labels.size()));
  view.SetSeriesPerAxis({3, 2});
  const char* names[] = {"Exp.", "VELQ", "Mod.", "Diff. Exp-VELQ", "Diff. Exp-Mod"};
  for (int s = 0; s < 5; ++s) view.SetSeriesName(s, names[s]);
  view.SetSeriesPointType(0, ChartView::Circle);
  view.SetSeriesLineType(3, 1);
  view.SetSeriesLineType(4, 1);
  for (int p = 0; p < labels.size(); ++p) {
    const double f = labels[p].toDouble();
    const double exp = 10 + 12 * std::log10(f / 100.0) + (p % 3) * 0.8;
    const double velq = 10.5 + 12 * std::log10(f / 100.0);
    const double mod = velq + 0.7;
    for (int s = 0; s < 5; ++s) view.SetX(s, p, f);
    view.SetY(0, p, p == 6 || p == 7 ? ChartView::kMissingValue : exp);
    view.SetY(1, p, velq);
    view.SetY(2, p, p == 12 ? kNaN : mod);
    view.SetY(3, p, p == 6 || p == 7 ? kNaN : velq - exp);
    view.SetY(4, p, p == 6 || p == 7 || p == 12 ? kNaN : mod - exp);
  }
  view.SetPointLabels(labels);
}

TEST_F(ChartTest, SavesAPngAndPrintsToAPdfFile) {
  FillSample(view);
  QTemporaryDir dir;
  const QString png = dir.filePath("chart.png");
  ASSERT_TRUE(view.SaveImage(png, QSize(800, 500)));
  QImage image(png);
  ASSERT_EQ(image.size(), QSize(800, 500));
  testing_support::SavePicture(image, "chart.png");
  // The first series' colour is on the picture.
  bool blue = false;
  for (int y = 0; y < image.height() && !blue; ++y)
    for (int x = 0; x < image.width() && !blue; ++x) blue = image.pixelColor(x, y) == view.SeriesColor(0);
  EXPECT_TRUE(blue);

  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.filePath("chart.pdf"));
  ASSERT_TRUE(view.Print(printer));
  QFile pdf(dir.filePath("chart.pdf"));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  const QByteArray bytes = pdf.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  // An empty page is about 1 kB; the chart's paths and text make it larger.
  EXPECT_GT(bytes.size(), 8000);
  // A printer that cannot open its file fails plainly.
  printer.setOutputFileName(dir.filePath("no/such/folder/chart.pdf"));
  EXPECT_FALSE(view.Print(printer));
}

}  // namespace
