#pragma once
// The material tuning window of the result display: every material record of
// a case with its 14 parameters (value, bounds, the final value the
// identification found) and a column where the user types tuned values for
// the fitted parameters. Recalculate writes them into the case's OUTPUT sheet
// through the engine, re-evaluates the model and refreshes both result chart
// windows; OK re-evaluates the final case and saves; a push button of the
// Young's-modulus row opens the spectrum table on the material's
// frequency-dependent Young's modulus.
//
// The window owns the engine and the two chart windows of its display: when
// it closes, whichever way, the engine ends its outside-program instances and
// the chart windows go. While the engine works the window keeps handling
// events (the outside programs are called across processes): a second
// engine call is refused, and a close asked for meanwhile is carried out as
// soon as the engine returns. Should the window be destroyed from outside
// while the engine works, the engine ends when its call returns.
#include <QPointer>
#include <memory>
#include <vector>

#include "app/shell/resultchartdlg.h"
#include "platform/ui/gridmodel.h"

class CIdentificationEngine;
class CVELQInputData;
class GridView;

class CMaterialTuningDlg : public CResourceDialog {
 public:
  static constexpr UINT kTemplateId = 24140;
  enum : int { IDC_GRID = 1051, IDC_RECALCULATE = 1011, IDC_COPY_FINAL_VALUES = 1012 };
  static constexpr int kRowsPerRecord = 14;
  static constexpr int kMinWidth = 850;
  static constexpr int kMinHeight = 250;
  enum Column : int {
    kColNumber = 0, kColText0, kColText1, kColText2, kColText34, kColText5,
    kColParameter, kColValue, kColUpper, kColLower, kColFinal, kColTuned, kColSpectrum,
    kColumnCount = kColSpectrum,
  };
  // Text of a tuned value that is not a number (value, parameter, record number).
  static constexpr UINT IDS_TUNED_VALUE_NOT_NUMBER = 5300;

  // Takes the engine (owned from now on; ShowResults has filled the program's
  // two result chart windows) and the case; the chart windows that stand in
  // the program's pointers become this window's.
  CMaterialTuningDlg(CIdentificationEngine* engine, CVELQInputData* data, QWidget* parent = nullptr);
  ~CMaterialTuningDlg() override;

  // The result display of the case: two chart windows over parent for the
  // project's bands, filled by the engine's ShowResults, then the tuning
  // window, shown and placed (the second chart window right of the first,
  // the tuning window below it). NULL when the engine could not fill the
  // charts: the windows and the engine are gone again. A display that is
  // already open closes first; one that is busy stays and is returned.
  static CMaterialTuningDlg* OpenResultDisplay(std::unique_ptr<CIdentificationEngine> engine, CVELQInputData& data,
                                               QWidget* parent);
  // Puts the display beside the main window, inside the available geometry
  // of its screen: the second chart window right of the first and the
  // tuning window below it, by the first window's outer size. Where the
  // screen is too small the windows are narrowed (the charts' tables give
  // way first) and the tuning window, then the charts, made lower.
  static void PlaceResultWindows(QWidget* mainWindow, CResultChartDlg* firstChart, CResultChartDlg* secondChart,
                                 QWidget* tuning);
  // The open tuning window; NULL when none.
  static CMaterialTuningDlg* GetOpen();
  // Closes the open display before its case is replaced or run again: TRUE
  // when none is open any more. One whose engine works stays: FALSE after
  // message 7109.
  static BOOL CloseOpenDisplay();

  // Button 1011: the tuned values go through the engine; the chart windows follow.
  void OnRecalculate();
  // Button 1012: the final values become the tuned values of every fitted parameter.
  void OnCopyFinalValues();
  // The push button of a Young's-modulus row (the grid's current cell).
  void OnEditSpectrum();
  // Closes the window: the engine ends, then the window and its chart windows go.
  // Asked for while the engine works, it is carried out when the engine returns.
  void DestroyWindow();

  GridView* GetGrid() const { return m_grid; }
  CIdentificationEngine* GetEngine() const;
  CVELQInputData* GetInputData() const { return m_data; }
  CResultChartDlg* GetChartWindow(int index) const;
  // TRUE while an engine call of this window runs.
  BOOL IsBusy() const { return m_busy; }
  // First grid row of record m's block.
  static int RecordRow(int m) { return kRowsPerRecord * m + 1; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Owned;
  void InitGrid();
  void FillGrid();
  void SetParamCells(int row, int col, UINT labelId, const CMaterialParam& param, bool scientific);
  // Runs an engine call as the window's one engine call: refused while
  // another runs; FALSE when it was refused or the window went meanwhile.
  template <class Call>
  BOOL CallEngine(Call&& call);
  void UpdateButtons();
  CString CellText(int row, int col) const;
  // The final value of a grid row with every digit (the grid shows a short form).
  CString FinalValue(int row) const;
  // The tuned value of a row: its text, or the full final value when the
  // text is the final value as shown (copied by 1012).
  CString TunedValue(int row) const;
  // Key texts 3 and 4 of the block that holds row, joined: the name of the
  // material's Young's-modulus spectrum column.
  CString SpectrumName(int row) const;
  // The project's band count.
  int ProjectBandCount() const;
  void ReleaseAll();

  GridView* m_grid = nullptr;
  CVELQInputData* m_data;
  std::shared_ptr<Owned> m_owned;
  QPointer<CResultChartDlg> m_charts[2];
  std::vector<CString> m_finalValues;
  BOOL m_busy = FALSE;
  BOOL m_closePending = FALSE;
};

// The push-button cell of the tuning grid: a click opens the spectrum table
// of the tuning window the grid belongs to.
class CMaterialPushbtn : public GridControl {
 public:
  explicit CMaterialPushbtn(GridView* grid) : GridControl(GridControlKind::PushButton), m_grid(grid) {}
  void OnClicked(GridView& grid, int row, int col) override;

 private:
  GridView* m_grid;
};
