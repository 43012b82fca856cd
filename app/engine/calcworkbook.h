#pragma once
// The calculation workbook of one identification case as the engine sees it:
// numbered sheets addressed by (row, column) from 1, like a spreadsheet.
// Sheet 0 ("OUTPUT") is the OUTPUT table of the case's result group; sheet
// n >= 1 ("Calc#n") is the table of the group's child n - 1. Every cell the
// engine writes is therefore kept in the project.
//
// It derives from the spreadsheet driver: the result display starts an
// invisible spreadsheet through it, while the sheets stay the case's tables.
//
// Cells outside the tables are never written: a write there does nothing
// and answers FALSE, a read gives an empty text.
#include "app/drivers/exceldriver.h"
#include "app/model/resulttables.h"

class CVELQInputData;

class CCalcWorkbook : public CExcelDriver {
 public:
  CCalcWorkbook() = default;
  ~CCalcWorkbook() override = default;
  CCalcWorkbook(const CCalcWorkbook&) = delete;
  CCalcWorkbook& operator=(const CCalcWorkbook&) = delete;

  // The case whose result tables are the sheets; not owned.
  void SetCase(CVELQInputData* data) { m_case = data; }
  CVELQInputData* GetCase() const { return m_case; }

  // The OUTPUT table's size for m materials: 14m + max(14m, 38) + 203 rows
  // and max(6m + 60, 90) + 1 columns.
  static int OutputRows(int materials);
  static int OutputColumns(int materials);
  // The smallest size the next Open gives the OUTPUT table (the engine's
  // layout for the case may need more than the formula gives).
  void SetMinimumOutputSize(int rows, int columns) {
    m_minRows = rows;
    m_minColumns = columns;
  }

  // Replaces the case's result group by a new empty one whose OUTPUT table
  // holds empty texts; FALSE without a case.
  virtual BOOL Open(BOOL mode);
  // 0 for "OUTPUT" and "Calc(Org)"; otherwise every "Calc#" is removed and
  // the rest read as an integer n, and the case sheet named for n is found
  // (sheet n when it is, else wherever it stands). A case sheet that does not
  // exist, and a name for no number, give -1: never another sheet.
  int FindSheet(const char* name) override;
  BOOL SelectSheet(int index) override;
  int GetCurrentSheet() const { return m_currentSheet; }
  // Appends an empty case sheet sized for the case's fitted parameters;
  // source and position are not used.
  virtual BOOL AddSheet(const char* name, int source, int position);
  virtual CString GetCell(int row, int col);
  BOOL SetCell(int row, int col, const char* text) override;
  // The cell of that sheet; a sheet below 0 (not found) gives an empty text
  // and takes nothing (FALSE).
  CString GetSheetCell(int sheet, int row, int col);
  BOOL SetSheetCell(int sheet, int row, int col, const char* text);
  // Copies the block r1..r2 x c1..c2 of the current sheet to the block whose
  // top left cell is (row, col), row by row, cell by cell.
  BOOL CopyRange(int r1, int c1, int r2, int c2, int row, int col) override;
  // On sheet 0 the range is remembered in the result group; elsewhere nothing.
  BOOL SetRangeColor(int r1, int c1, int r2, int c2, int colourIndex) override;
  // On sheet 0 the result group remembers c1 as its border column (the
  // second one once a recalculation began); elsewhere nothing.
  BOOL SetRangeBorder(int r1, int c1, int r2, int c2, int edge, int lineStyle, int weight, int colourIndex) override;
  // Nothing: the OUTPUT table is made large enough by Open.
  BOOL InsertRowCopies(int firstRow, int lastRow, int row) override;
  // The table of the sheet (-1: the current one); NULL when there is none.
  SheetTable* GetSheetTable(int index = -1);
  BOOL Save(const char* path, int fileFormat) override;
  virtual void Close() {}
  BOOL SetDisplayAlerts(BOOL) override { return TRUE; }
  BOOL SetScreenUpdating(BOOL) override { return TRUE; }

 private:
  CVELQResultDataGroup* Group() const;

  CVELQInputData* m_case = nullptr;
  int m_currentSheet = 0;
  int m_minRows = 0;
  int m_minColumns = 0;
};
