#pragma once
// The result tables of a case: the cell texts of its calculation workbook,
// kept in the project so that results can be shown and written again
// without the workbook. The group holds the OUTPUT sheet with the colours
// and border columns applied to it; its children hold one case sheet each.
#include <vector>

#include "datacore/element.h"

// Cell texts of one sheet, rows of cells; rows may differ in length.
// Indices are 0-based.
class SheetTable {
 public:
  int GetRowCount() const { return static_cast<int>(m_rows.size()); }
  // Cells in the row; 0 outside the table.
  int GetColumnCount(int row) const;
  // Makes the table rows x columns empty texts.
  void Resize(int rows, int columns);
  // The cell's text; empty outside the table.
  const CString& GetCell(int row, int col) const;
  // FALSE (and nothing changes) outside the table.
  BOOL SetCell(int row, int col, const CString& text);

  // A 32-bit row count, then per row a 32-bit cell count and the cells as
  // strings. Loading gives the table exactly the stored shape.
  void Serialize(CArchive& ar);

  bool operator==(const SheetTable& other) const = default;

 private:
  std::vector<std::vector<CString>> m_rows;
};

// One case sheet, named "Calc#" and the sheet number.
class CVELQResultData : public CMElement {
  DECLARE_SERIAL(CVELQResultData)
 public:
  static constexpr UINT kSchema = 1;
  static constexpr int kElementID = 93;

  CVELQResultData() : CVELQResultData(CString(), nullptr) {}
  CVELQResultData(const CString& name, CMElement* parent);

  SheetTable& GetTable() { return m_table; }
  const SheetTable& GetTable() const { return m_table; }

  // The table, then the element part.
  void Serialize(CArchive& ar) override;

 private:
  SheetTable m_table;
};

// A range of the OUTPUT sheet filled with a colour of the spreadsheet's palette.
struct ColouredRange {
  int firstRow;
  int firstColumn;
  int lastRow;
  int lastColumn;
  int colourIndex;
  bool operator==(const ColouredRange&) const = default;
};

class CVELQResultDataGroup : public CMElement {
  DECLARE_SERIAL(CVELQResultDataGroup)
 public:
  static constexpr UINT kSchema = 2;
  static constexpr int kElementID = 92;
  // Rows of a case sheet: a block per fitted parameter plus a fixed part; 13 columns.
  static constexpr int kSheetRowsPerParameter = 53;
  static constexpr int kSheetFixedRows = 14;
  static constexpr int kSheetColumns = 13;

  CVELQResultDataGroup();

  // Appends a case sheet of 53 x fittedParams + 14 rows of 13 empty texts.
  CVELQResultData* AddResultSheet(const CString& name, int fittedParams);
  // Starts a recalculation: deletes the sheet that the previous
  // recalculation added, if it is still here, then sets the recalculated flag.
  void DropProvisionalSheet();

  int GetItemCount() const { return GetChildCount(); }
  // Sheet i, NULL outside 0 .. count - 1.
  CVELQResultData* GetItem(int i) const;

  SheetTable& GetTable() { return m_table; }
  const SheetTable& GetTable() const { return m_table; }

  void AddColouredRange(const ColouredRange& range) { m_colouredRanges.push_back(range); }
  const std::vector<ColouredRange>& GetColouredRanges() const { return m_colouredRanges; }

  int GetFirstBorderColumn() const { return m_firstBorderColumn; }
  void SetFirstBorderColumn(int column) { m_firstBorderColumn = column; }
  int GetSecondBorderColumn() const { return m_secondBorderColumn; }
  void SetSecondBorderColumn(int column) { m_secondBorderColumn = column; }
  BOOL IsRecalculated() const { return m_recalculated; }

  using CMElement::DeleteChild;
  BOOL DeleteChild(int i, int bDelete) override;
  void RemoveAll(int bDelete) override;
  // Case sheets only: GetItem takes every child for one.
  BOOL CanHoldChild(const CMElement* child) const override;

  // First border column, flag, second border column, coloured ranges (the
  // array form: count, then five 32-bit values per range), the OUTPUT table,
  // the element part with the sheets.
  void Serialize(CArchive& ar) override;

 private:
  SheetTable m_table;
  std::vector<ColouredRange> m_colouredRanges;
  int m_firstBorderColumn = -1;
  int m_secondBorderColumn = -1;
  BOOL m_recalculated = FALSE;
  // The sheet added while the flag was set: the one the next recalculation
  // replaces. Not stored: after loading no sheet is provisional, so that a
  // sheet of the run is never taken for one.
  CVELQResultData* m_provisionalSheet = nullptr;
};
