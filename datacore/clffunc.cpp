/*
 * Keeps two value lists over the same bands, one per direction, and carries them through the
 * archive, text files, the clipboard and the table. Direction d runs from subsystem d to subsystem
 * 1 - d, and this rule orders the headings, export lines and columns. Serialize and Import read
 * into local copies and swap them in once both directions are complete, while single edits go
 * through ChangeStoredValue. Both lists must stay as long as GetDataCount(), which the index
 * checks rely on.
 */
#include "datacore/clffunc.h"

#include <algorithm>

#include "datacore/stringlist.h"

IMPLEMENT_SERIAL(CQxClfFunc, CQxFuncElement, VERSIONABLE_SCHEMA | CMElement::kSchema)

CQxClfFunc::CQxClfFunc(CString name, CString from, CString to, unsigned bandCount, CMElement* parent, int id)
    : CQxFuncElement(std::move(name), bandCount, parent, id),
      m_subsystems{std::move(from), std::move(to)},
      m_values{std::vector<double>(bandCount, 0.0), std::vector<double>(bandCount, 0.0)} {
  SetTableDataType(kTypeClf);
}


void CQxClfFunc::SetSubsystem(unsigned i, const char* name) {
  if (i < 2) m_subsystems[i] = name;
}

int CQxClfFunc::GetIndex(const CString& name) const {
  if (name == m_subsystems[0]) return 0;
  return name == m_subsystems[1] ? 1 : -1;
}

void CQxClfFunc::SetAllValues(double value) {
  for (std::vector<double>& values : m_values) std::fill(values.begin(), values.end(), value);
}

// The element's own name and id are not assigned here. Centres and values are copied together so
// that their lengths keep matching.
CQxClfFunc& CQxClfFunc::operator=(const CQxClfFunc& other) {
  if (this == &other) return *this;
  m_centres = other.m_centres;
  for (int d = 0; d < 2; ++d) {
    m_subsystems[d] = other.m_subsystems[d];
    m_values[d] = other.m_values[d];
  }
  return *this;
}

BOOL CQxClfFunc::ReplaceName(const char* oldText, const char* newText) {
  CQxFuncElement::ReplaceName(oldText, newText);
  // Both replacements run before the result is formed; joined in one || expression, a hit in the
  // first name would skip the second. The base result is dropped, so a change of the element name
  // alone gives FALSE.
  const bool from = m_subsystems[0].Replace(oldText, newText) > 0;
  const bool to = m_subsystems[1].Replace(oldText, newText) > 0;
  return from || to;
}

CString CQxClfFunc::DirectionHeading(unsigned direction) const {
  // With names A and B, direction 0 gives "[A] -> [B]" and any other value "[B] -> [A]".
  const unsigned from = direction == 0 ? 0 : 1;
  return CString::Formatted("[%s] -> [%s]", m_subsystems[from].GetString(), m_subsystems[1 - from].GetString());
}

// ---- archive --------------------------------------------------------------------------

void CQxClfFunc::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    CQxFuncElement::Serialize(ar);
    SerializeSchemaByte(ar);
    ar << m_subsystems[0] << m_subsystems[1];
    // The directions alternate within a band: two bands are stored as [0][0], [1][0], [0][1],
    // [1][1], and loading has to read them in that order.
    for (unsigned b = 0; b < GetDataCount(); ++b) ar << m_values[0][b] << m_values[1][b];
    return;
  }
  try {
    CQxFuncElement::Serialize(ar);
    SerializeSchemaByte(ar);
    CString names[2];
    ar >> names[0] >> names[1];
    const unsigned bands = GetDataCount();
    // Checked before the vectors are allocated, as the band count may come from the archive; 10
    // bands need 160 bytes.
    ar.CheckCount(bands, 2 * sizeof(double));
    std::vector<double> values[2] = {std::vector<double>(bands), std::vector<double>(bands)};
    for (unsigned b = 0; b < bands; ++b) ar >> values[0][b] >> values[1][b];
    // Reached after the last read, so a failure above leaves the old names and values, although
    // the base part may already be new.
    for (int d = 0; d < 2; ++d) {
      m_subsystems[d] = names[d];
      m_values[d].swap(values[d]);
    }
  } catch (...) {
    // A broken archive leaves one value per band, so the function stays usable.
    for (std::vector<double>& values : m_values) values.resize(GetDataCount(), 0.0);
    throw;
  }
}

// ---- text export and import -------------------------------------------------------------

BOOL CQxClfFunc::Export(CStdioFile& file) const {
  // Without bands a line ends in a subsystem name instead of a value, and the name check has to
  // know that. It runs before anything is written.
  const bool namesEndLines = GetDataCount() == 0;
  if (!IsLineText(GetName()) || !IsFieldText(m_subsystems[0], namesEndLines) ||
      !IsFieldText(m_subsystems[1], namesEndLines))
    return FALSE;
  try {
    WriteHeading(file);
    const CString format = ExportValueFormat();
    for (unsigned d = 0; d < 2; ++d) {
      // Direction 0 starts with A, B and direction 1 with B, A, so Import finds each origin in the
      // first field.
      CString line = m_subsystems[d] + "\t" + m_subsystems[1 - d];
      for (double value : m_values[d]) AppendExportValue(line, format, value);
      line += '\n';
      file.WriteString(line);
    }
    return TRUE;
  } catch (CFileException&) {
    return FALSE;
  }
}

BOOL CQxClfFunc::Import(CStdioFile& file) {
  try {
    CString name;
    int id = 0;
    if (!ReadHeading(file, name, id)) return FALSE;
    CString names[2];
    std::vector<double> values[2];
    for (int d = 0; d < 2; ++d) {
      CString line;
      if (!ReadTextLine(file, line) || line.IsEmpty()) return FALSE;
      const std::vector<CString> fields = SplitFields(line);
      names[d] = fields[0];
      // The second field names the other end again; it is not needed.
      if (!ReadValueFields(fields, 2, GetDataCount(), values[d])) return FALSE;
    }
    // Both lines have parsed by now; applied earlier, the heading would put a new name over old
    // values when a line is missing.
    ApplyHeading(name, id);
    for (int d = 0; d < 2; ++d) {
      m_subsystems[d] = names[d];
      m_values[d].swap(values[d]);
    }
    return TRUE;
  } catch (CFileException&) {
    return FALSE;
  }
}

// ---- table interface --------------------------------------------------------------------

void CQxClfFunc::GetSelection(unsigned, unsigned, unsigned, CQxSubsystemTable* names) const {
  if (!names) return;
  names->Add(m_subsystems[0]);
  names->Add(m_subsystems[1]);
}

void CQxClfFunc::ChangeDataValue(unsigned, unsigned band, unsigned direction, double value, int bUndo) {
  // The test has to come first, because the value is indexed before ChangeStoredValue is entered.
  if (band < GetDataCount() && direction < 2)
    ChangeStoredValue(m_values[direction][band], 0, band, direction, value, bUndo);
}

CString CQxClfFunc::GetTableCellData(unsigned row, unsigned col, unsigned, unsigned precision) const {
  if (row == 0) {
    if (col == 0) return GetName();
    return col <= 2 ? DirectionHeading(col - 1) : CString();
  }
  if (row > GetDataCount()) return CString();
  if (col == 0) return BandLabel(row - 1);
  // Row r shows band r - 1 and column c direction c - 1, so row 3, column 2 is m_values[1][2].
  return col <= 2 ? SciText(m_values[col - 1][row - 1], precision) : CString();
}

void CQxClfFunc::CopyToClipboard(CArchive& ar, int bHeader, unsigned page, CRect* selection) const {
  unsigned firstRow = 1, lastRow = GetDataCount(), firstCol = 1, lastCol = 2;
  BOOL anyRow = GetDataCount() > 0, anyCol = TRUE;
  if (selection) {
    anyRow = ClipRange(selection->top, selection->bottom, GetTableRowCount(page), firstRow, lastRow);
    anyCol = ClipRange(selection->left, selection->right, GetTableColCount(page), firstCol, lastCol);
  }
  if (bHeader) {
    CString line = "Frequency [Hz]";
    for (unsigned c = firstCol; anyCol && c <= lastCol; ++c) {
      if (c == 0) continue;
      const unsigned from = c == 1 ? 0 : 1;
      line += CString::Formatted("\tCLF[%s->%s]", m_subsystems[from].GetString(), m_subsystems[1 - from].GetString());
    }
    line += "\r\n";
    ar.WriteString(line);
  }
  // The heading is already written, so with bHeader an empty row range still yields one line.
  if (!anyRow) return;
  for (unsigned r = firstRow; r <= lastRow; ++r) {
    CString line;
    if (bHeader) line = GetTableCellData(r, 0, page, 0) + "\t";
    for (unsigned c = firstCol; anyCol && c <= lastCol; ++c) {
      if (c != firstCol) line += '\t';
      line += GetTableCellData(r, c, page, 0);
    }
    line += "\r\n";
    ar.WriteString(line);
  }
}

void CQxClfFunc::PasteFromClipboard(CArchive& ar, unsigned page, CPoint* topLeft) {
  PasteValues(ar, 0, topLeft, GetTableRowCount(page), GetTableColCount(page));
}
