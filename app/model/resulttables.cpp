/*
 * Holds the cell texts of result sheets and stores them together with the colours, border columns
 * and case sheets of a group. Reading or writing a cell outside a table is harmless and yields an
 * empty text or FALSE. For a recalculation, DropProvisionalSheet comes first and AddResultSheet
 * second, as the flag set by the former makes the latter remember its sheet for the next round.
 * The removal overrides clear that remembered pointer, so it does not outlive the sheet.
 */
#include "app/model/resulttables.h"

#include <algorithm>

#include "app/model/archiveforms.h"

namespace {
// Smallest stored row: its cell count.
constexpr ULONGLONG kMinRowBytes = 4;
// Smallest stored cell: its one-byte length.
constexpr ULONGLONG kMinCellBytes = 1;
// The archive counts single values, not ranges: three ranges are stored with the count 15.
constexpr ULONGLONG kColouredRangeValues = 5;
const CString kEmptyText;
}  // namespace

// ---- SheetTable ------------------------------------------------------------

int SheetTable::GetColumnCount(int row) const {
  return row < 0 || row >= GetRowCount() ? 0 : static_cast<int>(m_rows[static_cast<size_t>(row)].size());
}

void SheetTable::Resize(int rows, int columns) {
  // assign replaces all rows, so earlier texts are lost, and negative sizes count as 0.
  m_rows.assign(static_cast<size_t>(std::max(rows, 0)), std::vector<CString>(static_cast<size_t>(std::max(columns, 0))));
}

const CString& SheetTable::GetCell(int row, int col) const {
  // A row outside the table has 0 columns, so this one test covers both indices. The empty text is
  // a constant of this file, which keeps the returned reference valid.
  if (col < 0 || col >= GetColumnCount(row)) return kEmptyText;
  return m_rows[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

BOOL SheetTable::SetCell(int row, int col, const CString& text) {
  if (col < 0 || col >= GetColumnCount(row)) return FALSE;
  m_rows[static_cast<size_t>(row)][static_cast<size_t>(col)] = text;
  return TRUE;
}

void SheetTable::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<DWORD>(m_rows.size());
    for (const std::vector<CString>& row : m_rows) {
      ar << static_cast<DWORD>(row.size());
      for (const CString& cell : row) ar << cell;
    }
    return;
  }
  DWORD rowCount = 0;
  ar >> rowCount;
  // The count comes from the file, so it is checked before a vector is sized by it.
  ar.CheckCount(rowCount, kMinRowBytes);
  // Rows are filled in a local table, so an exception while reading leaves m_rows as it was.
  std::vector<std::vector<CString>> rows(rowCount);
  for (std::vector<CString>& row : rows) {
    DWORD columnCount = 0;
    ar >> columnCount;
    ar.CheckCount(columnCount, kMinCellBytes);
    row.resize(columnCount);
    for (CString& cell : row) ar >> cell;
  }
  m_rows = std::move(rows);
}

// ---- CVELQResultData -------------------------------------------------------

IMPLEMENT_SERIAL(CVELQResultData, CMElement, VERSIONABLE_SCHEMA | CVELQResultData::kSchema)

CVELQResultData::CVELQResultData(const CString& name, CMElement* parent) : CMElement(name, parent, kElementID) {}

void CVELQResultData::Serialize(CArchive& ar) {
  if (ar.IsLoading()) CheckedObjectSchema(ar, kSchema, "CVELQResultData");
  m_table.Serialize(ar);
  CMElement::Serialize(ar);
}

// ---- CVELQResultDataGroup --------------------------------------------------

IMPLEMENT_SERIAL(CVELQResultDataGroup, CMElement, VERSIONABLE_SCHEMA | CVELQResultDataGroup::kSchema)

CVELQResultDataGroup::CVELQResultDataGroup() : CMElement("RUN_Project", nullptr, kElementID) {}

CVELQResultData* CVELQResultDataGroup::AddResultSheet(const CString& name, int fittedParams) {
  auto* sheet = new CVELQResultData(name, this);
  // Two fitted parameters give 53 x 2 + 14 = 120 rows; zero or a negative number gives the 14
  // fixed rows.
  sheet->GetTable().Resize(kSheetRowsPerParameter * std::max(fittedParams, 0) + kSheetFixedRows, kSheetColumns);
  AddChild(sheet);
  // Sheets added before the first DropProvisionalSheet belong to the run and are not remembered,
  // so later recalculations keep them.
  if (m_recalculated) m_provisionalSheet = sheet;
  return sheet;
}

void CVELQResultDataGroup::DropProvisionalSheet() {
  // On the first recalculation there is nothing to delete, and the call only sets the flag.
  if (m_provisionalSheet) DeleteChild(m_provisionalSheet, TRUE);
  m_provisionalSheet = nullptr;
  m_recalculated = TRUE;
}

// The cast is unchecked; it relies on CanHoldChild and on the class test at the end of loading.
CVELQResultData* CVELQResultDataGroup::GetItem(int i) const { return static_cast<CVELQResultData*>(GetChild(i)); }

BOOL CVELQResultDataGroup::DeleteChild(int i, int bDelete) {
  // The first test keeps an index without a child from matching an empty pointer. The pointer is
  // cleared even when the child is only detached, since the group then no longer holds it.
  if (GetChild(i) && GetChild(i) == m_provisionalSheet) m_provisionalSheet = nullptr;
  return CMElement::DeleteChild(i, bDelete);
}

BOOL CVELQResultDataGroup::CanHoldChild(const CMElement* child) const {
  return child && child->IsKindOf(RUNTIME_CLASS(CVELQResultData));
}

void CVELQResultDataGroup::RemoveAll(int bDelete) {
  // Must be cleared along with the children, or the next DropProvisionalSheet would use a sheet
  // that is no longer here.
  m_provisionalSheet = nullptr;
  CMElement::RemoveAll(bDelete);
}

void CVELQResultDataGroup::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<LONG>(m_firstBorderColumn) << static_cast<LONG>(m_recalculated)
       << static_cast<LONG>(m_secondBorderColumn);
    ar.WriteCount(static_cast<DWORD>(m_colouredRanges.size() * kColouredRangeValues));
    for (const ColouredRange& range : m_colouredRanges)
      ar << static_cast<LONG>(range.firstRow) << static_cast<LONG>(range.firstColumn) << static_cast<LONG>(range.lastRow)
         << static_cast<LONG>(range.lastColumn) << static_cast<LONG>(range.colourIndex);
    m_table.Serialize(ar);
    CMElement::Serialize(ar);
    return;
  }
  const UINT schema = CheckedObjectSchema(ar, kSchema, "CVELQResultDataGroup");
  // These defaults stand for files of schema 1, which hold only the first border column: not
  // recalculated, and no second border column.
  LONG first = 0, recalculated = 0, second = -1;
  ar >> first;
  if (schema >= 2) ar >> recalculated >> second;
  const DWORD valueCount = ar.ReadCount();
  // A count of 12, for example, leaves a remainder of 2 and is refused, because the last range
  // would be incomplete.
  if (valueCount % kColouredRangeValues != 0)
    AfxThrowArchiveException(CArchiveException::generic, "coloured ranges not in groups of five values");
  ar.CheckCount(valueCount, sizeof(LONG));
  std::vector<ColouredRange> ranges(valueCount / kColouredRangeValues);
  for (ColouredRange& range : ranges) {
    LONG v[kColouredRangeValues] = {};
    for (LONG& value : v) ar >> value;
    range = {v[0], v[1], v[2], v[3], v[4]};
  }
  m_table.Serialize(ar);
  CMElement::Serialize(ar);
  // Checked once the element part has brought in the children, because GetItem would cast a child
  // of another class without noticing.
  for (int i = 0; i < GetChildCount(); ++i)
    if (!GetChild(i)->IsKindOf(RUNTIME_CLASS(CVELQResultData)))
      AfxThrowArchiveException(CArchiveException::badClass, "a result table that is not a case sheet");
  // These members change only after all checks have passed; the table and the children were
  // already replaced while reading.
  m_firstBorderColumn = first;
  m_recalculated = recalculated;
  m_secondBorderColumn = second;
  m_colouredRanges = std::move(ranges);
}
