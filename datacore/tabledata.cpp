/*
 * Supplies what table elements share: undo records, archiving, clipboard transfer and the parsing
 * of pasted text. The cell and count queries answer empty or zero here and get their content from
 * overrides. A paste goes from QfxPasteTableFromClipboard through an override of
 * PasteFromClipboard to PasteValues, which sends each parsed number to ChangeDataValue. An
 * override of that can use ChangeStoredValue to record the old value, and UndoData later sends the
 * record back through ChangeDataValue with recording off.
 */
#include "datacore/tabledata.h"

#include <limits>
#include <string>
#include <string_view>

#include "platform/classlib/file.h"
#include "platform/system/clipboard.h"

namespace {

// Calls visit(field) for each tab-separated field of the line, in order.
template <typename Visit>
void ForEachField(std::string_view line, Visit visit) {
  // A line with n tabs gives n + 1 fields, empty ones included: "1\t\t3" gives "1", "" and "3",
  // and an empty line gives one empty field.
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      visit(line.substr(start));
      return;
    }
    visit(line.substr(start, tab - start));
    start = tab + 1;
  }
}

bool IsBlank(std::string_view field) { return field.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// The field as a value (QfxParseValue); buffer is scratch space kept between calls.
bool ParseField(std::string_view field, std::string& buffer, double& value) {
  // A field is a view into the line without a terminating null, so it is copied before it is
  // passed on as a C string.
  buffer.assign(field);
  return QfxParseValue(buffer.c_str(), value);
}

// First table row or column of a paste: topLeft's, at least 1.
unsigned FirstCell(const CPoint* topLeft, int CPoint::*coordinate) {
  return topLeft && topLeft->*coordinate > 1 ? static_cast<unsigned>(topLeft->*coordinate) : 1u;
}

}  // namespace

bool QfxParseValue(const char* text, double& value) {
  if (!text) return false;
  if (ParseDouble(text, value)) return true;
  const std::string_view blanks = " \t\r\n\f\v";
  std::string_view word(text);
  const size_t first = word.find_first_not_of(blanks);
  if (first == std::string_view::npos) return false;
  // For " -inf " first is 1 and the last non-blank is 4, so four characters remain: "-inf". The
  // sign is then taken off, "inf" is matched, and the sign is applied to the result.
  word = word.substr(first, word.find_last_not_of(blanks) - first + 1);
  const bool negative = !word.empty() && word.front() == '-';
  if (negative) word.remove_prefix(1);
  // The texts that printf and the scientific format write for such values.
  double magnitude = 0;
  if (word.compare("nan") == 0)
    magnitude = std::numeric_limits<double>::quiet_NaN();
  else if (word.compare("inf") == 0)
    magnitude = std::numeric_limits<double>::infinity();
  else
    return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

IMPLEMENT_SERIAL(CQxTableData, CMElement, VERSIONABLE_SCHEMA | CMElement::kSchema)

CQxTableData::CQxTableData(CString name, CMElement* parent, int id) : CMElement(std::move(name), parent, id) {}

CQxTableData::~CQxTableData() {
  // The derived parts are already destroyed at this point, so virtual calls that the window makes
  // on the element while closing reach this class's versions. The undo records and typed values
  // still exist.
  if (m_frame) m_frame->CloseFrame();
  m_stdData.DeleteAll();
}

// ---- undo ---------------------------------------------------------------------

void CQxTableData::AddDataToUndoBuffer(unsigned i, unsigned j, unsigned k, double old) { m_undo.push_back({i, j, k, old}); }

void CQxTableData::ChangeStoredValue(double& stored, unsigned i, unsigned j, unsigned k, double value, int bUndo) {
  // Writing NaN over NaN counts as no change, so it leaves no undo record.
  if (QfxSameValue(stored, value)) return;
  if (bUndo) AddDataToUndoBuffer(i, j, k, stored);
  stored = value;
}

unsigned CQxTableData::UndoData() {
  if (m_undo.empty()) return ~0u;
  // The record is copied because pop_back destroys the original. Passing FALSE below keeps the
  // undo from recording itself; otherwise repeated undos would swap the same two values for ever.
  const tagQXUNDODATA record = m_undo.back();
  m_undo.pop_back();
  ChangeDataValue(record.index, record.row, record.column, record.value, FALSE);
  return record.index;
}

const tagQXUNDODATA* CQxTableData::GetUndoData(int n) const {
  if (n < 0 || n >= GetUndoBufferSize()) return nullptr;
  return &m_undo[static_cast<size_t>(n)];
}

// ---- archive ------------------------------------------------------------------

void CQxTableData::Serialize(CArchive& ar) {
  CMElement::Serialize(ar);
  // The typed values travel only with the schema byte.
  const int schemaByte = SerializeSchemaByte(ar);
  // Storing and loading take the same decision, so the layouts agree. Loading an archive without
  // typed values leaves m_stdData as it was.
  const bool withTypedValues = schemaByte >= static_cast<int>(kSchema);
  if (ar.IsStoring()) {
    ar << static_cast<LONG>(m_canChangeValues);
    if (withTypedValues) m_stdData.Serialize(ar);
    return;
  }
  LONG canChangeValues = 0;
  ar >> canChangeValues;
  m_canChangeValues = canChangeValues;
  if (withTypedValues) {
    m_stdData.DeleteAll();
    m_stdData.Serialize(ar);
  }
}

// ---- the table interface ------------------------------------------------------

DWORD CQxTableData::GetTableCellColor(unsigned, unsigned, unsigned) const { return 0; }

void CQxTableData::GetSelection(unsigned, unsigned, unsigned, CQxSubsystemTable*) const {}

// Undo and paste both end in this call, so they change nothing in a class that does not override
// it.
void CQxTableData::ChangeDataValue(unsigned, unsigned, unsigned, double, int) {}

void CQxTableData::CopyToClipboard(CArchive&, int, unsigned, CRect*) const {}

void CQxTableData::PasteFromClipboard(CArchive&, unsigned, CPoint*) {}

CString CQxTableData::GetTableCellData(unsigned, unsigned, unsigned, unsigned) const { return CString(); }

unsigned CQxTableData::GetTableRowCount(unsigned) const { return 0; }

unsigned CQxTableData::GetTableColCount(unsigned) const { return 0; }

unsigned CQxTableData::GetTableFreqCount() const { return 0; }

CString CQxTableData::GetFreqIndicator(unsigned) const { return CString(); }

// ---- paste --------------------------------------------------------------------

void CQxTableData::PasteValues(CArchive& ar, unsigned i, const CPoint* topLeft, unsigned rowCount, unsigned colCount) {
  CString line;
  if (!ar.ReadString(line) || line.IsEmpty()) return;

  std::string buffer;
  double value = 0;
  bool heading = false;
  ForEachField(line.str(), [&](std::string_view field) {
    // A blank field is no sign of a heading, since data may have gaps; one non-blank field that is
    // not a number is enough.
    if (!heading && !IsBlank(field) && !ParseField(field, buffer, value)) heading = true;
  });
  // Names that read as numbers (or are empty) still make the own copy's heading.
  if (!heading) heading = IsOwnHeading(line, i, colCount);
  // The heading line is used up here, and a heading with no line after it pastes nothing.
  if (heading && !ar.ReadString(line)) return;

  const unsigned firstCol = FirstCell(topLeft, &CPoint::x);
  // Rows and columns count the headings, so a rowCount of 4 allows rows 1 to 3. With topLeft at x
  // = 2, y = 3, the first number goes to ChangeDataValue(i, 2, 1, value, TRUE).
  for (unsigned row = FirstCell(topLeft, &CPoint::y); row < rowCount; ++row) {
    bool skipField = heading;
    unsigned col = firstCol;
    ForEachField(line.str(), [&](std::string_view field) {
      // The row's label is dropped without moving col, so the next field still lands in the first
      // column.
      if (skipField) {
        skipField = false;
        return;
      }
      if (col >= colCount) return;
      if (ParseField(field, buffer, value)) ChangeDataValue(i, row - 1, col - 1, value, TRUE);
      ++col;
    });
    // The row limit is tested first, so no line is read that has no row to go to.
    if (row + 1 >= rowCount || !ar.ReadString(line)) break;
  }
}

bool CQxTableData::IsOwnHeading(const CString& line, unsigned page, unsigned colCount) const {
  const std::string& text = line.str();
  const CString corner = GetTableCellData(0, 0, page, 0);
  const size_t start = static_cast<size_t>(corner.GetLength());
  if (text.compare(0, start, corner.str()) != 0) return false;
  // A copy without columns has the corner text alone as its heading.
  if (text.size() == start) return true;
  // A copy may start at a later column, so each start is tried. With corner "N" and headings A, B,
  // C, the line "N\tB\tC" fails from column 1 but from column 2 moves at from 1 to 3 to 5, the end
  // of the text.
  for (unsigned first = 1; first < colCount; ++first) {
    size_t at = start;
    for (unsigned c = first; c < colCount; ++c) {
      const CString heading = GetTableCellData(0, c, page, 0);
      const size_t length = static_cast<size_t>(heading.GetLength());
      // The size test must come first: it keeps both text[at] and the start position at + 1 within
      // the text.
      if (at >= text.size() || text[at] != '\t' || text.compare(at + 1, length, heading.str()) != 0) break;
      at += 1 + length;
      if (at == text.size()) return true;
    }
  }
  return false;
}

// ---- the clipboard --------------------------------------------------------------

void QfxCopyTableToClipboard(const CQxTableData& table, int bHeader, unsigned page, CRect* selection) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  table.CopyToClipboard(ar, bHeader, page, selection);
  // Closing flushes the archive's buffer into the memory file, whose data and length are read
  // next.
  ar.Close();
  WriteClipboardText(CString(reinterpret_cast<const char*>(file.GetData()), static_cast<int>(file.GetLength())));
}

BOOL QfxPasteTableFromClipboard(CQxTableData& table, unsigned page, CPoint* topLeft) {
  const CString text = ReadClipboardText();
  if (text.IsEmpty()) return FALSE;
  // text is declared before the file and the archive, so the buffer they are given outlives them.
  CMemFile file(reinterpret_cast<const BYTE*>(text.GetString()), static_cast<size_t>(text.GetLength()));
  CArchive ar(&file, CArchive::load);
  table.PasteFromClipboard(ar, page, topLeft);
  // TRUE says only that there was text to paste, not that a cell changed.
  return TRUE;
}
