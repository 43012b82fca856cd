#pragma once
// The absorption and insertion-loss table of a case: one row per band of the
// project, the absorption Exp(0) and the IL Exp(1), typed or pasted from a
// spreadsheet. OK replaces both spectra; Cancel changes nothing.
#include "app/model/inputdata.h"
#include "platform/ui/resourcedialog.h"

class GridView;

class CAlphaILDlg : public CResourceDialog {
 public:
  static constexpr UINT kTemplateId = 134;

  CAlphaILDlg(CVELQInputData* data, QWidget* parent = nullptr);
  GridView* GetGrid() const { return m_grid; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  void SetUpGrid();
  void FillGrid();

  GridView* m_grid = nullptr;
  CVELQInputData* m_data;
};

// Reads column col of a band table back into values (resized to the row
// count, new elements 0). A cell that still shows the stored value in the
// given display form keeps the stored value unrounded; an empty cell gives 0.
// FALSE, values unchanged, with a message naming the band, when a cell holds
// no number.
BOOL ReadBandColumn(GridView& grid, int col, const char* format, CArray<double>& values);
// Checks that every non-empty cell of column col holds a number; the message
// names the first band that does not.
BOOL CheckBandColumn(GridView& grid, int col);
