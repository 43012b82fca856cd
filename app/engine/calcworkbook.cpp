/*
 * Maps spreadsheet-style calls onto the result tables of one identification case, so what the
 * engine writes by sheet, row and column lands in the case's result group. Open must come first,
 * since it builds that group and sizes its OUTPUT table; AddSheet then appends case sheets, and
 * FindSheet turns a name into an index for SelectSheet or the sheet-addressed cell calls. Cell
 * access goes through GetSheetTable, which picks the OUTPUT table for 0 and a child's table for
 * higher numbers. The current sheet is shared state that GetCell, SetCell, CopyRange and the range
 * formatting depend on.
 */
#include "app/engine/calcworkbook.h"

#include <algorithm>

#include "app/model/inputdata.h"

// The 38-row floor holds up to two materials: m = 2 gives 28 + 38 + 203 = 269 rows, m = 3 gives 42
// + 42 + 203 = 287. The column floor holds up to five: m = 5 gives 91, m = 6 gives 97.
int CCalcWorkbook::OutputRows(int m) { return 14 * m + std::max(14 * m, 38) + 203; }
int CCalcWorkbook::OutputColumns(int m) { return std::max(6 * m + 60, 90) + 1; }

CVELQResultDataGroup* CCalcWorkbook::Group() const { return m_case ? m_case->GetResultGroup() : nullptr; }

BOOL CCalcWorkbook::Open(BOOL) {
  if (!m_case) return FALSE;
  auto* group = new CVELQResultDataGroup;
  const int m = m_case->GetMaterialCount();
  // The larger of formula and requested minimum wins in each direction separately.
  group->GetTable().Resize(std::max(OutputRows(m), m_minRows), std::max(OutputColumns(m), m_minColumns));
  m_case->SetResultGroup(group);
  m_currentSheet = 0;
  return TRUE;
}

namespace {
// The number a sheet name stands for: every "Calc#" removed, the rest read as
// an integer (leading digits, 0 when none).
int SheetNumber(CString name) {
  // "Calc#12" gives 12, while a name without leading digits gives 0, which FindSheet rejects.
  name.Replace("Calc#", "");
  return TextToInt(name);
}
}  // namespace

int CCalcWorkbook::FindSheet(const char* name) {
  const CString text(name ? name : "");
  if (text == "OUTPUT" || text == "Calc(Org)") return 0;
  const int number = SheetNumber(text);
  const CVELQResultDataGroup* group = Group();
  const int count = group ? group->GetItemCount() : 0;
  if (number < 1) return -1;
  // A case sheet is the one named for that number, wherever it stands (after
  // an early convergence the iterations' numbers skip): a sheet named for
  // another number is never taken for it.
  if (number <= count && SheetNumber(group->GetItem(number - 1)->GetName()) == number) return number;
  // With sheets Calc#1, Calc#2 and Calc#5, "Calc#5" exceeds the count of 3, so this search finds
  // it third and answers 3.
  for (int i = 0; i < count; ++i)
    if (SheetNumber(group->GetItem(i)->GetName()) == number) return i + 1;
  return -1;
}

BOOL CCalcWorkbook::SelectSheet(int index) {
  m_currentSheet = index;
  return TRUE;
}

// The current sheet stays as it was, so a new sheet must be selected before SetCell reaches it.
BOOL CCalcWorkbook::AddSheet(const char* name, int, int) {
  CVELQResultDataGroup* group = Group();
  if (!group) return FALSE;
  group->AddResultSheet(CString(name ? name : ""), m_case->CountFittedParams());
  return TRUE;
}

SheetTable* CCalcWorkbook::GetSheetTable(int index) {
  CVELQResultDataGroup* group = Group();
  if (!group) return nullptr;
  // Negative means the current sheet here, which is why the sheet-addressed cell calls test for it
  // beforehand.
  if (index < 0) index = m_currentSheet;
  if (index == 0) return &group->GetTable();
  CVELQResultData* sheet = group->GetItem(index - 1);
  return sheet ? &sheet->GetTable() : nullptr;
}

// A sheet that was not found (-1) is no sheet here: nothing is read or written.
CString CCalcWorkbook::GetSheetCell(int sheet, int row, int col) {
  const SheetTable* table = sheet < 0 ? nullptr : GetSheetTable(sheet);
  return table ? table->GetCell(row, col) : CString();
}

BOOL CCalcWorkbook::SetSheetCell(int sheet, int row, int col, const char* text) {
  SheetTable* table = sheet < 0 ? nullptr : GetSheetTable(sheet);
  return table ? table->SetCell(row, col, CString(text ? text : "")) : FALSE;
}

CString CCalcWorkbook::GetCell(int row, int col) { return GetSheetCell(m_currentSheet, row, col); }

BOOL CCalcWorkbook::SetCell(int row, int col, const char* text) { return SetSheetCell(m_currentSheet, row, col, text); }

BOOL CCalcWorkbook::CopyRange(int r1, int c1, int r2, int c2, int row, int col) {
  SheetTable* table = GetSheetTable(m_currentSheet);
  if (!table) return FALSE;
  // Source and target share one table, so an overlap further down reads cells already overwritten:
  // rows 1 to 2 copied to row 2 leave row 1's text in rows 2 and 3.
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c) table->SetCell(row + r - r1, col + c - c1, CString(table->GetCell(r, c)));
  return TRUE;
}

BOOL CCalcWorkbook::SetRangeColor(int r1, int c1, int r2, int c2, int colourIndex) {
  CVELQResultDataGroup* group = Group();
  if (m_currentSheet == 0 && group) group->AddColouredRange({r1, c1, r2, c2, colourIndex});
  return TRUE;
}

BOOL CCalcWorkbook::SetRangeBorder(int, int c1, int, int, int, int, int, int) {
  CVELQResultDataGroup* group = Group();
  if (m_currentSheet == 0 && group) {
    if (group->IsRecalculated())
      group->SetSecondBorderColumn(c1);
    else
      group->SetFirstBorderColumn(c1);
  }
  return TRUE;
}

BOOL CCalcWorkbook::InsertRowCopies(int, int, int) { return TRUE; }

BOOL CCalcWorkbook::Save(const char*, int) { return TRUE; }
