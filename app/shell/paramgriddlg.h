#pragma once
// The material parameter grid: for each of the 14 shown parameters of every
// material record of a case, the value and the two bounds, the step count and
// the two flags. OK checks every row, writes the cells back into the records
// and tells whether anything changed; Cancel writes nothing.
#include "app/model/inputdata.h"
#include "platform/ui/resourcedialog.h"

class GridView;

class CParamGridDlg : public CResourceDialog {
 public:
  static constexpr UINT kTemplateId = 135;
  static constexpr int kRowsPerRecord = CMaterialRecord::kShownParamCount;
  // Combo-box cell control of the two flag columns.
  static constexpr int kFlagControlId = 52529;
  // The least size of the grid when the dialog is made smaller.
  static constexpr QSize kMinGridSize{400, 200};
  enum Column : int {
    kColNumber = 0, kColText0, kColText1, kColText2, kColText34, kColText5,
    kColParameter, kColValue, kColUpper, kColLower, kColStep, kColFlagA, kColFlagB,
    kColumnCount = kColFlagB,
  };

  CParamGridDlg(CVELQInputData* data, QWidget* parent = nullptr);

  GridView* GetGrid() const { return m_grid; }
  // 1 when OK found a cell that differs from the record it came from.
  int GetChangedFlag() const { return m_changed; }
  // First grid row of record m's block.
  static int RecordRow(int m) { return kRowsPerRecord * m + 1; }
  // The value as the grid shows it: parameters 2, 11, 12 and 13 in the
  // "%8.2e" form, the density empty when the record has an area density.
  static CString DisplayValue(const CMaterialRecord& record, int p);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  void SetUpGrid();
  void FillGrid();
  void SetFlagCell(int row, int col, int flag);
  // A flag below 0 stays; otherwise 1 for the "set" choice, 0 for any other text.
  int ReadFlagCell(int row, int col, int flag) const;
  // Every row by the case's rules; the first fault is shown at its cell.
  BOOL ValidateGrid();
  // The bound cell a refusal of the row's bounds points at.
  static int FaultyBoundColumn(const CMaterialRecord& record, int p, UINT textId);
  CString CellText(int row, int col) const;

  GridView* m_grid = nullptr;
  int m_changed = 0;
  CVELQInputData* m_data;
};
