/*
 * Opens data windows by family name and keeps the list, table and chart of each in step. The host
 * creates a document, a frame and three views from registered class names, so templates must be
 * registered before a window is opened. The window joins its document as one more view, and
 * updates reach it through OnUpdate: with no sender it refills the panes from the document,
 * otherwise it refills or moves the selection, depending on the family and the sender. After a
 * fill the pane widths are worked out again from the new texts. The family string decides which
 * casts are made on the document and views, so it must agree with the classes behind it.
 */
#include "viewers/viewerhost.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/classlib/cstring.h"

namespace {

QString ToQt(const CString& text) { return QString::fromUtf8(text.GetString(), text.GetLength()); }

// The text a table shows for a cell: the element's own, but a value that is
// not a number shows as missing, as the dB spectra show theirs.
QString ShownText(const CString& text) {
  // The text is trimmed and lowered for the comparison alone: " NaN " becomes "---", while " 1.5 "
  // comes back with its blanks.
  const QString shown = QString::fromUtf8(text.GetString(), text.GetLength());
  const QString word = shown.trimmed().toLower();
  return word == "nan" || word == "-nan" || word == "+nan" ? QStringLiteral("---") : shown;
}

// The number a cell text shows; NaN for a text that is not one.
double CellNumber(const CString& text) {
  bool ok = false;
  const double v = QString::fromUtf8(text.GetString()).trimmed().toDouble(&ok);
  return ok ? v : std::numeric_limits<double>::quiet_NaN();
}

// Calls back when the watched widget has a new size.
class ResizeWatch : public QObject {
 public:
  // The watched widget is made the parent, so it owns the watch and deletes it; the creator need
  // not keep the pointer.
  ResizeWatch(QWidget* widget, std::function<void()> resized) : QObject(widget), m_resized(std::move(resized)) {
    widget->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) m_resized();
    // Returning false lets the event go on to the widget, which still has to lay itself out for
    // the new size.
    return false;
  }

 private:
  std::function<void()> m_resized;
};

// Makes an object from its class name and hands ownership to the caller. An unknown name gives
// nullptr, and so does a class that is not a T; in that case the object just made is deleted, so
// nothing leaks.
template <class T>
T* Create(const std::string& className) {
  CRuntimeClass* runtimeClass = CRuntimeClass::FromName(className.c_str());
  CObject* object = runtimeClass ? runtimeClass->CreateObject() : nullptr;
  T* typed = dynamic_cast<T*>(object);
  if (!typed) delete object;
  return typed;
}

}  // namespace

void QfxFillGridFromTable(GridView& grid, CQxTableData* table, unsigned page) {
  GridModel& cells = grid.Cells();
  // Undo recording is off while the cells are written, so that a program's fill does not become
  // steps the user can undo. It must be turned on again on the way out.
  cells.SetUndoRecording(false);
  const unsigned rows = table ? table->GetTableRowCount(page) : 0;
  const unsigned cols = table ? table->GetTableColCount(page) : 0;
  // The table's counts include its header row and column, the grid's do not: a table of 10 by 5
  // gives a grid of 9 by 4, with headers at index 0 and values from index 1. The test for zero
  // keeps the unsigned count from wrapping.
  cells.SetRowCount(rows > 0 ? static_cast<int>(rows) - 1 : 0);
  cells.SetColumnCount(cols > 0 ? static_cast<int>(cols) - 1 : 0);
  for (unsigned r = 0; r < rows; ++r)
    for (unsigned c = 0; c < cols; ++c) {
      const CString text = table->GetTableCellData(r, c, page, 3);
      // Header texts go in as they are; the replacement of "nan" applies to value cells, those
      // with both indexes above 0.
      cells.SetText(static_cast<int>(r), static_cast<int>(c), r > 0 && c > 0 ? ShownText(text) : ToQt(text));
    }
  // The loop above writes nothing for an empty or null table, so the corner cell would keep its
  // old text.
  if (rows == 0 || cols == 0) cells.SetText(0, 0, QString());
  cells.SetUndoRecording(true);
  grid.WidenColumnsToTexts();
}

void QfxFillChartFromTable(ChartView& chart, CQxTableData* table, unsigned page) {
  const unsigned rows = table ? table->GetTableRowCount(page) : 0;
  const unsigned cols = table ? table->GetTableColCount(page) : 0;
  // One column and one row of the table are headers, so a table of 4 rows by 3 columns gives 2
  // subsets of 3 points; subset 1, point 2 is then read from cell (3, 2). A table with headers
  // alone gives none.
  const int subsets = cols > 1 ? static_cast<int>(cols) - 1 : 0;
  const int points = rows > 1 ? static_cast<int>(rows) - 1 : 0;
  chart.SetSeriesCount(0);  // values of an earlier table do not linger
  chart.SetProperty(2115, subsets);
  chart.SetProperty(2120, points);
  QStringList labels;
  for (int p = 0; p < points; ++p) labels << ToQt(table->GetTableCellData(static_cast<unsigned>(p) + 1, 0, page, 3));
  chart.SetPointLabels(labels);
  chart.SetTitle(table ? ToQt(table->GetName()) : QString());
  for (int s = 0; s < subsets; ++s) {
    chart.SetSeriesName(s, ToQt(table->GetTableCellData(0, static_cast<unsigned>(s) + 1, page, 3)));
    for (int p = 0; p < points; ++p) {
      // The number stored under 2135 is the point's index, not the number in its row label; the
      // label reaches the chart as text through SetPointLabels.
      chart.SetIndexedProperty(2135, s, p, p);
      chart.SetIndexedProperty(2140, s, p, CellNumber(table->GetTableCellData(static_cast<unsigned>(p) + 1, static_cast<unsigned>(s) + 1, page, 6)));
    }
  }
  chart.Refresh();
}

// ---- CQxViewerHost -------------------------------------------------------------

void CQxViewerHost::RegisterTemplates() {
  // The order of the names matters, since they fill the template's fields by position: document,
  // frame, selection, table, graph. They are plain strings here and are looked up when a window is
  // opened, so a misspelt one shows up as a failed OpenWindow.
  RegisterTemplate("END", {"CQxENDDataDoc", "CQxENDDataFrame", "CQxENDDataSelectView", "CQxENDDataTableView", "CQxENDDataGraphView"});
  RegisterTemplate("RMV", {"CQxRMVDataDoc", "CQxRMVDataFrame", "CQxRMVDataSelectView", "CQxRMVDataTableView", "CQxRMVDataGraphView"});
  RegisterTemplate("HSEA", {"CQxHSEADataTableDoc", "CQxHSEADataTableFrame", "CQxHSEADataSelectView", "CQxHSEADataTableView",
                            "CQxHSEADataGraphView"});
  RegisterTemplate("SwAxis", {"CQxSwAxisTableDoc", "CQxSwAxisTableFrame", "CQxSwAxisSelectView", "CQxSwAxisTableView", "CQxSwAxisGraphView"});
}

// Builds the window step by step and returns nullptr for an unregistered family as well as for a
// class that cannot be made. An early return destroys the half-built window, and its destructor
// deletes the document and frame made so far.
std::unique_ptr<CQxViewerWindow> CQxViewerHost::OpenWindow(const std::string& family) {
  const auto it = m_templates.find(family);
  if (it == m_templates.end()) return nullptr;
  const CQxViewerTemplate& t = it->second;
  auto window = std::make_unique<CQxViewerWindow>();
  window->family = family;
  window->document = Create<CQxViewerDoc>(t.document);
  window->frame = Create<CQxDataFrame>(t.frame);
  if (!window->document || !window->frame) return nullptr;
  // The host follows the document first, so that it has filled the views
  // before they answer an update.
  window->document->AddView(window.get());
  CSplitterWnd& splitter = window->frame->GetSplitter();
  // The casts give nullptr for a view of the wrong class, which the check below treats like a view
  // that was not made.
  window->selectView = dynamic_cast<CQxDataView*>(splitter.CreateView(0, 0, CRuntimeClass::FromName(t.selectView.c_str()), window->document));
  window->tableView = dynamic_cast<CQxDataTableView*>(splitter.CreateView(0, 1, CRuntimeClass::FromName(t.tableView.c_str()), window->document));
  window->graphView = dynamic_cast<CQxDataGraphView*>(splitter.CreateView(0, 2, CRuntimeClass::FromName(t.graphView.c_str()), window->document));
  if (!window->selectView || !window->tableView || !window->graphView) return nullptr;
  splitter.setSizes({160, 420, 420});
  // The callback needs the window's plain address, as the unique_ptr is moved to the caller. The
  // window itself stays where it is on the heap, so the address remains good after the move.
  CQxViewerWindow* shown = window.get();
  new ResizeWatch(&splitter, [shown] { shown->FitPanes(); });
  window->frame->setWindowTitle(QString::fromStdString(family));
  for (CQxDataView* view : {window->selectView, static_cast<CQxDataView*>(window->tableView), static_cast<CQxDataView*>(window->graphView)})
    view->OnInitialUpdate();
  // The user's selection in the table moves the chart (and the list) with
  // it; selections the program makes tell the other views themselves. A
  // cell is selected when the click ends, a header's column or row when the
  // header is pressed: a press on a partly shown column scrolls it into
  // view, and the release then lands on another.
  CQxDataTableView* table = window->tableView;
  // The table view is the context object of the three connections below, so Qt drops them when it
  // is destroyed and the captured pointer is not used afterwards.
  GridView& grid = table->GetGrid();
  QObject::connect(&grid, &QAbstractItemView::clicked, table, [table] { table->UpdateGraphView(); });
  QObject::connect(grid.horizontalHeader(), &QHeaderView::sectionPressed, table, [table] { table->UpdateGraphView(); });
  QObject::connect(grid.verticalHeader(), &QHeaderView::sectionPressed, table, [table] { table->UpdateGraphView(); });
  return window;
}

// The cast relies on "END" still naming a document of this class; registering another class under
// that name would break it. The views are not filled here but in OnUpdate, once it is called
// without a sender.
std::unique_ptr<CQxViewerWindow> CQxViewerHost::OpenEND(CQxTableData* data) {
  auto window = OpenWindow("END");
  if (window) static_cast<CQxENDDataDoc*>(window->document)->SetData(data);
  return window;
}

std::unique_ptr<CQxViewerWindow> CQxViewerHost::OpenRMV(CQxRpmSelFunc* function) {
  auto window = OpenWindow("RMV");
  if (window) static_cast<CQxRMVDataDoc*>(window->document)->SetData(function);
  return window;
}

std::unique_ptr<CQxViewerWindow> CQxViewerHost::OpenHSEA(CQxTableData* table) {
  auto window = OpenWindow("HSEA");
  if (!window) return window;
  // The frame is given to the table view before the data, so that it is in place when setting the
  // data leads to an update.
  static_cast<CQxHSEADataTableView*>(window->tableView)->SetFrame(static_cast<CQxHSEADataTableFrame*>(window->frame));
  static_cast<CQxHSEADataTableDoc*>(window->document)->SetTableData(table);
  return window;
}

// Sets the function, view type and first index in turn, then sends one update without a sender.
// That update makes the window fill itself, so it has to come after the three settings.
std::unique_ptr<CQxViewerWindow> CQxViewerHost::OpenSwAxis(CQxRpmSelFunc* function, int viewType, int firstIndex) {
  auto window = OpenWindow("SwAxis");
  if (!window) return window;
  auto* doc = static_cast<CQxSwAxisTableDoc*>(window->document);
  static_cast<CQxSwAxisTableView*>(window->tableView)->SetFrame(static_cast<CQxSwAxisTableFrame*>(window->frame));
  doc->SetRpmSelFunc(function, 0);
  doc->SetViewType(viewType);
  doc->SetCurSel1stIndex(firstIndex);
  doc->UpdateViews(nullptr, 0);
  return window;
}

// ---- CQxViewerWindow -----------------------------------------------------------

CQxViewerWindow::~CQxViewerWindow() {
  // The window leaves the document first, so that no update reaches it while its views are being
  // destroyed. The document goes last because the views still need it when they leave. The view
  // pointers are not deleted here, as the views go with the frame.
  if (document) document->RemoveView(this);
  delete frame;  // the views leave the document as they go
  delete document;
}

// A null table is allowed and empties both the grid and the chart. The table view's initial update
// is run again because the grid's contents and size have changed since the last one.
void CQxViewerWindow::FillTableAndChart(CQxTableData* table, unsigned page) {
  GridView& grid = tableView->GetGrid();
  QfxFillGridFromTable(grid, table, page);
  tableView->OnInitialUpdate();
  if (ChartView* chart = graphView->GetGraphHandle()) QfxFillChartFromTable(*chart, table, page);
}

// Fills the grid straight from the document, which has no table element here: second-index values
// run down the rows and subsets across the columns, each shifted by one for the headers. The value
// of index 0 in subset 2 thus lands in cell (1, 3). The chart is filled by the graph view itself,
// data before styles.
void CQxViewerWindow::FillSwAxis() {
  auto* doc = static_cast<CQxSwAxisTableDoc*>(document);
  GridModel& cells = tableView->GetGrid().Cells();
  cells.SetUndoRecording(false);
  const int rows = doc->Get2ndIndexCount(), subsets = doc->GetSubsetCount();
  cells.SetRowCount(rows);
  cells.SetColumnCount(subsets);
  cells.SetText(0, 0, ToQt(doc->GetGraphTitle()));
  for (int s = 0; s < subsets; ++s) cells.SetText(0, s + 1, ToQt(doc->GetSubsetName(s)));
  for (int i = 0; i < rows; ++i) {
    cells.SetText(i + 1, 0, ToQt(doc->Get2ndIndexAsString(i)));
    for (int s = 0; s < subsets; ++s) cells.SetText(i + 1, s + 1, ShownText(doc->GetValueAsString(i, s, 3)));
  }
  cells.SetUndoRecording(true);
  tableView->GetGrid().WidenColumnsToTexts();
  tableView->OnInitialUpdate();
  auto* graph = static_cast<CQxSwAxisGraphView*>(graphView);
  graph->SetGraphData();
  graph->SetGraphStyles();
  frame->setWindowTitle(ToQt(doc->GetTitle()));
}

void CQxViewerWindow::Fill() {
  // The texts must be in place first, since FitPanes measures them.
  FillViews();
  FitPanes();
}

void CQxViewerWindow::FillViews() {
  if (family == "HSEA") {
    auto* doc = static_cast<CQxHSEADataTableDoc*>(document);
    CQxTableData* table = doc->GetTableData();
    auto& list = static_cast<CQxListBoxSelectView*>(selectView)->GetListBox();
    // Clearing the list, adding items and setting the current row would otherwise emit selection
    // signals, as if the user had picked a page. The block lasts until this branch returns.
    const QSignalBlocker block(&list);
    list.clear();
    const unsigned pages = table ? table->GetTableIndexCount() : 0;
    for (unsigned p = 0; p < pages; ++p) list.addItem(ToQt(table->GetTableIndexText(p)));
    if (doc->GetFrequencyIndex() < pages) list.setCurrentRow(static_cast<int>(doc->GetFrequencyIndex()));
    // An index past the last page, such as 3 with 3 pages, passes a null table, so the grid and
    // chart are emptied instead of reading a page that does not exist.
    FillTableAndChart(doc->GetFrequencyIndex() < pages ? table : nullptr, doc->GetFrequencyIndex());
    frame->setWindowTitle(ToQt(doc->GetTitle()));
    return;
  }
  if (family == "SwAxis") return FillSwAxis();
  if (family == "END") {
    auto* doc = static_cast<CQxENDDataDoc*>(document);
    CQxTableData* table = doc->GetData();
    auto& list = static_cast<CQxListSelectView*>(selectView)->GetListCtrl();
    list.clear();
    list.setHeaderLabels({table ? ToQt(table->GetName()) : QString()});  // it lists the table's columns
    const unsigned cols = table ? table->GetTableColCount(0) : 0;
    // Column 0 holds the row labels and is left out, so column c becomes item c - 1. That is the
    // subset's number in the chart too, and OnUpdate relies on the match when it highlights an
    // item.
    for (unsigned c = 1; c < cols; ++c) list.addTopLevelItem(new QTreeWidgetItem({ToQt(table->GetTableCellData(0, c, 0, 3))}));
    FillTableAndChart(table, 0);
    frame->setWindowTitle(ToQt(doc->GetTitle()));
  } else if (family == "RMV") {
    auto* doc = static_cast<CQxRMVDataDoc*>(document);
    CQxRpmSelFunc* function = doc->GetData();
    auto& list = static_cast<CQxListSelectView*>(selectView)->GetListCtrl();
    list.clear();
    list.setHeaderLabels({QString::fromUtf8("rpm")});
    const int count = function ? function->GetRpmCount() : 0;
    // The %g format keeps six significant digits and drops trailing zeros: 1500 shows as "1500",
    // 1500.5 as "1500.5". The tree takes ownership of the items.
    for (int i = 0; i < count; ++i) list.addTopLevelItem(new QTreeWidgetItem({QString::asprintf("%g", function->GetRpm(i))}));
    // An index below 0 or past the last speed leaves the list without a selection.
    if (doc->GetIndex() >= 0 && doc->GetIndex() < count) list.topLevelItem(doc->GetIndex())->setSelected(true);
    FillTableAndChart(doc->GetSelectedTable(), 0);
    frame->setWindowTitle(ToQt(doc->GetTitle()));
  }
}

namespace {

// The width a list needs to show its widest text (and its heading).
int ListWidth(QAbstractItemView& list) {
  int width = list.sizeHintForColumn(0);
  if (auto* tree = qobject_cast<QTreeView*>(&list); tree && !tree->isHeaderHidden())
    width = std::max(width, tree->header()->sectionSizeHint(0));
  // Room for the scroll bar is counted whether or not it is showing, so that its appearance does
  // not cut off the texts.
  return width + 2 * list.frameWidth() + list.verticalScrollBar()->sizeHint().width() + 4;
}

// The width a grid needs to show all its columns.
int GridWidth(GridView& grid) {
  const QHeaderView* rowHeader = grid.verticalHeader();
  // The row header may be held wider than its hint by a minimum width, so the larger of the two
  // counts.
  return std::max(rowHeader->sizeHint().width(), rowHeader->minimumWidth()) + grid.horizontalHeader()->length() +
         2 * grid.frameWidth() + grid.verticalScrollBar()->sizeHint().width() + 2;
}

}  // namespace

// Shares the splitter's width among the three panes. With 1000 left after the two handles and a
// list that needs 150, 850 remain; a wide table gets at most 850 * 2 / 3 = 566 and the chart the
// other 284. A narrower table takes what it needs and leaves the chart more.
void CQxViewerWindow::FitPanes() {
  CSplitterWnd& splitter = frame->GetSplitter();
  int room = splitter.width() - 2 * splitter.handleWidth();
  // A splitter with no width yet has nothing to share, so its present sizes stay.
  if (room <= 0) return;
  QAbstractItemView* list = nullptr;
  if (auto* view = dynamic_cast<CQxListSelectView*>(selectView)) list = &view->GetListCtrl();
  if (auto* view = dynamic_cast<CQxListBoxSelectView*>(selectView)) list = &view->GetListBox();
  // isHidden is true for a pane hidden on purpose, not for one whose window has yet to be shown,
  // so the fit also works before the frame appears. A hidden selection pane gets width 0 and
  // leaves its room to the others.
  const int listWidth = selectView->isHidden() || !list ? 0 : std::clamp(ListWidth(*list), 120, room / 4);
  room -= listWidth;
  // The chart keeps at least a third of what is left.
  const int tableWidth = graphView->isHidden() ? room : std::min(GridWidth(tableView->GetGrid()), room * 2 / 3);
  splitter.setSizes({listWidth, tableWidth, room - tableWidth});
}

void CQxViewerWindow::ShowSubsetsPlainly() {
  ChartView* chart = graphView->GetGraphHandle();
  if (!chart) return;
  // An invalid QColor stands for no colour set, which returns the curve to its own. The family's
  // colours are applied after this loop, because it would wipe them out.
  for (int s = 0; s < chart->SeriesCount(); ++s) chart->SetSeriesColor(s, QColor()), chart->SetSeriesLineType(s, 0);
  // The swept-axis curves take the document's colours, as the chart was filled.
  if (family == "SwAxis") static_cast<CQxSwAxisGraphView*>(graphView)->SetGraphColors();
  chart->Refresh();
}

// The sender tells what happened and the hint carries a subset's index, negative for none. The
// tests run from the widest change to the narrowest: a refill returns early, so the subset code
// below does not run on a hint meant for something else.
void CQxViewerWindow::OnUpdate(IDocumentView* sender, LPARAM hint, CObject*) {
  const int subset = static_cast<int>(hint);
  if (!sender) {  // the document was set
    Fill();
    return;
  }
  if ((family == "RMV" || family == "HSEA") && sender == selectView) {  // another speed or page: shown anew
    Fill();
    return;
  }
  if (family == "SwAxis" && sender == selectView) {  // a second-index value: its row in the table
    // The -1 stands for no particular column, so the whole row is meant; further down
    // SelectCell(-1, subset) does the same for a column.
    tableView->SelectCell(static_cast<CQxSwAxisTableDoc*>(document)->GetCurSel2ndIndex(), -1);
    return;
  }
  // A subset chosen in the list, the chart or the table: the other two follow.
  if (subset < 0) {
    // The table and list keep their selections here; the chart alone changes.
    ShowSubsetsPlainly();
    return;
  }
  if (family == "HSEA") {
    auto* doc = static_cast<CQxHSEADataTableDoc*>(document);
    static_cast<CQxHSEADataGraphView*>(graphView)->HighlightSubset(doc->GetTableData(), doc->GetFrequencyIndex(), subset);
  } else {
    graphView->HighlightSubset(subset);
  }
  // A view that sent the update already shows the selection and is not told again. Subset 2 picked
  // in the chart of an END window selects column 2 in the table and item 2 in the list; picked in
  // the table, it moves the chart and the list.
  if (sender != tableView) tableView->SelectCell(-1, subset);
  // The END list lists the subsets (the RMV list the speeds).
  if (family == "END" && sender != selectView) static_cast<CQxListSelectView*>(selectView)->HighlightItem(subset);
}
