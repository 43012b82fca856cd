#pragma once
// The HSEA data window (one table element with pages: a list of pages, the
// page's table and its chart) and the swept-axis window (an rpm function
// seen as a two-index data set whose view type decides which index comes
// first; the table's columns are the chart's subsets).
#include "viewers/datawindow.h"

class CArchive;

// ---- HSEA -------------------------------------------------------------------

class CQxHSEADataTableDoc : public CQxViewerDoc {
  DECLARE_DYNCREATE(CQxHSEADataTableDoc)
 public:
  virtual void SetOrderTracking(BOOL on) { m_orderTracking = on; }
  virtual BOOL IsOrderTracking() const { return m_orderTracking; }
  virtual void SetParentWnd(QWidget* parent) { m_parentWnd = parent; }
  virtual QWidget* GetParentWnd() const { return m_parentWnd; }
  virtual unsigned GetFrequencyIndex() const { return m_frequencyIndex; }
  virtual unsigned GetRowIndex() const { return m_rowIndex; }
  virtual unsigned GetColumnIndex() const { return m_columnIndex; }
  // The table; NULL when none, or when it was deleted since.
  virtual CQxTableData* GetTableData() const;
  virtual void SetFrequencyIndex(unsigned index) { m_frequencyIndex = index; }
  virtual void SetRowIndex(unsigned index) { m_rowIndex = index; }
  virtual void SetColumnIndex(unsigned index) { m_columnIndex = index; }
  // A non-null table becomes the document's and gives the title "name -
  // parent's name"; all views are updated with hint 0 in both cases.
  virtual void SetTableData(CQxTableData* table);

 private:
  BOOL m_orderTracking = FALSE;
  unsigned m_rowIndex = 0;
  unsigned m_columnIndex = 0;
  unsigned m_frequencyIndex = 0;
  CQxTableData* m_table = nullptr;
  QWidget* m_parentWnd = nullptr;
};

class CQxHSEADataTableFrame : public CQxDataFrame {
  DECLARE_DYNCREATE(CQxHSEADataTableFrame)
 public:
  // Collapse the selection or the graph column once the document has a table.
  virtual void HideDataSelectPane();
  virtual void HideDataGraphPane();
  void ActivateFrame(int showCommand = -1) override;
};

class CQxHSEADataGraphView : public CQxDataGraphView {
  DECLARE_DYNCREATE(CQxHSEADataGraphView)
 public:
  virtual CQxHSEADataTableDoc* GetTypedDocument() const { return dynamic_cast<CQxHSEADataTableDoc*>(GetDocument()); }
  // Marks subset s of the page's columns; an s outside them greys them all.
  virtual void HighlightSubset(CQxTableData* table, unsigned page, int s);
  void SetGraphMenues() override { SetGraphMenuProperties(0); }
};

class CQxHSEADataSelectView : public CQxListBoxSelectView {
  DECLARE_DYNCREATE(CQxHSEADataSelectView)
 public:
  virtual CQxHSEADataTableDoc* GetTypedDocument() const { return dynamic_cast<CQxHSEADataTableDoc*>(GetDocument()); }
  void OnSelchangeDataSelectList() override;
};

class CQxHSEADataTableView : public CQxDataTableView {
  DECLARE_DYNCREATE(CQxHSEADataTableView)
 public:
  virtual CQxHSEADataTableDoc* GetTypedDocument() const { return dynamic_cast<CQxHSEADataTableDoc*>(GetDocument()); }
  virtual CQxHSEADataTableFrame* GetFrame() const { return m_frame; }
  virtual void SetFrame(CQxHSEADataTableFrame* frame);
  // Widths of the selected columns from their longest text, 100 twips a character.
  void AdjustColumnWidth();

 private:
  CQxHSEADataTableFrame* m_frame = nullptr;
};

// ---- swept axis -------------------------------------------------------------

class CQxSwAxisTableDoc : public CQxViewerDoc {
  DECLARE_DYNCREATE(CQxSwAxisTableDoc)
 public:
  CQxSwAxisTableDoc();
  ~CQxSwAxisTableDoc() override;

  virtual void SetViewType(int type) { m_viewType = type; }
  virtual void SetParentWnd(QWidget* parent) { m_parentWnd = parent; }
  // A non-null function becomes the document's, with the ownership flag
  // (exactly 1: deleted with the document) and the title of its name.
  virtual void SetRpmSelFunc(CQxRpmSelFunc* function, int own);
  virtual QWidget* GetParentWnd() const { return m_parentWnd; }
  virtual CQxRpmSelFunc* GetRpmSelFunc() const;
  // The table-data type of the first table; -1 without one.
  virtual int GetTableDataType() const;
  virtual int GetViewType() const { return m_viewType; }

  void SetCurSel1stIndex(int i) { m_cur1st = i; }
  int GetCurSel1stIndex() const { return m_cur1st; }
  void SetCurSel2ndIndex(int i) { m_cur2nd = i; }
  int GetCurSel2ndIndex() const { return m_cur2nd; }
  const std::vector<quint32>& GetColorList() const { return m_colours; }
  int GetColorListCount() const { return static_cast<int>(m_colours.size()); }
  quint32 GetCellColor(int, int) const { return 0; }

  int Get1stIndexCount() const;
  int Get2ndIndexCount() const;
  int GetSubsetCount() const;
  double Get1stIndex(int i) const;
  double Get2ndIndex(int i) const;
  CString Get1stIndexAsString(int i) const;
  CString Get2ndIndexAsString(int i) const;
  CString GetValueAsString(int i, int s, unsigned precision) const;
  CString GetValueAsString(int first, int second, int s, unsigned page) const;
  double GetValue(int i, int s) const;
  double GetValue(int first, int second, int s) const;
  CString GetGraphTitle() const;
  CString GetGraphSubTitle() const { return CString(); }
  CString GetSubsetName(int s) const;

 private:
  // Table k of the function; NULL beyond its entries.
  CQxTableData* Table(int k) const;
  CString Cell(int k, int row, int col, unsigned page, unsigned precision) const;

  int m_cur1st = 0;
  int m_cur2nd = 0;
  int m_viewType = 0;
  CQxRpmSelFunc* m_function = nullptr;
  int m_own = 0;
  QWidget* m_parentWnd = nullptr;
  std::vector<quint32> m_colours;
};

class CQxSwAxisTableFrame : public CQxDataFrame {
  DECLARE_DYNCREATE(CQxSwAxisTableFrame)
 public:
  virtual void HideDataSelectPane();
  virtual void HideDataGraphPane();
  void ActivateFrame(int showCommand = -1) override;

 private:
  QWidget* m_wndDialogBar = nullptr;  // the host's to create
};

class CQxSwAxisGraphView : public CQxDataGraphView {
  DECLARE_DYNCREATE(CQxSwAxisGraphView)
 public:
  virtual CQxSwAxisTableDoc* GetTypedDocument() const { return dynamic_cast<CQxSwAxisTableDoc*>(GetDocument()); }
  // Subsets over the second index, coloured by the document's colour list.
  void SetGraphData();
  // The document's colour list, in order, as the colours of the first subsets.
  void SetGraphColors();
  void SetGraphStyles();
  // Marks subset s; an s outside the subsets greys them all.
  void HighlightSubset(int s) override;
  void SetUnitName() {}

  float m_maxY = 0, m_minY = 0, m_maxX = 0, m_minX = 0;
};

class CQxSwAxisSelectView : public CQxListBoxSelectView {
  DECLARE_DYNCREATE(CQxSwAxisSelectView)
 public:
  virtual CQxSwAxisTableDoc* GetTypedDocument() const { return dynamic_cast<CQxSwAxisTableDoc*>(GetDocument()); }
  // Lists the second index for a matrix function and collapses the panes
  // the table type does not use.
  void OnUpdate(IDocumentView* sender, LPARAM hint, CObject* hintObject) override;
  void OnSelchangeDataSelectList() override;
};

class CQxSwAxisTableView : public CQxDataTableView {
  DECLARE_DYNCREATE(CQxSwAxisTableView)
 public:
  virtual CQxSwAxisTableDoc* GetTypedDocument() const { return dynamic_cast<CQxSwAxisTableDoc*>(GetDocument()); }
  virtual CQxSwAxisTableFrame* GetFrame() const { return m_frame; }
  virtual void SetFrame(CQxSwAxisTableFrame* frame);
  // Every cell's text and a tab, a CR LF after every row (headers included).
  void CopyData(CArchive& ar, int unused);
  void AdjustColumnWidth();

 private:
  CQxSwAxisTableFrame* m_frame = nullptr;
};
