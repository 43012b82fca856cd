/*
 * Fills two data windows from elements that may be deleted at any moment: a table with pages, and
 * an rpm function read by first index, second index and subset. The documents hold raw pointers
 * and hand them out after a liveness test, so callers must expect null. In the swept-axis document
 * the view type decides whether the function's entries or the table rows act as the first index,
 * and out-of-range table indexes end in null or empty text. A list choice is stored in the
 * document before the other views are told, so they read the new index.
 */
#include "viewers/hseawindow.h"

#include <QSignalBlocker>
#include <algorithm>

#include "platform/classlib/archive.h"
#include "viewers/treectrl.h"

namespace {

constexpr quint32 kRed = 0x0000FF;
constexpr quint32 kGrey = 0x808080;

QString ToQt(const CString& text) { return QString::fromUtf8(text.GetString(), text.GetLength()); }

// The frame that holds a view, through its parents.
template <class Frame>
Frame* FrameOf(QWidget* view) {
  // The search starts at the parent, so a view is not tested itself; a view not yet placed inside
  // such a frame gives null.
  for (QWidget* w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget())
    if (auto* frame = dynamic_cast<Frame*>(w)) return frame;
  return nullptr;
}

// The longest text (in characters) of a grid column's first rows.
int LongestText(CQxDataTableView& view, int col, int rows) {
  // The text is measured after conversion from UTF-8, so an accented letter counts once and not
  // once per byte.
  int longest = 0;
  for (int r = 0; r < rows; ++r) longest = std::max(longest, static_cast<int>(ToQt(view.GetTextMatrix(r, col)).size()));
  return longest;
}

// The selection may run either way, so its ends are sorted first: current column 3 with end column
// 1 sizes columns 1 to 3. A longest text of 7 characters gives 700 twips, about 46 pixels. The
// bounds keep the loop inside the grid.
void AdjustWidths(CQxDataTableView& view, int rows) {
  const int from = std::min(view.GetCol(), view.GetColSel()), to = std::max(view.GetCol(), view.GetColSel());
  for (int k = std::max(from, 0); k <= to && k < view.GetCols(); ++k) view.SetColWidth(k, LongestText(view, k, rows) * 100);
}

}  // namespace

// ---- HSEA ----------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CQxHSEADataTableDoc, CQxViewerDoc)
IMPLEMENT_DYNCREATE(CQxHSEADataTableFrame, CQxDataFrame)
IMPLEMENT_DYNCREATE(CQxHSEADataGraphView, CQxDataGraphView)
IMPLEMENT_DYNCREATE(CQxHSEADataSelectView, CQxListBoxSelectView)
IMPLEMENT_DYNCREATE(CQxHSEADataTableView, CQxDataTableView)

CQxTableData* CQxHSEADataTableDoc::GetTableData() const { return QfxIsLiveElement(m_table) ? m_table : nullptr; }

void CQxHSEADataTableDoc::SetTableData(CQxTableData* table) {
  if (table) {
    table->GetIDispatch(FALSE);  // so that its deletion is noticed
    m_table = table;
    // Without a live parent the title keeps its dash: a table T becomes "T - ".
    CMElement* parent = table->GetLiveParent();
    SetTitle(QfxViewerTitle(CString::Formatted("%s - %s", table->GetName().GetString(), parent ? parent->GetName().GetString() : "")));
  }
  // The table and title are in place before the views hear of it. A null argument keeps both and
  // serves as a plain refresh.
  UpdateViews(nullptr, 0);
}

// Column 0 is the list and column 2 the chart. The request is dropped, not remembered, while the
// document has no live table, so SetTableData has to come first.
void CQxHSEADataTableFrame::HideDataSelectPane() {
  auto* doc = dynamic_cast<CQxHSEADataTableDoc*>(GetActiveDocument());
  if (doc && doc->GetTableData()) m_wndSplitter->CollapseColumn(0);
}

void CQxHSEADataTableFrame::HideDataGraphPane() {
  auto* doc = dynamic_cast<CQxHSEADataTableDoc*>(GetActiveDocument());
  if (doc && doc->GetTableData()) m_wndSplitter->CollapseColumn(2);
}

void CQxHSEADataTableFrame::ActivateFrame(int showCommand) {
  CQxDataFrame::ActivateFrame(showCommand);
  // This calls UpdateAllViews directly and so does not pass through the nesting limit of
  // UpdateViews.
  if (CDocument* doc = GetActiveDocument()) doc->UpdateAllViews(nullptr, 0);
}

void CQxHSEADataGraphView::HighlightSubset(CQxTableData* table, unsigned page, int s) {
  if (!m_chart || !QfxIsLiveElement(table)) return;
  // The first column is not a subset: 5 columns give 4 subsets, 0 to 3. The clamp below keeps a
  // page without columns from giving -1.
  const int cols = static_cast<int>(table->GetTableColCount(page));
  ApplyHighlight(s, std::max(cols - 1, 0));
}

void CQxHSEADataSelectView::OnSelchangeDataSelectList() {
  const int i = m_list->currentRow();
  CQxHSEADataTableDoc* doc = GetTypedDocument();
  // A list can have a current row with nothing selected, so both are tested; the sign test must
  // also precede the cast to unsigned.
  if (i < 0 || !doc || m_list->selectedItems().isEmpty()) return;
  doc->SetFrequencyIndex(static_cast<unsigned>(i));
  UpdateOtherViews(0);
}

void CQxHSEADataTableView::SetFrame(CQxHSEADataTableFrame* frame) {
  m_frame = frame;
  // This view does not override OnUpdate, so the call only repaints it.
  UpdateSelf(0);
}

void CQxHSEADataTableView::AdjustColumnWidth() {
  CQxHSEADataTableDoc* doc = GetTypedDocument();
  CQxTableData* table = doc ? doc->GetTableData() : nullptr;
  AdjustWidths(*this, table ? static_cast<int>(table->GetTableRowCount(0)) : 0);
}

// ---- swept axis ------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CQxSwAxisTableDoc, CQxViewerDoc)
IMPLEMENT_DYNCREATE(CQxSwAxisTableFrame, CQxDataFrame)
IMPLEMENT_DYNCREATE(CQxSwAxisGraphView, CQxDataGraphView)
IMPLEMENT_DYNCREATE(CQxSwAxisSelectView, CQxListBoxSelectView)
IMPLEMENT_DYNCREATE(CQxSwAxisTableView, CQxDataTableView)

// RGB(255, 0, 255), RGB(0, 0, 128), RGB(0, 128, 0), RGB(128, 0, 0), RGB(0, 128, 128) as 0x00BBGGRR.
CQxSwAxisTableDoc::CQxSwAxisTableDoc() : m_colours{0xFF00FF, 0x800000, 0x008000, 0x000080, 0x808000} {}

CQxSwAxisTableDoc::~CQxSwAxisTableDoc() {
  // Only a function that still lives is deleted (it may have gone with its tree).
  if (m_own == 1 && QfxIsLiveElement(m_function)) delete m_function;
}

// A null function changes nothing, the ownership flag included. Unlike SetTableData this does not
// update the views, so the caller has to trigger that, for example by activating the frame.
void CQxSwAxisTableDoc::SetRpmSelFunc(CQxRpmSelFunc* function, int own) {
  if (!function) return;
  function->GetIDispatch(FALSE);
  m_own = own;
  m_function = function;
  SetTitle(QfxViewerTitle(function->GetName()));
}

CQxRpmSelFunc* CQxSwAxisTableDoc::GetRpmSelFunc() const { return QfxIsLiveElement(m_function) ? m_function : nullptr; }

// The range test matters because k often comes from a stored selection, which may not fit the
// present function.
CQxTableData* CQxSwAxisTableDoc::Table(int k) const {
  CQxRpmSelFunc* f = GetRpmSelFunc();
  return f && k >= 0 && k < f->GetRpmCount() ? f->GetRpmData(k) : nullptr;
}

CString CQxSwAxisTableDoc::Cell(int k, int row, int col, unsigned page, unsigned precision) const {
  CQxTableData* t = Table(k);
  // Negative indexes must stop here, since the casts below would turn -1 into a huge unsigned
  // number. The upper bounds are left to the table.
  if (!t || row < 0 || col < 0) return CString();
  return t->GetTableCellData(static_cast<unsigned>(row), static_cast<unsigned>(col), page, precision);
}

int CQxSwAxisTableDoc::GetTableDataType() const {
  CQxTableData* t = Table(0);
  return t ? t->GetTableDataType() : -1;
}

namespace {
// Row 0 holds the headings, so 11 rows count as 10. An empty or null table gives 0, not -1.
int RowsLessHeader(CQxTableData* t) { return t && t->GetTableRowCount(0) > 0 ? static_cast<int>(t->GetTableRowCount(0)) - 1 : 0; }
}  // namespace

// With 3 entries whose tables have 11 rows, view type 0 gives 3 here and 10 for the second index;
// view type 1 gives 10 and 3. Any other type gives 0.
int CQxSwAxisTableDoc::Get1stIndexCount() const {
  CQxRpmSelFunc* f = GetRpmSelFunc();
  if (!f) return 0;
  return m_viewType == 0 ? f->GetRpmCount() : m_viewType == 1 ? RowsLessHeader(Table(0)) : 0;
}

int CQxSwAxisTableDoc::Get2ndIndexCount() const {
  CQxRpmSelFunc* f = GetRpmSelFunc();
  if (!f) return 0;
  // In view type 0 the count follows the table of the selected first index, so it can change with
  // that selection.
  return m_viewType == 0 ? RowsLessHeader(Table(m_cur1st)) : m_viewType == 1 ? f->GetRpmCount() : 0;
}

int CQxSwAxisTableDoc::GetSubsetCount() const {
  CQxTableData* t = Table(0);
  if (!t || (m_viewType != 0 && m_viewType != 1)) return 0;
  // Column 0 carries the row's index value, so it is not a subset. The first table stands for all
  // the others.
  return t->GetTableColCount(0) > 0 ? static_cast<int>(t->GetTableColCount(0)) - 1 : 0;
}

double CQxSwAxisTableDoc::Get1stIndex(int i) const {
  // Table(i) is also the guard for the call after it: it is non-null only when the function lives
  // and i is in range.
  if (m_viewType == 0) return Table(i) ? GetRpmSelFunc()->GetRpm(i) : 0.0;
  if (m_viewType == 1) return TextToDouble(Cell(0, i + 1, 0, 0, 3));
  return 0.0;
}

double CQxSwAxisTableDoc::Get2ndIndex(int i) const {
  // Data row i lies at table row i + 1, below the headings.
  if (m_viewType == 0) return TextToDouble(Cell(m_cur1st, i + 1, 0, 0, 3));
  if (m_viewType == 1) return Table(i) ? GetRpmSelFunc()->GetRpm(i) : 0.0;
  return 0.0;
}

// The %g format keeps six significant digits: 1500 stays "1500", but 1234567 becomes
// "1.23457e+06".
CString CQxSwAxisTableDoc::Get1stIndexAsString(int i) const { return CString::Formatted("%g", Get1stIndex(i)); }
CString CQxSwAxisTableDoc::Get2ndIndexAsString(int i) const { return CString::Formatted("%g", Get2ndIndex(i)); }

// The first index is fixed at the selected one. With m_cur1st 2, i 4 and s 1, view type 0 reads
// table 2, row 5, column 2, while view type 1 reads table 4, row 3, column 2.
CString CQxSwAxisTableDoc::GetValueAsString(int i, int s, unsigned precision) const {
  if (m_viewType == 0) return Cell(m_cur1st, i + 1, s + 1, 0, precision);
  if (m_viewType == 1) return Cell(i, m_cur1st + 1, s + 1, 0, precision);
  return CString();
}

// Both indexes are given here, so the stored selection plays no part. The last argument is a page,
// whereas in the three-argument overload it is a precision.
CString CQxSwAxisTableDoc::GetValueAsString(int first, int second, int s, unsigned page) const {
  if (m_viewType == 0) return Cell(first, second + 1, s + 1, page, 0);
  if (m_viewType == 1) return Cell(second, first + 1, s + 1, page, 0);
  return CString();
}

// The number is parsed back from the cell's text, so it is no finer than that text.
double CQxSwAxisTableDoc::GetValue(int i, int s) const { return TextToDouble(GetValueAsString(i, s, 3)); }

// The value of the first page at three digits, as the two-index GetValue reads
// it (a fourth argument of 3 would ask for page 3, which such tables lack).
double CQxSwAxisTableDoc::GetValue(int first, int second, int s) const {
  if (m_viewType == 0) return TextToDouble(Cell(first, second + 1, s + 1, 0, 3));
  if (m_viewType == 1) return TextToDouble(Cell(second, first + 1, s + 1, 0, 3));
  return 0.0;
}

CString CQxSwAxisTableDoc::GetGraphTitle() const {
  if (m_viewType == 0) return Cell(m_cur1st, 0, 0, 0, 0);
  if (m_viewType == 1) return Cell(0, 0, 0, static_cast<unsigned>(std::max(m_cur1st, 0)), 0);
  return CString();
}

CString CQxSwAxisTableDoc::GetSubsetName(int s) const {
  // The name comes from the same column s + 1 that supplies the subset's values, which keeps names
  // and curves matched.
  if (m_viewType == 0) return Cell(m_cur1st, 0, s + 1, 0, 0);
  if (m_viewType == 1) return Cell(0, 0, s + 1, static_cast<unsigned>(std::max(m_cur1st, 0)), 0);
  return CString();
}

// The test asks for a live function and not for a table, so a function without entries passes too.
void CQxSwAxisTableFrame::HideDataSelectPane() {
  auto* doc = dynamic_cast<CQxSwAxisTableDoc*>(GetActiveDocument());
  if (doc && doc->GetRpmSelFunc()) m_wndSplitter->CollapseColumn(0);
}

void CQxSwAxisTableFrame::HideDataGraphPane() {
  auto* doc = dynamic_cast<CQxSwAxisTableDoc*>(GetActiveDocument());
  if (doc && doc->GetRpmSelFunc()) m_wndSplitter->CollapseColumn(2);
}

void CQxSwAxisTableFrame::ActivateFrame(int showCommand) {
  CQxDataFrame::ActivateFrame(showCommand);
  // This update reaches the selection view, which fills its list and collapses the panes the table
  // type does not use.
  if (CDocument* doc = GetActiveDocument()) doc->UpdateAllViews(nullptr, 0);
}

void CQxSwAxisGraphView::SetGraphData() {
  CQxSwAxisTableDoc* doc = GetTypedDocument();
  if (!m_chart || !doc) return;
  const int S = doc->GetSubsetCount(), P = doc->Get2ndIndexCount();
  m_chart->SetSeriesCount(0);  // values of earlier data do not linger
  m_chart->SetPointLabels({});
  m_chart->SetProperty(2115, S);
  m_chart->SetProperty(2120, P);
  // The extremes start at the opposite ends of the float range so that the first value replaces
  // them. With no points, or no positive y, the minimum stays above the maximum.
  m_maxY = m_maxX = -3.4028235e38f;
  m_minY = m_minX = 3.4028235e38f;
  for (int i = 0; i < P; ++i) {
    const float x = static_cast<float>(doc->Get2ndIndex(i));
    m_maxX = std::max(m_maxX, x);
    m_minX = std::min(m_minX, x);
    for (int s = 0; s < S; ++s) {
      const float y = static_cast<float>(doc->GetValue(i, s));
      // Values of zero or below are still plotted but do not count for the y range: 0, 2.5 and 4
      // give 2.5 to 4.
      if (y > 0) {
        m_maxY = std::max(m_maxY, y);
        m_minY = std::min(m_minY, y);
      }
      // The subsets share one x per point, yet it is written for each of them.
      m_chart->SetIndexedProperty(2135, s, i, x);
      m_chart->SetIndexedProperty(2140, s, i, y);
    }
  }
  SetGraphColors();
  m_chart->SetTitle(ToQt(doc->GetGraphTitle()));
  for (int s = 0; s < S; ++s) m_chart->SetSeriesName(s, ToQt(doc->GetSubsetName(s)));
  m_chart->Refresh();
}

void CQxSwAxisGraphView::SetGraphColors() {
  CQxSwAxisTableDoc* doc = GetTypedDocument();
  if (!m_chart || !doc) return;
  std::vector<QVariant> colours;
  for (quint32 c : doc->GetColorList()) colours.emplace_back(c);
  // No refresh follows here; SetGraphData does it once after its last change.
  m_chart->SetPropertyArray(2190, colours);
}

void CQxSwAxisGraphView::SetGraphStyles() {
  CQxSwAxisTableDoc* doc = GetTypedDocument();
  if (!m_chart || !doc) return;
  // One entry is made per subset, so the function must be set before this is called, and a changed
  // subset count needs another call.
  m_chart->SetPropertyArray(3271, std::vector<QVariant>(static_cast<size_t>(doc->GetSubsetCount()), QVariant(0)));
  const std::pair<int, int> settings[] = {{3090, 0}, {3066, 1}, {3282, 3}, {3652, 1}, {3069, 1}, {3210, 1}, {3205, 1},
                                          {3215, 0}, {2632, 0}, {2240, 1}, {2974, 1}, {2973, 1}, {2703, 0}, {2672, 1}};
  for (auto [id, value] : settings) m_chart->SetProperty(id, value);
  m_chart->Refresh();
}

void CQxSwAxisGraphView::HighlightSubset(int s) {
  CQxSwAxisTableDoc* doc = GetTypedDocument();
  if (m_chart && doc) ApplyHighlight(s, doc->GetSubsetCount());
}

void CQxSwAxisSelectView::OnUpdate(IDocumentView*, LPARAM, CObject*) {
  CQxSwAxisTableDoc* doc = GetTypedDocument();
  if (!doc) return;
  const QSignalBlocker block(m_list);  // filling is no selection of the user's
  // The list is emptied before the frame is looked for, so a view outside a frame shows no old
  // entries.
  m_list->clear();
  auto* frame = FrameOf<CQxSwAxisTableFrame>(this);
  if (!frame) return;
  switch (doc->GetTableDataType()) {
    case CQxTableData::kTypeNone:
      frame->HideDataSelectPane();
      frame->HideDataGraphPane();
      break;
    case CQxTableData::kTypeMatrix:
      frame->HideDataGraphPane();
      for (int i = 0; i < doc->Get2ndIndexCount(); ++i) m_list->addItem(ToQt(doc->Get2ndIndexAsString(i)));
      // The document's choice stays shown after the list is filled anew.
      if (doc->GetCurSel2ndIndex() >= 0 && doc->GetCurSel2ndIndex() < m_list->count()) m_list->setCurrentRow(doc->GetCurSel2ndIndex());
      break;
    default:
      frame->HideDataSelectPane();
      break;
  }
}

void CQxSwAxisSelectView::OnSelchangeDataSelectList() {
  const int i = m_list->currentRow();
  CQxSwAxisTableDoc* doc = GetTypedDocument();
  if (i < 0 || !doc || m_list->selectedItems().isEmpty()) return;
  // The index is stored first because the other views read it while being updated. This view is
  // left out, so its list is not refilled while it reports the choice.
  doc->SetCurSel2ndIndex(i);
  UpdateOtherViews(0);
}

void CQxSwAxisTableView::SetFrame(CQxSwAxisTableFrame* frame) {
  m_frame = frame;
  UpdateSelf(0);
}

void CQxSwAxisTableView::CopyData(CArchive& ar, int) {
  for (int r = 0; r < GetRows(); ++r) {
    // Each cell ends in a tab, the last one too: a grid of a, b over c, d gives a, tab, b, tab, CR
    // LF, then c, tab, d, tab, CR LF.
    for (int c = 0; c < GetCols(); ++c) ar.WriteString(CString::Formatted("%s\t", GetTextMatrix(r, c).GetString()));
    ar.WriteString("\r\n");
  }
}

void CQxSwAxisTableView::AdjustColumnWidth() {
  CQxSwAxisTableDoc* doc = GetTypedDocument();
  // The added row is the heading: 10 index values mean grid rows 0 to 10 are measured.
  AdjustWidths(*this, doc ? doc->Get2ndIndexCount() + 1 : 0);
}
