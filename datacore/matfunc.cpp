/*
 * Holds one matrix of doubles per band in a single flat array and moves it between archive, text
 * file, table view and clipboard. The subsystem tables supply the names, but the function keeps
 * its own row and column counts, and the array must hold exactly bands times rows times columns
 * values. Table changes run through ReplaceRowTable and ReplaceColTable, which settle the size and
 * the references together. Archive and text export both take their cells from CellsWithValues, and
 * both loaders gather the cells before they touch the values. The owning subclass archives its
 * tables behind the cells and fits the values to them on loading.
 */
#include "datacore/matfunc.h"

#include <algorithm>
#include <memory>

#include "datacore/stringlist.h"

namespace {

// Ends the stored cells of a matrix function: a pair of these.
constexpr LONG kEndOfCells = -1;

// One stored cell while a matrix loads: its place and its band values.
struct LoadedCell {
  unsigned row;
  unsigned col;
  size_t first;  // index of its first value in the loaded values
};

}  // namespace

// ---- CQxMatFunc -----------------------------------------------------------------------

IMPLEMENT_SERIAL(CQxMatFunc, CQxFuncElement, VERSIONABLE_SCHEMA | CMElement::kSchema)

CQxMatFunc::CQxMatFunc(CString name, CQxSubsystemTable* colTable, CQxSubsystemTable* rowTable, unsigned bandCount,
                       CMElement* parent, int id)
    : CQxFuncElement(std::move(name), bandCount, parent, id),
      m_colTable(colTable),
      m_rowTable(rowTable),
      m_colCount(colTable ? static_cast<unsigned>(colTable->GetCount()) : 0u),
      m_rowCount(rowTable ? static_cast<unsigned>(rowTable->GetCount()) : 0u),
      m_values(bandCount * PageSize(), 0.0) {
  SetTableDataType(kTypeMatrix);
}

CQxMatFunc::~CQxMatFunc() {
  // Rows and columns count their references separately, so one table held in both places is
  // released twice here, once per flag.
  if (m_rowReferenced) CQxSubsystemTableRelease()(m_rowTable);
  if (m_colReferenced) CQxSubsystemTableRelease()(m_colTable);
}

void CQxMatFunc::SetRowSubsystemTable(CQxSubsystemTable* table) {
  // Setting the table already in use keeps its reference flag, otherwise a held reference would
  // never be dropped. The call still matters then: it picks up a count that changed since the
  // table was set.
  if (table) ReplaceRowTable(table, table == m_rowTable && m_rowReferenced);
}

void CQxMatFunc::SetColSubsystemTable(CQxSubsystemTable* table) {
  if (table) ReplaceColTable(table, table == m_colTable && m_colReferenced);
}

void CQxMatFunc::ShareRowSubsystemTable(CQxSubsystemTable* table) {
  // A table already held here must not gain a second reference, because only one is dropped later.
  // If it is merely borrowed, the call goes on and turns it into a held one.
  if (!table || (table == m_rowTable && m_rowReferenced)) return;
  table->InternalAddRef();
  ReplaceRowTable(table, true);
}

void CQxMatFunc::ShareColSubsystemTable(CQxSubsystemTable* table) {
  if (!table || (table == m_colTable && m_colReferenced)) return;
  table->InternalAddRef();
  ReplaceColTable(table, true);
}

// The reference for the new table must already be taken by the caller; this method only records it
// in the flag and drops the one on the old table.
void CQxMatFunc::ReplaceRowTable(CQxSubsystemTable* table, bool referenced) {
  CQxSubsystemTable* previous = m_rowTable;
  const bool previousReferenced = m_rowReferenced;
  m_rowTable = table;
  m_rowReferenced = referenced;
  const unsigned count = static_cast<unsigned>(table->GetCount());
  // With an equal count the values stay and simply belong to the new names, position by position.
  if (count != m_rowCount) {
    m_rowCount = count;
    m_values.assign(GetDataCount() * PageSize(), 0.0);
  }
  // The old table is released last, and not at all when it is also the new one, whose reference is
  // still in use.
  if (previous != table && previousReferenced) CQxSubsystemTableRelease()(previous);
}

void CQxMatFunc::ReplaceColTable(CQxSubsystemTable* table, bool referenced) {
  CQxSubsystemTable* previous = m_colTable;
  const bool previousReferenced = m_colReferenced;
  m_colTable = table;
  m_colReferenced = referenced;
  const unsigned count = static_cast<unsigned>(table->GetCount());
  if (count != m_colCount) {
    // Row r starts at r * m_colCount, so a new column count moves the start of each row after the
    // first. The old layout cannot be kept, and the values start again at 0.
    m_colCount = count;
    m_values.assign(GetDataCount() * PageSize(), 0.0);
  }
  if (previous != table && previousReferenced) CQxSubsystemTableRelease()(previous);
}

CString CQxMatFunc::NameIn(const CQxSubsystemTable* table, unsigned count, unsigned i) {
  // Both limits are needed: the table can be longer or shorter than the stored count once its
  // entries are changed directly.
  if (!table || i >= count || i >= static_cast<unsigned>(table->GetCount())) return CString();
  return (*table)[static_cast<int>(i)];
}

int CQxMatFunc::IndexIn(const CQxSubsystemTable* table, unsigned count, const CString& name) {
  const int i = table ? table->GetIndex(name) : -1;
  // A name the table holds beyond the stored count has no values, so it is reported as unknown
  // rather than as an index past the page.
  return i >= 0 && static_cast<unsigned>(i) < count ? i : -1;
}

void CQxMatFunc::SetAllValues(double value) { std::fill(m_values.begin(), m_values.end(), value); }

// Tables and counts stay as they are, and so do values outside the common bands, rows and columns.
// Assigning a 2 by 2 function to a 3 by 3 one leaves the third row and column untouched.
CQxMatFunc& CQxMatFunc::operator=(const CQxMatFunc& other) {
  if (this == &other) return *this;
  const unsigned bands = std::min(GetDataCount(), other.GetDataCount());
  for (unsigned b = 0; b < bands; ++b) {
    m_centres[b] = other.m_centres[b];
    MergeMatrix(&other, static_cast<int>(b));
  }
  return *this;
}

void CQxMatFunc::MergeMatrix(const CQxMatFunc* other, int band) {
  if (!other || band < 0 || static_cast<unsigned>(band) >= GetDataCount() ||
      static_cast<unsigned>(band) >= other->GetDataCount())
    return;
  const unsigned rows = std::min(m_rowCount, other->m_rowCount);
  const unsigned cols = std::min(m_colCount, other->m_colCount);
  const unsigned b = static_cast<unsigned>(band);
  // Without a common column there is no element whose address could be taken below.
  if (cols == 0) return;
  // Rows are copied one at a time because the two widths may differ. With 3 columns in the other
  // and 5 here, row 2 is read from offset 6 and written at offset 10 of the page, 3 values long.
  for (unsigned r = 0; r < rows; ++r) std::copy_n(other->GetDataPointer(b) + static_cast<size_t>(r) * other->m_colCount, cols, &DataValue(b, r, 0));
}

BOOL CQxMatFunc::ReplaceName(const char* oldText, const char* newText) {
  CQxFuncElement::ReplaceName(oldText, newText);
  BOOL changed = FALSE;
  // One table in both places is visited once; a second pass could replace again inside text that
  // the first pass had just inserted.
  for (CQxSubsystemTable* table : {m_rowTable, m_colTable == m_rowTable ? nullptr : m_colTable}) {
    if (!table) continue;
    for (int i = 0; i < table->GetCount(); ++i)
      if (table->At(i).Replace(oldText, newText) > 0) changed = TRUE;
  }
  return changed;
}

bool CQxMatFunc::HasValues(unsigned row, unsigned col) const {
  for (unsigned b = 0; b < GetDataCount(); ++b)
    if (DataValue(b, row, col) != 0.0) return true;  // NaN is a value too
  return false;
}

// Going band by band reads the values in storage order; the marks keep a cell with values in
// several bands from being listed twice. The final sort then gives column order.
std::vector<std::pair<unsigned, unsigned>> CQxMatFunc::CellsWithValues() const {
  const size_t page = PageSize();
  std::vector<bool> marked;
  std::vector<std::pair<unsigned, unsigned>> cells;
  for (unsigned b = 0; b < GetDataCount(); ++b) {
    if (marked.empty()) marked.assign(page, false);
    const double* values = GetDataPointer(b);
    for (size_t i = 0; i < page; ++i)
      if (values[i] != 0.0 && !marked[i]) {  // NaN is a value too
        marked[i] = true;
        // Undoes the row-after-row layout. With 3 columns, index 5 is row 1, column 2, and is
        // stored as (2, 1). An empty page never enters the loop, so a column count of 0 is not
        // divided by.
        cells.emplace_back(static_cast<unsigned>(i % m_colCount), static_cast<unsigned>(i / m_colCount));
      }
  }
  std::sort(cells.begin(), cells.end());
  return cells;
}

void CQxMatFunc::Resize(unsigned rowCount, unsigned colCount) {
  const unsigned bands = GetDataCount();
  // A second array is needed because both the row width and the band start move. Going from 2 by 3
  // to 3 by 4, row 1 of band 1 moves from offset 9 to (1 * 3 + 1) * 4 = 16.
  std::vector<double> values(bands * static_cast<size_t>(rowCount) * colCount, 0.0);
  const unsigned rows = std::min(rowCount, m_rowCount);
  const unsigned cols = std::min(colCount, m_colCount);
  for (unsigned b = 0; b < bands && cols > 0; ++b)
    for (unsigned r = 0; r < rows; ++r)
      std::copy_n(&DataValue(b, r, 0), cols, values.data() + (b * static_cast<size_t>(rowCount) + r) * colCount);
  // Values and counts change only after the copy, since DataValue still needs the old counts, and
  // a failed allocation leaves the function as it was.
  m_values.swap(values);
  m_rowCount = rowCount;
  m_colCount = colCount;
}

// ---- archive --------------------------------------------------------------------------

void CQxMatFunc::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    CQxFuncElement::Serialize(ar);
    SerializeSchemaByte(ar);
    ar << static_cast<DWORD>(m_rowCount) << static_cast<DWORD>(m_colCount);
    // Only cells with a value in some band are stored, each with its values for all bands. Loading
    // fills the rest with zeros.
    for (const auto& [c, r] : CellsWithValues()) {
      ar << static_cast<LONG>(c) << static_cast<LONG>(r);
      for (unsigned b = 0; b < GetDataCount(); ++b) ar << DataValue(b, r, c);
    }
    ar << kEndOfCells << kEndOfCells;
    return;
  }
  // Counts and cells go into locals first; members of this class change only once the whole cell
  // list has been read.
  try {
    CQxFuncElement::Serialize(ar);
    SerializeSchemaByte(ar);
    DWORD rowCount = 0, colCount = 0;
    ar >> rowCount >> colCount;
    const unsigned bands = GetDataCount();
    // Page first: the product of all three could pass 64 bits.
    const ULONGLONG pageSize = static_cast<ULONGLONG>(rowCount) * colCount;
    CheckLoadedValueCount(pageSize);
    // True for the subclass that stores its tables in the same archive, behind the cells; a plain
    // matrix function stores only the counts.
    const bool ownTables = IsKindOf(RUNTIME_CLASS(CQxUnfixMatFunc)) != FALSE;
    CheckSubsystemCount(ar, rowCount, ownTables);
    CheckSubsystemCount(ar, colCount, ownTables);
    CheckLoadedValueCount(bands * pageSize);
    ChargeValues(ar, bands, pageSize);
    // The cells are read before the values are made, so that a broken
    // archive fails before a large allocation.
    std::vector<LoadedCell> cells;
    std::vector<double> cellValues;
    for (;;) {
      LONG c = 0, r = 0;
      ar >> c >> r;
      // Both halves must be -1 to end the list. A single -1 falls through to the range check and
      // is refused as a bad index.
      if (c == kEndOfCells && r == kEndOfCells) break;
      if (c < 0 || r < 0 || static_cast<DWORD>(c) >= colCount || static_cast<DWORD>(r) >= rowCount)
        AfxThrowArchiveException(CArchiveException::badIndex, "matrix cell beyond the subsystem counts");
      ar.CheckCount(bands, sizeof(double));
      // Records where this cell's values will begin, so it must come before they are appended.
      // With 3 bands, the third cell gets first = 6.
      cells.push_back({static_cast<unsigned>(r), static_cast<unsigned>(c), cellValues.size()});
      for (unsigned b = 0; b < bands; ++b) {
        double value = 0;
        ar >> value;
        cellValues.push_back(value);
      }
    }
    m_values.assign(bands * static_cast<size_t>(rowCount) * colCount, 0.0);
    m_rowCount = rowCount;
    m_colCount = colCount;
    // Cells are applied in archive order, so if a place occurs twice the later values win.
    for (const LoadedCell& cell : cells)
      for (unsigned b = 0; b < bands; ++b) DataValue(b, cell.row, cell.col) = cellValues[cell.first + b];
  } catch (...) {
    // A broken archive must not leave values that do not match the counts.
    if (m_values.size() != GetDataCount() * PageSize()) {
      m_rowCount = m_colCount = 0;
      m_values.clear();
    }
    throw;
  }
}

// ---- text export and import -------------------------------------------------------------

BOOL CQxMatFunc::Export(CStdioFile& file) const {
  if (!IsLineText(GetName())) return FALSE;
  auto named = [](const CQxSubsystemTable* table, unsigned i) { return table && i < static_cast<unsigned>(table->GetCount()); };
  // Each written cell must read back into itself: both names are fields that
  // import finds at the cell's own row and column.
  const std::vector<std::pair<unsigned, unsigned>> cells = CellsWithValues();
  // All cells are checked before the heading is written, so a name that cannot be exported leaves
  // the file untouched. A name occurring twice in a table fails here too, for a cell that the
  // lookup does not lead back to.
  for (const auto& [c, r] : cells) {
    if (!(named(m_colTable, c) && named(m_rowTable, r))) return FALSE;
    const CString col = GetColSubsystem(c), row = GetRowSubsystem(r);
    if (!IsFieldText(col) || !IsFieldText(row) || GetColIndex(col) != static_cast<int>(c) ||
        GetRowIndex(row) != static_cast<int>(r))
      return FALSE;
  }
  try {
    WriteHeading(file);
    const CString format = ExportValueFormat();
    for (const auto& [c, r] : cells) {
      CString line = GetColSubsystem(c) + "\t" + GetRowSubsystem(r);
      for (unsigned b = 0; b < GetDataCount(); ++b) AppendExportValue(line, format, DataValue(b, r, c));
      line += '\n';
      file.WriteString(line);
    }
    file.WriteString("\n");
    return TRUE;
  } catch (CFileException&) {
    return FALSE;
  }
}

BOOL CQxMatFunc::Import(CStdioFile& file) {
  if (!m_rowTable || !m_colTable) return FALSE;
  try {
    CString name;
    int id = 0;
    if (!ReadHeading(file, name, id)) return FALSE;
    struct Cell {
      unsigned row;
      unsigned col;
      std::vector<double> values;
    };
    std::vector<Cell> cells;
    CString line;
    for (;;) {
      // The list must end with an empty line. A file that stops earlier is refused, and nothing
      // has been changed by then.
      if (!ReadTextLine(file, line)) return FALSE;
      if (line.IsEmpty()) break;
      const std::vector<CString> fields = SplitFields(line);
      if (fields.size() < 2) continue;
      const int c = GetColIndex(fields[0]);
      const int r = GetRowIndex(fields[1]);
      if (c < 0 || r < 0) continue;
      cells.push_back({static_cast<unsigned>(r), static_cast<unsigned>(c), {}});
      // A known cell with unreadable values fails the whole import, unlike a line with unknown
      // names, which is skipped above.
      if (!ReadValueFields(fields, 2, GetDataCount(), cells.back().values)) return FALSE;
    }
    // From here on nothing is refused: heading and values are replaced together, after all lines
    // were read.
    ApplyHeading(name, id);
    // Export leaves out the cells of zeros: a cell not listed is 0.
    std::fill(m_values.begin(), m_values.end(), 0.0);
    for (const Cell& cell : cells)
      for (unsigned b = 0; b < GetDataCount(); ++b) DataValue(b, cell.row, cell.col) = cell.values[b];
    return TRUE;
  } catch (CFileException&) {
    return FALSE;
  }
}

// ---- table interface --------------------------------------------------------------------

void CQxMatFunc::GetSelection(unsigned row, unsigned col, unsigned, CQxSubsystemTable* names) const {
  if (!names) return;
  names->Add(GetColSubsystem(col - 1));
  names->Add(GetRowSubsystem(row - 1));
}

// Row and column are matrix indices from 0, not table positions: table cell (1, 1) is row 0,
// column 0 here. Positions out of range are ignored.
void CQxMatFunc::ChangeDataValue(unsigned band, unsigned row, unsigned col, double value, int bUndo) {
  if (band < GetDataCount() && row < m_rowCount && col < m_colCount)
    ChangeStoredValue(DataValue(band, row, col), band, row, col, value, bUndo);
}

CString CQxMatFunc::GetTableCellData(unsigned row, unsigned col, unsigned page, unsigned precision) const {
  if (row == 0) return col == 0 ? BandLabel(page) : GetColSubsystem(col - 1);
  if (col == 0) return GetRowSubsystem(row - 1);
  // The limits are inclusive because table positions run one ahead of matrix indices: with 4 rows,
  // table row 4 shows matrix row 3.
  if (page < GetDataCount() && row <= m_rowCount && col <= m_colCount)
    return ValueCellText(DataValue(page, row - 1, col - 1), precision);
  return CString();
}

void CQxMatFunc::CopyPage(CArchive& ar, int bHeader, unsigned page, unsigned firstRow, unsigned lastRow,
                          unsigned firstCol, unsigned lastCol) const {
  if (bHeader) {
    CString line = GetTableCellData(0, 0, page, 0);
    for (unsigned c = firstCol; c <= lastCol; ++c) line += "\t" + GetTableCellData(0, c, page, 0);
    line += "\r\n";
    ar.WriteString(line);
  }
  // The ranges include their last row and column. An empty matrix passes 1 to 0, so the loop does
  // not run.
  for (unsigned r = firstRow; r <= lastRow; ++r) {
    CString line;
    if (bHeader) line = GetTableCellData(r, 0, page, 0) + "\t";
    for (unsigned c = firstCol; c <= lastCol; ++c) {
      if (c != firstCol) line += '\t';
      line += GetTableCellData(r, c, page, 0);
    }
    line += "\r\n";
    ar.WriteString(line);
  }
}

void CQxMatFunc::CopyToClipboard(CArchive& ar, int bHeader, unsigned page, CRect* selection) const {
  if (selection) {
    unsigned firstRow = 0, lastRow = 0, firstCol = 0, lastCol = 0;
    if (!ClipRange(selection->top, selection->bottom, GetTableRowCount(page), firstRow, lastRow) ||
        !ClipRange(selection->left, selection->right, GetTableColCount(page), firstCol, lastCol))
      return;
    CopyPage(ar, bHeader, page, firstRow, lastRow, firstCol, lastCol);
    return;
  }
  // Without a selection all bands are written, with a blank line between them. Starting at 1
  // leaves out the names, which bHeader adds when wanted.
  for (unsigned p = 0; p < GetDataCount(); ++p) {
    if (p > 0) ar.WriteString("\r\n");
    CopyPage(ar, bHeader, p, 1, m_rowCount, 1, m_colCount);
  }
}

void CQxMatFunc::PasteFromClipboard(CArchive& ar, unsigned page, CPoint* topLeft) {
  PasteValues(ar, page, topLeft, GetTableRowCount(page), GetTableColCount(page));
}

// ---- CQxUnfixMatFunc --------------------------------------------------------------------

IMPLEMENT_SERIAL(CQxUnfixMatFunc, CQxMatFunc, VERSIONABLE_SCHEMA | CMElement::kSchema)

CQxUnfixMatFunc::CQxUnfixMatFunc(CString name, CQxSubsystemTable* colTable, CQxSubsystemTable* rowTable,
                                 unsigned bandCount, CMElement* parent, int id)
    : CQxMatFunc(std::move(name), colTable, rowTable, bandCount, parent, id) {
  m_colReferenced = colTable != nullptr;
  m_rowReferenced = rowTable != nullptr;
  // One table in both places is held once per place.
  if (rowTable && rowTable == colTable) rowTable->InternalAddRef();
}

void CQxUnfixMatFunc::SetRowSubsystemTable(CQxSubsystemTable* table) {
  if (!table || table == m_rowTable) return;
  // The reference already held belongs to the column place, so the row place needs one of its own
  // before both can be released separately.
  if (table == m_colTable) table->InternalAddRef();
  ReplaceRowTable(table, true);
}

void CQxUnfixMatFunc::SetColSubsystemTable(CQxSubsystemTable* table) {
  if (!table || table == m_colTable) return;
  if (table == m_rowTable) table->InternalAddRef();
  ReplaceColTable(table, true);
}

void CQxUnfixMatFunc::Serialize(CArchive& ar) {
  CQxMatFunc::Serialize(ar);
  SerializeSchemaByte(ar);
  if (ar.IsStoring()) {
    // Two missing tables count as the same one: a single null object is stored, and loading
    // accepts it only with both counts 0.
    const bool same = m_rowTable == m_colTable;
    ar << static_cast<LONG>(same ? 1 : 0);
    ar.WriteObject(m_rowTable);
    if (!same) ar.WriteObject(m_colTable);
    return;
  }
  LONG same = 0;
  ar >> same;
  // Owned by locals until the end, so that an exception in the checks below frees the tables just
  // read.
  std::unique_ptr<CQxSubsystemTable> rowTable(
      static_cast<CQxSubsystemTable*>(ar.ReadOwnedObject(RUNTIME_CLASS(CQxSubsystemTable), true)));
  std::unique_ptr<CQxSubsystemTable> colTable;
  if (!same)
    colTable.reset(static_cast<CQxSubsystemTable*>(ar.ReadOwnedObject(RUNTIME_CLASS(CQxSubsystemTable), true)));
  CQxSubsystemTable* newCol = same ? rowTable.get() : colTable.get();
  // Without its table a function names no rows (or columns).
  if ((!rowTable && m_rowCount != 0) || (!newCol && m_colCount != 0))
    AfxThrowArchiveException(CArchiveException::badIndex, "subsystems without their table");
  const unsigned rowCount = rowTable ? static_cast<unsigned>(rowTable->GetCount()) : m_rowCount;
  const unsigned colCount = newCol ? static_cast<unsigned>(newCol->GetCount()) : m_colCount;
  // If 3 rows were stored and the table now names 4, the fourth row gets zeros; if it names 2, the
  // third row is dropped.
  if (rowCount != m_rowCount || colCount != m_colCount) {
    // A table changed by hand after it was given to the function: the table
    // is taken as it is, with the stored values of the cells both have.
    CheckLoadedValueCount(static_cast<ULONGLONG>(rowCount) * colCount);
    CheckLoadedValueCount(GetDataCount() * static_cast<ULONGLONG>(rowCount) * colCount);
    ChargeValues(ar, GetDataCount(), static_cast<ULONGLONG>(rowCount) * colCount);
    Resize(rowCount, colCount);
  }
  // The old tables go only now, after the last step that can refuse the archive.
  if (m_rowReferenced) CQxSubsystemTableRelease()(m_rowTable);
  if (m_colReferenced) CQxSubsystemTableRelease()(m_colTable);
  m_rowTable = rowTable.release();
  m_colTable = same ? m_rowTable : colTable.release();
  m_rowReferenced = m_rowTable != nullptr;
  m_colReferenced = m_colTable != nullptr;
  // The loaded object brings one reference, but both places will release it.
  if (same && m_rowTable) m_rowTable->InternalAddRef();
}
