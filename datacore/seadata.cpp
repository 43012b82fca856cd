#include "datacore/seadata.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

#include "datacore/clffunc.h"
#include "datacore/func.h"
#include "datacore/matfunc.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "platform/bands/gfxutil.h"
#include "platform/bands/octave.h"
#include "platform/system/messages.h"

namespace {

// Messages of a missing standard child (one argument, the data set's name).
constexpr UINT IDS_NO_ETA_MATRIX = 11601;
constexpr UINT IDS_NO_MODAL_DENSITY = 11602;
constexpr UINT IDS_NO_CLF_DLF_MATRIX = 11603;
constexpr UINT IDS_NO_WAVE_NUMBER = 11613;
// Names of the loss-factor children: two subsystem names, or one.
constexpr UINT IDS_CLF_NAME = 11608;
constexpr UINT IDS_INTRINSIC_DLF_NAME = 11609;
constexpr UINT IDS_TOTAL_DLF_NAME = 11610;
// Domain keywords of the language library, still read from older files.
constexpr UINT IDS_THIRD_OCTAVE_KEYWORD = 11805;
constexpr UINT IDS_OCTAVE_KEYWORD = 11806;
constexpr UINT IDS_USER_DEFINED_KEYWORD = 11808;

// IDs of the standard children.
constexpr int kEtaMatrixID = 2;
constexpr int kModalDensityID = 4;
constexpr int kClfDlfMatrixID = 31;
constexpr int kWaveNumberID = 35;

// The keywords of the text form, by domain type; the same in every language.
constexpr const char* kDomainKeywords[] = {
    "THIRD_OCTAVE_FREQUENCY_DOMAIN",
    "OCTAVE_FREQUENCY_DOMAIN",
    "SIXTH_OCTAVE_FREQUENCY_DOMAIN",
    "USER_DEFINED_FREQUENCY_DOMAIN",
};

// The domain type a keyword line names, -1 for none.
int KeywordType(const CString& line) {
  for (int type = kDomainThirdOctave; type <= kDomainUserDefined; ++type)
    if (line == kDomainKeywords[type]) return type;
  const std::pair<UINT, int> languageKeywords[] = {
      {IDS_THIRD_OCTAVE_KEYWORD, kDomainThirdOctave},
      {IDS_OCTAVE_KEYWORD, kDomainOctave},
      {IDS_USER_DEFINED_KEYWORD, kDomainUserDefined},
  };
  for (const auto& [id, type] : languageKeywords) {
    CString keyword;
    if (CTextTable::Find(id, keyword) && !keyword.IsEmpty() && line == keyword) return type;
  }
  return -1;
}

// The shortest decimal text that reads back as exactly the value.
CString NumberText(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return CString(text, static_cast<int>(result.ptr - text));
}

// A number of the text form: decimal and finite (one beyond the range of a
// double reads as infinite, which the text form cannot write back).
bool ParseNumber(const CString& text, double& value) {
  double parsed = 0;
  if (!ParseDouble(text, parsed) || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

// A band line: centre, lower and upper edge separated by tabs.
bool ParseBandLine(const CString& line, double& centre, double& lower, double& upper) {
  const int first = line.Find('\t');
  const int second = first < 0 ? -1 : line.Find('\t', first + 1);
  if (second < 0 || line.Find('\t', second + 1) >= 0) return false;
  return ParseNumber(line.Left(first), centre) && ParseNumber(line.Mid(first + 1, second - first - 1), lower) &&
         ParseNumber(line.Mid(second + 1), upper);
}

// Reads a line of the text form: FALSE at the end of the file, and for a
// line with a NUL, which no text the form writes holds.
bool ReadTextLine(CStdioFile& file, CString& line) { return file.ReadString(line) && line.Find('\0') < 0; }

// A text that the text form holds in a line: no NUL or LF, and no CR at the
// end of a line, where reading drops one.
bool IsLineText(const CString& text, bool endsLine) {
  const std::string& t = text.str();
  return t.find_first_of(std::string_view("\0\n", 2)) == std::string::npos && !(endsLine && !t.empty() && t.back() == '\r');
}

std::unique_ptr<COctaveManager> MakeBands(int type, double start, double end) {
  if (type == kDomainUserDefined) return std::make_unique<COctaveManagerEx>(kDomainUserDefined);
  return std::make_unique<COctaveManager>(type, start, end);
}

bool IsUserDefined(const COctaveManager* bands) { return bands && bands->IsKindOf(RUNTIME_CLASS(COctaveManagerEx)); }

// Typed values read from an archive, destroyed unless handed over.
struct LoadedValues {
  CQxStdDataList list;
  LoadedValues() = default;
  LoadedValues(const LoadedValues&) = delete;
  LoadedValues& operator=(const LoadedValues&) = delete;
  ~LoadedValues() { list.DeleteAll(); }
};

}  // namespace

unsigned CQxData::sm_nCreation = 0;

IMPLEMENT_SERIAL(CQxData, CMElement, VERSIONABLE_SCHEMA | CMElement::kSchema)

CQxData::CQxData(CString name, CMElement* parent, int id, int domainType, double start, double end)
    : CMElement(std::move(name), parent, id),
      m_subsystems(new CQxSubsystemTable),
      m_creationTime(CTime::GetCurrentTime()) {
  SetFreqInfo(domainType, start, end);
  m_serialNumber = ++sm_nCreation;
}

CQxData::~CQxData() {
  // The children borrow the own table: they go first.
  RemoveAll(TRUE);
  m_stdData.DeleteAll();
  CQxSubsystemTableRelease()(m_heldConnectionTable);
}

// ---- extraction hooks -------------------------------------------------------------------

double CQxData::ExtractClf(CString, CString, unsigned) { return kNoValue; }
int CQxData::ExtractClf(CString, CString, double*, unsigned) { return 0; }
CMElement* CQxData::ExtractClf(CString, CString) { return nullptr; }
double CQxData::ExtractTotalDlf(CString, unsigned) { return kNoValue; }
int CQxData::ExtractTotalDlf(CString, double*, unsigned) { return 0; }
CMElement* CQxData::ExtractTotalDlf(CString) { return nullptr; }
double CQxData::ExtractIntrinsicDlf(CString, unsigned) { return kNoValue; }
int CQxData::ExtractIntrinsicDlf(CString, double*, unsigned) { return 0; }
CMElement* CQxData::ExtractIntrinsicDlf(CString) { return nullptr; }
double CQxData::ExtractModalDensity(CString, unsigned) { return kNoValue; }
int CQxData::ExtractModalDensity(CString, double*, unsigned) { return 0; }
double CQxData::ExtractWaveNumber(CString, unsigned) { return kNoValue; }
int CQxData::ExtractWaveNumber(CString, double*, unsigned) { return 0; }

// ---- standard children ------------------------------------------------------------------

CMElement* CQxData::FindStandardChild(int id, const CRuntimeClass* runtimeClass, int bMessage, UINT textId) {
  CMElement* found = FindOne(id, 1);
  if (found && found->IsKindOf(runtimeClass)) return found;
  if (bMessage) {
    CString text;
    AfxFormatString1(text, textId, GetName());
    AfxMessageBox(text);
  }
  return nullptr;
}

CQxMatFunc* CQxData::GetEtaMatrix(int bMessage) {
  return static_cast<CQxMatFunc*>(FindStandardChild(kEtaMatrixID, RUNTIME_CLASS(CQxMatFunc), bMessage, IDS_NO_ETA_MATRIX));
}

CQxVecFunc* CQxData::GetModalDensity(int bMessage) {
  return static_cast<CQxVecFunc*>(
      FindStandardChild(kModalDensityID, RUNTIME_CLASS(CQxVecFunc), bMessage, IDS_NO_MODAL_DENSITY));
}

CQxVecFunc* CQxData::GetWaveNumber(int bMessage) {
  return static_cast<CQxVecFunc*>(FindStandardChild(kWaveNumberID, RUNTIME_CLASS(CQxVecFunc), bMessage, IDS_NO_WAVE_NUMBER));
}

CQxMatFunc* CQxData::GetClfDlfMatrix(int bMessage) {
  return static_cast<CQxMatFunc*>(
      FindStandardChild(kClfDlfMatrixID, RUNTIME_CLASS(CQxMatFunc), bMessage, IDS_NO_CLF_DLF_MATRIX));
}

CQxClfFunc* CQxData::GetClf(CString& from, CString& to, int bNoReverse) {
  CString name;
  AfxFormatString2(name, IDS_CLF_NAME, from, to);
  if (CMElement* found = FindOne(name, 1, TRUE))
    return found->IsKindOf(RUNTIME_CLASS(CQxClfFunc)) ? static_cast<CQxClfFunc*>(found) : nullptr;
  if (bNoReverse) return nullptr;
  CString reverseFrom = to, reverseTo = from;
  CQxClfFunc* reverse = GetClf(reverseFrom, reverseTo, TRUE);
  if (reverse) std::swap(from, to);
  return reverse;
}

CQxDlfFunc* CQxData::GetTotalDlf(CString subsystem) {
  CString name;
  AfxFormatString1(name, IDS_TOTAL_DLF_NAME, subsystem);
  CMElement* found = FindOne(name, 1, TRUE);
  return found && found->IsKindOf(RUNTIME_CLASS(CQxDlfFunc)) ? static_cast<CQxDlfFunc*>(found) : nullptr;
}

CQxDlfFunc* CQxData::GetIntrinsicDlf(CString subsystem) {
  CString name;
  AfxFormatString1(name, IDS_INTRINSIC_DLF_NAME, subsystem);
  CMElement* found = FindOne(name, 1, TRUE);
  return found && found->IsKindOf(RUNTIME_CLASS(CQxDlfFunc)) ? static_cast<CQxDlfFunc*>(found) : nullptr;
}

// ---- connection flags ---------------------------------------------------------------------

BOOL CQxData::CreateConnectionInfo(CQxSubsystemTable* allSubsystems) {
  m_allSubsystems = allSubsystems;
  m_flags.clear();
  m_flagBands = 0;
  m_n = allSubsystems ? allSubsystems->GetCount() : 0;
  const unsigned bands = GetFreqCount();
  if (m_n == 0 || bands == 0) return FALSE;
  m_flags.assign(static_cast<size_t>(m_n) * static_cast<size_t>(m_n) * bands, 0);
  m_flagBands = bands;
  return UpdateConnectionInfo();
}

BOOL CQxData::UpdateConnectionInfo() { return FALSE; }

bool CQxData::HasConnectionFlag(int i, int j, unsigned band) const {
  return i >= 0 && j >= 0 && i < m_n && j < m_n && band < m_flagBands;
}

unsigned char& CQxData::ConnectionFlag(int i, int j, unsigned band) {
  return m_flags[(static_cast<size_t>(i) * static_cast<size_t>(m_n) + static_cast<size_t>(j)) * m_flagBands + band];
}

unsigned char CQxData::Flag(int i, int j, unsigned band) const {
  return m_flags[(static_cast<size_t>(i) * static_cast<size_t>(m_n) + static_cast<size_t>(j)) * m_flagBands + band];
}

int CQxData::ConnectionIndex(CString name) const {
  if (!m_allSubsystems) return -1;
  CGfxUtil::RemoveWaveSign(name);
  const int i = m_allSubsystems->GetIndex(name);
  return i < m_n ? i : -1;
}

unsigned char CQxData::IsConnected(CString a, CString b, unsigned band) const {
  if (m_n <= 0 || band >= GetFreqCount() || band >= m_flagBands) return 0;
  const int i = ConnectionIndex(std::move(a));
  const int j = ConnectionIndex(std::move(b));
  return i >= 0 && j >= 0 ? Flag(i, j, band) : 0;
}

void CQxData::GetConnections(CString name, CQxSubsystemTable* out, unsigned band, unsigned char mask) const {
  if (m_n <= 0 || !out || band >= GetFreqCount() || band >= m_flagBands) return;
  out->Clear();
  const int i = ConnectionIndex(name);
  if (i < 0) return;
  CGfxUtil::RemoveWaveSign(name);
  const CQxSubsystemTable& all = *m_allSubsystems;
  const int count = std::min(m_n, all.GetCount());
  for (int j = 0; j < count; ++j) {
    const CString other = all[j];
    if (other == name) continue;
    const unsigned char flag = Flag(i, j, band);
    const bool listed = mask == 0xFF ? (flag != 0 || Flag(j, i, band) != 0)
                                     : (flag & kConnected) == (mask & kConnected) &&
                                           (flag & kConnectionMark) == (mask & kConnectionMark);
    if (listed) out->Add(other);
  }
}

// ---- frequency domain and subsystems --------------------------------------------------------

void CQxData::SetFreqInfo(int type, double start, double end) {
  m_domainType = type;
  m_start = start;
  m_end = end;
  m_bands = MakeBands(type, start, end);
}

void CQxData::TakeBands(std::unique_ptr<COctaveManager> bands, int type, double start, double end) {
  m_bands = std::move(bands);
  m_domainType = type;
  m_start = start;
  m_end = end;
}

unsigned CQxData::GetFreqCount() const { return m_bands ? m_bands->GetFreqCount() : 0; }

double CQxData::GetFreq(unsigned i) const { return m_bands ? m_bands->GetFreq(i) : 0.0; }

void CQxData::SetSubsystemTable(const CQxSubsystemTable* table) {
  if (!table) return;
  if (table != m_subsystems.get()) *m_subsystems = *table;
  OnSubsystemsChanged();
}

void CQxData::GetSubsystemTable(CQxSubsystemTable* out) const {
  if (out) *out = *m_subsystems;
}

unsigned CQxData::GetSubsystemCount() const { return static_cast<unsigned>(m_subsystems->GetCount()); }

CString CQxData::GetSubsystem(unsigned i) const {
  const CQxSubsystemTable& table = *m_subsystems;
  return i < static_cast<unsigned>(table.GetCount()) ? table[static_cast<int>(i)] : CString();
}

void CQxData::SetChildSubsystemTable() {
  CQxSubsystemTable* table = m_subsystems.get();
  for (int i = 0; i < GetChildCount(); ++i) {
    CMElement* child = GetChild(i);
    if (!child || child->IsKindOf(RUNTIME_CLASS(CQxUnfixVecFunc)) || child->IsKindOf(RUNTIME_CLASS(CQxUnfixMatFunc)))
      continue;
    if (child->IsKindOf(RUNTIME_CLASS(CQxMatFunc))) {
      auto* matrix = static_cast<CQxMatFunc*>(child);
      matrix->SetRowSubsystemTable(table);
      matrix->SetColSubsystemTable(table);
    } else if (child->IsKindOf(RUNTIME_CLASS(CQxVecFunc))) {
      static_cast<CQxVecFunc*>(child)->SetSubsystemTable(table);
    }
  }
}

void CQxData::OnSubsystemsChanged() {
  SetChildSubsystemTable();
  // Flags keyed by the own table were made for its old names.
  if (m_allSubsystems && m_allSubsystems == m_subsystems.get()) CreateConnectionInfo(m_allSubsystems);
}

BOOL CQxData::UpdateAllData(CQxData*, LONG, CObject*) { return UpdateConnectionInfo(); }

// ---- archive ----------------------------------------------------------------------------------

void CQxData::Serialize(CArchive& ar) {
  CMElement::Serialize(ar);
  if (ar.IsStoring()) {
    const int schemaByte = SerializeSchemaByte(ar);
    ar.WriteObject(m_subsystems.get());
    const bool userDefined = IsUserDefined(m_bands.get());
    ar << static_cast<DWORD>(m_serialNumber) << static_cast<LONG>(m_creationTime.GetTime())
       << static_cast<LONG>(m_mergeOrder) << static_cast<LONG>(userDefined ? kDomainUserDefined : m_domainType)
       << m_start << m_end;
    if (userDefined) m_bands->Serialize(ar);
    if (schemaByte >= static_cast<int>(kSchema)) m_stdData.Serialize(ar);
    return;
  }
  try {
    const int schemaByte = SerializeSchemaByte(ar);
    std::unique_ptr<CQxSubsystemTable> table(
        static_cast<CQxSubsystemTable*>(ar.ReadOwnedObject(RUNTIME_CLASS(CQxSubsystemTable))));
    DWORD serialNumber = 0;
    LONG time = 0, mergeOrder = 0, type = 0;
    double start = 0, end = 0;
    ar >> serialNumber >> time >> mergeOrder >> type >> start >> end;
    std::unique_ptr<COctaveManager> bands;
    if (type == kDomainUserDefined) {
      auto userBands = std::make_unique<COctaveManagerEx>(kDomainUserDefined);
      userBands->Serialize(ar);
      // The stored list itself gives the domain; an empty one keeps the stored bounds.
      if (const unsigned count = userBands->GetFreqCount()) {
        start = userBands->GetFreq(0);
        end = userBands->GetFreq(count - 1);
      }
      bands = std::move(userBands);
    }
    const bool withTypedValues = schemaByte >= static_cast<int>(kSchema);
    LoadedValues values;
    if (withTypedValues) values.list.Serialize(ar);

    // The children that borrow the table are sized to it next: that memory
    // is charged to the file like the values they loaded.
    const ULONGLONG n = static_cast<ULONGLONG>(table->GetCount());
    for (int i = 0; i < GetChildCount(); ++i) {
      const CMElement* child = GetChild(i);
      if (!child || child->IsKindOf(RUNTIME_CLASS(CQxUnfixVecFunc)) || child->IsKindOf(RUNTIME_CLASS(CQxUnfixMatFunc)))
        continue;
      const ULONGLONG bands = child->IsKindOf(RUNTIME_CLASS(CQxFuncElement))
                                  ? static_cast<const CQxFuncElement*>(child)->GetDataCount()
                                  : 0;
      if (child->IsKindOf(RUNTIME_CLASS(CQxMatFunc))) {
        const auto* matrix = static_cast<const CQxMatFunc*>(child);
        if (matrix->GetRowSubsystemCount() != n || matrix->GetColSubsystemCount() != n) {
          CQxFuncElement::CheckLoadedValueCount(n * n);
          CQxFuncElement::CheckLoadedValueCount(bands * n * n);
          CQxFuncElement::ChargeValues(ar, bands, n * n);
        }
      } else if (child->IsKindOf(RUNTIME_CLASS(CQxVecFunc))) {
        if (static_cast<const CQxVecFunc*>(child)->GetSubsystemCount() != n) {
          CQxFuncElement::CheckLoadedValueCount(bands * n);
          CQxFuncElement::ChargeValues(ar, bands, n);
        }
      }
    }

    // Everything was read: the data set takes it over.
    *m_subsystems = *table;
    m_serialNumber = serialNumber;
    m_creationTime = CTime(time);
    m_mergeOrder = mergeOrder;
    if (bands)
      TakeBands(std::move(bands), kDomainUserDefined, start, end);
    else
      SetFreqInfo(type, start, end);
    if (withTypedValues) {
      m_stdData.DeleteAll();
      m_stdData.Copy(values.list);
      values.list.RemoveAll();
    }
  } catch (...) {
    // Children read with the element part borrow the table they find.
    SetChildSubsystemTable();
    throw;
  }
  OnSubsystemsChanged();
}

// ---- text form ------------------------------------------------------------------------------

BOOL CQxData::Export(CStdioFile& file) const {
  // What the text form cannot hold is refused before anything is written: a
  // name with a line end or a NUL, a subsystem name that is empty (an empty
  // line ends the list) or holds a tab (it could read as a band line), a
  // number that is not finite, and a domain without a keyword.
  const bool userDefined = IsUserDefined(m_bands.get());
  const int type = userDefined ? kDomainUserDefined : m_domainType;
  if (type < kDomainThirdOctave || type > kDomainUserDefined || !IsLineText(GetName(), false)) return FALSE;
  const CQxSubsystemTable& table = *m_subsystems;
  for (int i = 0; i < table.GetCount(); ++i)
    if (table[i].IsEmpty() || !IsLineText(table[i], true) || table[i].Find('\t') >= 0) return FALSE;
  const unsigned count = GetFreqCount();
  const double first = count ? GetFreq(0) : m_start, last = count ? GetFreq(count - 1) : m_end;
  if (!std::isfinite(first) || !std::isfinite(last)) return FALSE;
  if (userDefined)
    for (unsigned i = 0; i < count; ++i)
      if (!std::isfinite(m_bands->GetFreq(i)) || !std::isfinite(m_bands->GetLowerFreq(i)) ||
          !std::isfinite(m_bands->GetUpperFreq(i)))
        return FALSE;
  try {
    file.WriteString(CString::Formatted("[%s]\n", GetName().GetString()));
    file.WriteString(CString(kDomainKeywords[type]) + "\n");
    file.WriteString(NumberText(first) + "\n");
    file.WriteString(NumberText(last) + "\n");
    if (userDefined)
      for (unsigned i = 0; i < count; ++i)
        file.WriteString(NumberText(m_bands->GetFreq(i)) + "\t" + NumberText(m_bands->GetLowerFreq(i)) + "\t" +
                         NumberText(m_bands->GetUpperFreq(i)) + "\n");
    for (int i = 0; i < table.GetCount(); ++i) file.WriteString(table[i] + "\n");
    file.WriteString("\n");
    return TRUE;
  } catch (CFileException&) {
    return FALSE;
  }
}

BOOL CQxData::Import(CStdioFile& file) {
  try {
    CString line;
    if (!ReadTextLine(file, line)) return FALSE;
    const CString name = line.GetLength() >= 2 ? line.Mid(1, line.GetLength() - 2) : CString();
    if (!ReadTextLine(file, line)) return FALSE;
    const int type = KeywordType(line);
    if (type < 0) return FALSE;
    double start = 0, end = 0;
    if (!ReadTextLine(file, line) || !ParseNumber(line, start)) return FALSE;
    if (!ReadTextLine(file, line) || !ParseNumber(line, end)) return FALSE;

    std::unique_ptr<COctaveManager> bands = MakeBands(type, start, end);
    // The band list is every band line up to the first line that is not one
    // (subsystem names hold no tab), which is the first subsystem line or
    // the closing empty line. A centre may repeat, the last one too.
    bool lineRead = false;
    if (type == kDomainUserDefined) {
      auto* userBands = static_cast<COctaveManagerEx*>(bands.get());
      for (;;) {
        if (!ReadTextLine(file, line)) return FALSE;
        double centre = 0, lower = 0, upper = 0;
        if (!ParseBandLine(line, centre, lower, upper)) {
          // A line with a tab here is a band that does not read (a number
          // beyond the range of a double): no subsystem name holds a tab.
          if (line.Find('\t') >= 0) return FALSE;
          lineRead = true;
          break;
        }
        const CFreqInfo band(centre, lower, upper, kDomainUserDefined);
        userBands->AddFreqInfo(&band);
      }
    }
    CQxSubsystemTable names;
    for (;;) {
      if (!lineRead && !ReadTextLine(file, line)) return FALSE;
      lineRead = false;
      if (line.IsEmpty()) break;
      names.Add(line);
    }

    SetName(name);
    TakeBands(std::move(bands), type, start, end);
    *m_subsystems = names;
    OnSubsystemsChanged();
    return TRUE;
  } catch (CFileException&) {
    return FALSE;
  }
}
