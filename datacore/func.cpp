/*
 * Keeps one double per band next to the centres held by the base class and carries them through
 * the archive, the table page, the clipboard and a two-line text form. The number of centres is
 * the band count, and loading and importing bring m_values to that length before they finish.
 * Table row 0 is the heading, so band i stands in row i + 1. The two derived classes add a
 * subsystem name and hand it to the shared helpers for text, renaming and archiving.
 */
#include "datacore/func.h"

#include "datacore/stringlist.h"

// ---- CQxFunc ------------------------------------------------------------------------

IMPLEMENT_SERIAL(CQxFunc, CQxFuncElement, VERSIONABLE_SCHEMA | CMElement::kSchema)

CQxFunc::CQxFunc(CString name, unsigned bandCount, CMElement* parent, int id)
    : CQxFuncElement(std::move(name), bandCount, parent, id), m_values(bandCount, 0.0) {
  SetTableDataType(kTypeSpectrum);
}

CQxFunc& CQxFunc::operator=(const CQxFunc& other) {
  if (this == &other) return *this;
  // Neither vector is resized: assigning 5 bands to a function of 3 copies bands 0 to 2, and
  // assigning 2 bands leaves its third as it was.
  const unsigned n = std::min(GetDataCount(), other.GetDataCount());
  for (unsigned i = 0; i < n; ++i) {
    m_centres[i] = other.m_centres[i];
    m_values[i] = other.m_values[i];
  }
  return *this;
}

// Empty() in the base class arrives here with 0.0, so it clears the values and leaves the centres
// and the band count alone.
void CQxFunc::SetAllValues(double value) { std::fill(m_values.begin(), m_values.end(), value); }


void CQxFunc::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    CQxFuncElement::Serialize(ar);
    SerializeSchemaByte(ar);
    // No count is written here; loading takes it from the centres, so the base must be serialized
    // first.
    for (double value : m_values) ar << value;
    return;
  }
  try {
    CQxFuncElement::Serialize(ar);
    SerializeSchemaByte(ar);
    ReadDoubles(ar, m_values, GetDataCount());
  } catch (...) {
    // A broken archive leaves one value per band, so the function stays usable.
    m_values.resize(GetDataCount(), 0.0);
    // Rethrown so that the caller still learns of the failed load.
    throw;
  }
}

// ---- table interface ------------------------------------------------------------------

void CQxFunc::GetSelection(unsigned, unsigned, unsigned, CQxSubsystemTable* names) const {
  if (names) names->Add(GetName());
}

void CQxFunc::ChangeDataValue(unsigned, unsigned band, unsigned, double value, int bUndo) {
  // A band beyond the count is ignored silently; the test is needed because operator[] makes none.
  // i and k go on as 0 whatever the caller gave.
  if (band < GetDataCount()) ChangeStoredValue(m_values[band], 0, band, 0, value, bUndo);
}

CString CQxFunc::GetTableCellData(unsigned row, unsigned col, unsigned, unsigned precision) const {
  if (row == 0) {
    if (col == 0) return GetName();
    return col == 1 ? CString("Spectrum") : CString();
  }
  // With 3 bands, row 3 is band 2 and still valid, while row 4 is past the end; hence the strict
  // comparison.
  if (row > GetDataCount()) return CString();
  if (col == 0) return BandLabel(row - 1);
  return col == 1 ? ValueText(row - 1, precision) : CString();
}

void CQxFunc::CopyToClipboard(CArchive& ar, int bHeader, unsigned page, CRect* selection) const {
  unsigned first = 1, last = GetDataCount();
  // The selection's bottom counts as the last selected row, not one past it. On a page of 4 rows
  // (3 bands), top 2 and bottom 4 give rows 2 to 3. Its columns are not looked at.
  const BOOL anyRow = selection ? ClipRange(selection->top, selection->bottom, GetTableRowCount(page), first, last)
                                : GetDataCount() > 0;
  if (bHeader) ar.WriteString(CString::Formatted("Frequency [Hz]\t%s\r\n", GetName().GetString()));
  if (!anyRow) return;
  for (unsigned r = first; r <= last; ++r) {
    const CString value = GetTableCellData(r, 1, page, 0);
    if (bHeader)
      ar.WriteString(CString::Formatted("%s\t%s\r\n", GetTableCellData(r, 0, page, 0).GetString(), value.GetString()));
    else
      ar.WriteString(CString::Formatted("%s\r\n", value.GetString()));
  }
}

void CQxFunc::PasteFromClipboard(CArchive& ar, unsigned page, CPoint* topLeft) {
  PasteValues(ar, 0, topLeft, GetTableRowCount(page), GetTableColCount(page));
}

// ---- text form with a subsystem ---------------------------------------------------------

BOOL CQxFunc::ExportWithSubsystem(CStdioFile& file, const CString& subsystem) const {
  // An empty line would end the import: a function of no bands needs a subsystem name.
  if (!IsLineText(GetName()) || !IsFieldText(subsystem, m_values.empty()) || (subsystem.IsEmpty() && m_values.empty()))
    return FALSE;
  try {
    WriteHeading(file);
    const CString format = ExportValueFormat();
    CString line = subsystem;
    // The format starts with a tab, so no separator is added here: subsystem "Plate" with values
    // 0.5 and 2 gives "Plate", tab, "0.5", tab, "2" in the default format.
    for (double value : m_values) AppendExportValue(line, format, value);
    line += '\n';
    file.WriteString(line);
    return TRUE;
  } catch (CFileException&) {
    return FALSE;
  }
}

BOOL CQxFunc::ImportWithSubsystem(CStdioFile& file, CString& subsystem) {
  try {
    CString name;
    int id = 0;
    CString line;
    if (!ReadHeading(file, name, id) || !ReadTextLine(file, line) || line.IsEmpty()) return FALSE;
    const std::vector<CString> fields = SplitFields(line);
    std::vector<double> values;
    // Field 0 is the subsystem, so values start at field 1. The text carries no band count: the
    // current one decides, and surplus fields are dropped.
    if (!ReadValueFields(fields, 1, GetDataCount(), values)) return FALSE;
    // Everything before this point works on locals, so each FALSE return leaves the function as it
    // was.
    ApplyHeading(name, id);
    subsystem = fields[0];
    m_values.swap(values);
    return TRUE;
  } catch (CFileException&) {
    return FALSE;
  }
}

BOOL CQxFunc::ReplaceNameAndSubsystem(CString& subsystem, const char* oldText, const char* newText) {
  // The qualified call bypasses the derived ReplaceName, which calls this method and would
  // otherwise recurse without end.
  CQxFuncElement::ReplaceName(oldText, newText);
  return subsystem.Replace(oldText, newText) > 0;
}

void CQxFunc::SerializeSubsystem(CArchive& ar, CString& subsystem) {
  SerializeSchemaByte(ar);
  if (ar.IsStoring())
    ar << subsystem;
  else
    ar >> subsystem;
}

// ---- CQxDlfFunc -----------------------------------------------------------------------

IMPLEMENT_SERIAL(CQxDlfFunc, CQxFunc, VERSIONABLE_SCHEMA | CMElement::kSchema)

CQxDlfFunc::CQxDlfFunc(CString name, CString subsystem, unsigned bandCount, CMElement* parent, int id)
    : CQxFunc(std::move(name), bandCount, parent, id), m_subsystem(std::move(subsystem)) {}

CQxDlfFunc& CQxDlfFunc::operator=(const CQxDlfFunc& other) {
  if (this == &other) return *this;
  CQxFunc::operator=(other);
  m_subsystem = other.m_subsystem;
  return *this;
}

BOOL CQxDlfFunc::ReplaceName(const char* oldText, const char* newText) {
  return ReplaceNameAndSubsystem(m_subsystem, oldText, newText);
}

void CQxDlfFunc::Serialize(CArchive& ar) {
  // If loading the base part throws, m_subsystem keeps its old text.
  CQxFunc::Serialize(ar);
  SerializeSubsystem(ar, m_subsystem);
}

// ---- CQxPowerFunc ---------------------------------------------------------------------

IMPLEMENT_SERIAL(CQxPowerFunc, CQxFunc, VERSIONABLE_SCHEMA | CMElement::kSchema)

CQxPowerFunc::CQxPowerFunc(CString name, CString subsystem, unsigned bandCount, CMElement* parent, int id)
    : CQxFunc(std::move(name), bandCount, parent, id), m_subsystem(std::move(subsystem)) {}

CQxPowerFunc& CQxPowerFunc::operator=(const CQxPowerFunc& other) {
  if (this == &other) return *this;
  CQxFunc::operator=(other);
  // The name is taken over whatever the band counts are, even when no band was copied.
  m_subsystem = other.m_subsystem;
  return *this;
}

BOOL CQxPowerFunc::ReplaceName(const char* oldText, const char* newText) {
  return ReplaceNameAndSubsystem(m_subsystem, oldText, newText);
}

void CQxPowerFunc::Serialize(CArchive& ar) {
  // Storing and loading share this order; the subsystem name follows the values.
  CQxFunc::Serialize(ar);
  SerializeSubsystem(ar, m_subsystem);
}
