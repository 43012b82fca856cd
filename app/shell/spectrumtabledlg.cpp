/*
 * Shows one row of band values in a grid and lets the user cut, copy, paste or reset them. The
 * constructor loads m_values from the engine; OnInitDialog then builds the grid, and FillDataRow
 * writes the values as text while remembering the text and the number behind each cell. Cut and
 * Paste alter just the grid, so m_values still holds the loaded values for Reset. OnOK reads the
 * cells back into m_values.
 */
#include "app/shell/spectrumtabledlg.h"

#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>

#include "app/engine/identificationengine.h"
#include "app/model/project.h"
#include "app/shell/dialogsupport.h"
#include "lang/textids.h"
#include "platform/system/clipboard.h"
#include "platform/ui/gridview.h"

using namespace velq_text;

CSpectrumTableDlg::CSpectrumTableDlg(CIdentificationEngine* engine, const CString& name, QWidget* parent)
    : CResourceDialog(kTemplateId, parent), m_name(name), m_engine(engine) {
  // Without an engine m_values stays empty, and the data row is blank unless the reference value
  // is used.
  if (m_engine) m_engine->GetSpectrumColumn(name, m_values);
  m_grid = AttachGrid(GetForm(), 1051);
  MakeIconButton(GetForm(), 1011, 152, ToQ(LoadText(IDS_TIP_CUT)));
  MakeIconButton(GetForm(), 1012, 153, ToQ(LoadText(IDS_TIP_PASTE)));
  MakeIconButton(GetForm(), 1013, 139, ToQ(LoadText(IDS_TIP_COPY)));
  MakeIconButton(GetForm(), 1014, 154, ToQ(LoadText(IDS_TIP_RESET)));
  auto bind = [this](int id, auto handler) {
    if (auto* button = Item<QPushButton>(id)) connect(button, &QPushButton::clicked, this, handler);
  };
  bind(1011, [this] { Cut(); });
  bind(1012, [this] { Paste(); });
  bind(1013, [this] {
    if (m_grid) m_grid->Copy();
  });
  bind(1014, [this] { Reset(); });
}

BOOL CSpectrumTableDlg::OnInitDialog() {
  // The columns must exist before FillDataRow, which takes its number of cells from the grid.
  SetUpGrid();
  FillDataRow();
  if (m_grid)
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
  UpdateButtons();
  return TRUE;
}

void CSpectrumTableDlg::SetUpGrid() {
  if (!m_grid) return;
  GridModel& cells = m_grid->Cells();
  cells.SetUndoRecording(false);
  const CVELQProject* project = GetDocumentProject();
  // Without a project there are no bands, so the loop below that uses project does not run.
  const int bands = project ? project->GetFrequencyLabels().GetCount() : 0;
  // The counts leave out the headings in row 0 and column 0; data cells run from 1 up to the
  // count.
  cells.SetRowCount(1);
  cells.SetColumnCount(bands);
  cells.SetText(0, 0, ToQ(LoadText(velq_text::IDS_SPECTRUM_HEAD_FREQUENCY)));
  cells.SetText(1, 0, ToQ(LoadText(IDS_PARAM_YOUNGS_MODULUS)));
  for (int c = 1; c <= bands; ++c) cells.SetText(0, c, ToQ(project->GetFrequencyLabels().GetAt(c - 1)));
  // The user changes the values only through paste and reset.
  cells.SetStyleRange(1, 1, 1, bands, {.readOnly = true});
  m_grid->SetRowHeight(0, 40);
  for (int c = 0; c <= bands; ++c) m_grid->SetColumnWidth(c, 90);
  // The row heading is one text of the language library: room for all of it.
  m_grid->SetColumnWidth(0, std::max(90, m_grid->fontMetrics().horizontalAdvance(cells.Text(1, 0)) + 24));
  cells.SetUndoRecording(true);
}

void CSpectrumTableDlg::FillDataRow() {
  if (!m_grid) return;
  GridModel& cells = m_grid->Cells();
  cells.SetUndoRecording(false);
  const int columns = cells.ColumnCount();
  m_shownTexts.assign(static_cast<size_t>(columns), QString());
  m_shownValues.assign(static_cast<size_t>(columns), 0.0);
  for (int i = 0; i < columns; ++i) {
    QString text;
    if (m_useReference) {
      m_shownValues[static_cast<size_t>(i)] = m_referenceValue;
      // The text can hold fewer digits than the number: 0.12345678901234567 shows as
      // 0.1234567890123. The full number stays in m_shownValues for OnOK.
      text = ToQ(FormatNumber("%.13g", m_referenceValue));
    } else if (i < m_values.GetSize()) {
      m_shownValues[static_cast<size_t>(i)] = m_values[i];
      text = ToQ(FormatNumber("%.13g", m_values[i]));
    }
    m_shownTexts[static_cast<size_t>(i)] = text;
    cells.SetText(1, i + 1, text);
  }
  cells.SetUndoRecording(true);
}

void CSpectrumTableDlg::Reset() { FillDataRow(); }

void CSpectrumTableDlg::UpdateButtons() {
  // A block that touches a heading disables cut, paste and copy; reset needs no selection and is
  // left alone.
  const bool selected = m_grid && !m_grid->SelectedBlock().isEmpty() && m_grid->SelectedBlock().top() >= 1 &&
                        m_grid->SelectedBlock().left() >= 1;
  for (int id : {1011, 1012, 1013})
    if (QWidget* button = GetDlgItem(id)) button->setEnabled(selected);
}

void CSpectrumTableDlg::Cut() {
  if (!m_grid) return;
  const QRect block = m_grid->SelectedBlock();
  if (block.isEmpty() || block.top() < 1 || block.left() < 1) return;
  m_grid->Copy();
  for (int r = block.top(); r <= block.bottom(); ++r)
    for (int c = block.left(); c <= block.right(); ++c) m_grid->Cells().SetText(r, c, QString());
}

void CSpectrumTableDlg::Paste() {
  if (!m_grid) return;
  const QString text = ToQ(ReadClipboardText());
  if (text.isEmpty()) return;
  const QRect block = m_grid->SelectedBlock();
  // No selection counts as 0, which the next test rejects together with the heading row and
  // column.
  const int r0 = block.isEmpty() ? 0 : block.top(), c0 = block.isEmpty() ? 0 : block.left();
  if (r0 < 1 || c0 < 1) return;
  GridModel& cells = m_grid->Cells();
  // Lines end with CR LF, LF or CR; the last line may have no end. Line k goes
  // to band column c0 + k, its tab-separated fields down the rows from r0.
  QStringList lines = text.split(QRegularExpression("\r\n|\n|\r"));
  // A final line end leaves an empty text behind: 1 LF 2 LF splits into 1, 2 and an empty text,
  // which would blank the band after the pasted ones.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  // Input past the last band or row is dropped. Three lines pasted at column 4 of 5 fill columns 4
  // and 5, and with one data row just the first field of a line is used.
  for (int k = 0; k < lines.size() && c0 + k <= cells.ColumnCount(); ++k) {
    const QStringList fields = lines[k].split('\t');
    for (int m = 0; m < fields.size() && r0 + m <= cells.RowCount(); ++m) {
      // A field goes through the same number format as FillDataRow, so pasting back the text a
      // cell was filled with still matches m_shownTexts in OnOK.
      const QString field = fields[m];
      cells.SetText(r0 + m, c0 + k,
                    field.isEmpty() ? QString() : ToQ(FormatNumber("%.13g", TextToDouble(field.toUtf8().constData()))));
    }
  }
}

void CSpectrumTableDlg::OnOK() {
  if (m_grid) {
    // The size of m_values does not change here. A cell past it is ignored, and an emptied cell
    // that showed a number before becomes 0.0.
    const int n = m_values.GetSize();
    for (int i = 0; i < n; ++i) {
      const QString text = m_grid->Cells().Text(1, i + 1);
      // A cell still showing what it was filled with keeps the value it stands for.
      if (static_cast<size_t>(i) < m_shownTexts.size() && text == m_shownTexts[static_cast<size_t>(i)])
        m_values[i] = m_shownValues[static_cast<size_t>(i)];
      else
        m_values[i] = text.isEmpty() ? 0.0 : TextToDouble(text.toUtf8().constData());
    }
  }
  CResourceDialog::OnOK();
}
