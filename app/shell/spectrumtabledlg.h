#pragma once
// The spectrum table of result tuning: one frequency-dependent material
// spectrum of the engine's OUTPUT sheet, one column per band. Its cells
// change only through paste (a column of numbers copied from a spreadsheet
// runs along the bands) and reset; OK hands the values back to the caller.
#include "platform/classlib/array.h"
#include "platform/classlib/cstring.h"
#include "platform/ui/resourcedialog.h"

class CIdentificationEngine;
class GridView;

class CSpectrumTableDlg : public CResourceDialog {
 public:
  static constexpr UINT kTemplateId = 151;

  // Loads the values of the engine's spectrum column name.
  CSpectrumTableDlg(CIdentificationEngine* engine, const CString& name, QWidget* parent = nullptr);

  GridView* GetGrid() const { return m_grid; }
  // Pastes the clipboard's text at the first selected cell.
  void Paste();
  // Fills the data row again from the loaded values (or the reference value).
  void Reset();

  // Set before the modal run: every band starts at the reference value.
  double m_referenceValue = 0.0;
  BOOL m_useReference = FALSE;
  // One value per band; after OK, the edited values.
  CArray<double> m_values;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  void SetUpGrid();
  void FillDataRow();
  void Cut();
  void UpdateButtons();

  GridView* m_grid = nullptr;
  CString m_name;
  CIdentificationEngine* m_engine;
  // What each data cell showed when filled, and the value it stands for.
  std::vector<QString> m_shownTexts;
  std::vector<double> m_shownValues;
};
