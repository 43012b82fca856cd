#pragma once
// The result chart window: one result quantity of a case after
// identification (insertion loss or absorption), as a table of five spectra
// over the bands and a chart of them on two axes: axis 0 the measured,
// identified and recalculated spectra, axis 1 their two differences from the
// measured one. The result display opens two of them (IL and absorption),
// the engine fills them after the run and after every tuning step, and the
// material tuning window deletes them when it closes.
//
// Missing values (-307 or NaN, the dB spectra's marker) are gaps in the
// chart and "---" in the table; a difference against a missing or zero
// measured value is not plotted.
#include <QFontMetrics>
#include <QPointer>
#include <QString>

#include "app/engine/identificationengine.h"
#include "platform/ui/resourcedialog.h"

class ChartView;
class CQxVecFunc;
class GridView;

// Scientific text of value with digits decimals (digits 0: six), an upper-case
// E and an exponent of at least two digits: 1.23E+01, 5.00E-01, 1.00E-120.
// A negative digits leaves out as it is.
void FormatE(CString& out, double value, int digits);

// A header text that is wider than width, broken into two lines: at the blank
// nearest its middle, or (a text without blanks) after the last character
// that fits.
QString FitHeaderText(const QString& text, const QFontMetrics& metrics, int width);

class CResultChartDlg : public CResourceDialog {
 public:
  static constexpr UINT kTemplateId = 150;
  enum : int { IDC_CHART = 1018, IDC_GRID = 1051 };
  enum Mode : int { kModeIL = 0, kModeAbsorption = 1 };
  static constexpr int kSeriesCount = 5;
  static constexpr int kMinWidth = 450;
  static constexpr int kMinHeight = 250;

  // A modeless window from template 150 for bandCount bands, set up at once.
  CResultChartDlg(int bandCount, QWidget* parent = nullptr);
  ~CResultChartDlg() override;

  // Fills the table and the chart from the five series of data (mode 0 IL,
  // 1 absorption). Every call rebuilds every cell and every point.
  void SetData(const CQxVecFunc* data, int mode);

  int GetBandCount() const { return m_bandCount; }
  ChartView* GetChart() const { return m_chart; }
  GridView* GetGrid() const { return m_grid; }
  int GetGridWidth() const { return m_gridWidth; }
  // Narrows the window to width (not below its minimum): the table gives way
  // first, down to a few columns, then the chart.
  void FitWidth(int width);
  static constexpr int kMinFittedGridWidth = 200;
  int GetChartWidth() const { return m_chartWidth; }

  // The program's result chart windows: 0 the first (IL), 1 the second
  // (absorption); NULL when there is none. A window that is deleted clears
  // its own entry.
  static CResultChartDlg* GetWindow(int index);
  static void SetWindow(int index, CResultChartDlg* window);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void InitGrid();
  void InitChart();

  ChartView* m_chart = nullptr;
  GridView* m_grid = nullptr;
  int m_gridWidth = 0;
  int m_chartWidth = 0;
  int m_bandCount;
};

// The chart windows of one result display as the engine fills them:
// SetData(curve, 0) goes to the IL window, SetData(curve, 1) to the
// absorption window; a window that is gone is passed over.
class CResultChartPair : public IResultCharts {
 public:
  CResultChartPair(CResultChartDlg* il, CResultChartDlg* absorption);
  virtual ~CResultChartPair() = default;
  void SetData(CMultiDBFunc* curve, int which) override;
  CResultChartDlg* GetWindow(int which) const;

 private:
  QPointer<CResultChartDlg> m_windows[2];
};
