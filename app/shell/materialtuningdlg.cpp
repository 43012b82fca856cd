/*
 * Lets the user compare identified material parameters with typed values and feeds the typed ones
 * back to an identification engine. OpenResultDisplay has the engine fill two chart windows, then
 * hands the engine to a new tuning window, which collects the charts from their shared slots and
 * fills a grid with 14 rows per record. Full-precision results stay in m_finalValues, in row
 * order, while the cells show rounded text, so reading a tuned cell back goes through TunedValue.
 * The commands that use the engine afterwards go through CallEngine, which admits one call at a
 * time and copes with the window closing or vanishing during it. ReleaseAll is the common end of
 * each way out.
 */
#include "app/shell/materialtuningdlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QWheelEvent>

#include "app/engine/identificationengine.h"
#include "app/model/inputdata.h"
#include "app/model/project.h"
#include "app/model/velqdoc.h"
#include "app/model/windows.h"
#include "app/shell/dialogsupport.h"
#include "app/shell/spectrumtabledlg.h"
#include "lang/textids.h"
#include "platform/automation/oleexception.h"
#include "platform/classlib/exceptions.h"
#include "platform/system/messages.h"
#include "platform/ui/gridview.h"
#include "platform/ui/placement.h"

namespace {

// Set by the constructor and cleared by ReleaseAll, so it stops pointing at a closed window before
// deleteLater has actually deleted it.
CMaterialTuningDlg* g_open = nullptr;

QString Q(const CString& text) { return QString::fromUtf8(text.GetString()); }

// Header texts of the grid's columns 0 to 12 (column 4: two texts on two lines).
constexpr UINT kHeaderIds[] = {5029, 5016, 5017, 5018, 5019, 5021, 5022, 5023, 5024, 5025, 5074, 5075, 5079};
constexpr UINT kHeaderSecondLine4 = 5020;
// Smallest widths, indexed by grid column like kHeaderIds; both arrays need an entry for column 12
// because InitGrid's loop includes kColumnCount.
constexpr int kColumnWidths[] = {50, 50, 100, 100, 100, 50, 150, 80, 80, 80, 80, 80, 90};
// Parameter p, counted from 0 within its record, has its label at this id plus p, so p = 2 loads
// text 5032.
constexpr UINT kParamLabelBase = 5030;
const QColor kTunedColour(0, 255, 255);

// p counts from 0 within a record's 14 rows; the value column and the final column both ask here,
// so they switch notation together.
bool IsScientific(int p) { return p == 2 || p == 11 || p == 12 || p == 13; }

// A final value as the grid shows it: "%8.2e" for the parameters the value
// column shows so, else the sheet's "%f"; the value itself keeps every digit.
QString FinalValueText(const CString& value, int p) {
  // Empty or non-numeric text passes through unchanged. Otherwise digits are lost: 123456.789
  // becomes "1.23e+05" for p = 2 and "0.123456789" becomes "0.123457" for p = 0. TunedValue
  // compares against exactly this text, so a change of format must stay in this one function.
  double number = 0;
  if (value.IsEmpty() || !ParseDouble(value, number)) return Q(value);
  return Q(CString::Formatted(IsScientific(p) ? "%8.2e" : "%f", number));
}

// A header column is at least as wide as the longest word of its header, so a
// header is broken between words and never inside one.
int HeaderColumnWidth(const QString& header, const QFontMetrics& metrics, int width) {
  // The 8 added here is the padding that InitGrid subtracts again before it fits the header text;
  // the two numbers must stay equal.
  for (const QString& word : header.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
    width = std::max(width, metrics.horizontalAdvance(word) + 8);
  return width;
}

// The engine's failures that reach the window as exceptions (an outside
// program that went away) are told once, never let out of an event handler.
void ReportEngineException(const CException& e) {
  // A user exception or one already marked as reported gets no second message box.
  if (dynamic_cast<const CUserException*>(&e) || e.m_reported) return;
  // A dispatch exception brings its own description, whereas the OLE exception below has only a
  // status code that must be turned into text.
  if (const auto* dispatch = dynamic_cast<const COleDispatchException*>(&e))
    AfxMessageBox(dispatch->m_strDescription, MB_OK | MB_ICONERROR);
  else if (const auto* ole = dynamic_cast<const COleException*>(&e))
    AfxMessageBox(AfxOleErrorText(ole->m_sc), MB_OK | MB_ICONERROR);
  else
    AfxMessageBox(e.GetErrorMessage(), MB_OK | MB_ICONERROR);
}

// A tuned value that is not a number, in the row of parameter p of the record numbered number.
void ShowNotANumber(const CString& value, int p, int number) {
  // The message text takes its arguments in the order value, parameter label, record number; the
  // same id also goes to the message box call.
  const UINT id = CMaterialTuningDlg::IDS_TUNED_VALUE_NOT_NUMBER;
  AfxMessageBoxFormatted(id,
                         CString::Formatted(LoadText(id).GetString(), value.GetString(),
                                            LoadText(kParamLabelBase + p).GetString(), number),
                         MB_OK | MB_ICONERROR);
}

// Climbs from the data element itself through its parents to the nearest project. With null data,
// or no project above it, the current document's project is used, and the result is null when
// there is no document either.
CVELQProject* ProjectOf(CVELQInputData* data) {
  for (CMElement* e = data; e; e = e->GetParent())
    if (e->IsKindOf(RUNTIME_CLASS(CVELQProject))) return static_cast<CVELQProject*>(e);
  CVELQDoc* document = CVELQDoc::GetDocument();
  return document ? document->GetProject() : nullptr;
}

}  // namespace

// What the window owns and what outlives it while an engine call runs: the
// charts the engine fills and the engine (which goes first).
struct CMaterialTuningDlg::Owned {
  std::unique_ptr<CResultChartPair> charts;
  // Members are destroyed in reverse order of declaration, so keeping the engine last makes it go
  // while the chart pair it points to still exists.
  std::unique_ptr<CIdentificationEngine> engine;
};

void CMaterialPushbtn::OnClicked(GridView& grid, int row, int col) {
  // The row and column are not passed on: OnEditSpectrum reads the grid's current cell instead. A
  // grid that sits in some other window is ignored.
  if (auto* dialog = dynamic_cast<CMaterialTuningDlg*>(grid.window())) dialog->OnEditSpectrum();
}

// The two chart slots must be filled before construction, because the window takes its charts from
// them and passes them to the engine as a pair. A null engine is accepted; FillGrid then leaves
// the grid without records and CallEngine refuses.
CMaterialTuningDlg::CMaterialTuningDlg(CIdentificationEngine* engine, CVELQInputData* data, QWidget* parent)
    : CResourceDialog(kTemplateId, parent), m_data(data), m_owned(std::make_shared<Owned>()) {
  setModal(false);
  setMinimumSize(kMinWidth, kMinHeight);
  // The form's own size is used unless it is below 850 by 250, in which case the smaller dimension
  // is raised.
  if (QWidget* form = GetForm()) resize(form->size().expandedTo(minimumSize()));
  for (int i = 0; i < 2; ++i) m_charts[i] = CResultChartDlg::GetWindow(i);
  m_owned->charts = std::make_unique<CResultChartPair>(m_charts[0], m_charts[1]);
  m_owned->engine.reset(engine);
  if (engine) engine->SetResultCharts(m_owned->charts.get());
  g_open = this;
  if (auto* button = Item<QAbstractButton>(IDC_RECALCULATE))
    connect(button, &QAbstractButton::clicked, this, [this] { OnRecalculate(); });
  if (auto* button = Item<QAbstractButton>(IDC_COPY_FINAL_VALUES))
    connect(button, &QAbstractButton::clicked, this, [this] { OnCopyFinalValues(); });
}

// After DestroyWindow this finds nothing left to release; it does the work when the window is
// deleted directly, for instance by its parent.
CMaterialTuningDlg::~CMaterialTuningDlg() { ReleaseAll(); }

CMaterialTuningDlg* CMaterialTuningDlg::GetOpen() { return g_open; }

BOOL CMaterialTuningDlg::CloseOpenDisplay() {
  if (!g_open) return TRUE;
  if (g_open->IsBusy()) {
    AfxMessageBox(velq_text::IDS_RESULT_DISPLAY_BUSY, MB_OK | MB_ICONWARNING);
    return FALSE;
  }
  // The display is not busy here, so the close is not deferred: engine and charts are gone on
  // return and the caller may replace the case at once.
  g_open->DestroyWindow();
  return TRUE;
}

CIdentificationEngine* CMaterialTuningDlg::GetEngine() const {
  return m_owned ? m_owned->engine.get() : nullptr;
}

CResultChartDlg* CMaterialTuningDlg::GetChartWindow(int index) const {
  // Null for an index other than 0 or 1, and also once the chart window has been deleted
  // elsewhere, since the pointers are guarded.
  return index == 0 || index == 1 ? m_charts[index].data() : nullptr;
}

// The engine first (unless a call of it still runs: that call ends it when
// it returns), then the window's pointer, then the first and the second
// chart window.
void CMaterialTuningDlg::ReleaseAll() {
  if (m_owned) {
    CIdentificationEngine* engine = m_owned->engine.get();
    if (engine && !m_busy) {
      // The engine is detached from the charts before it is destroyed, so its own shutdown has no
      // chart pair to draw into.
      engine->SetResultCharts(nullptr);
      m_owned->engine.reset();
    }
    // During a call this drops only the window's share; the copy held in CallEngine keeps engine
    // and chart pair alive until the call is over.
    m_owned.reset();
  }
  if (g_open == this) g_open = nullptr;
  for (int i = 0; i < 2; ++i) {
    if (!m_charts[i]) continue;
    CResultChartDlg* window = m_charts[i];
    m_charts[i] = nullptr;
    // The shared slot is cleared only if it still names this window's chart, so a chart put there
    // by another display stays registered.
    if (CResultChartDlg::GetWindow(i) == window) CResultChartDlg::SetWindow(i, nullptr);
    delete window;
  }
}

void CMaterialTuningDlg::DestroyWindow() {
  // Releasing now would pull the charts away under the running engine, so the wish is only noted
  // and CallEngine carries it out.
  if (m_busy) {
    m_closePending = TRUE;
    return;
  }
  hide();
  ReleaseAll();
  // Deletion waits for the event loop because the close is often asked for from one of the
  // window's own handlers, which still has to return through this object.
  deleteLater();
}

// Runs the call with the window marked busy and a wait cursor shown. TRUE means the call was made
// and the window still stands; an exception is reported here and does not turn the result into
// FALSE.
template <class Call>
BOOL CMaterialTuningDlg::CallEngine(Call&& call) {
  if (m_busy || !m_owned || !m_owned->engine) {
    QApplication::beep();
    return FALSE;
  }
  // Holds the engine past this window, should the window go while it works.
  std::shared_ptr<Owned> owned = m_owned;
  // The engine call handles events, so this object may be deleted before it returns; the guarded
  // pointer is the only way to find that out.
  QPointer<CMaterialTuningDlg> self(this);
  m_busy = TRUE;
  UpdateButtons();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    call(*owned->engine);
  } catch (const CException& e) {
    // The message box appears under the normal cursor. The wait cursor is then pushed again so
    // that the single restore below balances on both paths.
    QApplication::restoreOverrideCursor();
    ReportEngineException(e);
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  QApplication::restoreOverrideCursor();
  // From here on members may be touched only if the window still exists, so this test must precede
  // the reset of m_busy.
  if (!self) return FALSE;  // the engine ends with the last reference, here
  m_busy = FALSE;
  UpdateButtons();
  // m_busy is already FALSE at this point; otherwise DestroyWindow would merely postpone the close
  // again.
  if (m_closePending) {
    m_closePending = FALSE;
    DestroyWindow();
    return FALSE;
  }
  return TRUE;
}

void CMaterialTuningDlg::UpdateButtons() {
  // Cancel is left enabled on purpose of the deferred close: pressing it during a call records the
  // wish instead of being refused.
  for (int id : {int(IDOK), int(IDC_RECALCULATE), int(IDC_COPY_FINAL_VALUES)})
    if (QWidget* button = GetDlgItem(id)) button->setEnabled(!m_busy);
}

// ---- set-up -------------------------------------------------------------------------------

BOOL CMaterialTuningDlg::OnInitDialog() {
  // The grid control must exist with its columns and button control before records can be written
  // into it.
  InitGrid();
  FillGrid();
  return TRUE;
}

// Swaps the template's placeholder for a real grid and builds header row 0. The read-only lock and
// undo recording are off during the set-up and are switched on again at the end.
void CMaterialTuningDlg::InitGrid() {
  m_grid = static_cast<GridView*>(ReplaceControl(GetForm(), IDC_GRID, new GridView));
  if (!m_grid) return;
  GridModel& cells = m_grid->Cells();
  cells.SetReadOnlyLock(false);
  cells.SetUndoRecording(false);
  cells.SetColumnCount(kColumnCount);
  const QFontMetrics headerMetrics = m_grid->horizontalHeader()->fontMetrics();
  // The bound is inclusive because column 0 holds the record numbers and kColumnCount, which is
  // 12, is itself the index of the last column.
  for (int c = 0; c <= kColumnCount; ++c) {
    QString header = Q(LoadText(kHeaderIds[c]));
    if (c == kColText34) header += "\n" + Q(LoadText(kHeaderSecondLine4));
    const int width = HeaderColumnWidth(header, headerMetrics, kColumnWidths[c]);
    cells.SetText(0, c, FitHeaderText(header, headerMetrics, width - 8));
    cells.SetStyle(0, c, {.fontWeight = 400});
    m_grid->SetColumnWidth(c, width);
  }
  m_grid->SetRowHeight(0, 40);
  // FillGrid refers to this control only by its id, so it has to be registered before any spectrum
  // cell is styled.
  cells.RegisterControl(kGridPushButtonControl, std::make_unique<CMaterialPushbtn>(m_grid));
  cells.SetUndoRecording(true);
  cells.SetReadOnlyLock(true);
  ScrollOneRowPerWheelStep(m_grid);
}

// Writes label, value, upper bound and lower bound into four neighbouring disabled cells from col
// on; this order must match the Column enum from kColParameter to kColLower.
void CMaterialTuningDlg::SetParamCells(int row, int col, UINT labelId, const CMaterialParam& param, bool scientific) {
  GridModel& cells = m_grid->Cells();
  CString value = param.value;
  // An empty value stays empty; without the test it would be converted to a number and shown as
  // one.
  if (scientific && !value.IsEmpty()) value = CString::Formatted("%8.2e", TextToDouble(value));
  const QString texts[] = {Q(LoadText(labelId)), Q(value), Q(param.upperBound), Q(param.lowerBound)};
  for (int k = 0; k < 4; ++k) cells.SetStyle(row, col + k, {.value = texts[k], .enabled = false});
}

// Lays the records out in blocks of 14 rows below header row 0, so the second record fills rows 15
// to 28. Labels and bounds are written before the final and tuned cells, whose state depends on
// them.
void CMaterialTuningDlg::FillGrid() {
  CIdentificationEngine* engine = GetEngine();
  if (!m_grid || !m_data || !engine) return;
  GridModel& cells = m_grid->Cells();
  cells.SetUndoRecording(false);
  CArray<CString> finals;
  engine->GetColumnValues(finals);
  const int records = m_data->GetMaterialCount();
  // Sized for every row beforehand, so a result list shorter than the grid leaves empty strings
  // and never a missing index.
  m_finalValues.assign(static_cast<size_t>(kRowsPerRecord * records), CString());
  cells.SetRowCount(kRowsPerRecord * records);
  const QColor buttonFace = palette().color(QPalette::Button);
  // k runs on across records and equals the grid row minus 1, which is the index FinalValue uses.
  int k = 0;
  for (int m = 0; m < records; ++m) {
    const CMaterialRecord record = m_data->GetMaterial(m);
    const int r = RecordRow(m);
    // The number and key columns are merged over the whole block, so their text lives in the
    // block's first row, and that is where later lookups must read it.
    for (int c = kColNumber; c <= kColText5; ++c) cells.Cover(r, c, r + kRowsPerRecord - 1, c);
    cells.SetText(r, kColNumber, Q(CString::Formatted("%d", record.number)));
    // Key texts 3 and 4 share one cell with a line break between them; SpectrumName removes that
    // break again to get the engine's column name.
    const QString keys[] = {Q(record.text[0]), Q(record.text[1]), Q(record.text[2]),
                            Q(record.text[3]) + "\n" + Q(record.text[4]), Q(record.text[5])};
    for (int c = kColText0; c <= kColText5; ++c)
      cells.SetStyle(r, c, {.value = keys[c - kColText0], .enabled = false, .vertical = Qt::AlignVCenter});
    for (int p = 0; p < kRowsPerRecord; ++p)
      SetParamCells(r + p, kColParameter, kParamLabelBase + p, record.param[p], IsScientific(p));
    const CString spectrumName = record.text[3] + record.text[4];
    for (int p = 0; p < kRowsPerRecord; ++p, ++k) {
      const int row = r + p;
      if (k < finals.GetSize()) m_finalValues[static_cast<size_t>(k)] = finals[k];
      cells.SetStyle(row, kColFinal, {.value = FinalValueText(m_finalValues[static_cast<size_t>(k)], p), .enabled = false});
      // Only the third row of a block can carry the button, and only if the engine has a spectrum
      // column under the joined name.
      if (p == 2 && engine->HasSpectrumColumn(spectrumName))
        cells.SetStyle(row, kColSpectrum, {.value = Q(LoadText(5079)), .enabled = true, .interior = buttonFace,
                                           .controlId = kGridPushButtonControl});
      else
        cells.SetStyle(row, kColSpectrum, {.value = QString(), .enabled = false});
      // A parameter counts as fitted when both bounds are present. OnRecalculate and
      // OnCopyFinalValues repeat this test on the cell texts, so the rule must be changed in all
      // three places.
      const bool fitted = !cells.Text(row, kColUpper).isEmpty() && !cells.Text(row, kColLower).isEmpty();
      if (fitted)
        cells.SetStyle(row, kColTuned, {.value = QString(), .enabled = true, .interior = kTunedColour,
                                        .controlId = kGridEditControl});
      else
        cells.SetStyle(row, kColTuned, {.value = QString(), .enabled = false});
    }
    // When the second parameter has a value, the first one's value cell is blanked; its bounds and
    // its final value stay as they are.
    if (!record.param[1].value.IsEmpty()) cells.SetText(r, kColValue, QString());
    for (int p = 0; p < kRowsPerRecord; ++p)
      if (p < 8 || p > 10) m_grid->SetRowHeight(r + p, 40);
  }
  // The parameter and value columns are at least as wide as their longest
  // text, so that no label is broken inside its unit and no number is shown
  // cut.
  const QFontMetrics metrics = m_grid->fontMetrics();
  // Runs after all records are in, since the width comes from the longest text of the whole
  // column; 14 is added to the text width as padding.
  for (int c = kColParameter; c <= kColFinal; ++c) {
    int width = std::max(kColumnWidths[c], m_grid->ColumnWidth(c));
    for (int row = 1; row <= cells.RowCount(); ++row) width = std::max(width, metrics.horizontalAdvance(cells.Text(row, c)) + 14);
    m_grid->SetColumnWidth(c, width);
  }
  cells.SetUndoRecording(true);
}

// ---- commands -----------------------------------------------------------------------------

CString CMaterialTuningDlg::CellText(int row, int col) const { return FromQ(m_grid->Cells().Text(row, col)); }

CString CMaterialTuningDlg::FinalValue(int row) const {
  // Grid rows start at 1 and the list at 0. A row outside the list gives an empty string.
  const size_t index = static_cast<size_t>(row - 1);
  return row >= 1 && index < m_finalValues.size() ? m_finalValues[index] : CString();
}

CString CMaterialTuningDlg::TunedValue(int row) const {
  const CString tuned = CellText(row, kColTuned);
  // A final value copied as shown stands for the final value with all its digits.
  if (!tuned.IsEmpty() && FromQ(FinalValueText(FinalValue(row), (row - 1) % kRowsPerRecord)) == tuned)
    return FinalValue(row);
  return tuned;
}

CString CMaterialTuningDlg::SpectrumName(int row) const {
  // Finds the first row of the block, where the merged key cell keeps its text: row 17 gives 14 *
  // 1 + 1 = 15.
  const int b = kRowsPerRecord * (row / kRowsPerRecord) + 1;
  const CString keys = CellText(b, kColText34);
  const int split = keys.Find('\n');
  return split < 0 ? keys : keys.Left(split) + keys.Mid(split + 1);
}

int CMaterialTuningDlg::ProjectBandCount() const {
  CVELQProject* project = ProjectOf(m_data);
  return project ? project->GetFrequencyLabels().GetCount() : 0;
}

// Checks every tuned cell first, then gathers the values, and only then calls the engine, so one
// bad entry stops the command before anything is written.
void CMaterialTuningDlg::OnRecalculate() {
  if (!m_grid || m_busy) {
    QApplication::beep();
    return;
  }
  const int rows = m_grid->Cells().RowCount();
  // A tuned value must be a number: the model and the spectrum column would
  // otherwise take whatever leading digits it has.
  for (int i = 1; i <= rows; ++i) {
    const CString tuned = CellText(i, kColTuned);
    double number = 0;
    if (tuned.IsEmpty() || ParseDouble(tuned, number)) continue;
    // The record number stands in the block's first row: for row 17, RecordRow(1) is 15.
    ShowNotANumber(tuned, (i - 1) % kRowsPerRecord, TextToInt(CellText(RecordRow((i - 1) / kRowsPerRecord), kColNumber)));
    m_grid->SetCurrentCell(i, kColTuned);
    return;
  }
  // One entry per grid row, in the order GetColumnValues delivered them. Rows without a final
  // value add an empty string so that later entries keep their positions.
  CArray<CString> values;
  struct SpectrumWrite {
    CString name;
    double value;
  };
  std::vector<SpectrumWrite> spectra;
  for (int i = 1; i <= rows; ++i) {
    // The final value is the fallback wherever nothing was typed, so untouched parameters go back
    // with all their digits and not as displayed.
    const CString final = FinalValue(i), tuned = TunedValue(i);
    const bool fitted = !CellText(i, kColUpper).IsEmpty() && !CellText(i, kColLower).IsEmpty();
    if (final.IsEmpty())
      values.Add(CString());
    else if (!tuned.IsEmpty() && fitted)
      values.Add(tuned);
    else
      values.Add(final);
    // Third rows of the blocks, 3, 17, 31 and so on, also drive a spectrum column, so a tuned
    // number there is remembered together with the column's name.
    if (i % kRowsPerRecord == 3 && !tuned.IsEmpty()) spectra.push_back({SpectrumName(i), TextToDouble(tuned)});
  }
  const int bands = ProjectBandCount();
  // The grid was read completely before this point and the lambda uses only local variables, so it
  // stays valid even if the window is destroyed during the call.
  CallEngine([&](CIdentificationEngine& engine) {
    const int column = engine.GetResultColumn();
    for (const SpectrumWrite& write : spectra)
      if (engine.HasSpectrumColumn(write.name)) {
        CArray<double> uniform;
        // A single tuned number becomes a flat spectrum with the same value in each band; it is
        // written before the tuned values are applied.
        for (int b = 0; b < bands; ++b) uniform.Add(write.value);
        engine.SetSpectrumColumn(write.name, uniform);
      }
    engine.ApplyTunedValues(column, values);
  });
}

// Copies the rounded text as displayed, replacing whatever was typed in fitted rows; TunedValue
// later recognises it and supplies the full digits. The engine is not involved until Recalculate.
void CMaterialTuningDlg::OnCopyFinalValues() {
  if (!m_grid) return;
  GridModel& cells = m_grid->Cells();
  for (int row = 1; row <= cells.RowCount(); ++row)
    if (!cells.Text(row, kColUpper).isEmpty() && !cells.Text(row, kColLower).isEmpty())
      cells.SetStyle(row, kColTuned, {.value = cells.Text(row, kColFinal), .enabled = true,
                                      .interior = kTunedColour, .controlId = kGridEditControl});
}

void CMaterialTuningDlg::OnEditSpectrum() {
  if (!m_grid || m_busy || !GetEngine()) {
    QApplication::beep();
    return;
  }
  const int row = m_grid->CurrentRow(), col = m_grid->CurrentCol();
  if (row < 1 || col < 1) return;
  const CString name = SpectrumName(row);
  // The tuned number, if there is one, is handed to the table as its reference value; it is
  // checked here so that the table does not open on text that is no number.
  const CString reference = TunedValue(row);
  double referenceValue = 0;
  if (!reference.IsEmpty() && !ParseDouble(reference, referenceValue)) {
    ShowNotANumber(reference, 2, TextToInt(CellText(kRowsPerRecord * (row / kRowsPerRecord) + 1, kColNumber)));
    return;
  }
  // The table reads and writes the engine's sheet: one engine call of this
  // window, modal over it.
  CallEngine([&](CIdentificationEngine& engine) {
    QPointer<CMaterialTuningDlg> self(this);
    // The table is a child of this window and is deleted along with it, so after the modal loop
    // both it and the window must be tested before use.
    QPointer<CSpectrumTableDlg> table = new CSpectrumTableDlg(&engine, name, this);
    if (!reference.IsEmpty()) {
      table->m_referenceValue = referenceValue;
      table->m_useReference = TRUE;
    }
    // The user works in the table, so CallEngine's wait cursor is lifted for that time and pushed
    // back afterwards to keep its restore balanced.
    QApplication::restoreOverrideCursor();
    const int result = table ? table->DoModal() : IDCANCEL;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!table) return;
    // Cancel writes nothing: the column keeps the values the table loaded.
    if (result == IDOK) {
      engine.SetSpectrumColumn(name, table->m_values);
      // The button is in column 12, so col - 1 is the tuned cell. It is emptied because a number
      // left there would make the next Recalculate overwrite the edited spectrum with a flat one.
      if (self) m_grid->Cells().SetText(row, col - 1, QString());
    }
    delete table;
  });
}

// Does not read the tuned column: entries typed since the last Recalculate are not passed to the
// engine.
void CMaterialTuningDlg::OnOK() {
  if (m_busy) {
    QApplication::beep();
    return;
  }
  QPointer<CMaterialTuningDlg> self(this);
  // Re-evaluates the final case and saves; the engine reports its own failures.
  const BOOL done = CallEngine([](CIdentificationEngine& engine) { engine.Recalculate(); });
  // CallEngine may already have closed or lost the window, so it is closed here only if the call
  // completed and the window still stands.
  if (done && self) DestroyWindow();
}

void CMaterialTuningDlg::OnCancel() { DestroyWindow(); }

// ---- layout and wheel ---------------------------------------------------------------------

void CMaterialTuningDlg::resizeEvent(QResizeEvent* event) {
  CResourceDialog::resizeEvent(event);
  QWidget* form = GetForm();
  if (!form) return;
  const int cx = event->size().width(), cy = event->size().height();
  MoveChildWindow(form, m_grid, -1, -1, cx - 35, cy - 100);
  for (int id : {int(IDOK), int(IDC_RECALCULATE), int(IDC_COPY_FINAL_VALUES)})
    MoveChildWindow(form, GetDlgItem(id), cx - 100, -1, -1, -1);
  MoveChildWindow(form, GetDlgItem(IDCANCEL), cx - 200, -1, -1, -1);
  update();
}

// ---- the result display -------------------------------------------------------------------

void CMaterialTuningDlg::PlaceResultWindows(QWidget* mainWindow, CResultChartDlg* first, CResultChartDlg* second,
                                            QWidget* tuning) {
  // Without a first chart nothing is moved; the second chart, the tuning window and the main
  // window are each optional.
  if (!first) return;
  const QRect area = AvailableScreenArea(mainWindow ? mainWindow->window() : first);
  if (!area.isValid()) return;
  const auto frameWidth = [](const QWidget* w) { return w->width() + FrameMargins(w).left() + FrameMargins(w).right(); };
  const auto frameHeight = [](const QWidget* w) { return w->height() + FrameMargins(w).top() + FrameMargins(w).bottom(); };
  // The two charts side by side fit the area's width, each narrowed alike.
  const int charts = second ? 2 : 1;
  // Two charts with outer widths of 1016 on an area 1920 wide need 2032, so with margins of 16
  // each is fitted to 1920 / 2 - 16 = 944.
  if (frameWidth(first) + (second ? frameWidth(second) : 0) > area.width()) {
    const int margins = frameWidth(first) - first->width();
    first->FitWidth(area.width() / charts - margins);
    if (second) second->FitWidth(area.width() / charts - margins);
  }
  if (tuning) {
    // The tuning window below the first chart: it gives way first, down to
    // its minimum height, then the charts.
    const QMargins around = FrameMargins(tuning);
    const int tuningFrame = around.top() + around.bottom();
    // With an area 700 high, a chart of 500 and a tuning window of 600, each with 40 of frame, 120
    // would remain; the minimum of 250 wins and the chart shrinks to 700 - 250 - 40 - 40 = 370.
    int tuningHeight = std::min(tuning->height(), area.height() - frameHeight(first) - tuningFrame);
    tuningHeight = std::max(tuningHeight, tuning->minimumHeight());
    const int chartHeight = std::max(first->minimumHeight(),
                                     std::min(first->height(), area.height() - tuningHeight - tuningFrame -
                                                                   (frameHeight(first) - first->height())));
    for (QWidget* chart : {static_cast<QWidget*>(first), static_cast<QWidget*>(second)})
      if (chart && chart->height() != chartHeight) chart->resize(chart->width(), chartHeight);
    const int tuningWidth = std::max(tuning->minimumWidth(), std::min(tuning->width(), area.width() - around.left() - around.right()));
    if (QSize(tuningWidth, tuningHeight) != tuning->size()) tuning->resize(tuningWidth, tuningHeight);
  }
  // Right of the main window where the whole display fits there; else as
  // far right as it fits, so that it covers as little of the main window as
  // it can. The second chart stands right of the first, the tuning window
  // below it.
  const int groupWidth = std::max(frameWidth(first) + (second ? frameWidth(second) : 0), tuning ? frameWidth(tuning) : 0);
  const int groupHeight = frameHeight(first) + (tuning ? frameHeight(tuning) : 0);
  const QRect main = mainWindow ? mainWindow->window()->frameGeometry() : QRect(area.topLeft(), QSize(0, 0));
  // QRect::right() is the last pixel inside, hence the + 1. With a main window ending at 799, a
  // group 1300 wide and an area from 0 to 1919, x starts at 800 and is pulled back to 620.
  int x = main.isEmpty() ? area.left() : main.right() + 1;
  if (x + groupWidth > area.right() + 1) x = area.right() + 1 - groupWidth;
  x = std::max(x, area.left());
  // The inner max keeps the upper limit from falling below the lower one when the group is taller
  // than the area, which std::clamp does not allow.
  const int y = std::clamp(main.top(), area.top(), std::max(area.top(), area.bottom() + 1 - groupHeight));
  first->move(x, y);
  if (second) second->move(x + frameWidth(first), y);
  if (tuning) tuning->move(x, y + frameHeight(first));
}

CMaterialTuningDlg* CMaterialTuningDlg::OpenResultDisplay(std::unique_ptr<CIdentificationEngine> engine,
                                                          CVELQInputData& data, QWidget* parent) {
  // Handled before new charts are created: closing an idle display clears the two chart slots at
  // once. If a busy one is returned, the engine passed in is destroyed unused.
  if (CMaterialTuningDlg* open = GetOpen()) {
    if (open->IsBusy()) {
      open->raise();
      return open;
    }
    open->DestroyWindow();
  }
  if (!engine) return nullptr;
  CVELQProject* project = ProjectOf(&data);
  const int bands = project ? project->GetFrequencyLabels().GetCount() : 0;
  auto* il = new CResultChartDlg(bands, parent);
  auto* absorption = new CResultChartDlg(bands, parent);
  CResultChartDlg::SetWindow(0, il);
  CResultChartDlg::SetWindow(1, absorption);
  // Filling the charts can let events through, so the windows are watched in case one is deleted
  // before ShowResults returns.
  QPointer<CResultChartDlg> guard[2] = {il, absorption};
  CResultChartPair charts(il, absorption);
  engine->SetResultCharts(&charts);
  BOOL shown = FALSE;
  try {
    shown = engine->ShowResults();
  } catch (const CException& e) {
    ReportEngineException(e);
  }
  // The pair is a local variable, so the engine must let go of it here; the tuning window's
  // constructor gives it a lasting one.
  engine->SetResultCharts(nullptr);
  if (!shown || !guard[0] || !guard[1]) {
    // Nothing to look at: the engine ends its programs and the charts go.
    engine.reset();
    for (int i = 0; i < 2; ++i) {
      if (CResultChartDlg::GetWindow(i) == guard[i]) CResultChartDlg::SetWindow(i, nullptr);
      delete guard[i].data();
    }
    return nullptr;
  }
  il->show();
  absorption->show();
  // Ownership of the engine passes to the window here, and the charts follow through the slots set
  // above. Placement comes last because it measures the frames of windows already shown.
  auto* tuning = new CMaterialTuningDlg(engine.release(), &data, parent);
  tuning->show();
  PlaceResultWindows(parent, il, absorption, tuning);
  return tuning;
}
