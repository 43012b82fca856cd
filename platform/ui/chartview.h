#pragma once
// The chart layer: a chart window on Qt Charts that plots series of points
// against an x axis and one or two y axes (axis 0 on the left, axis 1 on the
// right, or stacked: see LowerChart). Values that are missing (NaN, or the dB spectra's marker -307) are
// left out as gaps in their line, never drawn as zeros; so are values that a
// log axis cannot show (0 and below). Charts are saved as PNG and printed.
//
// Windows set it up either through the typed operations below or through the
// numbered chart properties that the system's windows set
// (SetProperty/SetIndexedProperty, see ui/README.md for the numbers).
#include <QChartView>
#include <QColor>
#include <QStringList>
#include <QVariant>
#include <map>
#include <vector>

class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QPrinter;

class ChartView : public QChartView {
  Q_OBJECT

 public:
  // The marker of a missing value in the system's dB spectra.
  static constexpr double kMissingValue = -307.0;
  static bool IsMissing(double v) { return v != v || v == kMissingValue; }

  enum Axis { XAxis = -1, YAxis0 = 0, YAxis1 = 1 };
  enum class Scale { Linear, Log };

  // Line types: 0 thin solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot,
  // 5 to 9 the same at medium width, 10 thick solid, 11 extra thick solid;
  // -1 no line (points only).
  static constexpr int kNoLine = -1;
  // Point types: 0 none, 1 circle, 2 square, 3 diamond, 4 triangle, 5 star.
  enum PointType { NoPoints = 0, Circle = 1, Square = 2, Diamond = 3, Triangle = 4, Star = 5 };

  explicit ChartView(QWidget* parent = nullptr);
  ~ChartView() override;

  // Data: series s = 0..SeriesCount-1, point p = 0..PointCount-1. Counts
  // keep the values that stay; new values are missing.
  void SetSeriesCount(int count);
  void SetPointCount(int count);
  int SeriesCount() const { return static_cast<int>(m_series.size()); }
  int PointCount() const { return m_points; }
  void SetX(int s, int p, double x);
  void SetY(int s, int p, double y);
  double X(int s, int p) const;
  double Y(int s, int p) const;

  // Series appearance and axis (0 or 1).
  void SetSeriesName(int s, const QString& name);
  void SetSeriesColor(int s, const QColor& colour);
  void SetSeriesLineType(int s, int type);
  void SetSeriesPointType(int s, int type);
  void SetSeriesAxis(int s, int axis);
  // The first counts[0] series on axis 0, the next counts[1] on axis 1.
  void SetSeriesPerAxis(const std::vector<int>& counts);
  QString SeriesName(int s) const;
  QColor SeriesColor(int s) const;
  int SeriesLineType(int s) const;
  int SeriesAxis(int s) const;

  // Titles and axes.
  void SetTitle(const QString& title);
  void SetSubtitle(const QString& subtitle);
  QString Title() const { return m_title; }
  void SetAxisLabel(Axis axis, const QString& label);
  void SetAxisScale(Axis axis, Scale scale);
  // A manual range; an automatic range follows the data again after ClearAxisRange.
  void SetAxisRange(Axis axis, double min, double max);
  void ClearAxisRange(Axis axis);
  // Labels of the points (band labels): the x axis then shows point p at
  // position p with labels[p] below it, whatever the x values.
  void SetPointLabels(const QStringList& labels);
  // The axis range as shown after the last refresh.
  std::pair<double, double> ShownRange(Axis axis) const;

  // Numbered chart properties (see ui/README.md). Numbers without an effect
  // on this chart are kept and read back, never refused.
  void SetProperty(int id, const QVariant& value);
  void SetIndexedProperty(int id, int index, const QVariant& value);
  void SetIndexedProperty(int id, int index1, int index2, const QVariant& value);
  // A property array, one value per series from the first (colours as
  // 0x00BBGGRR values, line types as ints).
  void SetPropertyArray(int id, const std::vector<QVariant>& values);
  QVariant Property(int id) const;
  // The axis that axis properties address (property 195).
  int WorkingAxis() const { return m_workingAxis; }
  // With a share of the height for each y axis (property 193), the two axes
  // are stacked: axis 0's series in a plot on its share at the top, axis 1's
  // in a plot on its share below, both over the same x range with the x axis
  // drawn once, at the bottom. The chart of axis 1's plot then, else nullptr.
  QChart* LowerChart() const;

  // Rebuilds the drawn chart from the data now and lays it out; otherwise
  // it is rebuilt once the window's event loop runs again after a change.
  void Refresh();

  bool SaveImage(const QString& path, const QSize& size = QSize());
  // Prints the chart onto one page of the printer (a PDF file for a printer
  // set to PDF output), scaled to the page and keeping its proportions.
  bool Print(QPrinter& printer);
  // Asks the user for a printer and prints; false when cancelled.
  bool PrintWithDialog(QWidget* parent);
  // Shows the page as it would print, with the preview's own print command.
  void PrintPreview(QWidget* parent);

  // Converts a 0x00BBGGRR colour value.
  static QColor ColorFromRef(quint32 ref);

 signals:
  // The user clicked on a series' line or point.
  void SeriesClicked(int series);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Series {
    std::vector<double> x, y;
    QString name;
    QColor colour;
    int lineType = 0;
    int pointType = NoPoints;
    int axis = 0;
  };
  struct AxisSettings {
    QString label;
    Scale scale = Scale::Linear;
    bool manual = false;
    double min = 0, max = 1;
    double shownMin = 0, shownMax = 1;
  };
  void Changed();
  void Rebuild();
  void Settle();
  void FitPointLabels();
  void LayOutLegend();
  bool Stacked() const;
  QAbstractAxis* MakeXAxis();
  // Splits the view between the two plots of stacked axes by their shares,
  // their plot areas lined up on the left and right.
  void LayOutStack();
  AxisSettings& AxisOf(int axis);
  bool Plottable(const Series& s, int p) const;
  double PlotX(const Series& s, int p) const;

  std::vector<Series> m_series;
  int m_points = 0;
  QString m_title, m_subtitle;
  AxisSettings m_x, m_y[2];
  QStringList m_pointLabels;
  std::map<int, QVariant> m_properties;
  int m_workingAxis = 0;
  int m_perAxis[2] = {0, 0};
  double m_share[2] = {0, 0};
  QChart* m_lower = nullptr;
  QGraphicsSimpleTextItem* m_xTitle = nullptr;
  bool m_dirty = false;
  bool m_refreshQueued = false;
  QGraphicsRectItem* m_legend;  // holds the legend's markers and names
  QSizeF m_labelsFittedAt;      // the chart's size when the band labels were last turned to fit
  static constexpr int kChartMargin = 4, kLegendMargin = 6;
};
