#pragma once
// The pieces every family of data windows shares: a document base with a
// title, the frame with its splitter of selection, table and graph panes,
// and the three kinds of views, which tell each other about selections
// through the document's update of all views with an integer hint (an
// entry, subset or column index; -1 for none). Then the END and RMV
// families. The host registers the classes by name, builds the panes and
// fills list, table and chart (see viewerhost.h).
#include <QListWidget>
#include <map>
#include <QSplitter>
#include <QTreeWidget>
#include <QWidget>

#include "datacore/rpmsel.h"
#include "datacore/tabledata.h"
#include "platform/classlib/document.h"
#include "platform/ui/chartview.h"
#include "platform/ui/gridview.h"

class QPrinter;

// A document title: cut to its first 80 characters (not bytes) with "~"
// appended when it is longer.
CString QfxViewerTitle(const CString& title);

// The documents' base: a title, and updates of all views that cannot
// recurse without end when views answer an update with another.
class CQxViewerDoc : public CDocument {
  DECLARE_DYNAMIC(CQxViewerDoc)
 public:
  void SetTitle(const CString& title) { m_title = title; }
  const CString& GetTitle() const { return m_title; }
  // UpdateAllViews, refused beyond a few nested updates.
  void UpdateViews(IDocumentView* sender, LPARAM hint);

 private:
  CString m_title;
  int m_depth = 0;
};

// The splitter of a frame: one row of panes, each a view of the frame's
// document, made by class name.
class CSplitterWnd : public QSplitter {
 public:
  explicit CSplitterWnd(QWidget* parent = nullptr) : QSplitter(Qt::Horizontal, parent) { setChildrenCollapsible(true); }
  // Makes the view of that run-time class in the column (columns in order).
  QWidget* CreateView(int row, int col, CRuntimeClass* viewClass, CDocument* document);
  QWidget* GetPane(int row, int col) const { return row == 0 ? widget(col) : nullptr; }
  // Collapses a column to nothing (its view stays).
  void CollapseColumn(int col);
};

// The frame of a data window: a top-level window holding the splitter.
class CQxDataFrame : public QWidget, public CObject {
  DECLARE_DYNCREATE(CQxDataFrame)
 public:
  CQxDataFrame();
  CSplitterWnd& GetSplitter() { return *m_wndSplitter; }
  // The active document: the document of the splitter's first view.
  CDocument* GetActiveDocument() const;
  virtual void ActivateFrame(int showCommand = -1);

 protected:
  CSplitterWnd* m_wndSplitter;
};

// A view of a data window.
class CQxDataView : public QWidget, public CObject, public IDocumentView {
  DECLARE_DYNAMIC(CQxDataView)
 public:
  CQxDataView();
  ~CQxDataView() override;
  void SetDocument(CDocument* document);
  CDocument* GetDocument() const { return m_document; }
  virtual void OnInitialUpdate() {}
  // Repaints; views that take part in the selection traffic override it.
  void OnUpdate(IDocumentView* sender, LPARAM hint, CObject* hintObject) override { update(); }

 protected:
  // Tells every other view of the document.
  void UpdateOtherViews(LPARAM hint);
  // Updates the view itself as the document would.
  void UpdateSelf(LPARAM hint) { OnUpdate(nullptr, hint, nullptr); }

 private:
  CDocument* m_document = nullptr;
};

// The graph view: a chart covering the view, made at its first update.
class CQxDataGraphView : public CQxDataView {
  DECLARE_DYNAMIC(CQxDataGraphView)
 public:
  void OnInitialUpdate() override;
  ChartView* GetGraphHandle() const { return m_chart; }
  // The print commands: a printer chosen by the user; Print renders the
  // chart onto one page of the given printer (a PDF file included).
  void OnFilePrint();
  void OnFilePrintPreview();
  bool Print(QPrinter& printer);
  // The chart's menu and cursor settings (numbered properties), for derived
  // views; 3168 is 1, or 0 in the HSEA family.
  virtual void SetGraphMenues();
  // Marks subset s red with the thick line and greys the others; nothing
  // for an s outside the chart's subsets.
  virtual void HighlightSubset(int s);

 protected:
  // Called once, when the chart has been made.
  virtual void OnChartCreated() {}
  void SetGraphMenuProperties(int value3168);
  void ApplyHighlight(int s, int n);
  ChartView* m_chart = nullptr;
};

// The selection view of the END and RMV families: a one-selection list
// with columns (report style).
class CQxListSelectView : public CQxDataView {
  DECLARE_DYNAMIC(CQxListSelectView)
 public:
  CQxListSelectView();
  QTreeWidget& GetListCtrl() { return *m_list; }
  virtual void SelChanged() {}
  // Selects and shows item index and tells the other views (END); nothing
  // for an index outside the list or an item already selected.
  void HighlightItem(int index);

 protected:
  QTreeWidget* m_list;
};

// The selection view of the HSEA and swept-axis families: a list box.
class CQxListBoxSelectView : public CQxDataView {
  DECLARE_DYNAMIC(CQxListBoxSelectView)
 public:
  CQxListBoxSelectView();
  QListWidget& GetListBox() { return *m_list; }
  virtual void OnSelchangeDataSelectList() {}

 protected:
  QListWidget* m_list;
};

// The table view: a grid that shows data (no editing), addressed as the
// table views address it: grid row and column 0 are the fixed header row
// and column, data row r and column c are grid row r+1 and column c+1.
class CQxDataTableView : public CQxDataView {
  DECLARE_DYNAMIC(CQxDataTableView)
 public:
  CQxDataTableView();
  GridView& GetGrid() { return *m_grid; }
  void OnInitialUpdate() override;

  int GetRows() const;
  int GetCols() const;
  int GetRow() const;     // current row
  int GetCol() const;     // current column
  int GetRowSel() const;  // the selection's end row
  int GetColSel() const;  // the selection's end column
  void SetRow(int row);
  void SetCol(int col);
  void SetRowSel(int row);
  void SetColSel(int col);
  void SetTopRow(int row);
  void SetLeftCol(int col);
  CString GetTextMatrix(int row, int col) const;
  // Column widths in twips (15 to a pixel).
  void SetColWidth(int col, int twips);
  int GetColWidth(int col) const;

  // Selects a data cell (negative: the whole column or row) and tells the
  // other views the column when a whole column is selected.
  virtual void SelectCell(int row, int column);
  // Tells the other views the data column when a whole column is selected,
  // else -1.
  void UpdateGraphView();

 protected:
  GridView* m_grid;
  std::map<int, int> m_twips;
};

// ---- END --------------------------------------------------------------------

class CQxENDDataDoc : public CQxViewerDoc {
  DECLARE_DYNCREATE(CQxENDDataDoc)
 public:
  // A non-null element becomes the shown one and gives the title; all views
  // are updated with hint 0 in both cases.
  void SetData(CQxTableData* data);
  // The shown element; NULL when none, or when it was deleted since.
  CQxTableData* GetData() const;
  void SetRpmSMA(int value) { m_rpmSMA = value; }
  int GetRpmSMA() const { return m_rpmSMA; }

 private:
  CQxTableData* m_data = nullptr;
  int m_rpmSMA = 0;
};

class CQxENDDataFrame : public CQxDataFrame {
  DECLARE_DYNCREATE(CQxENDDataFrame)
};

class CQxENDDataGraphView : public CQxDataGraphView {
  DECLARE_DYNCREATE(CQxENDDataGraphView)
};

class CQxENDDataSelectView : public CQxListSelectView {
  DECLARE_DYNCREATE(CQxENDDataSelectView)
 public:
  void SelChanged() override;
  void OnUpdate(IDocumentView* sender, LPARAM hint, CObject* hintObject) override;
};

class CQxENDDataTableView : public CQxDataTableView {
  DECLARE_DYNCREATE(CQxENDDataTableView)
};

// ---- RMV --------------------------------------------------------------------

class CQxRMVDataDoc : public CQxViewerDoc {
  DECLARE_DYNCREATE(CQxRMVDataDoc)
 public:
  void SetData(CQxRpmSelFunc* data);
  CQxRpmSelFunc* GetData() const;
  void SetIndex(int index) { m_index = index; }
  int GetIndex() const { return m_index; }
  // The table of the selected entry; NULL when the index lies beyond the
  // function's entries or there is no function.
  CQxTableData* GetSelectedTable() const;
  void SetRpmSMA(int value) { m_rpmSMA = value; }
  int GetRpmSMA() const { return m_rpmSMA; }

 private:
  CQxRpmSelFunc* m_data = nullptr;
  int m_index = 0;
  int m_rpmSMA = 0;
};

class CQxRMVDataFrame : public CQxDataFrame {
  DECLARE_DYNCREATE(CQxRMVDataFrame)
};

class CQxRMVDataGraphView : public CQxDataGraphView {
  DECLARE_DYNCREATE(CQxRMVDataGraphView)
 public:
  // A click on a subset of the chart: the other views are told the subset,
  // which is highlighted.
  void OnSubsetClicked(int subset);

 protected:
  void OnChartCreated() override;
};

class CQxRMVDataSelectView : public CQxListSelectView {
  DECLARE_DYNCREATE(CQxRMVDataSelectView)
 public:
  void SelChanged() override;
  void OnUpdate(IDocumentView*, LPARAM, CObject*) override {}
};

class CQxRMVDataTableView : public CQxDataTableView {
  DECLARE_DYNCREATE(CQxRMVDataTableView)
};
