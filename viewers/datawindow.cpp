/*
 * Connects the document, frame and views of the data windows. A frame's splitter creates the
 * views, and each view registers with its document, which passes changes around as a number, the
 * hint. A click in a chart, list or table goes through UpdateOtherViews to the document and from
 * there to the other views, so their selections follow one another. Row, column and subset numbers
 * in hints count from 0, while the table's own rows and columns count from 1. Charts exist only
 * after OnInitialUpdate.
 */
#include "viewers/datawindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPrinter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/ui/resources.h"
#include "viewers/treectrl.h"

namespace {

QString ToQt(const CString& text) { return QString::fromUtf8(text.GetString(), text.GetLength()); }

// The chart property numbers of the viewers.
constexpr int kSubsetCount = 2115;
constexpr int kSubsetColours = 2190;
constexpr int kSubsetLineTypes = 3271;
// Red sits in the low byte, as in a Windows COLORREF; Qt's QRgb order would read 0x0000FF as blue.
constexpr quint32 kRed = 0x0000FF;    // RGB(255, 0, 0)
constexpr quint32 kGrey = 0x808080;   // RGB(128, 128, 128)
constexpr int kHighlightLine = 11;

// Nested updates beyond this depth are dropped: views that answer an
// update with another cannot recurse without end.
constexpr int kMaxUpdateDepth = 8;

// The form templates of the views and their controls.
constexpr UINT kSelectForm = 11402;  // the HSEA and swept-axis selection view
constexpr int kSelectList = 11306;
constexpr UINT kTableForm = 11403;  // every family's table view
constexpr int kTableGrid = 11307;

// The view's form, made from the language library's template and filling
// the view; an empty form when the library holds none.
QWidget* AddForm(QWidget* view, UINT templateId) {
  QWidget* form = LoadTemplateWidget(templateId, view);
  if (!form) {
    form = new QWidget(view);
    // The layout installs itself on the form. FormControl adds missing controls through
    // form->layout(), so the substitute form must have one.
    new QVBoxLayout(form);
    form->layout()->setContentsMargins(0, 0, 0, 0);
  }
  // The CQxDataView constructor has already made this layout, since a base class is built before
  // the derived constructors that call AddForm.
  view->layout()->addWidget(form);
  return form;
}

// The form's control of that id; made in the form's layout when the form
// has none.
template <class T>
T* FormControl(QWidget* form, int id) {
  if (T* control = FindControlAs<T>(form, id)) return control;
  auto* control = new T(form);
  control->setObjectName(ControlName(id));
  form->layout()->addWidget(control);
  return control;
}

}  // namespace

// Limits a title to 80 characters, counted as whole code points so that a cut cannot split a
// surrogate pair. A title of 80 comes back unchanged; one of 100 becomes its first 80 and a "~",
// 81 in all.
CString QfxViewerTitle(const CString& title) {
  const QString text = ToQt(title);
  const qsizetype length = text.toUcs4().size();
  if (length <= 80) return title;
  QString cut;
  int count = 0;
  for (char32_t c : text.toUcs4()) {
    if (count++ == 80) break;
    cut += QString::fromUcs4(&c, 1);
  }
  return CString((cut + "~").toStdString());
}

// ---- CQxViewerDoc ------------------------------------------------------------

IMPLEMENT_DYNAMIC(CQxViewerDoc, CDocument)

void CQxViewerDoc::UpdateViews(IDocumentView* sender, LPARAM hint) {
  // Calls enter at depths 0 to 7, so eight can be nested; a ninth returns without telling any
  // view.
  if (m_depth >= kMaxUpdateDepth) return;
  ++m_depth;
  UpdateAllViews(sender, hint);
  --m_depth;
}

// ---- CSplitterWnd, CQxDataFrame ----------------------------------------------

QWidget* CSplitterWnd::CreateView(int row, int col, CRuntimeClass* viewClass, CDocument* document) {
  // The splitter has a single row, so any other row gives null, as does a missing class.
  if (row != 0 || !viewClass) return nullptr;
  CObject* object = viewClass->CreateObject();
  auto* view = dynamic_cast<CQxDataView*>(object);
  if (!view) {
    // An object of another kind has no owner yet, so it is deleted here before null is returned.
    delete object;
    return nullptr;
  }
  view->SetDocument(document);
  // Inserting the view makes it a child of the splitter, which then owns it. OnInitialUpdate is
  // not called here, so a graph view still needs that call to get its chart.
  insertWidget(col, view);
  return view;
}

// The view is only hidden: it stays in the splitter and registered with its document, and the
// column numbers do not shift.
void CSplitterWnd::CollapseColumn(int col) {
  if (col < 0 || col >= count()) return;
  widget(col)->hide();
  refresh();
}

IMPLEMENT_DYNCREATE(CQxDataFrame, CObject)

CQxDataFrame::CQxDataFrame() : m_wndSplitter(new CSplitterWnd(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_wndSplitter);
  resize(900, 500);
}

// The frame asks the view in the first pane for the document, so the result is null until that
// pane holds a data view.
CDocument* CQxDataFrame::GetActiveDocument() const {
  auto* view = dynamic_cast<CQxDataView*>(m_wndSplitter->GetPane(0, 0));
  return view ? view->GetDocument() : nullptr;
}

void CQxDataFrame::ActivateFrame(int showCommand) {
  // Zero is SW_HIDE on Windows. Here it only skips show(); a window already visible stays visible.
  if (showCommand != 0) show();
  raise();
}

// ---- CQxDataView -------------------------------------------------------------

IMPLEMENT_DYNAMIC(CQxDataView, CObject)

CQxDataView::CQxDataView() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

CQxDataView::~CQxDataView() {
  // Unregisters the view so that the document does not call a deleted one. The document must
  // therefore not be deleted while m_document still points to it.
  if (m_document) m_document->RemoveView(this);
}

// Leaves the old document before joining the new one, so setting the same document twice does not
// register the view twice. Null just detaches the view.
void CQxDataView::SetDocument(CDocument* document) {
  if (m_document) m_document->RemoveView(this);
  m_document = document;
  if (m_document) m_document->AddView(this);
}

void CQxDataView::UpdateOtherViews(LPARAM hint) {
  // A viewer document is updated through UpdateViews, whose depth limit ends endless replies; any
  // other document is called directly, without that limit.
  if (auto* doc = dynamic_cast<CQxViewerDoc*>(m_document)) {
    doc->UpdateViews(this, hint);
  } else if (m_document) {
    m_document->UpdateAllViews(this, hint);
  }
}

// ---- CQxDataGraphView ----------------------------------------------------------

IMPLEMENT_DYNAMIC(CQxDataGraphView, CQxDataView)

void CQxDataGraphView::OnInitialUpdate() {
  // The chart is made once, so a repeated initial update keeps it, and OnChartCreated can make its
  // connections without doubling them.
  if (!m_chart) {
    m_chart = new ChartView(this);
    layout()->addWidget(m_chart);
    OnChartCreated();
  }
}

void CQxDataGraphView::OnFilePrint() {
  if (m_chart) m_chart->PrintWithDialog(this);
}

void CQxDataGraphView::OnFilePrintPreview() {
  if (m_chart) m_chart->PrintPreview(this);
}

bool CQxDataGraphView::Print(QPrinter& printer) { return m_chart && m_chart->Print(printer); }

// Sets a fixed list of chart properties, of which only 3168 depends on the caller. Without a chart
// nothing is set or remembered, so call it after OnInitialUpdate. The loop bounds are inclusive:
// 2640 to 2643 are four properties.
void CQxDataGraphView::SetGraphMenuProperties(int value3168) {
  if (!m_chart) return;
  const std::pair<int, int> settings[] = {{2656, 1}, {3170, 1}, {2655, 1}, {2657, 1}, {2702, 0}, {2674, 0}, {2673, 0}, {2671, 0}};
  for (auto [id, value] : settings) m_chart->SetProperty(id, value);
  for (int id = 2640; id <= 2643; ++id) m_chart->SetProperty(id, 0);
  for (int id = 2658; id <= 2664; ++id) m_chart->SetProperty(id, 0);
  for (int id = 3164; id <= 3167; ++id) m_chart->SetProperty(id, 0);
  m_chart->SetProperty(3168, value3168);
  const std::pair<int, int> more[] = {{3169, 0}, {3430, 0}, {3431, 0}, {3432, 0}, {3696, 0}, {3925, 0}, {3926, 0}, {4058, 0},
                                      {4059, 0}, {4060, 0}, {2937, 1}, {2932, 1}, {2930, 0}, {2931, 0}};
  for (auto [id, value] : more) m_chart->SetProperty(id, value);
  for (int id = 2933; id <= 2936; ++id) m_chart->SetProperty(id, 0);
}

void CQxDataGraphView::SetGraphMenues() { SetGraphMenuProperties(1); }

// Writes a colour and a line type for each of the n subsets. With s = 1 and n = 3 the colours are
// grey, red, grey and the line types 0, 11, 0. The caller must have checked that the chart exists
// and that s is in range.
void CQxDataGraphView::ApplyHighlight(int s, int n) {
  std::vector<QVariant> colours, lines;
  for (int i = 0; i < n; ++i) {
    colours.emplace_back(i == s ? kRed : kGrey);
    lines.emplace_back(i == s ? kHighlightLine : 0);
  }
  m_chart->SetPropertyArray(kSubsetColours, colours);
  m_chart->SetPropertyArray(kSubsetLineTypes, lines);
  m_chart->Refresh();
  // repaint() draws at once, where update() would wait for the event loop.
  m_chart->viewport()->repaint();
}

void CQxDataGraphView::HighlightSubset(int s) {
  if (!m_chart) return;
  // The count comes from the chart itself, so a chart without subsets rejects every s. A hint of
  // -1 is dropped here too, leaving the present highlight.
  const int n = m_chart->Property(kSubsetCount).toInt();
  if (s < 0 || s >= n) return;
  ApplyHighlight(s, n);
}

// ---- selection views -----------------------------------------------------------

IMPLEMENT_DYNAMIC(CQxListSelectView, CQxDataView)

namespace {

// The list of a selection view: tells its view of clicks and key releases.
class SelectList : public QTreeWidget {
 public:
  explicit SelectList(CQxListSelectView& view) : m_view(view) {
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The base class handles the event first, so the selection is settled when SelChanged reads
    // it. Each release reports, even if the selection stayed the same.
    QTreeWidget::mouseReleaseEvent(event);
    m_view.SelChanged();
  }
  void keyReleaseEvent(QKeyEvent* event) override {
    QTreeWidget::keyReleaseEvent(event);
    m_view.SelChanged();
  }

 private:
  CQxListSelectView& m_view;
};

int FirstSelected(QTreeWidget& list) {
  for (int i = 0; i < list.topLevelItemCount(); ++i)
    if (list.topLevelItem(i)->isSelected()) return i;
  return -1;
}

}  // namespace

// The list receives a view still under construction, so its constructor may only store the
// reference.
CQxListSelectView::CQxListSelectView() : m_list(new SelectList(*this)) { layout()->addWidget(m_list); }

void CQxListSelectView::HighlightItem(int index) {
  if (index < 0 || index >= m_list->topLevelItemCount()) return;
  QTreeWidgetItem* item = m_list->topLevelItem(index);
  if (item->isSelected() && m_list->currentItem() == item) return;  // already shown: nothing to pass on
  m_list->setFocus();
  m_list->setCurrentItem(item);
  item->setSelected(true);
  m_list->scrollToItem(item);
  // If another view answers with the same index, the call ends at the test above, because the item
  // is by then both selected and current.
  UpdateOtherViews(index);
}

IMPLEMENT_DYNAMIC(CQxListBoxSelectView, CQxDataView)

CQxListBoxSelectView::CQxListBoxSelectView() : m_list(FormControl<QListWidget>(AddForm(this, kSelectForm), kSelectList)) {
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setUniformItemSizes(true);
  // Unlike SelectList, which reports mouse and key releases, this signal also fires when code
  // changes the selection.
  QObject::connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { OnSelchangeDataSelectList(); });
}

// ---- table view ----------------------------------------------------------------

IMPLEMENT_DYNAMIC(CQxDataTableView, CQxDataView)

CQxDataTableView::CQxDataTableView() {
  QWidget* form = AddForm(this, kTableForm);
  m_grid = SubclassControl<GridView>(form, kTableGrid);  // the grid layer in the placeholder's place
  // This fallback means m_grid is set either way, and the other methods use it without a check.
  if (!m_grid) m_grid = FormControl<GridView>(form, kTableGrid);
  m_grid->Cells().SetUserEditing(false);
  m_grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
}

// In an empty table all four calls return early, because GetRows() or GetCols() is then 1 and row
// or column 1 is out of range.
void CQxDataTableView::OnInitialUpdate() {
  SetTopRow(1);
  SetLeftCol(1);
  SetRow(1);
  SetCol(1);
}

// Counts the header as row 0: ten data rows give 11, and valid rows run from 1 to 10. The model
// counts from 0, hence the "- 1" wherever an index is made.
int CQxDataTableView::GetRows() const { return m_grid->Cells().RowCount() + 1; }
int CQxDataTableView::GetCols() const { return m_grid->Cells().ColumnCount() + 1; }
int CQxDataTableView::GetRow() const { return m_grid->CurrentRow(); }
int CQxDataTableView::GetCol() const { return m_grid->CurrentCol(); }

// Gives the end of the block opposite the current row. For a block of rows 3 to 7 it is 7 when row
// 3 is current and 3 when row 7 is. Without a block it is the current row.
int CQxDataTableView::GetRowSel() const {
  const QRect block = m_grid->SelectedBlock();
  if (block.isEmpty()) return GetRow();
  return block.top() == GetRow() ? block.bottom() : block.top();
}

int CQxDataTableView::GetColSel() const {
  const QRect block = m_grid->SelectedBlock();
  if (block.isEmpty()) return GetCol();
  return block.left() == GetCol() ? block.right() : block.left();
}

// Selects a single cell, dropping any block, so SetRow and SetCol must come before SetRowSel and
// SetColSel. The column is kept, but brought into the range 1 to the last column.
void CQxDataTableView::SetRow(int row) {
  if (row < 1 || row >= GetRows()) return;
  const int col = std::max(GetCol(), 1);
  m_grid->selectionModel()->setCurrentIndex(m_grid->Cells().index(row - 1, std::min(col, GetCols() - 1) - 1),
                                            QItemSelectionModel::ClearAndSelect);
}

void CQxDataTableView::SetCol(int col) {
  if (col < 1 || col >= GetCols()) return;
  const int row = std::max(GetRow(), 1);
  m_grid->selectionModel()->setCurrentIndex(m_grid->Cells().index(std::min(row, GetRows() - 1) - 1, col - 1),
                                            QItemSelectionModel::ClearAndSelect);
}

void CQxDataTableView::SetRowSel(int rowSel) {
  if (GetRow() < 1) return;
  // Read before the block is selected: selecting it moves the current cell to its corner.
  const int row = GetRow(), col = GetCol();
  const int colSel = GetColSel();
  m_grid->SelectBlock(std::min(row, rowSel), std::min(col, colSel), std::max(row, rowSel), std::max(col, colSel));
  // Puts the current cell back without touching the selection, so the block keeps its fixed end.
  // From row 5, SetRowSel(2) selects rows 2 to 5 with 5 current, and GetRowSel then gives 2.
  m_grid->selectionModel()->setCurrentIndex(m_grid->Cells().index(row - 1, col - 1), QItemSelectionModel::NoUpdate);
}

// Keeps the block's row extent, so SetRowSel(last) followed by SetColSel(last) from cell (1, 1)
// selects the whole table.
void CQxDataTableView::SetColSel(int colSel) {
  if (GetCol() < 1) return;
  const int row = GetRow(), col = GetCol();
  const int rowSel = GetRowSel();
  m_grid->SelectBlock(std::min(row, rowSel), std::min(col, colSel), std::max(row, rowSel), std::max(col, colSel));
  m_grid->selectionModel()->setCurrentIndex(m_grid->Cells().index(row - 1, col - 1), QItemSelectionModel::NoUpdate);
}

namespace {

// The scroll bar's value that puts a section first: its index when the grid
// scrolls by whole rows or columns, else its position in pixels.
int FirstSectionValue(QAbstractItemView::ScrollMode mode, QScrollBar* bar, int section, int viewportPosition) {
  // The viewport position is relative to what is now visible, so the bar's value is added: a
  // section at -40 with the bar at 120 gives 80.
  return mode == QAbstractItemView::ScrollPerItem ? section : viewportPosition + bar->value();
}

}  // namespace

void CQxDataTableView::SetTopRow(int row) {
  if (row < 1 || row >= GetRows()) return;
  QScrollBar* bar = m_grid->verticalScrollBar();
  // The scroll bar limits the value to its range, so a row near the end may become visible without
  // being the top one.
  bar->setValue(FirstSectionValue(m_grid->verticalScrollMode(), bar, row - 1, m_grid->rowViewportPosition(row - 1)));
}

void CQxDataTableView::SetLeftCol(int col) {
  if (col < 1 || col >= GetCols()) return;
  QScrollBar* bar = m_grid->horizontalScrollBar();
  bar->setValue(FirstSectionValue(m_grid->horizontalScrollMode(), bar, col - 1, m_grid->columnViewportPosition(col - 1)));
}

CString CQxDataTableView::GetTextMatrix(int row, int col) const { return CString(m_grid->Cells().Text(row, col).toStdString()); }

// Takes 15 twips per pixel, as at 96 dots per inch, and keeps at least one pixel. A width of 1000
// becomes 66 pixels, which would read back as 990, so the exact twips are stored for GetColWidth.
void CQxDataTableView::SetColWidth(int col, int twips) {
  m_grid->SetColumnWidth(col, std::max(twips / 15, 1));
  m_twips[col] = twips;
}

int CQxDataTableView::GetColWidth(int col) const {
  // The width as set, while the column still has it; else the pixels in twips.
  const auto it = m_twips.find(col);
  const int pixels = m_grid->ColumnWidth(col);
  // After setting 1000, an unchanged 66 pixels still gives 1000; a column dragged to 70 pixels
  // gives 1050.
  return it != m_twips.end() && pixels == std::max(it->second / 15, 1) ? it->second : pixels * 15;
}

// Takes numbers from 0; a negative row means the whole column, a negative column the whole row,
// and both the whole table. Numbers too large go to the last cell: with ten rows, row 12 becomes 9
// and SetRow gets 10.
void CQxDataTableView::SelectCell(int row, int column) {
  const int lastRow = GetRows() - 1, lastCol = GetCols() - 1;
  if (lastRow < 1 || lastCol < 1) return;  // an empty table has no cell to select
  if (row >= lastRow) row = lastRow - 1;
  if (column >= lastCol) column = lastCol - 1;
  if (row >= 0) {
    SetTopRow(row + 1);
    SetRow(row + 1);
  } else {
    SetRow(1);
  }
  if (column >= 0) {
    SetLeftCol(column + 1);
    SetCol(column + 1);
  } else {
    SetCol(1);
  }
  if (row < 0) {
    // Row 1 was made current above, so this extends the selection down the full column. Only a
    // whole column is passed on to the other views.
    SetRowSel(lastRow);
    UpdateOtherViews(column);
  }
  if (column < 0) SetColSel(lastCol);
}

void CQxDataTableView::UpdateGraphView() {
  // The selection, not the current cell, tells a whole column: a click on a
  // column's header makes the first visible row current, not the first row.
  const QRect block = m_grid->SelectedBlock();
  const bool wholeColumn = !block.isEmpty() && block.top() == 1 && block.bottom() == GetRows() - 1;
  // Sends the current column, counted from 0, or -1 when no full column is selected. In a table
  // with one data row, any selected cell counts as a full column.
  UpdateOtherViews(wholeColumn ? GetCol() - 1 : -1);
}

// ---- END -----------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CQxENDDataDoc, CQxViewerDoc)
IMPLEMENT_DYNCREATE(CQxENDDataFrame, CQxDataFrame)
IMPLEMENT_DYNCREATE(CQxENDDataGraphView, CQxDataGraphView)
IMPLEMENT_DYNCREATE(CQxENDDataSelectView, CQxListSelectView)
IMPLEMENT_DYNCREATE(CQxENDDataTableView, CQxDataTableView)

namespace {

// The title of an element: its name, then " - " and its parent's name.
CString ElementTitle(CMElement* element) {
  CString title = element->GetName();
  if (CMElement* parent = element->GetLiveParent()) {
    title += " - ";
    title += parent->GetName();
  }
  // The limit applies to the joined text, so a long title loses the end of the parent's name
  // first.
  return QfxViewerTitle(title);
}

}  // namespace

void CQxENDDataDoc::SetData(CQxTableData* data) {
  if (data) {
    data->GetIDispatch(FALSE);  // so that its deletion is noticed
    m_data = data;
    SetTitle(ElementTitle(data));
  }
  // Runs for null data as well, which keeps the old data and title but still refreshes the views.
  UpdateViews(nullptr, 0);
}

// The document does not own the data, so it tests on each call whether the element still lives.
// Callers must expect null and ask again rather than keep the pointer.
CQxTableData* CQxENDDataDoc::GetData() const { return QfxIsLiveElement(m_data) ? m_data : nullptr; }

void CQxENDDataSelectView::SelChanged() {
  const int i = FirstSelected(*m_list);
  if (i >= 0) UpdateOtherViews(i);
}

// The hint is the row to show. HighlightItem ignores one out of range, such as the table's -1.
void CQxENDDataSelectView::OnUpdate(IDocumentView* sender, LPARAM hint, CObject*) { HighlightItem(static_cast<int>(hint)); }

// ---- RMV -----------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CQxRMVDataDoc, CQxViewerDoc)
IMPLEMENT_DYNCREATE(CQxRMVDataFrame, CQxDataFrame)
IMPLEMENT_DYNCREATE(CQxRMVDataGraphView, CQxDataGraphView)
IMPLEMENT_DYNCREATE(CQxRMVDataSelectView, CQxListSelectView)
IMPLEMENT_DYNCREATE(CQxRMVDataTableView, CQxDataTableView)

void CQxRMVDataDoc::SetData(CQxRpmSelFunc* data) {
  if (data) {
    data->GetIDispatch(FALSE);
    m_data = data;
    SetTitle(ElementTitle(data));
  }
  UpdateViews(nullptr, 0);
}

CQxRpmSelFunc* CQxRMVDataDoc::GetData() const { return QfxIsLiveElement(m_data) ? m_data : nullptr; }

CQxTableData* CQxRMVDataDoc::GetSelectedTable() const {
  CQxRpmSelFunc* data = GetData();
  // SetData leaves m_index as it was, so the index is checked against the present count: 5 kept
  // over data with three tables gives null.
  return data && m_index >= 0 && m_index < data->GetRpmCount() ? data->GetRpmData(m_index) : nullptr;
}

void CQxRMVDataSelectView::SelChanged() {
  const int i = FirstSelected(*m_list);
  if (i < 0) return;
  if (auto* doc = dynamic_cast<CQxRMVDataDoc*>(GetDocument())) {
    // The index must be stored before the update, since the hint is a plain 0 here and views find
    // the new table through the document.
    doc->SetIndex(i);
    UpdateOtherViews(0);
  }
}

void CQxRMVDataGraphView::OnChartCreated() {
  // With the chart as context, the connection ends when the chart is destroyed.
  QObject::connect(m_chart, &ChartView::SeriesClicked, m_chart, [this](int s) { OnSubsetClicked(s); });
}

void CQxRMVDataGraphView::OnSubsetClicked(int subset) {
  // The update names this view as its sender, so its own chart is highlighted separately below.
  UpdateOtherViews(subset);
  HighlightSubset(subset);
}
