/*
 * Lays the material records of a case out as grid rows and reads the edited cells back. SetUpGrid
 * has to run before FillGrid, since it registers the combo-box control and the columns that the
 * cells use. Grid and records are linked by position alone: row RecordRow(m) + p stands for
 * parameter p of record m when filling, checking and storing. Bounds and steps travel as text,
 * flags as the words for set and not set. OnOK stores nothing until ValidateGrid has accepted the
 * whole grid.
 */
#include "app/shell/paramgriddlg.h"

#include "app/model/caserules.h"
#include "app/shell/dialogsupport.h"
#include "lang/textids.h"
#include "platform/ui/gridview.h"

using namespace velq_text;

namespace {

// Background of the cells the user may change: bounds, steps and the flags that apply.
const QColor kEditableColour(0, 255, 255);

// Parameters shown in scientific form.
bool IsScientific(int p) { return p == 2 || p == 11 || p == 12 || p == 13; }


}  // namespace

CParamGridDlg::CParamGridDlg(CVELQInputData* data, QWidget* parent) : CResourceDialog(kTemplateId, parent), m_data(data) {
  m_grid = AttachGrid(GetForm(), 1051);
  // The template's grid size is the size the dialog opens at, not a least
  // one: on a smaller screen the grid scrolls.
  if (m_grid) {
    // The hint is read before the grid's minimum size is lowered, because the smaller minimum
    // could shrink it and the dialog would open too small.
    const QSize opening = sizeHint();
    m_grid->setMinimumSize(kMinGridSize);
    resize(opening);
  }
}

// A parameter that the rules hide gives an empty text, whatever is stored. In the scientific rows
// a stored "123456" goes through "%8.2e" and becomes 1.23e+05, while an empty value stays empty
// instead of turning into a zero. The digits lost here are the reason why this text must not be
// written back.
CString CParamGridDlg::DisplayValue(const CMaterialRecord& record, int p) {
  const CString& value = record.param[p].value;
  if (!velq_rules::IsShownParam(record, p)) return CString();
  if (IsScientific(p) && !value.IsEmpty()) return FormatNumber("%8.2e", TextToDouble(value));
  return value;
}

BOOL CParamGridDlg::OnInitDialog() {
  SetUpGrid();
  FillGrid();
  return TRUE;
}

void CParamGridDlg::SetUpGrid() {
  if (!m_grid) return;
  GridModel& cells = m_grid->Cells();
  // Recording is off while the grid is built, so that undo cannot take the headers away; FillGrid
  // does the same for the first contents.
  cells.SetUndoRecording(false);
  cells.RegisterControl(kFlagControlId, std::make_unique<GridControl>(GridControlKind::ComboBox));
  cells.SetColumnCount(kColumnCount);
  const UINT heads[] = {IDS_HEAD_NUMBER, IDS_HEAD_LAYER_DATABASE, IDS_HEAD_KIND, IDS_HEAD_MATERIAL, 0,
                        IDS_HEAD_KIND_DATABASE, IDS_HEAD_PARAMETER, IDS_HEAD_VALUE, IDS_HEAD_UPPER_BOUND,
                        IDS_HEAD_LOWER_BOUND, IDS_HEAD_STEPS, IDS_HEAD_PER_BAND, IDS_HEAD_LOG_GRID};
  // Column 0 holds the record number and is not part of kColumnCount, so the loop includes the
  // upper limit: kColumnCount is 12 and there are 13 headers, 0 to 12. The heads and widths arrays
  // need one entry for each of them in the order of the Column enum. The 0 in heads is a
  // placeholder that is not loaded, as kColText34 joins two texts of its own.
  for (int c = 0; c <= kColumnCount; ++c) {
    const QString text = c == kColText34 ? ToQ(LoadText(IDS_HEAD_E_SPECTRUM_1) + "\n" + LoadText(IDS_HEAD_E_SPECTRUM_2))
                                         : ToQ(LoadText(heads[c]));
    cells.SetStyle(0, c, {.value = text, .fontWeight = 400});
  }
  m_grid->SetRowHeight(0, 40);
  // Wide enough for the headers of both languages.
  const int widths[] = {50, 80, 80, 120, 120, 70, 170, 80, 90, 90, 70, 80, 80};
  for (int c = 0; c <= kColumnCount; ++c) m_grid->SetColumnWidth(c, widths[c]);
  ScrollOneRowPerWheelStep(m_grid);
  cells.SetUndoRecording(true);
}

void CParamGridDlg::SetFlagCell(int row, int col, int flag) {
  GridModel& cells = m_grid->Cells();
  // A negative flag means that the choice does not apply to this parameter; the cell is left empty
  // and disabled.
  if (flag < 0) {
    cells.SetStyle(row, col, {.value = QString(), .enabled = false});
    return;
  }
  const QString set = ToQ(LoadText(IDS_FLAG_SET)), notSet = ToQ(LoadText(IDS_FLAG_NOT_SET));
  cells.SetStyle(row, col,
                 {.value = flag > 0 ? set : notSet, .interior = kEditableColour, .controlId = kFlagControlId,
                  .choices = QStringList{set, notSet}, .horizontal = Qt::AlignHCenter, .vertical = Qt::AlignVCenter});
}

// Gives each record a block of kRowsPerRecord rows below the header row. With 14 rows to a record,
// record 0 starts at row 1 and record 1 at row 15.
void CParamGridDlg::FillGrid() {
  if (!m_grid) return;
  GridModel& cells = m_grid->Cells();
  cells.SetUndoRecording(false);
  const int records = m_data->GetMaterialCount();
  cells.SetRowCount(kRowsPerRecord * records);
  for (int m = 0; m < records; ++m) {
    const CMaterialRecord& record = m_data->GetMaterial(m);
    const int r = RecordRow(m);
    cells.SetText(r, kColNumber, QString::number(record.number));
    // Texts 3 and 4 share one column, so the six texts fill the five columns from kColText0 to
    // kColText5.
    const CString texts[] = {record.text[0], record.text[1], record.text[2], record.text[3] + "\n" + record.text[4],
                             record.text[5]};
    for (int c = kColText0; c <= kColText5; ++c) {
      cells.SetStyle(r, c, {.value = ToQ(texts[c - kColText0]), .enabled = false, .vertical = Qt::AlignVCenter});
      // One cell covers the whole block of the record, so the text is set in the block's first row
      // only.
      cells.Cover(r, c, r + kRowsPerRecord - 1, c);
    }
    cells.Cover(r, kColNumber, r + kRowsPerRecord - 1, kColNumber);
    for (int p = 0; p < kRowsPerRecord; ++p) {
      const int row = r + p;
      const CMaterialParam& param = record.param[p];
      // The name is found by adding p to the first text id, so the ids of the parameter names must
      // stay consecutive and in parameter order.
      cells.SetStyle(row, kColParameter, {.value = ToQ(LoadText(IDS_PARAM_DENSITY + p)), .enabled = false});
      cells.SetStyle(row, kColValue, {.value = ToQ(DisplayValue(record, p)), .enabled = false});
      cells.SetStyle(row, kColUpper, {.value = ToQ(param.upperBound), .interior = kEditableColour});
      cells.SetStyle(row, kColLower, {.value = ToQ(param.lowerBound), .interior = kEditableColour});
      cells.SetStyle(row, kColStep, {.value = ToQ(param.step), .interior = kEditableColour});
      SetFlagCell(row, kColFlagA, param.perBandFlag);
      SetFlagCell(row, kColFlagB, param.logGridFlag);
      if (p <= 7 || p >= 11) m_grid->SetRowHeight(row, 40);
    }
  }
  cells.SetUndoRecording(true);
}

CString CParamGridDlg::CellText(int row, int col) const {
  CString text = FromQ(m_grid->Cells().Text(row, col));
  text.Trim();
  return text;
}

// A negative flag is returned before the cell is read: its cell is empty and would come back as 0,
// turning "does not apply" into "not set". The comparison uses the same loaded text that
// SetFlagCell put in the cell.
int CParamGridDlg::ReadFlagCell(int row, int col, int flag) const {
  if (flag < 0) return flag;
  return m_grid->Cells().Text(row, col) == ToQ(LoadText(IDS_FLAG_SET)) ? 1 : 0;
}

// Checks copies of the records, so a refusal leaves the case as it was. In each row the step is
// tested before the bounds, and the first failure selects its cell, shows the message and ends the
// check.
BOOL CParamGridDlg::ValidateGrid() {
  const int records = m_data->GetMaterialCount();
  int tested = 0;
  for (int m = 0; m < records; ++m) {
    // The record as OK would store it, checked by the case's rules.
    CMaterialRecord record = m_data->GetMaterial(m);
    for (int p = 0; p < kRowsPerRecord; ++p) {
      const int row = RecordRow(m) + p;
      CMaterialParam& param = record.param[p];
      param.upperBound = CellText(row, kColUpper);
      param.lowerBound = CellText(row, kColLower);
      param.step = CellText(row, kColStep);
      velq_rules::RuleFailure failure;
      if (!velq_rules::CheckStepText(param.step, &failure)) {
        m_grid->SetCurrentCell(row, kColStep);
        AfxMessageBoxFormatted(failure.textId, failure.text, MB_OK | MB_ICONERROR);
        return FALSE;
      }
      if (!velq_rules::CheckParamBounds(record, p, &failure)) {
        m_grid->SetCurrentCell(row, FaultyBoundColumn(record, p, failure.textId));
        AfxMessageBoxFormatted(failure.textId, failure.text, MB_OK | MB_ICONERROR);
        return FALSE;
      }
      // Only parameters that are shown count as fitted, so bounds on a hidden one do not satisfy
      // the test below. One fitted parameter in any of the records is enough.
      if (velq_rules::IsShownParam(record, p) && param.IsFitted()) ++tested;
    }
  }
  if (tested == 0) {
    ShowMessageF(IDS_NO_FITTED_PARAMETER, MB_OK | MB_ICONERROR, "");
    return FALSE;
  }
  return TRUE;
}

// The rules report which text to show but not which bound is at fault, so the bounds are parsed
// again to find the cell. For a value of 5, an upper bound read as 4 points at the upper cell;
// with an upper bound of 8 and a lower one of 6 the lower cell is chosen.
int CParamGridDlg::FaultyBoundColumn(const CMaterialRecord& record, int p, UINT textId) {
  const CMaterialParam& param = record.param[p];
  const double x = TextToDouble(param.value);
  double bound = 0;
  switch (textId) {
    case IDS_BOUND_NOT_NUMBER:
      // An upper bound that is empty or can be read is not the cause, which leaves the lower one.
      return param.upperBound.IsEmpty() || velq_rules::ParseBoundText(param.upperBound, x, bound) ? kColLower : kColUpper;
    case IDS_BOUNDS_EXCLUDE_VALUE:
      return velq_rules::ParseBoundText(param.upperBound, x, bound) && bound < x ? kColUpper : kColLower;
    case IDS_PLATE_YOUNGS_BOUND: return kColLower;
    default: return kColUpper;
  }
}

void CParamGridDlg::OnOK() {
  if (!m_grid || RefuseEditDuringRun() || !ValidateGrid()) return;
  for (int m = 0; m < m_data->GetMaterialCount(); ++m) {
    // Each record is changed as a copy and handed back with SetMaterial once all its rows are
    // read.
    CMaterialRecord record = m_data->GetMaterial(m);
    for (int p = 0; p < kRowsPerRecord; ++p) {
      const int row = RecordRow(m) + p;
      CMaterialParam& param = record.param[p];
      // The value column is shown only: the stored value keeps its digits.
      CMaterialParam read = param;
      read.upperBound = CellText(row, kColUpper);
      read.lowerBound = CellText(row, kColLower);
      read.step = CellText(row, kColStep);
      read.perBandFlag = ReadFlagCell(row, kColFlagA, param.perBandFlag);
      read.logGridFlag = ReadFlagCell(row, kColFlagB, param.logGridFlag);
      // The new cells are gathered in a second copy so that they can be compared with the old ones
      // before they replace them. One difference in any row sets the flag for the whole dialog.
      if (!(read == param)) m_changed = 1;
      param = read;
    }
    m_data->SetMaterial(m, record);
  }
  CResourceDialog::OnOK();
}
