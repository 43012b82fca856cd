#include "app/shell/resultchartdlg.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QResizeEvent>
#include <cmath>
#include <limits>

#include "app/model/dbfunc.h"
#include "app/model/windows.h"
#include "datacore/vecfunc.h"
#include "lang/textids.h"
#include "platform/system/messages.h"
#include "platform/ui/chartview.h"
#include "platform/ui/gridview.h"

using namespace velq_text;

namespace {

CResultChartDlg* g_windows[2] = {nullptr, nullptr};

QString Q(const CString& text) { return QString::fromUtf8(text.GetString()); }

// Text ids of the series names: measured, then the identified result, the
// recalculated model and the two differences.
constexpr UINT kSeriesTextIds[CResultChartDlg::kSeriesCount] = {5078, 5074, 5075, 5076, 5077};

// Chart property numbers (platform/ui/README.md).
enum : int {
  kPropMainTitle = 9,
  kPropSubtitle = 10,
  kPropSeriesCount = 11,
  kPropPointCount = 12,
  kPropXLabel = 32,
  kPropYLabel = 33,
  kPropYMin = 56,
  kPropYMax = 57,
  kPropXMin = 59,
  kPropXMax = 60,
  kPropXData = 128,
  kPropYData = 129,
  kPropSeriesLabel = 131,
  kPropSeriesPerAxis = 190,
  kPropAxisShare = 193,
  kPropWorkingAxis = 195,
  kPropLineTypes = 3271,
};

// Settings of the chart's look that this chart keeps as set.
void SetLongs(ChartView* chart, std::initializer_list<int> ids, int value) {
  for (int id : ids) chart->SetProperty(id, value);
}
void SetBools(ChartView* chart, std::initializer_list<int> ids, bool value) {
  for (int id : ids) chart->SetProperty(id, value);
}

}  // namespace

void FormatE(CString& out, double value, int digits) {
  if (digits < 0) return;
  // A decimal point whatever the locale.
  std::string s = (digits > 0 ? CString::Formatted("%1.*e", digits, value) : CString::Formatted("%e", value)).str();
  const size_t e = s.find_first_of("eE");
  if (e != std::string::npos && e + 2 < s.size()) {
    std::string exponent = s.substr(e + 2);
    // At least two exponent digits, and no leading zero beyond them.
    while (exponent.size() > 2 && exponent[0] == '0') exponent.erase(0, 1);
    if (exponent.size() < 2) exponent.insert(0, 2 - exponent.size(), '0');
    s = s.substr(0, e) + "E" + s[e + 1] + exponent;
  }
  out = CString(s);
}

QString FitHeaderText(const QString& text, const QFontMetrics& metrics, int width) {
  if (text.contains('\n') || metrics.horizontalAdvance(text) <= width) return text;
  int best = -1;
  for (int i = 0; i < text.size(); ++i)
    if (text[i] == ' ' && (best < 0 || std::abs(i - text.size() / 2) < std::abs(best - text.size() / 2))) best = i;
  if (best > 0) return text.left(best) + "\n" + text.mid(best + 1);
  int fits = 1;
  while (fits < text.size() && metrics.horizontalAdvance(text.left(fits + 1)) <= width) ++fits;
  // Japanese lines do not begin with a long-vowel mark, a small kana or
  // closing punctuation: such a character stays with the one before it.
  static const QString noLineStart = QStringLiteral("ー、。）」』ぁぃぅぇぉっゃゅょァィゥェォッャュョ");
  while (fits > 1 && fits < text.size() && noLineStart.contains(text[fits])) --fits;
  return fits < text.size() ? text.left(fits) + "\n" + text.mid(fits) : text;
}

CResultChartDlg::CResultChartDlg(int bandCount, QWidget* parent)
    : CResourceDialog(kTemplateId, parent), m_bandCount(bandCount < 0 ? 0 : bandCount) {
  setModal(false);
  setMinimumSize(kMinWidth, kMinHeight);
  if (QWidget* form = GetForm()) {
    const QSize initial = form->size();
    InitGrid();
    InitChart();
    if (m_grid) m_gridWidth = m_grid->width();
    if (m_chart) m_chartWidth = m_chart->width();
    resize(initial.expandedTo(minimumSize()));
  }
}

CResultChartDlg::~CResultChartDlg() {
  for (CResultChartDlg*& window : g_windows)
    if (window == this) window = nullptr;
}

CResultChartDlg* CResultChartDlg::GetWindow(int index) { return index == 0 || index == 1 ? g_windows[index] : nullptr; }

void CResultChartDlg::SetWindow(int index, CResultChartDlg* window) {
  if (index == 0 || index == 1) g_windows[index] = window;
}

void CResultChartDlg::InitGrid() {
  m_grid = static_cast<GridView*>(ReplaceControl(GetForm(), IDC_GRID, new GridView));
  if (!m_grid) return;
  GridModel& cells = m_grid->Cells();
  cells.SetUndoRecording(false);
  cells.SetUserEditing(false);  // results are looked at and copied, not edited
  cells.SetColumnCount(kSeriesCount);
  cells.SetRowCount(m_bandCount);
  m_grid->SetRowHeight(0, 40);
  m_grid->SetColumnWidth(0, 50);
  for (int c = 1; c <= kSeriesCount; ++c) {
    m_grid->SetColumnWidth(c, 80);
    cells.SetText(0, c, FitHeaderText(Q(LoadText(kSeriesTextIds[c - 1])), m_grid->horizontalHeader()->fontMetrics(), 72));
  }
  cells.SetStyleRange(1, 1, m_bandCount, kSeriesCount,
                      {.readOnly = true, .horizontal = Qt::AlignRight, .vertical = Qt::AlignVCenter});
}

void CResultChartDlg::InitChart() {
  m_chart = static_cast<ChartView*>(ReplaceControl(GetForm(), IDC_CHART, new ChartView));
  if (!m_chart) return;
  ChartView* c = m_chart;
  c->SetProperty(108, 20);
  c->SetProperty(3, true);
  // General look.
  c->SetProperty(19, 0);
  c->SetProperty(kPropSubtitle, " ");
  c->SetProperty(349, 1);
  c->SetIndexedProperty(kPropAxisShare, 0, 0.8);
  c->SetIndexedProperty(kPropAxisShare, 1, 0.2);
  for (int axis = 0; axis < 2; ++axis) {
    c->SetProperty(kPropWorkingAxis, axis);
    c->SetProperty(41, 1);
    c->SetProperty(256, true);
    c->SetProperty(93, std::numeric_limits<double>::min());
    c->SetProperty(223, false);
    c->SetProperty(58, 3);
    c->SetProperty(55, 3);
  }
  c->SetProperty(kPropWorkingAxis, 0);
  c->SetProperty(kPropXLabel, Q(LoadText(IDS_CHART_AXIS_FREQUENCY)));
  c->SetProperty(40, 2);
  c->SetProperty(kPropYLabel, "");
  c->SetProperty(41, 1);
  c->SetProperty(42, 17);
  c->SetProperty(256, true);
  c->SetProperty(93, 0.0);
  c->SetProperty(223, false);
  SetLongs(c, {457, 348, 418, 435, 417, 419, 433}, 1);
  SetLongs(c, {48, 412, 413, 414, 415, 420, 421, 422, 423, 424, 425, 426, 429, 430, 431, 432, 434, 437, 455, 458, 436}, 0);
  c->SetProperty(98, 3);
  SetBools(c, {153, 280, 352, 351, 319, 323}, true);
  SetBools(c, {438, 321, 320, 317, 318, 322}, false);
  c->SetProperty(108, 0);
  // The bands' centre frequencies run on a logarithmic axis; the differences
  // are dashed so that they read apart from the spectra they come from.
  c->SetAxisScale(ChartView::XAxis, ChartView::Scale::Log);
  c->SetPropertyArray(kPropLineTypes, {5, 5, 5, 1, 1});
  c->SetSeriesPointType(0, ChartView::Circle);
}

void CResultChartDlg::SetData(const CQxVecFunc* data, int mode) {
  if (!data || !m_chart || !m_grid) return;
  ChartView* c = m_chart;
  GridModel& cells = m_grid->Cells();
  m_grid->setUpdatesEnabled(false);

  const bool absorption = mode == kModeAbsorption;
  const QString title = Q(LoadText(absorption ? IDS_CHART_TITLE_ALPHA : IDS_CHART_TITLE_IL));
  c->SetProperty(kPropWorkingAxis, 0);
  c->SetProperty(kPropYLabel, Q(LoadText(absorption ? IDS_CHART_AXIS_ALPHA : IDS_CHART_AXIS_IL)));
  c->SetProperty(kPropWorkingAxis, 1);
  c->SetProperty(kPropYLabel, Q(LoadText(absorption ? IDS_CHART_AXIS_DIFF_ALPHA : IDS_CHART_AXIS_DIFF_IL)));
  c->SetProperty(kPropMainTitle, title);
  setWindowTitle(title);

  c->SetProperty(kPropSeriesCount, kSeriesCount);
  c->SetProperty(kPropPointCount, m_bandCount);
  c->SetIndexedProperty(kPropSeriesPerAxis, 0, 3);
  c->SetIndexedProperty(kPropSeriesPerAxis, 1, 2);
  for (int s = 0; s < kSeriesCount; ++s) c->SetIndexedProperty(kPropSeriesLabel, s, Q(LoadText(kSeriesTextIds[s])));

  // Bands and series the data holds; beyond them values are missing.
  const int bands = std::min<int>(m_bandCount, static_cast<int>(data->GetDataCount()));
  const int series = static_cast<int>(data->GetSubsystemCount());
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  auto value = [&](int s, int b) {
    if (s >= series || b >= bands) return kNaN;
    // The chart keeps single-precision values, and so does the table.
    return static_cast<double>(static_cast<float>(data->DataValue(static_cast<unsigned>(b), static_cast<unsigned>(s))));
  };
  auto frequency = [&](int b) { return b < bands ? static_cast<double>(static_cast<float>(data->DataIndex(b))) : kNaN; };

  // The model's series holds values only once the tuning window recalculated
  // it: before that it is all 0 and draws no curve, nor does its difference.
  bool modelHasData = false;
  for (int b = 0; b < bands && !modelHasData; ++b) modelHasData = value(2, b) != 0 && !IsMissingDBValue(value(2, b));
  bool tracked0 = false;
  double min0 = 0, max0 = 0, min1 = -1.0, max1 = 1.0;
  for (int s = 0; s < kSeriesCount; ++s) {
    for (int b = 0; b < m_bandCount; ++b) {
      const double f = frequency(b);
      cells.SetText(b + 1, 0, std::isfinite(f) ? QString::asprintf("%.0f", f) : QString());
      const double y = value(s, b);
      const double measured = value(0, b);
      const bool measuredUsable = !IsMissingDBValue(measured) && measured != 0;
      // A value too large for the chart's single precision is not drawn either.
      bool plotted = !IsMissingDBValue(y) && std::isfinite(y) && std::isfinite(f);
      if (s == 3) plotted = plotted && measuredUsable;
      if (s == 2) plotted = plotted && modelHasData;
      if (s == 4) plotted = plotted && measuredUsable && modelHasData;
      if (plotted) {
        c->SetIndexedProperty(kPropXData, s, b, f);
        c->SetIndexedProperty(kPropYData, s, b, y);
      } else {
        // A point not plotted now is a gap, never a value left from an earlier call.
        c->SetX(s, b, f);
        c->SetY(s, b, kNaN);
      }
      // A difference from a missing measured value is missing too.
      const bool shownMissing = IsMissingDBValue(y) || (s >= 3 && IsMissingDBValue(measured));
      CString text = "---";
      if (!shownMissing) FormatE(text, y, 2);
      cells.SetText(b + 1, s + 1, Q(text));
      if (!plotted) continue;
      if (s < 3) {
        if (!tracked0) {
          min0 = max0 = y;
          tracked0 = true;
        } else {
          if (!(min0 < y)) min0 = y;
          if (!(max0 > y)) max0 = y;
        }
      } else if (s == 3 && b == 0) {
        min1 = max1 = y;
      } else {
        if (!(min1 < y)) min1 = y;
        if (!(max1 > y)) max1 = y;
      }
    }
  }

  // An axis whose values are all equal still gets a range to draw in.
  auto widen = [](double& lo, double& hi) {
    if (lo == hi) lo -= 1.0, hi += 1.0;
  };
  if (bands > 0) {
    c->SetProperty(kPropXMin, frequency(0));
    c->SetProperty(kPropXMax, frequency(bands - 1));
  }
  c->SetProperty(kPropWorkingAxis, 0);
  if (absorption) {
    c->SetProperty(kPropYMin, 0.0);
    c->SetProperty(kPropYMax, 1.4);
  } else if (tracked0) {
    widen(min0, max0);
    c->SetProperty(kPropYMin, min0);
    c->SetProperty(kPropYMax, max0);
  } else {
    c->ClearAxisRange(ChartView::YAxis0);
  }
  c->SetProperty(kPropWorkingAxis, 1);
  widen(min1, max1);
  c->SetProperty(kPropYMin, min1);
  c->SetProperty(kPropYMax, max1);
  c->SetProperty(kPropWorkingAxis, 0);
  m_grid->setUpdatesEnabled(true);
  m_grid->viewport()->update();
}

void CResultChartDlg::FitWidth(int width) {
  width = std::max(width, minimumWidth());
  if (width >= this->width()) return;
  m_gridWidth = std::max(kMinFittedGridWidth, m_gridWidth - (this->width() - width));
  resize(width, height());
}

void CResultChartDlg::resizeEvent(QResizeEvent* event) {
  CResourceDialog::resizeEvent(event);
  if (!m_grid || !m_chart) return;
  const int cx = event->size().width(), cy = event->size().height();
  // With Shift held the table takes the change, otherwise the chart.
  if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)
    m_gridWidth = cx - m_chartWidth - 40;
  else
    m_chartWidth = cx - m_gridWidth - 40;
  QWidget* form = GetForm();
  MoveChildWindow(form, m_grid, -1, -1, m_gridWidth, cy - 15);
  // Moved a pixel narrower first, which makes the chart lay itself out again.
  MoveChildWindow(form, m_chart, m_gridWidth + 30, -1, m_chartWidth - 1, cy - 15);
  MoveChildWindow(form, m_chart, m_gridWidth + 30, -1, m_chartWidth, cy - 15);
  update();
}

// ---- the pair the engine fills --------------------------------------------------------

CResultChartPair::CResultChartPair(CResultChartDlg* il, CResultChartDlg* absorption) {
  m_windows[0] = il;
  m_windows[1] = absorption;
}

CResultChartDlg* CResultChartPair::GetWindow(int which) const {
  return which == 0 || which == 1 ? m_windows[which].data() : nullptr;
}

void CResultChartPair::SetData(CMultiDBFunc* curve, int which) {
  if (CResultChartDlg* window = GetWindow(which)) window->SetData(curve, which);
}
