#include "platform/ui/chartview.h"

#include <QCategoryAxis>
#include <QCoreApplication>
#include <QGraphicsLayout>
#include <QChart>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScatterSeries>
#include <QTimer>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Colours of series that were given none.
// Pure red and grey are left to the highlighting of one subset.
const QColor kDefaultColours[] = {QColor(0, 0, 255),   QColor(0, 150, 0),  QColor(200, 0, 200), QColor(0, 150, 150),
                                  QColor(230, 120, 0), QColor(128, 64, 0), QColor(0, 0, 128),   QColor(128, 128, 0)};

QPen PenFor(const QColor& colour, int lineType) {
  static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};
  QPen pen(colour);
  if (lineType < 0) return QPen(Qt::NoPen);
  if (lineType <= 9) {
    pen.setStyle(styles[lineType % 5]);
    pen.setWidthF(lineType < 5 ? 1.0 : 2.0);
  } else {
    pen.setStyle(Qt::SolidLine);
    pen.setWidthF(lineType == 10 ? 3.0 : 4.0);
  }
  return pen;
}

// Chart property numbers the windows of the system set (see README.md).
enum PropertyId {
  kMainTitle = 9,
  kSubtitle = 10,
  kSeriesCount = 11,
  kPointCount = 12,
  kXLabel = 32,
  kYLabel = 33,
  kYMin = 56,
  kYMax = 57,
  kXMin = 59,
  kXMax = 60,
  kXData = 128,
  kYData = 129,
  kSeriesLabels = 131,
  kSeriesPerAxis = 190,
  kAxisShare = 193,
  kWorkingAxis = 195,
  kSubsetCount = 2115,
  kPointCount2 = 2120,
  kXData2 = 2135,
  kYData2 = 2140,
  kSeriesColours = 2190,
  kLineTypes = 3271,
};

// A round step (1, 2 or 5 times a power of ten) that cuts span into about
// count parts.
double NiceStep(double span, int count) {
  if (!(span > 0) || !std::isfinite(span)) return 1.0;
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double fraction = raw / power;
  return (fraction <= 1.0 ? 1.0 : fraction <= 2.0 ? 2.0 : fraction <= 5.0 ? 5.0 : 10.0) * power;
}

// An axis of a manual range: it keeps the range's ends, and its ticks and
// labels fall on round values inside it, so that labels stay short whatever
// the ends are.
QValueAxis* ManualLinearAxis(double lo, double hi, int ticks) {
  auto* axis = new QCategoryAxis;
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  const double step = NiceStep(hi - lo, ticks);
  axis->setStartValue(lo - step);
  // Bounded: where the ends are too large for the step to tell apart, the
  // count would never advance.
  const double first = std::ceil(lo / step - 1e-9);
  for (int i = 0; i < 64 && (first + i) * step <= hi + step * 1e-9; ++i) {
    double value = (first + i) * step;
    if (std::fabs(value) < step * 1e-9) value = 0;  // no -5.6e-17 for a zero
    axis->append(QString::asprintf("%g", value), value);
  }
  axis->setRange(lo, hi);
  return axis;
}

}  // namespace

ChartView::ChartView(QWidget* parent) : QChartView(parent) {
  setRenderHint(QPainter::Antialiasing);
  chart()->legend()->hide();  // the chart's own legend cuts names where it need not
  chart()->setBackgroundRoundness(0);
  chart()->setMargins(QMargins(kChartMargin, kChartMargin, kChartMargin, kChartMargin));
  m_legend = new QGraphicsRectItem(chart());
  m_legend->setPen(Qt::NoPen);
  connect(chart(), &QChart::geometryChanged, this, &ChartView::LayOutLegend);
  connect(chart(), &QChart::plotAreaChanged, this, &ChartView::FitPointLabels);
}

ChartView::~ChartView() = default;

void ChartView::Changed() {
  m_dirty = true;
  if (!m_refreshQueued) {
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
      m_refreshQueued = false;
      if (m_dirty) Rebuild();
    });
  }
}

void ChartView::Refresh() {
  Rebuild();
  Settle();
}

void ChartView::paintEvent(QPaintEvent* event) {
  if (m_dirty) Rebuild();
  QChartView::paintEvent(event);
}

void ChartView::SetSeriesCount(int count) {
  count = std::max(count, 0);
  const size_t before = m_series.size();
  m_series.resize(static_cast<size_t>(count));
  for (size_t s = before; s < m_series.size(); ++s) {
    m_series[s].x.assign(static_cast<size_t>(m_points), kNaN);
    m_series[s].y.assign(static_cast<size_t>(m_points), kNaN);
  }
  Changed();
}

void ChartView::SetPointCount(int count) {
  m_points = std::max(count, 0);
  for (Series& s : m_series) {
    s.x.resize(static_cast<size_t>(m_points), kNaN);
    s.y.resize(static_cast<size_t>(m_points), kNaN);
  }
  Changed();
}

void ChartView::SetX(int s, int p, double x) {
  if (s < 0 || s >= SeriesCount() || p < 0 || p >= m_points) return;
  m_series[static_cast<size_t>(s)].x[static_cast<size_t>(p)] = x;
  Changed();
}

void ChartView::SetY(int s, int p, double y) {
  if (s < 0 || s >= SeriesCount() || p < 0 || p >= m_points) return;
  m_series[static_cast<size_t>(s)].y[static_cast<size_t>(p)] = y;
  Changed();
}

double ChartView::X(int s, int p) const {
  return s >= 0 && s < SeriesCount() && p >= 0 && p < m_points ? m_series[static_cast<size_t>(s)].x[static_cast<size_t>(p)] : kNaN;
}

double ChartView::Y(int s, int p) const {
  return s >= 0 && s < SeriesCount() && p >= 0 && p < m_points ? m_series[static_cast<size_t>(s)].y[static_cast<size_t>(p)] : kNaN;
}

#define VELQ_SERIES_SETTER(Name, field, Type)                   \
  void ChartView::Name(int s, Type value) {                      \
    if (s < 0 || s >= SeriesCount()) return;                     \
    m_series[static_cast<size_t>(s)].field = value;              \
    Changed();                                                   \
  }
VELQ_SERIES_SETTER(SetSeriesName, name, const QString&)
VELQ_SERIES_SETTER(SetSeriesColor, colour, const QColor&)
VELQ_SERIES_SETTER(SetSeriesLineType, lineType, int)
VELQ_SERIES_SETTER(SetSeriesPointType, pointType, int)
#undef VELQ_SERIES_SETTER

void ChartView::SetSeriesAxis(int s, int axis) {
  if (s < 0 || s >= SeriesCount()) return;
  m_series[static_cast<size_t>(s)].axis = axis == 1 ? 1 : 0;
  Changed();
}

void ChartView::SetSeriesPerAxis(const std::vector<int>& counts) {
  int s = 0;
  for (size_t axis = 0; axis < counts.size() && axis < 2; ++axis)
    for (int k = 0; k < counts[axis] && s < SeriesCount(); ++k) m_series[static_cast<size_t>(s++)].axis = static_cast<int>(axis);
  Changed();
}

QString ChartView::SeriesName(int s) const { return s >= 0 && s < SeriesCount() ? m_series[static_cast<size_t>(s)].name : QString(); }
QColor ChartView::SeriesColor(int s) const {
  if (s < 0 || s >= SeriesCount()) return {};
  const QColor c = m_series[static_cast<size_t>(s)].colour;
  return c.isValid() ? c : kDefaultColours[static_cast<size_t>(s) % std::size(kDefaultColours)];
}
int ChartView::SeriesLineType(int s) const { return s >= 0 && s < SeriesCount() ? m_series[static_cast<size_t>(s)].lineType : 0; }
int ChartView::SeriesAxis(int s) const { return s >= 0 && s < SeriesCount() ? m_series[static_cast<size_t>(s)].axis : 0; }

void ChartView::SetTitle(const QString& title) {
  m_title = title;
  Changed();
}

void ChartView::SetSubtitle(const QString& subtitle) {
  m_subtitle = subtitle;
  Changed();
}

ChartView::AxisSettings& ChartView::AxisOf(int axis) { return axis == XAxis ? m_x : m_y[axis == 1 ? 1 : 0]; }

void ChartView::SetAxisLabel(Axis axis, const QString& label) {
  AxisOf(axis).label = label;
  Changed();
}

void ChartView::SetAxisScale(Axis axis, Scale scale) {
  AxisOf(axis).scale = scale;
  Changed();
}

void ChartView::SetAxisRange(Axis axis, double min, double max) {
  AxisSettings& a = AxisOf(axis);
  a.manual = true;
  a.min = min;
  a.max = max;
  Changed();
}

void ChartView::ClearAxisRange(Axis axis) {
  AxisOf(axis).manual = false;
  Changed();
}

void ChartView::SetPointLabels(const QStringList& labels) {
  m_pointLabels = labels;
  Changed();
}

std::pair<double, double> ChartView::ShownRange(Axis axis) const {
  const AxisSettings& a = axis == XAxis ? m_x : m_y[axis == 1 ? 1 : 0];
  return {a.shownMin, a.shownMax};
}

QColor ChartView::ColorFromRef(quint32 ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }

void ChartView::SetProperty(int id, const QVariant& value) {
  m_properties[id] = value;
  const Axis working = m_workingAxis == 1 ? YAxis1 : YAxis0;
  switch (id) {
    case kMainTitle: SetTitle(value.toString()); break;
    case kSubtitle: SetSubtitle(value.toString()); break;
    case kSeriesCount:
    case kSubsetCount: SetSeriesCount(value.toInt()); break;
    case kPointCount:
    case kPointCount2: SetPointCount(value.toInt()); break;
    case kXLabel: SetAxisLabel(XAxis, value.toString()); break;
    case kYLabel: SetAxisLabel(working, value.toString()); break;
    case kWorkingAxis: m_workingAxis = value.toInt() == 1 ? 1 : 0; break;
    case kYMin: SetAxisRange(working, value.toDouble(), AxisOf(working).manual ? AxisOf(working).max : value.toDouble()); break;
    case kYMax: SetAxisRange(working, AxisOf(working).manual ? AxisOf(working).min : value.toDouble(), value.toDouble()); break;
    case kXMin: SetAxisRange(XAxis, value.toDouble(), m_x.manual ? m_x.max : value.toDouble()); break;
    case kXMax: SetAxisRange(XAxis, m_x.manual ? m_x.min : value.toDouble(), value.toDouble()); break;
    default: break;
  }
}

void ChartView::SetIndexedProperty(int id, int index, const QVariant& value) {
  m_properties[id] = value;
  switch (id) {
    case kSeriesLabels: SetSeriesName(index, value.toString()); break;
    case kSeriesPerAxis:
      // One count per axis; the series take their axes in order.
      if (index == 0 || index == 1) m_perAxis[index] = value.toInt();
      SetSeriesPerAxis({m_perAxis[0], m_perAxis[1]});
      break;
    case kSeriesColours: SetSeriesColor(index, ColorFromRef(value.toUInt())); break;
    case kAxisShare:
      if (index == 0 || index == 1) m_share[index] = value.toDouble();
      Changed();
      break;
    case kLineTypes: SetSeriesLineType(index, value.toInt()); break;
    default: break;
  }
}

void ChartView::SetIndexedProperty(int id, int index1, int index2, const QVariant& value) {
  m_properties[id] = value;
  switch (id) {
    case kXData:
    case kXData2: SetX(index1, index2, value.toDouble()); break;
    case kYData:
    case kYData2: SetY(index1, index2, value.toDouble()); break;
    default: break;
  }
}

void ChartView::SetPropertyArray(int id, const std::vector<QVariant>& values) {
  for (size_t i = 0; i < values.size(); ++i) SetIndexedProperty(id, static_cast<int>(i), values[i]);
  m_properties[id] = values.empty() ? QVariant() : values.back();
}

QVariant ChartView::Property(int id) const {
  switch (id) {
    case kSeriesCount:
    case kSubsetCount: return SeriesCount();
    case kPointCount:
    case kPointCount2: return PointCount();
    case kWorkingAxis: return m_workingAxis;
    default: break;
  }
  const auto it = m_properties.find(id);
  return it == m_properties.end() ? QVariant() : it->second;
}

bool ChartView::Plottable(const Series& s, int p) const {
  const double y = s.y[static_cast<size_t>(p)];
  if (IsMissing(y) || !std::isfinite(y)) return false;
  if (m_y[s.axis].scale == Scale::Log && y <= 0) return false;
  const double x = PlotX(s, p);
  if (!std::isfinite(x)) return false;
  return m_pointLabels.isEmpty() && m_x.scale == Scale::Log ? x > 0 : true;
}

double ChartView::PlotX(const Series& s, int p) const { return m_pointLabels.isEmpty() ? s.x[static_cast<size_t>(p)] : p; }

// The x axis over the range Rebuild found; one for each plot of stacked axes.
QAbstractAxis* ChartView::MakeXAxis() {
  const bool manualX = m_x.manual && std::isfinite(m_x.min) && std::isfinite(m_x.max);
  if (!m_pointLabels.isEmpty()) {
    auto* labels = new QCategoryAxis;
    labels->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const int step = std::max(1, static_cast<int>(m_pointLabels.size()) / 24);  // keep labels readable
    for (qsizetype p = 0; p < m_pointLabels.size(); p += step) labels->append(m_pointLabels[p], static_cast<double>(p));
    if (m_pointLabels.size() > 12) labels->setLabelsAngle(-90);  // until the plot's width is known
    labels->setRange(manualX ? m_x.min : -0.5, manualX ? m_x.max : std::max<double>(static_cast<double>(m_points) - 0.5, 0.5));
    m_x.shownMin = labels->min(), m_x.shownMax = labels->max();
    return labels;
  } else if (m_x.scale == Scale::Log) {
    auto* log = new QLogValueAxis;
    log->setBase(10);
    log->setLabelFormat("%g");
    log->setMinorTickCount(-1);
    log->setRange(std::max(m_x.shownMin, 1e-300), std::max(m_x.shownMax, 1e-300));
    return log;
  } else {
    QValueAxis* linear = manualX ? ManualLinearAxis(m_x.shownMin, m_x.shownMax, 8) : new QValueAxis;
    if (!manualX) {
      linear->setRange(m_x.shownMin, m_x.shownMax);
      linear->applyNiceNumbers();
      m_x.shownMin = linear->min(), m_x.shownMax = linear->max();
    }
    linear->setLabelFormat("%g");
    return linear;
  }
}

void ChartView::Rebuild() {
  m_dirty = false;
  QChart* c = chart();
  c->removeAllSeries();
  for (QAbstractAxis* axis : c->axes()) {
    c->removeAxis(axis);
    delete axis;
  }
  c->setTitle(m_subtitle.trimmed().isEmpty() ? m_title : m_title + "\n" + m_subtitle);

  // Ranges: manual, or around the plottable values. A manual range with an
  // end that is no finite number cannot be drawn: the data's range stands.
  const auto manual = [](const AxisSettings& a) { return a.manual && std::isfinite(a.min) && std::isfinite(a.max); };
  auto range = [&](AxisSettings& a, auto value, auto member) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const Series& s : m_series)
      if (member(s))
        for (int p = 0; p < m_points; ++p)
          if (Plottable(s, p)) {
            lo = std::min(lo, value(s, p));
            hi = std::max(hi, value(s, p));
          }
    if (manual(a)) {
      lo = a.min, hi = a.max;
    } else if (!(lo <= hi)) {
      lo = a.scale == Scale::Log ? 1 : 0, hi = a.scale == Scale::Log ? 10 : 1;
    } else if (lo == hi) {
      lo = a.scale == Scale::Log ? lo / 10 : lo - 1, hi = a.scale == Scale::Log ? hi * 10 : hi + 1;
    }
    a.shownMin = lo, a.shownMax = hi;
  };
  range(m_x, [&](const Series& s, int p) { return PlotX(s, p); }, [](const Series&) { return true; });
  bool usesAxis1 = false;
  for (const Series& s : m_series) usesAxis1 |= s.axis == 1;
  for (int a = 0; a < 2; ++a)
    range(m_y[a], [](const Series& s, int p) { return s.y[static_cast<size_t>(p)]; }, [a](const Series& s) { return s.axis == a; });

  // Stacked axes: axis 1's series go to a plot of their own below, over an
  // x axis of the same range; the upper plot's x axis shows no labels.
  const bool stacked = Stacked();
  if (stacked && !m_lower) {
    m_lower = new QChart;
    m_lower->setMargins(QMargins(kChartMargin, kChartMargin, kChartMargin, kChartMargin));
    m_lower->legend()->hide();
    scene()->addItem(m_lower);
    m_xTitle = new QGraphicsSimpleTextItem;
    scene()->addItem(m_xTitle);
  }
  // The two plots stand on one background, the view's.
  c->setBackgroundVisible(!stacked);
  setBackgroundBrush(stacked ? c->backgroundBrush() : QBrush());
  if (m_lower) {
    m_lower->removeAllSeries();
    for (QAbstractAxis* axis : m_lower->axes()) {
      m_lower->removeAxis(axis);
      delete axis;
    }
    m_lower->setVisible(stacked);
    m_lower->setBackgroundVisible(false);
    m_xTitle->setVisible(stacked);
  }
  QAbstractAxis* xAxis = MakeXAxis();
  xAxis->setTitleText(m_x.label);
  c->addAxis(xAxis, Qt::AlignBottom);
  QAbstractAxis* lowerX = nullptr;
  if (stacked) {
    xAxis->setLabelsVisible(false);
    xAxis->setTitleVisible(false);
    lowerX = MakeXAxis();
    m_lower->addAxis(lowerX, Qt::AlignBottom);
    // The title goes below the lower plot's axis as a text of its own: the
    // chart would cut it short in a plot this low.
    m_xTitle->setText(m_x.label);
    m_xTitle->setFont(lowerX->titleFont());
    m_xTitle->setBrush(lowerX->titleBrush());
  }

  QAbstractAxis* yAxes[2] = {nullptr, nullptr};
  for (int a = 0; a < 2; ++a) {
    if (a == 1 && !usesAxis1) break;
    AxisSettings& settings = m_y[a];
    if (settings.scale == Scale::Log) {
      auto* log = new QLogValueAxis;
      log->setBase(10);
      log->setLabelFormat("%g");
      log->setMinorTickCount(-1);
      log->setRange(std::max(settings.shownMin, 1e-300), std::max(settings.shownMax, 1e-300));
      yAxes[a] = log;
    } else {
      // A stacked plot gets as many ticks as its share of the height holds.
      const int ticks = stacked ? std::max(3, static_cast<int>(10 * m_share[a] / (m_share[0] + m_share[1]))) : 8;
      QValueAxis* linear = manual(settings) ? ManualLinearAxis(settings.shownMin, settings.shownMax, ticks) : new QValueAxis;
      if (!manual(settings)) {
        if (stacked) linear->setTickCount(std::min(ticks, 5));
        linear->setRange(settings.shownMin, settings.shownMax);
        linear->applyNiceNumbers();
        settings.shownMin = linear->min(), settings.shownMax = linear->max();
      }
      linear->setLabelFormat("%g");
      yAxes[a] = linear;
    }
    yAxes[a]->setTitleText(settings.label);
    if (stacked && a == 1)
      m_lower->addAxis(yAxes[a], Qt::AlignLeft);
    else
      c->addAxis(yAxes[a], a == 0 ? Qt::AlignLeft : Qt::AlignRight);
  }

  // Each series: one line per run of plottable points, so that a missing
  // value leaves a gap; points drawn separately when the series has markers.
  for (int si = 0; si < SeriesCount(); ++si) {
    const Series& s = m_series[static_cast<size_t>(si)];
    const QColor colour = SeriesColor(si);
    const QPen pen = PenFor(colour, s.lineType);
    const bool below = stacked && s.axis == 1;
    auto attach = [&](QXYSeries* series) {
      (below ? m_lower : c)->addSeries(series);
      series->attachAxis(below ? lowerX : xAxis);
      series->attachAxis(yAxes[s.axis] ? yAxes[s.axis] : yAxes[0]);
      connect(series, &QXYSeries::clicked, this, [this, si] { emit SeriesClicked(si); });
    };
    QLineSeries* line = nullptr;
    auto* points = s.pointType != NoPoints ? new QScatterSeries : nullptr;
    for (int p = 0; p <= m_points; ++p) {
      const bool ok = p < m_points && Plottable(s, p);
      if (ok) {
        if (!line && s.lineType != kNoLine) {
          line = new QLineSeries;
          line->setName(s.name);
          line->setPen(pen);
          line->setColor(colour);
        }
        if (line) line->append(PlotX(s, p), s.y[static_cast<size_t>(p)]);
        if (points) points->append(PlotX(s, p), s.y[static_cast<size_t>(p)]);
      } else if (line) {
        if (line->count() == 1 && !points) {  // a point between two gaps shows as a dot
          auto* dot = new QScatterSeries;
          dot->append(line->at(0));
          dot->setMarkerSize(std::max(5.0, pen.widthF() * 3));
          dot->setColor(colour);
          dot->setBorderColor(colour);
          dot->setName(s.name);
          delete line;
          attach(dot);
        } else {
          attach(line);
        }
        line = nullptr;
      }
    }
    if (points) {
      static const QScatterSeries::MarkerShape shapes[] = {QScatterSeries::MarkerShapeCircle, QScatterSeries::MarkerShapeCircle,
                                                           QScatterSeries::MarkerShapeRectangle, QScatterSeries::MarkerShapeRotatedRectangle,
                                                           QScatterSeries::MarkerShapeTriangle, QScatterSeries::MarkerShapeStar};
      points->setMarkerShape(shapes[std::clamp(s.pointType, 0, 5)]);
      points->setMarkerSize(7);
      points->setColor(colour);
      points->setBorderColor(colour);
      points->setName(s.name);
      attach(points);
    }
  }
  for (QChart* plot : {c, LowerChart()})
    if (plot)
      for (QAbstractAxis* axis : plot->axes()) axis->setTruncateLabels(false);  // labels are never cut
  m_labelsFittedAt = QSizeF();
  FitPointLabels();
  LayOutLegend();
  LayOutStack();
}

// Band labels stand upright when they do not fit side by side under their
// points; decided once for each size of the chart, since turning them moves
// the plot area.
void ChartView::FitPointLabels() {
  auto* axis = qobject_cast<QCategoryAxis*>(chart()->axes(Qt::Horizontal).value(0));
  const QRectF plot = chart()->plotArea();
  if (!axis || m_pointLabels.isEmpty() || plot.width() <= 0 || chart()->size() == m_labelsFittedAt) return;
  m_labelsFittedAt = chart()->size();
  const QFontMetrics metrics(axis->labelsFont());
  int widest = 0;
  for (const QString& label : axis->categoriesLabels()) widest = std::max(widest, metrics.horizontalAdvance(label));
  // Upright labels leave the plot wider than side by side ones would.
  const double width = plot.width() - (axis->labelsAngle() != 0 ? widest : 0);
  const double span = axis->max() - axis->min();
  const double apart = axis->count() > 1 ? axis->endValue(axis->categoriesLabels()[1]) - axis->endValue(axis->categoriesLabels()[0]) : span;
  const double room = span > 0 ? width * apart / span : width;
  const int angle = widest + metrics.averageCharWidth() <= room ? 0 : -90;
  if (axis->labelsAngle() != angle) axis->setLabelsAngle(angle);
}

// The legend under the plot: a marker in the series' colour and the name of
// every named series, in rows that wrap where the chart is too narrow for
// one, so that no name is cut while the chart is as wide as it. A longer
// name is cut in its middle: names that differ at their end stay apart.
void ChartView::LayOutLegend() {
  qDeleteAll(m_legend->childItems());
  const QFont font = chart()->legend()->font();
  const QFontMetricsF metrics(font);
  const qreal marker = std::round(metrics.height() * 0.6), gap = 4, spacing = 14;
  const qreal width = chart()->size().width() - 2 * kLegendMargin;
  // The names as drawn (a name in another script is drawn in a font of its
  // own, which may be taller), cut where one alone is wider than the chart.
  struct Entry {
    QColor colour;
    QGraphicsSimpleTextItem* name;
    qreal width;
  };
  std::vector<std::vector<Entry>> rows;
  std::vector<qreal> rowWidths;
  qreal line = metrics.height();
  for (int s = 0; s < SeriesCount(); ++s) {
    const QString& name = m_series[static_cast<size_t>(s)].name;
    if (name.isEmpty()) continue;
    auto* text = new QGraphicsSimpleTextItem(name, m_legend);
    text->setFont(font);
    text->setBrush(chart()->legend()->labelColor());
    if (marker + gap + text->boundingRect().width() > width) text->setText(metrics.elidedText(name, Qt::ElideMiddle, width - marker - gap));
    line = std::max(line, text->boundingRect().height());
    const qreal entryWidth = marker + gap + text->boundingRect().width();
    if (rows.empty() || rowWidths.back() + spacing + entryWidth > width) {
      rows.emplace_back();
      rowWidths.push_back(-spacing);
    }
    rows.back().push_back({SeriesColor(s), text, entryWidth});
    rowWidths.back() += spacing + entryWidth;
  }
  const qreal height = rows.size() * line;
  qreal y = chart()->size().height() - kLegendMargin - height;
  for (size_t r = 0; r < rows.size(); ++r, y += line) {
    qreal x = (chart()->size().width() - rowWidths[r]) / 2;
    for (const Entry& entry : rows[r]) {
      auto* box = new QGraphicsRectItem(x, y + (line - marker) / 2, marker, marker, m_legend);
      box->setBrush(entry.colour);
      box->setPen(QPen(entry.colour.darker(150), 1));
      entry.name->setPos(x + marker + gap, y + (line - entry.name->boundingRect().height()) / 2);
      x += entry.width + spacing;
    }
  }
  QMargins margins = chart()->margins();
  margins.setBottom(kChartMargin + (rows.empty() ? 0 : static_cast<int>(std::ceil(height)) + kLegendMargin));
  if (margins != chart()->margins()) chart()->setMargins(margins);
}

bool ChartView::Stacked() const {
  if (!(m_share[0] > 0 && m_share[1] > 0)) return false;
  return std::any_of(m_series.begin(), m_series.end(), [](const Series& s) { return s.axis == 1; });
}

QChart* ChartView::LowerChart() const { return m_lower && m_lower->isVisible() ? m_lower : nullptr; }

void ChartView::resizeEvent(QResizeEvent* event) {
  QChartView::resizeEvent(event);
  LayOutStack();
}

void ChartView::LayOutStack() {
  QChart* upper = chart();
  // The left and right margins are this layout's; the top and bottom ones
  // (the legend's room) are kept.
  const auto withSides = [](QMargins margins, int left, int right) {
    margins.setLeft(kChartMargin + left);
    margins.setRight(kChartMargin + right);
    return margins;
  };
  if (!LowerChart()) {
    upper->setMargins(withSides(upper->margins(), 0, 0));
    return;
  }
  const QFontMetricsF titleMetrics(m_xTitle->font());
  const double titleHeight = m_xTitle->text().isEmpty() ? 0 : std::ceil(titleMetrics.height()) + 4;
  const QSizeF whole(viewport()->width(), viewport()->height() - titleHeight);
  const double upperShare = m_share[0] / (m_share[0] + m_share[1]);
  // Each plot laid out alone on the whole view gives its margins (title,
  // legend, axis labels) uncut; the plots then share what is left by their
  // shares, and the narrower plot's chart takes wider margins so that both
  // plot areas start and end at the same x.
  const auto layOut = [](QChart* chart, const QRectF& geometry, const QMargins& margins) {
    chart->setMargins(margins);
    chart->setGeometry(geometry);
    if (chart->layout()) chart->layout()->activate();
  };
  const QRectF all(QPointF(0, 0), whole);
  layOut(upper, all, withSides(upper->margins(), 0, 0));
  layOut(m_lower, all, withSides(m_lower->margins(), 0, 0));
  const QRectF a = upper->plotArea(), b = m_lower->plotArea();
  const double upperBelow = whole.height() - a.bottom(), lowerBelow = whole.height() - b.bottom();
  const double plots = whole.height() - a.top() - upperBelow - b.top() - lowerBelow;
  if (!(plots > 0)) return;
  const int left = static_cast<int>(std::ceil(std::max(a.left(), b.left())));
  const int right = static_cast<int>(std::floor(std::min(a.right(), b.right())));
  const auto aligned = [&](QChart* chart, const QRectF& plot) {
    return withSides(chart->margins(), left - static_cast<int>(std::floor(plot.left())),
                     static_cast<int>(std::ceil(plot.right())) - right);
  };
  // The lower plot is at least as tall as its axis title is long, so that the
  // title stands whole beside it (at most half of both plots).
  double lowerPlot = plots * (1 - upperShare);
  if (QAbstractAxis* axis = m_lower->axes(Qt::Vertical).value(0); axis && !axis->titleText().isEmpty())
    lowerPlot = std::max(lowerPlot, std::min(plots / 2, QFontMetricsF(axis->titleFont()).horizontalAdvance(axis->titleText()) + 8));
  const double upperHeight = std::round(a.top() + plots - lowerPlot + upperBelow);
  layOut(upper, QRectF(0, 0, whole.width(), upperHeight), aligned(upper, a));
  layOut(m_lower, QRectF(0, upperHeight, whole.width(), whole.height() - upperHeight), aligned(m_lower, b));
  const QRectF plot = m_lower->mapToScene(m_lower->plotArea()).boundingRect();
  m_xTitle->setPos(plot.center().x() - titleMetrics.horizontalAdvance(m_xTitle->text()) / 2, whole.height() + 2);
}

// Finishes what the rebuild left to the event loop (the removal of earlier
// axes and lines, the layout), so that a picture or a print made at once
// shows the chart as it now stands.
void ChartView::Settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (chart()->layout()) chart()->layout()->activate();
  LayOutStack();
}

bool ChartView::SaveImage(const QString& path, const QSize& size) {
  if (m_dirty) Rebuild();
  const QSize before = this->size();
  if (size.isValid()) resize(size);
  Settle();
  const bool ok = grab().save(path, "PNG");
  if (size.isValid()) resize(before);
  return ok;
}

bool ChartView::Print(QPrinter& printer) {
  if (m_dirty) Rebuild();
  Settle();
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const QRect page = painter.viewport();
  QSize target = size().isEmpty() ? QSize(800, 500) : size();
  target.scale(page.size(), Qt::KeepAspectRatio);
  render(&painter, QRectF(QPointF(page.left(), page.top()), target), rect());
  return painter.end();
}

bool ChartView::PrintWithDialog(QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, parent ? parent : this);
  if (dialog.exec() != QDialog::Accepted) return false;
  return Print(printer);
}

void ChartView::PrintPreview(QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  QPrintPreviewDialog preview(&printer, parent ? parent : this);
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* target) { Print(*target); });
  preview.exec();
}
