/*
 * Owns the band centres, whose number is the band count of the whole function, and supplies the
 * text and archive helpers that derived classes build on. Text import runs from ReadTextLine
 * through ReadHeading to ApplyHeading, with values passing through SplitFields and
 * ReadValueFields; parsing fills locals first and the object changes last. Loading checks a count
 * against the archive before it sizes a vector by it. Export uses a format from the language texts
 * only after checking that it suits exactly one double.
 */
#include "datacore/funcelement.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "datacore/seadata.h"
#include "platform/bands/gfxutil.h"
#include "platform/system/messages.h"

namespace {

// The format text of one exported value.
constexpr UINT IDS_EXPORT_VALUE_FORMAT = 11616;
// Used when the language library has no usable format: a tab and 17
// significant digits, so that every double reads back exactly.
constexpr const char* kDefaultValueFormat = "\t%.17g";
// Two centres this close are one band (2^-23).
constexpr double kFrequencyTolerance = 1.1920928955078125e-07;

// Unlike std::isdigit, this is defined for a negative char and does not depend on the locale.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A format usable with one double: a leading tab and exactly one
// floating-point conversion ("%%" aside), so that a language text can
// neither read a missing argument nor join two exported fields.
bool IsValueFormat(const CString& format) {
  const char* p = format.GetString();
  // An empty format fails here too, since its first character is the terminator.
  if (*p != '\t') return false;
  int conversions = 0;
  while (*p) {
    if (*p++ != '%') continue;
    if (*p == '%') {
      ++p;
      continue;
    }
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
    while (IsDigit(*p)) ++p;
    if (*p == '.') {
      ++p;
      while (IsDigit(*p)) ++p;
    }
    // An "l" changes nothing for a double. "L" is not skipped and so fails below, as it would make
    // the formatter read a long double; "*" fails likewise, as it would take an extra argument.
    if (*p == 'l') ++p;
    // The test for the end must come first: strchr also finds the terminator, so a format ending
    // in "%" would pass and the next step would run past the text.
    if (!*p || !std::strchr("eEfFgGaA", *p)) return false;
    ++p;
    ++conversions;
  }
  // A tab and "%.3e" pass with one conversion; a tab alone has none and "%g %g" after a tab has
  // two, so both are refused.
  return conversions == 1;
}

}  // namespace

IMPLEMENT_SERIAL(CQxFuncElement, CQxTableData, VERSIONABLE_SCHEMA | CMElement::kSchema)

CQxFuncElement::CQxFuncElement(CString name, unsigned bandCount, CMElement* parent, int id)
    : CQxTableData(std::move(name), parent, id), m_centres(bandCount, 0.0) {}

int CQxFuncElement::GetDataIndex(double f) const {
  // The tolerance is absolute, not scaled to f: 1000.0000001 finds a centre of 1000, 1000.001 does
  // not. The centres need not be sorted, and a NaN matches none.
  for (size_t i = 0; i < m_centres.size(); ++i)
    if (std::fabs(f - m_centres[i]) <= kFrequencyTolerance) return static_cast<int>(i);
  return -1;
}

// There are no values at this level, so Empty() does nothing either until a derived class
// overrides this.
void CQxFuncElement::SetAllValues(double) {}

// ---- archive ------------------------------------------------------------------

void CQxFuncElement::CheckLoadedValueCount(ULONGLONG count) {
  if (count > kMaxLoadedValues) AfxThrowArchiveException(CArchiveException::generic, "too many values for one function");
}

void CQxFuncElement::CheckSubsystemCount(CArchive& ar, ULONGLONG count, bool ownTable) {
  if (ar.SizesTrusted() || count == 0) return;
  // A borrowed table outside a data set is not in the file: such a count
  // is bounded by ChargeValues alone.
  const CObject* owner = ar.GetLoadingOwner();
  if (!ownTable && !(owner && owner->IsKindOf(RUNTIME_CLASS(CQxData)))) return;
  // This is a lower bound: 500 subsystems with 200 bytes left are refused, while with 600 left
  // they pass, though longer names may still run out later.
  if (count > ar.BytesLeft())
    AfxThrowArchiveException(CArchiveException::endOfFile, "more subsystems than the file holds names for");
}

void CQxFuncElement::ChargeValues(CArchive& ar, ULONGLONG bands, ULONGLONG cells) {
  // Without the minimum of 1, no bands times 1000 cells would charge nothing; with it, 8000 bytes
  // are charged.
  ar.ChargeLoad(std::max<ULONGLONG>(bands, 1) * cells * sizeof(double));
}

void CQxFuncElement::ReadDoubles(CArchive& ar, std::vector<double>& values, ULONGLONG n) {
  // Checked before the resize, so that a corrupt count cannot cause a huge allocation. A read that
  // fails later leaves values resized and partly filled.
  ar.CheckCount(n, sizeof(double));
  values.resize(static_cast<size_t>(n));
  for (double& value : values) ar >> value;
}

void CQxFuncElement::Serialize(CArchive& ar) {
  CQxTableData::Serialize(ar);
  SerializeSchemaByte(ar);
  if (ar.IsStoring()) {
    ar << static_cast<DWORD>(m_centres.size());
    for (double centre : m_centres) ar << centre;
    return;
  }
  DWORD count = 0;
  ar >> count;
  // Read into a local and swapped in at the end: if reading throws, the old centres and band count
  // stand, and derived classes can still size their values by them.
  std::vector<double> centres;
  ReadDoubles(ar, centres, count);
  m_centres.swap(centres);
}

// ---- text export and import -------------------------------------------------------

void CQxFuncElement::WriteHeading(CStdioFile& file) const {
  file.WriteString(CString::Formatted("[%s]\t%d\n", GetName().GetString(), GetID()));
}

BOOL CQxFuncElement::ReadTextLine(CStdioFile& file, CString& line) {
  return file.ReadString(line) && line.Find('\0') < 0;
}

BOOL CQxFuncElement::ReadHeading(CStdioFile& file, CString& name, int& id) {
  CString line;
  if (!ReadTextLine(file, line) || line.IsEmpty()) return FALSE;
  const int open = line.Find('[');
  // Taking the last "]" lets a name hold brackets: "[a[1]]" followed by a tab and 5 gives the name
  // "a[1]" and ID 5.
  const int close = line.ReverseFind(']');
  if (open < 0 || close <= open) return FALSE;
  name = line.Mid(open + 1, close - open - 1);
  id = TextToInt(line.GetString() + close + 1);
  return TRUE;
}

void CQxFuncElement::ApplyHeading(const CString& name, int id) {
  SetName(name);
  // A function written with ID -1, the default constructor's, therefore does not pass that ID on.
  if (id > 0) SetID(id);
}

BOOL CQxFuncElement::Export(CStdioFile& file) const {
  // The name may end in CR here, because "]" and the ID follow it on the line.
  if (!IsLineText(GetName())) return FALSE;
  try {
    WriteHeading(file);
    return TRUE;
  } catch (CFileException&) {
    return FALSE;
  }
}

BOOL CQxFuncElement::Import(CStdioFile& file) {
  try {
    CString name;
    int id = 0;
    if (!ReadHeading(file, name, id)) return FALSE;
    ApplyHeading(name, id);
    return TRUE;
  } catch (CFileException&) {
    return FALSE;
  }
}

CString CQxFuncElement::ExportValueFormat() {
  CString format;
  if (CTextTable::Find(IDS_EXPORT_VALUE_FORMAT, format) && IsValueFormat(format)) return format;
  return kDefaultValueFormat;
}

void CQxFuncElement::AppendExportValue(CString& line, const CString& format, double value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The compiler cannot check this format against its argument, so pass only a text that
  // ExportValueFormat returned.
  line += CString::Formatted(format.GetString(), value);
#pragma GCC diagnostic pop
}

std::vector<CString> CQxFuncElement::SplitFields(const CString& line) {
  std::vector<CString> fields;
  const std::string& text = line.str();
  size_t start = 0;
  for (;;) {
    const size_t tab = text.find('\t', start);
    if (tab == std::string::npos) {
      // The rest of the line is a field even when empty, so the result has at least one element
      // and callers may use fields[0]. Two adjacent tabs yield an empty field between them.
      fields.emplace_back(text.substr(start));
      return fields;
    }
    fields.emplace_back(text.substr(start, tab - start));
    start = tab + 1;
  }
}

BOOL CQxFuncElement::ReadValueFields(const std::vector<CString>& fields, size_t first, unsigned count,
                                     std::vector<double>& values) {
  // On FALSE, values may be partly filled, so callers should pass a local rather than their own
  // data.
  values.assign(count, 0.0);
  for (size_t i = 0; i < count && first + i < fields.size(); ++i) {
    const char* field = fields[first + i].GetString();
    double value = 0;
    // A decimal number that reads as infinite was beyond the range; the
    // words "inf" and "-inf" are the infinite values.
    if (ParseDouble(field, value)) {
      if (std::isinf(value)) return FALSE;
    } else if (!QfxParseValue(field, value)) {
      // Last resort for a number followed by other text: "2.5 dB" gives 2.5.
      value = TextToDouble(field);
      if (std::isinf(value)) return FALSE;
    }
    values[i] = value;
  }
  return TRUE;
}

bool CQxFuncElement::IsLineText(const CString& text, bool endsLine) {
  const std::string& t = text.str();
  // The explicit length 2 is needed because the set begins with NUL; as a plain C string it would
  // be empty and match nothing.
  return t.find_first_of(std::string_view("\0\n", 2)) == std::string::npos && !(endsLine && !t.empty() && t.back() == '\r');
}

bool CQxFuncElement::IsFieldText(const CString& text, bool endsLine) {
  // A tab inside a subsystem name would split it on import and shift every value by one band.
  return IsLineText(text, endsLine) && text.Find('\t') < 0;
}

// ---- table texts ------------------------------------------------------------------

CString CQxFuncElement::BandLabel(unsigned i) const {
  return i < m_centres.size() ? CGfxUtil::GetManipulatedFrequencyString(m_centres[i]) : CString();
}

CString CQxFuncElement::SciText(double value, unsigned precision) {
  CString text;
  CGfxUtil::SciFormat(text, value, static_cast<int>(precision));
  return text;
}

CString CQxFuncElement::ValueCellText(double value, unsigned precision) {
  // Negative zero also equals 0.0 and shows as "0".
  return value == 0.0 ? CString("0") : SciText(value, precision);
}

BOOL CQxFuncElement::ClipRange(int from, int to, unsigned count, unsigned& first, unsigned& last) {
  if (from > to) std::swap(from, to);
  // Both sides are widened because comparing a negative int with an unsigned count would turn it
  // into a huge number and reject a range such as -3..2. A zero count must leave here, or count -
  // 1 below would wrap.
  if (count == 0 || to < 0 || static_cast<long long>(from) >= static_cast<long long>(count)) return FALSE;
  first = from < 0 ? 0u : static_cast<unsigned>(from);
  // Both ends are inclusive: with a count of 10, -3..2 becomes 0..2 and 8..20 becomes 8..9.
  last = std::min(static_cast<unsigned>(to), count - 1);
  return TRUE;
}
