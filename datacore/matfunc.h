#pragma once
// Matrix functions: per band a matrix of values keyed by a row and a column
// subsystem table, such as the loss-factor matrix of a data set that the
// matrix solver inverts band by band. CQxMatFunc borrows its tables
// (normally both its data set's); CQxUnfixMatFunc owns and archives them.
// In the table interface each band is one page.
//
// Each band's page is stored contiguously, row after row, so that a solver
// works on it in place (GetDataPointer). A borrowed table may be missing
// (after loading outside a data set): the function then keeps its values and
// counts, and every name it is asked for is empty text.
//
// As for vector functions, a function holds one reference on each table it
// owns or that a client handed over (one per place: a table used for rows
// and columns is held twice) and drops it when the table is replaced or the
// function goes.
#include "datacore/funcelement.h"

class CQxMatFunc : public CQxFuncElement {
  DECLARE_SERIAL(CQxMatFunc)
  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
  DECLARE_OLECREATE(CQxMatFunc)
 public:
  CQxMatFunc() { SetTableDataType(kTypeMatrix); }
  // Borrows the tables (the column table first); the values start at 0.
  CQxMatFunc(CString name, CQxSubsystemTable* colTable, CQxSubsystemTable* rowTable, unsigned bandCount,
             CMElement* parent, int id);
  // Drops the references it holds on its tables.
  ~CQxMatFunc() override;

  // The table becomes the function's row (column) table. When its count
  // differs from the row (column) count, the values are made anew, all 0.
  // NULL is ignored.
  virtual void SetRowSubsystemTable(CQxSubsystemTable* table);
  virtual void SetColSubsystemTable(CQxSubsystemTable* table);
  // As the above, and the function keeps a reference on the table as long
  // as it uses it there (a table that a client hands over and may release).
  void ShareRowSubsystemTable(CQxSubsystemTable* table);
  void ShareColSubsystemTable(CQxSubsystemTable* table);
  // Filled from another process's matrix function (the automation bridge):
  // counts, centres, values and the row and column names into its tables
  // (new ones when it has none). The object is released once. On FALSE the
  // function and its tables are unchanged.
  virtual BOOL CopyDataFromIDispatch(IDispatch* object);

  CQxSubsystemTable* GetRowSubsystemTable() const { return m_rowTable; }
  CQxSubsystemTable* GetColSubsystemTable() const { return m_colTable; }
  unsigned GetRowSubsystemCount() const { return m_rowCount; }
  unsigned GetColSubsystemCount() const { return m_colCount; }
  // Name of row (column) subsystem i; empty text when there is none.
  CString GetRowSubsystem(unsigned i) const { return NameIn(m_rowTable, m_rowCount, i); }
  CString GetColSubsystem(unsigned i) const { return NameIn(m_colTable, m_colCount, i); }
  // The row (column) of that name (exact), -1 when there is none.
  int GetRowIndex(const CString& name) const { return IndexIn(m_rowTable, m_rowCount, name); }
  int GetColIndex(const CString& name) const { return IndexIn(m_colTable, m_colCount, name); }

  // value[band][row][col]; all three must be in range.
  double& DataValue(unsigned band, unsigned row, unsigned col) { return m_values[Offset(band, row, col)]; }
  double DataValue(unsigned band, unsigned row, unsigned col) const { return m_values[Offset(band, row, col)]; }
  // The band's page: row-count rows of column-count values, row after row.
  double* GetDataPointer(unsigned band) { return m_values.data() + Offset(band, 0, 0); }
  const double* GetDataPointer(unsigned band) const { return m_values.data() + Offset(band, 0, 0); }

  void SetAllValues(double value) override;
  // Copies centres and values over the bands, rows and columns both functions have.
  CQxMatFunc& operator=(const CQxMatFunc& other);
  // Copies the other's page of that band into this function's page, over the
  // rows and columns both have; nothing for a band either function lacks.
  void MergeMatrix(const CQxMatFunc* other, int band);
  // Replaces in the element name and in every entry of both tables (a table
  // used for rows and columns is changed once); TRUE when an entry changed.
  BOOL ReplaceName(const char* oldText, const char* newText) override;

  void Serialize(CArchive& ar) override;
  // The heading line, one line per cell that holds a value other than 0 in
  // some band (column name, row name and band values), and an empty line.
  // FALSE, with nothing written, when such a cell's row or column has no name.
  BOOL Export(CStdioFile& file) const override;
  // Reads what Export writes; lines naming an unknown row or column are
  // passed over. FALSE, with nothing changed, without both tables.
  BOOL Import(CStdioFile& file) override;

  // ---- the table interface: page p is band p ----
  void GetSelection(unsigned row, unsigned col, unsigned page, CQxSubsystemTable* names) const override;
  // (band, row, col).
  void ChangeDataValue(unsigned band, unsigned row, unsigned col, double value, int bUndo) override;
  void CopyToClipboard(CArchive& ar, int bHeader, unsigned page, CRect* selection) const override;
  void PasteFromClipboard(CArchive& ar, unsigned page, CPoint* topLeft) override;
  CString GetTableCellData(unsigned row, unsigned col, unsigned page, unsigned precision) const override;
  unsigned GetTableRowCount(unsigned page) const override { return m_rowCount + 1; }
  unsigned GetTableColCount(unsigned page) const override { return m_colCount + 1; }
  unsigned GetTableFreqCount() const override { return GetDataCount(); }
  CString GetFreqIndicator(unsigned page) const override { return BandLabel(page); }

 protected:
  // ---- served members ----
  void OleSetRowSubsystemTable(IDispatch* table);
  void OleSetColSubsystemTable(IDispatch* table);
  LONG OleGetRowSubsystemCount();
  LONG OleGetColSubsystemCount();
  double OleGetValue(LONG band, LONG row, LONG col);
  void OleSetValue(LONG band, LONG row, LONG col, double value);
  BSTR OleGetRowSubsystem(LONG index);
  BSTR OleGetColSubsystem(LONG index);
  LONG OleGetRowSubsystemIndex(const char* name);
  LONG OleGetColSubsystemIndex(const char* name);
  void CheckServedCell(LONG band, LONG row, LONG col) const;

  // The table becomes the function's row (column) table (values made anew
  // when the count differs); referenced: the function holds a reference on
  // it there. The reference on the table it replaces, if any, is dropped.
  void ReplaceRowTable(CQxSubsystemTable* table, bool referenced);
  void ReplaceColTable(CQxSubsystemTable* table, bool referenced);

  size_t PageSize() const { return static_cast<size_t>(m_rowCount) * m_colCount; }
  size_t Offset(unsigned band, unsigned row, unsigned col) const {
    return band * PageSize() + static_cast<size_t>(row) * m_colCount + col;
  }
  // Whether the cell holds a value other than 0 (NaN included) in some band.
  bool HasValues(unsigned row, unsigned col) const;
  // The cells that HasValues, as (column, row) in the order of the archive
  // and the text export (column by column, each row by row), found in one
  // pass over the values in their order.
  std::vector<std::pair<unsigned, unsigned>> CellsWithValues() const;
  // Makes the values for other counts, keeping those of the cells both have.
  void Resize(unsigned rowCount, unsigned colCount);
  // Writes one page as tab-separated text (CopyToClipboard).
  void CopyPage(CArchive& ar, int bHeader, unsigned page, unsigned firstRow, unsigned lastRow, unsigned firstCol,
                unsigned lastCol) const;

  static CString NameIn(const CQxSubsystemTable* table, unsigned count, unsigned i);
  static int IndexIn(const CQxSubsystemTable* table, unsigned count, const CString& name);

  CQxSubsystemTable* m_colTable = nullptr;
  CQxSubsystemTable* m_rowTable = nullptr;
  unsigned m_colCount = 0;
  unsigned m_rowCount = 0;
  // Whether the function holds a reference on its column (row) table.
  bool m_colReferenced = false;
  bool m_rowReferenced = false;
  // value[band][row][col], page after page, each page row after row.
  std::vector<double> m_values;
};

class CQxUnfixMatFunc : public CQxMatFunc {
  DECLARE_SERIAL(CQxUnfixMatFunc)
 public:
  CQxUnfixMatFunc() = default;
  // Takes ownership of the tables, which may be one object (their creator's reference).
  CQxUnfixMatFunc(CString name, CQxSubsystemTable* colTable, CQxSubsystemTable* rowTable, unsigned bandCount,
                  CMElement* parent, int id);
  // The tables are released with the function (CQxMatFunc's destructor).
  ~CQxUnfixMatFunc() override = default;

  // As CQxMatFunc's; the new table is owned (its creator's reference, or
  // one more when it already is the other table) and the replaced one
  // released.
  void SetRowSubsystemTable(CQxSubsystemTable* table) override;
  void SetColSubsystemTable(CQxSubsystemTable* table) override;

  // Stores the tables with the values, a table used for rows and columns
  // once. A stored table whose count differs from the stored values' is
  // taken as it is; the values of the cells both have are kept.
  void Serialize(CArchive& ar) override;
};
