/*
 * Shows a case's two spectra as grid columns 1 and 2 beside the band labels and writes them back
 * on OK. Opening sizes the grid from the project's bands first, because filling goes by the grid's
 * row count. On OK both columns are checked before either is read back, and the case's arrays are
 * not touched until then.
 */
#include "app/shell/alphaildlg.h"

#include "app/model/project.h"
#include "app/shell/dialogsupport.h"
#include "lang/textids.h"
#include "platform/ui/gridview.h"

using namespace velq_text;

BOOL CheckBandColumn(GridView& grid, int col) {
  const GridModel& cells = grid.Cells();
  for (int r = 1; r <= cells.RowCount(); ++r) {
    const CString text = FromQ(cells.Text(r, col));
    double value = 0;
    // Blank cells pass here and are read back as 0.
    if (CString(text).Trim().IsEmpty() || ParseNumber(text, value)) continue;
    grid.SetCurrentCell(r, col);
    ShowMessageF(IDS_BAND_VALUE_NOT_NUMBER, MB_OK | MB_ICONERROR, FromQ(cells.Text(r, 0)).GetString());
    return FALSE;
  }
  return TRUE;
}

BOOL ReadBandColumn(GridView& grid, int col, const char* format, CArray<double>& values) {
  // Checked before the resize below, so a bad cell leaves the array as it was.
  if (!CheckBandColumn(grid, col)) return FALSE;
  const GridModel& cells = grid.Cells();
  const int stored = values.GetSize();
  values.SetSize(cells.RowCount());  // new elements 0
  for (int r = 1; r <= cells.RowCount(); ++r) {
    const CString text = FromQ(cells.Text(r, col));
    // With "%.2f" a stored 0.4567 is shown as 0.46: a cell still reading 0.46 keeps 0.4567, while
    // 0.47 replaces it. Rows beyond the old size have no stored value to compare.
    if (r <= stored && text == FormatNumber(format, values[r - 1])) continue;
    double value = 0;
    values[r - 1] = ParseNumber(text, value) ? value : 0.0;
  }
  return TRUE;
}

CAlphaILDlg::CAlphaILDlg(CVELQInputData* data, QWidget* parent) : CResourceDialog(kTemplateId, parent), m_data(data) {
  m_grid = AttachGrid(GetForm(), 1051);
}

BOOL CAlphaILDlg::OnInitDialog() {
  SetUpGrid();
  FillGrid();
  return TRUE;
}

void CAlphaILDlg::SetUpGrid() {
  if (!m_grid) return;
  GridModel& cells = m_grid->Cells();
  cells.SetUndoRecording(false);
  const CVELQProject* project = GetDocumentProject();
  // Without a project there are no rows, so the label loop below never uses the null pointer.
  const int bands = project ? project->GetFrequencyLabels().GetCount() : 0;
  cells.SetColumnCount(2);
  cells.SetRowCount(bands);
  cells.SetStyle(0, 0, {.value = ToQ(LoadText(IDS_TARGET_HEAD_FREQUENCY)), .fontWeight = 400});
  cells.SetStyle(0, 1, {.value = ToQ(LoadText(IDS_ALPHA_IL_HEAD_ALPHA)), .fontWeight = 400});
  cells.SetStyle(0, 2, {.value = ToQ(LoadText(IDS_ALPHA_IL_HEAD_IL)), .fontWeight = 400});
  for (int r = 1; r <= bands; ++r) cells.SetText(r, 0, ToQ(project->GetFrequencyLabels().GetAt(r - 1)));
  m_grid->SetRowHeight(0, 40);
  m_grid->SetColumnWidth(0, 50);
  cells.SetUndoRecording(true);
}

void CAlphaILDlg::FillGrid() {
  if (!m_grid) return;
  GridModel& cells = m_grid->Cells();
  cells.SetUndoRecording(false);
  for (int i = 0; i < 2; ++i) {
    const CArray<double>& values = m_data->Exp(i);
    // Grid row 0 is the header, so row r shows element r - 1; rows past the end of a shorter
    // spectrum are blank.
    for (int r = 1; r <= cells.RowCount(); ++r)
      cells.SetText(r, i + 1, r <= values.GetSize() ? ToQ(FormatNumber("%.2f", values[r - 1])) : QString());
  }
  cells.SetUndoRecording(true);
}

void CAlphaILDlg::OnOK() {
  // Testing column 2 before column 1 is stored keeps a bad IL cell from leaving only the
  // absorption replaced. The early return also keeps the dialog open for correction.
  if (!m_grid || !CheckBandColumn(*m_grid, 1) || !CheckBandColumn(*m_grid, 2)) return;
  // Values the user left as shown keep their digits.
  ReadBandColumn(*m_grid, 1, "%.2f", m_data->Exp(0));
  ReadBandColumn(*m_grid, 2, "%.2f", m_data->Exp(1));
  CResourceDialog::OnOK();
}
