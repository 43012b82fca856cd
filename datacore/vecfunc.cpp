/*
 * Holds one value per band and subsystem in a flat array, band after band, with a subsystem table
 * that names the columns. A value belongs to a name by position alone: entry s of the table names
 * column s. The code that changes the subsystem count also resizes m_values, because the array
 * must hold GetDataCount() * m_subsystemCount values. The table can be edited from outside, so
 * lookups check its count as well as m_subsystemCount. m_tableReferenced tells whether this object
 * must release the table. The unfix classes also archive the table, after the values, and the
 * cavity classes add their own data after that.
 */
#include "datacore/vecfunc.h"

#include <algorithm>
#include <memory>

#include "datacore/stringlist.h"

namespace {
// Ends the stored columns of a vector function.
constexpr DWORD kEndOfColumns = 0xFFFFFFFFu;
}  // namespace

// ---- CQxVecFunc -----------------------------------------------------------------------

IMPLEMENT_SERIAL(CQxVecFunc, CQxFuncElement, VERSIONABLE_SCHEMA | CMElement::kSchema)

CQxVecFunc::CQxVecFunc(CString name, CQxSubsystemTable* table, unsigned bandCount, CMElement* parent, int id)
    : CQxFuncElement(std::move(name), bandCount, parent, id),
      m_table(table),
      m_subsystemCount(table ? static_cast<unsigned>(table->GetCount()) : 0u),
      m_values(static_cast<size_t>(bandCount) * m_subsystemCount, 0.0) {
  // With a null table the function starts with no subsystems and no values, whatever bandCount is.
  SetTableDataType(kTypeVector);
}

CQxVecFunc::~CQxVecFunc() {
  // A table held without a reference is left alone; its owner must keep it alive as long as this
  // function uses it.
  if (m_tableReferenced) CQxSubsystemTableRelease()(m_table);
}

void CQxVecFunc::SetSubsystemTable(CQxSubsystemTable* table) {
  // No reference is taken here. Setting the table already held keeps the flag, so a reference
  // taken earlier is still released.
  if (table) ReplaceTable(table, table == m_table && m_tableReferenced);
}

void CQxVecFunc::ShareSubsystemTable(CQxSubsystemTable* table) {
  // A second reference to the same table would never be released, as the flag stands for just one.
  // The same table held without a reference passes this test and gains one.
  if (!table || (table == m_table && m_tableReferenced)) return;
  table->InternalAddRef();
  ReplaceTable(table, true);
}

// Expects any reference it is told of to be already taken; it only records the flag. When the
// counts agree the values stay in their columns, even if the new table has other names there. When
// they differ all values are lost: with 3 bands, going from 2 to 4 subsystems leaves 12 zeros.
void CQxVecFunc::ReplaceTable(CQxSubsystemTable* table, bool referenced) {
  CQxSubsystemTable* previous = m_table;
  const bool previousReferenced = m_tableReferenced;
  m_table = table;
  m_tableReferenced = referenced;
  const unsigned count = static_cast<unsigned>(table->GetCount());
  if (count != m_subsystemCount) {
    m_subsystemCount = count;
    m_values.assign(static_cast<size_t>(GetDataCount()) * count, 0.0);
  }
  // The old table goes last, when the fields no longer point to it. The same table is left out
  // because the reference is still in use.
  if (previous != table && previousReferenced) CQxSubsystemTableRelease()(previous);
}

CString CQxVecFunc::GetSubsystem(unsigned i) const {
  // Both counts are tested because the table may have shrunk or grown since the values were sized.
  if (!m_table || i >= m_subsystemCount || i >= static_cast<unsigned>(m_table->GetCount())) return CString();
  const CQxSubsystemTable& table = *m_table;
  return table[static_cast<int>(i)];
}

int CQxVecFunc::GetIndex(const CString& name) const {
  const int i = m_table ? m_table->GetIndex(name) : -1;
  // A name added to the table later can have an index beyond the value columns; it counts as not
  // found.
  return i >= 0 && static_cast<unsigned>(i) < m_subsystemCount ? i : -1;
}

void CQxVecFunc::SetAllValues(double value) { std::fill(m_values.begin(), m_values.end(), value); }

// Copies only the part both functions have and keeps this function's size and table. Assigning a
// 2-band, 6-subsystem function to one with 3 bands and 4 subsystems replaces 4 values in each of
// the first 2 bands and leaves the third band alone. Columns are matched by position, not by name.
CQxVecFunc& CQxVecFunc::operator=(const CQxVecFunc& other) {
  if (this == &other) return *this;
  const unsigned bands = std::min(GetDataCount(), other.GetDataCount());
  const unsigned subsystems = std::min(m_subsystemCount, other.m_subsystemCount);
  for (unsigned b = 0; b < bands; ++b) {
    m_centres[b] = other.m_centres[b];
    std::copy_n(other.GetDataPointer(b), subsystems, GetDataPointer(b));
  }
  return *this;
}

// Adds over the same common part as assignment, but leaves the band centres alone.
CQxVecFunc& CQxVecFunc::operator+=(const CQxVecFunc& other) {
  const unsigned bands = std::min(GetDataCount(), other.GetDataCount());
  const unsigned subsystems = std::min(m_subsystemCount, other.m_subsystemCount);
  for (unsigned b = 0; b < bands; ++b) {
    double* row = GetDataPointer(b);
    const double* add = other.GetDataPointer(b);
    for (unsigned s = 0; s < subsystems; ++s) row[s] += add[s];
  }
  return *this;
}

BOOL CQxVecFunc::ReplaceName(const char* oldText, const char* newText) {
  // The base's result is dropped, so the return value speaks only of names in the table.
  CQxFuncElement::ReplaceName(oldText, newText);
  if (!m_table) return FALSE;
  BOOL changed = FALSE;
  // At gives a reference, so the table itself is edited and its other holders see the new names
  // too.
  for (int i = 0; i < m_table->GetCount(); ++i)
    if (m_table->At(i).Replace(oldText, newText) > 0) changed = TRUE;
  return changed;
}

bool CQxVecFunc::HasValues(unsigned subsystem) const {
  for (unsigned b = 0; b < GetDataCount(); ++b)
    if (DataValue(b, subsystem) != 0.0) return true;  // NaN is a value too
  return false;
}

std::vector<unsigned> CQxVecFunc::SubsystemsWithValues() const {
  std::vector<bool> marked;
  std::vector<unsigned> subsystems;
  for (unsigned b = 0; b < GetDataCount(); ++b) {
    // The marks are sized inside the loop, so a function without bands allocates nothing for its
    // subsystem count.
    if (marked.empty()) marked.assign(m_subsystemCount, false);
    const double* row = GetDataPointer(b);
    for (unsigned s = 0; s < m_subsystemCount; ++s)
      if (row[s] != 0.0 && !marked[s]) {  // NaN is a value too
        marked[s] = true;
        subsystems.push_back(s);
      }
  }
  // Columns are found band by band, not in index order. Bands {0, 0, 5} and {1, 0, 2} add 2 first
  // and then 0, which sorting turns into {0, 2}.
  std::sort(subsystems.begin(), subsystems.end());
  return subsystems;
}

// Changes the row length while keeping each value with its band and subsystem. Two bands {1, 2, 3}
// and {4, 5, 6} become {1, 2, 4, 5} for a count of 2, and {1, 2, 3, 0, 4, 5, 6, 0} for a count of
// 4. The old count must stay until the copying is done, since the source rows are still laid out
// by it.
void CQxVecFunc::ResizeSubsystems(unsigned count) {
  const unsigned bands = GetDataCount();
  std::vector<double> values(static_cast<size_t>(bands) * count, 0.0);
  const unsigned kept = std::min(count, m_subsystemCount);
  for (unsigned b = 0; b < bands; ++b) std::copy_n(GetDataPointer(b), kept, values.data() + static_cast<size_t>(b) * count);
  m_values.swap(values);
  m_subsystemCount = count;
}

// ---- archive --------------------------------------------------------------------------

void CQxVecFunc::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    CQxFuncElement::Serialize(ar);
    SerializeSchemaByte(ar);
    ar << static_cast<DWORD>(m_subsystemCount);
    // Only columns with a nonzero value are stored, each as its index and one value per band. With
    // 2 bands and only column 1 filled with 3 and 4, the sequence after the count is 1, 3, 4 and
    // the end mark.
    for (unsigned s : SubsystemsWithValues()) {
      ar << static_cast<DWORD>(s);
      for (unsigned b = 0; b < GetDataCount(); ++b) ar << DataValue(b, s);
    }
    ar << kEndOfColumns;
    return;
  }
  try {
    CQxFuncElement::Serialize(ar);
    SerializeSchemaByte(ar);
    DWORD count = 0;
    ar >> count;
    const unsigned bands = GetDataCount();
    // The count comes from the archive and decides the size of the array, so the checks stand
    // before the allocation. The product is formed in 64 bits so that it cannot wrap at 32.
    CheckSubsystemCount(ar, count, IsKindOf(RUNTIME_CLASS(CQxUnfixVecFunc)) != FALSE);
    CheckLoadedValueCount(static_cast<ULONGLONG>(bands) * count);
    ChargeValues(ar, bands, count);
    // Columns of zeros are not in the archive, so the array must start out as zeros.
    m_values.assign(static_cast<size_t>(bands) * count, 0.0);
    m_subsystemCount = count;
    for (;;) {
      DWORD s = 0;
      ar >> s;
      if (s == kEndOfColumns) break;
      // The end mark is tested before this, as it would also fail the range test. An index at or
      // above count would write outside the band's row.
      if (s >= count) AfxThrowArchiveException(CArchiveException::badIndex, "subsystem index beyond the subsystem count");
      ar.CheckCount(bands, sizeof(double));
      for (unsigned b = 0; b < bands; ++b) ar >> DataValue(b, s);
    }
  } catch (...) {
    // A broken archive must not leave values that do not match the counts.
    if (m_values.size() != static_cast<size_t>(GetDataCount()) * m_subsystemCount) {
      // This happens when the band count changed before the failure and the array was not yet
      // resized. If the sizes agree, the values read so far stay.
      m_subsystemCount = 0;
      m_values.clear();
    }
    throw;
  }
}

// ---- text export and import -------------------------------------------------------------

BOOL CQxVecFunc::Export(CStdioFile& file) const {
  if (!IsLineText(GetName())) return FALSE;
  // Each written column must read back into itself: its name is a field that
  // import finds at its own index (not an earlier column of the same name).
  const std::vector<unsigned> with = SubsystemsWithValues();
  // All columns are checked before the first write, so a refused export leaves nothing in the
  // file.
  for (unsigned s : with) {
    if (!m_table || s >= static_cast<unsigned>(m_table->GetCount())) return FALSE;
    const CString name = GetSubsystem(s);
    if (!IsFieldText(name) || GetIndex(name) != static_cast<int>(s) || (name.IsEmpty() && GetDataCount() == 0))
      return FALSE;
  }
  try {
    WriteHeading(file);
    const CString format = ExportValueFormat();
    for (unsigned s : with) {
      CString line = GetSubsystem(s);
      for (unsigned b = 0; b < GetDataCount(); ++b) AppendExportValue(line, format, DataValue(b, s));
      line += '\n';
      file.WriteString(line);
    }
    // The empty line ends the block; Import reads columns until it meets one.
    file.WriteString("\n");
    return TRUE;
  } catch (CFileException&) {
    // A failed write can leave part of the block in the file.
    return FALSE;
  }
}

BOOL CQxVecFunc::Import(CStdioFile& file) {
  // Columns are found by name, so nothing can be imported without a table.
  if (!m_table) return FALSE;
  try {
    CString name;
    int id = 0;
    if (!ReadHeading(file, name, id)) return FALSE;
    struct Column {
      unsigned subsystem;
      std::vector<double> values;
    };
    // Columns are collected here and applied after the closing empty line, so text that breaks off
    // or does not parse leaves the stored values unchanged.
    std::vector<Column> columns;
    CString line;
    for (;;) {
      if (!ReadTextLine(file, line)) return FALSE;
      if (line.IsEmpty()) break;
      const std::vector<CString> fields = SplitFields(line);
      const int s = GetIndex(fields[0]);
      // A name this function does not have is passed over with its values unread, so text from a
      // function with other subsystems still fills the shared ones.
      if (s < 0) continue;
      columns.push_back({static_cast<unsigned>(s), {}});
      // The copy loop below reads values[b] for every band and relies on this call to have
      // supplied them.
      if (!ReadValueFields(fields, 1, GetDataCount(), columns.back().values)) return FALSE;
    }
    ApplyHeading(name, id);
    // Export leaves out the columns of zeros: a column not listed is 0.
    std::fill(m_values.begin(), m_values.end(), 0.0);
    // Columns are applied in file order, so when a name occurs twice the later line wins.
    for (const Column& column : columns)
      for (unsigned b = 0; b < GetDataCount(); ++b) DataValue(b, column.subsystem) = column.values[b];
    return TRUE;
  } catch (CFileException&) {
    return FALSE;
  }
}

// ---- table interface --------------------------------------------------------------------

void CQxVecFunc::GetSelection(unsigned, unsigned col, unsigned, CQxSubsystemTable* names) const {
  if (names) names->Add(GetSubsystem(col - 1));
}

void CQxVecFunc::ChangeDataValue(unsigned, unsigned band, unsigned subsystem, double value, int bUndo) {
  // Coordinates outside the current size are ignored. An undo record made before the function
  // shrank therefore does nothing.
  if (band < GetDataCount() && subsystem < m_subsystemCount)
    ChangeStoredValue(DataValue(band, subsystem), 0, band, subsystem, value, bUndo);
}

CString CQxVecFunc::GetTableCellData(unsigned row, unsigned col, unsigned page, unsigned precision) const {
  // Headings are answered before page is looked at, so they are the same for every page. Cell (0,
  // 2) is the name of subsystem 1 and cell (3, 0) the label of band 2.
  if (row == 0) return col == 0 ? GetName() : GetSubsystem(col - 1);
  if (col == 0) return BandLabel(row - 1);
  if (page == 0 && row <= GetDataCount() && col <= m_subsystemCount)
    return ValueCellText(DataValue(row - 1, col - 1), precision);
  return CString();
}

void CQxVecFunc::CopyToClipboard(CArchive& ar, int bHeader, unsigned page, CRect* selection) const {
  unsigned firstRow = 1, lastRow = GetDataCount(), firstCol = 1, lastCol = m_subsystemCount;
  // The ranges include their last index and are unsigned, so emptiness is kept in separate flags
  // that are tested before the loops.
  BOOL anyRow = GetDataCount() > 0, anyCol = m_subsystemCount > 0;
  if (selection) {
    anyRow = ClipRange(selection->top, selection->bottom, GetTableRowCount(page), firstRow, lastRow);
    anyCol = ClipRange(selection->left, selection->right, GetTableColCount(page), firstCol, lastCol);
  }
  // Appends "\t" and the cells (row, firstCol..lastCol), the first without its tab.
  auto appendCells = [&](CString& line, unsigned row, bool tabFirst) {
    if (!anyCol) return;
    for (unsigned c = firstCol; c <= lastCol; ++c) {
      // The heading passes true and gets a tab before every cell, as in "Name\tA\tB". Data rows
      // pass false because their label already brings its tab, or because there is no label and
      // the line must start with a value.
      if (tabFirst || c != firstCol) line += '\t';
      line += GetTableCellData(row, c, page, 0);
    }
  };
  // The heading is written even when no row is selected, in the form that IsOwnHeading recognises
  // on paste.
  if (bHeader) {
    CString line = GetTableCellData(0, 0, page, 0);
    appendCells(line, 0, true);
    line += "\r\n";
    ar.WriteString(line);
  }
  if (!anyRow) return;
  for (unsigned r = firstRow; r <= lastRow; ++r) {
    CString line;
    if (bHeader) line = GetTableCellData(r, 0, page, 0) + "\t";
    appendCells(line, r, false);
    line += "\r\n";
    ar.WriteString(line);
  }
}

void CQxVecFunc::PasteFromClipboard(CArchive& ar, unsigned page, CPoint* topLeft) {
  // Values go to index 0 whatever the page; page only decides the row and column counts.
  PasteValues(ar, 0, topLeft, GetTableRowCount(page), GetTableColCount(page));
}

// ---- CQxUnfixVecFunc --------------------------------------------------------------------

IMPLEMENT_SERIAL(CQxUnfixVecFunc, CQxVecFunc, VERSIONABLE_SCHEMA | CMElement::kSchema)

void CQxUnfixVecFunc::SetSubsystemTable(CQxSubsystemTable* table) {
  // Takes over a reference the caller already holds, without adding one, so this function releases
  // the table later. The base version takes no such duty on.
  if (table) ReplaceTable(table, true);
}

double CQxUnfixVecFunc::GetTotal(unsigned band) const {
  if (band >= GetDataCount()) return 0.0;
  const double* row = GetDataPointer(band);
  double total = 0.0;
  for (unsigned s = 0; s < m_subsystemCount; ++s) total += row[s];
  return total;
}

void CQxUnfixVecFunc::GetTotal(double* out, unsigned n) const {
  if (!out) return;
  std::fill(out, out + n, 0.0);
  // A length other than the band count gives n zeros, not a partial list of totals.
  if (n != GetDataCount()) return;
  for (unsigned b = 0; b < n; ++b) out[b] = GetTotal(b);
}

void CQxUnfixVecFunc::Serialize(CArchive& ar) {
  // The values come first, so m_subsystemCount is known when the loaded table is compared with it.
  CQxVecFunc::Serialize(ar);
  SerializeSchemaByte(ar);
  if (ar.IsStoring()) {
    ar.WriteObject(m_table);
    return;
  }
  // The new table is held here until the checks are over; an exception before then destroys it and
  // leaves m_table as it was.
  std::unique_ptr<CQxSubsystemTable> table(
      static_cast<CQxSubsystemTable*>(ar.ReadOwnedObject(RUNTIME_CLASS(CQxSubsystemTable), true)));
  // Without its table a function names no subsystems.
  if (!table && m_subsystemCount != 0)
    AfxThrowArchiveException(CArchiveException::badIndex, "subsystems without their table");
  const unsigned count = table ? static_cast<unsigned>(table->GetCount()) : m_subsystemCount;
  if (count != m_subsystemCount) {
    // A table changed by hand after it was given to the function: the table
    // is taken as it is, with the stored values of the subsystems both have.
    CheckLoadedValueCount(static_cast<ULONGLONG>(GetDataCount()) * count);
    ChargeValues(ar, GetDataCount(), count);
    // With 3 stored subsystems and a table of 5, the 3 columns are kept and 2 columns of zeros
    // follow.
    ResizeSubsystems(count);
  }
  // The old table is released only after the last step that can throw. The loaded object's own
  // reference then passes to this function, which is why the flag is set for any table that is not
  // null.
  if (m_tableReferenced) CQxSubsystemTableRelease()(m_table);
  m_table = table.release();
  m_tableReferenced = m_table != nullptr;
}

// ---- cavity functions -------------------------------------------------------------------

IMPLEMENT_SERIAL(CQxCavityFunc, CQxUnfixVecFunc, VERSIONABLE_SCHEMA | CMElement::kSchema)

CQxCavityFunc& CQxCavityFunc::operator=(const CQxCavityFunc& other) {
  if (this == &other) return *this;
  // This copies only the common part of the values and keeps the table, while m_cavity is taken
  // over in full.
  CQxVecFunc::operator=(other);
  m_cavity = other.m_cavity;
  return *this;
}

void CQxCavityFunc::Serialize(CArchive& ar) {
  // The base part includes the table, so m_cavity follows it in the archive and must be read last.
  CQxUnfixVecFunc::Serialize(ar);
  if (ar.IsStoring())
    ar << m_cavity;
  else
    ar >> m_cavity;
}

IMPLEMENT_SERIAL(CQxCavity2Func, CQxUnfixVecFunc, VERSIONABLE_SCHEMA | CMElement::kSchema)

CQxCavity2Func& CQxCavity2Func::operator=(const CQxCavity2Func& other) {
  if (this == &other) return *this;
  // As in the one-cavity class, values are copied by position within the common size, and both
  // cavity entries are replaced.
  CQxVecFunc::operator=(other);
  m_cavity[0] = other.m_cavity[0];
  m_cavity[1] = other.m_cavity[1];
  return *this;
}

void CQxCavity2Func::Serialize(CArchive& ar) {
  // The two entries follow the base part in index order, and loading depends on that order.
  CQxUnfixVecFunc::Serialize(ar);
  if (ar.IsStoring())
    ar << m_cavity[0] << m_cavity[1];
  else
    ar >> m_cavity[0] >> m_cavity[1];
}
