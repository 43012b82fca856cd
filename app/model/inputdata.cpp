/*
 * Keeps one calculation case: its output name and file paths, its materials, the state of its run
 * and its stored form. LoadMaterialList turns the layer rows of the pre/post project into material
 * records, which the marking, replacing and field methods then change and Serialize writes out.
 * Work file paths are built from the output name and come out empty while that name cannot be
 * used. The run state and peak memory are atomic and the failure text has a mutex, so these can be
 * shared between threads; the material list has no such guard here.
 */
#include "app/model/inputdata.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/drivers/comresult.h"
#include "app/drivers/orvelcom.h"
#include "app/drivers/outsideconnections.h"
#include "app/model/archiveforms.h"
#include "app/model/inputdatagroup.h"
#include "app/model/paths.h"
#include "platform/classlib/strlist.h"
#include "platform/classlib/thread.h"
#include "platform/system/messages.h"

namespace {

// The calculation template's file name.
constexpr UINT IDS_CALC_TEMPLATE = 5084;

// Smallest stored material record: number, six empty texts, 18 parameters
// of four empty texts and two flags (the table index only from schema 3 on).
constexpr ULONGLONG kMinRecordBytes = 4 + CMaterialRecord::kTextCount + CMaterialRecord::kParamCount * (4 + 2 * 4);

// Where each record field comes from in a layer row, with the parameters' flags.
constexpr int kTextItems[CMaterialRecord::kTextCount] = {16, 17, 18, 19, 20, 1};
// Says which item of a layer row fills a parameter and which flags it starts with; -1 stands for a
// flag that does not apply.
struct ParamSource {
  int item;
  int perBandFlag;
  int logGridFlag;
};
// The position in this table is the parameter's index in the record, so the order must match the
// indexes used by the rules and the output layout. Entry 2, Young's modulus, takes item 3 and
// starts with per-band 0 and log grid 1; the last four entries have neither flag.
constexpr ParamSource kParamSources[CMaterialRecord::kParamCount] = {
    {2, -1, 0},  {8, -1, 0},  {3, 0, 1},   {4, -1, 0},   {5, -1, 0},   {6, -1, 0},
    {7, -1, 0},  {23, -1, 0}, {9, -1, 0},  {10, -1, 0},  {11, -1, 0},  {12, -1, 1},
    {21, -1, 0}, {22, -1, 0}, {0, -1, -1}, {13, -1, -1}, {14, -1, -1}, {15, -1, -1},
};

// Parameters are addressed by the columns 7 .. 20 of the served material table.
constexpr int kFirstParamColumn = 7;
constexpr int kLastParamColumn = kFirstParamColumn + CMaterialRecord::kShownParamCount - 1;

// Characters that file systems reserve in names.
constexpr const char* kReservedNameCharacters = "/\\<>:\"|?*";

// The peak resident memory of this process, in bytes: the kernel's high-water
// mark of its own address space (VmHWM, which already counts the current
// resident set). getrusage's figure is not used: it also counts the memory of
// the process image before exec (the launcher's copy), which can exceed this
// program's own peak.
ULONGLONG MeasurePeakMemory() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  // 0 means not measured; GetPeakMemory keeps the larger figure, so it does no harm there.
  if (!status) return 0;
  ULONGLONG peak = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    unsigned long long kilobytes = 0;
    // Lines with another label fail at the literal text and return 0 conversions, so the loop goes
    // on to the next.
    if (std::sscanf(line, "VmHWM: %llu kB", &kilobytes) == 1) {
      peak = static_cast<ULONGLONG>(kilobytes) * 1024u;
      break;
    }
  }
  std::fclose(status);
  return peak;
}

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF.
bool IsValidUtf8(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    const unsigned c = *p;
    int more = 0;
    unsigned code = 0, least = 0;
    if (c < 0x80) {
      ++p;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      // The lead byte gives the number of continuation bytes and the smallest code that needs this
      // length. The bytes C0 AF decode to 0x2F, below 0x80, and are refused as an overlong form.
      more = 1, code = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2, code = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3, code = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    ++p;
    for (int i = 0; i < more; ++i, ++p) {
      // The terminating zero is no continuation byte either, so a sequence cut short ends here and
      // the loop does not run past the text.
      if ((*p & 0xC0) != 0x80) return false;
      code = (code << 6) | (*p & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  }
  return true;
}

}  // namespace

// ---- CMaterialParam --------------------------------------------------------

void CMaterialParam::Init(const CString& text, int perBand, int logGrid) {
  value = text;
  // A freshly read parameter starts without bounds or step; what the user had entered for it is
  // dropped.
  upperBound.Empty();
  lowerBound.Empty();
  step.Empty();
  perBandFlag = perBand;
  logGridFlag = logGrid;
}

CString CMaterialParam::GetFieldText(int k) const {
  // The field numbers 0 to 5 are shared with SetFieldText, so both switches must change together.
  switch (k) {
    case 0: return value;
    case 1: return upperBound;
    case 2: return lowerBound;
    case 3: return step;
    case 4: return CString::Formatted("%d", perBandFlag);
    case 5: return CString::Formatted("%d", logGridFlag);
    default: return CString();
  }
}

void CMaterialParam::SetFieldText(int k, const CString& text) {
  // Field 0, the value itself, cannot be set this way; it falls to the default and is ignored.
  switch (k) {
    case 1: upperBound = text; break;
    case 2: lowerBound = text; break;
    case 3: step = text; break;
    case 4: perBandFlag = TextToInt(text); break;
    case 5: logGridFlag = TextToInt(text); break;
    default: break;
  }
}

// ---- CVELQInputData --------------------------------------------------------

IMPLEMENT_SERIAL(CVELQInputData, CMElement, VERSIONABLE_SCHEMA | CVELQInputData::kSchema)

CVELQInputData::CVELQInputData(CMElement* parent)
    : CMElement(CString(), parent, kElementID), m_resultGroup(new CVELQResultDataGroup) {
  m_resultGroup->SetParent(this);
}

CVELQInputData::~CVELQInputData() {
  // Both objects are owned here: SetWorkerThread and SetResultGroup take over what they are given.
  delete m_workerThread;
  delete m_resultGroup;
}

BOOL CVELQInputData::IsSafeOutputName(const char* name) {
  if (!name || !*name) return FALSE;
  // These two consist of permitted characters and would pass the tests below, yet they name
  // folders.
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return FALSE;
  // The limit counts bytes, not characters, so a name with accented letters reaches it sooner.
  if (std::strlen(name) > static_cast<size_t>(kMaxOutputNameBytes) || !IsValidUtf8(name)) return FALSE;
  for (const char* p = name; *p; ++p) {
    // Read as unsigned, the bytes of a multi-byte character are 0x80 and above; as signed ones
    // they would fall below 0x20 and be refused.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || std::strchr(kReservedNameCharacters, c)) return FALSE;
  }
  return TRUE;
}

BOOL CVELQInputData::IsOutputNameTaken(const char* name) const {
  const CMElement* parent = GetParent();
  // A case outside a group has no rivals, so no name counts as taken. The class test must come
  // before the cast.
  if (!parent || !parent->IsKindOf(RUNTIME_CLASS(CVELQInputDataGroup))) return FALSE;
  return static_cast<const CVELQInputDataGroup*>(parent)->IsOutputNameTaken(name, this);
}

BOOL CVELQInputData::SetOutputName(const CString& name) {
  // A refused name leaves the present one in place.
  if (!IsSafeOutputName(name) || IsOutputNameTaken(name)) return FALSE;
  m_outputName = name;
  return TRUE;
}

BOOL CVELQInputData::CanUseOutputName() const { return IsSafeOutputName(m_outputName) && !IsOutputNameTaken(m_outputName); }

// ---- paths -----------------------------------------------------------------

CString CVELQInputData::MakeWorkPath(const char* extension, int mode) const {
  // The name is checked again here: a project file may hold any name.
  if (!CanUseOutputName()) return CString();
  // Work files go into the folder of the pre/post project, whatever folder the other source file
  // is in.
  return MakeCompanionPath(GetFolderOfPath(m_orvelFilePath) + m_outputName + extension, mode);
}

CString CVELQInputData::GetZOVPath(int mode) const {
  // Mode 0 stands for the source file the user chose; other modes name the case's own work file
  // and can give an empty path.
  return mode == 0 ? MakeCompanionPath(m_zovFilePath, 0) : MakeWorkPath(".zov", mode);
}

CString CVELQInputData::GetORVELPath(int mode) const {
  return mode == 0 ? MakeCompanionPath(m_orvelFilePath, 0) : MakeWorkPath(".orvel", mode);
}

CString CVELQInputData::GetWorkbookPath(int mode) const {
  // Mode 0 is the template beside the program, which needs no output name.
  return mode == 0 ? GetModuleFolder() + LoadText(IDS_CALC_TEMPLATE) : MakeWorkPath(".xls", mode);
}

// ---- materials ---------------------------------------------------------------

BOOL CVELQInputData::SetMaterial(int i, const CMaterialRecord& record) {
  if (i < 0 || i >= m_materials.GetSize()) return FALSE;
  m_materials[i] = record;
  return TRUE;
}

void CVELQInputData::InsertMaterialSorted(const CMaterialRecord& record) {
  // Sorted by number, not by text, so 9 comes before 10. Equal keys keep their order of arrival: a
  // new 2 put into 1, 2, 2, 5 lands at index 3.
  const int key = TextToInt(record.text[2]);
  int i = 0;
  while (i < m_materials.GetSize() && TextToInt(m_materials[i].text[2]) <= key) ++i;
  m_materials.InsertAt(i, record);
}

int CVELQInputData::FindMaterialForRow(const LayerRowItems& items) const {
  // Items 16 and 18 are what MakeMaterialRecord stores as texts 0 and 2, the pair that identifies
  // a material throughout this class.
  for (int i = 0; i < m_materials.GetSize(); ++i)
    if (m_materials[i].HasKeys(items[16], items[18])) return i;
  return -1;
}

void CVELQInputData::MakeMaterialRecord(const LayerRowItems& items, int tableIndex, CMaterialRecord& record) {
  for (int t = 0; t < CMaterialRecord::kTextCount; ++t) record.text[t] = items[kTextItems[t]];
  for (int p = 0; p < CMaterialRecord::kParamCount; ++p) {
    const ParamSource& source = kParamSources[p];
    record.param[p].Init(items[source.item], source.perBandFlag, source.logGridFlag);
  }
  record.tableIndex = tableIndex;
  // 0 means that the record is not marked.
  record.mark = 0;
}

BOOL CVELQInputData::LoadMaterialList(const CString& orvelPath) {
  IOutsideConnections* connections = GetOutsideConnections();
  if (!connections) {
    CString text;
    text.Format("The material list of \"%s\" cannot be read: this program has no connection to the pre/post "
                "program.",
                orvelPath.GetString());
    AfxMessageBox(text, MB_OK | MB_ICONERROR);
    return FALSE;
  }
  // A failed connection has shown its message and ends the operation.
  return TellingCallFailures([&] {
    COrvelApplication& orvel = connections->ConnectORVEL(orvelPath, FALSE);
    // Both reads come before the list is cleared, so a failure in either leaves the old materials
    // as they were.
    CScanSubsystemArray scan;
    if (!orvel.ReadScanSubsystems(0, &scan)) return FALSE;
    CNameIndexTable defaultDatabases;
    orvel.ReadDefaultLayerDatabases(&defaultDatabases);

    // A material used in several places is listed once; locked ones not at all.
    m_materials.RemoveAll();
    for (const CScanSubsystemRecord& subsystem : scan)
      for (const CScanAreaRecord& area : subsystem.areas)
        for (const CScanPropertyItem& row : area.frontItems) {
          // Of several rows with the same keys the first one met supplies the values; later ones
          // are passed over even if their parameters differ.
          if (row.lockNumber > 0 || FindMaterialForRow(row.items) >= 0) continue;
          CMaterialRecord record;
          // Layers count from 0, record numbers from 1.
          record.number = row.layerNo + 1;
          MakeMaterialRecord(row.items, defaultDatabases.Find(row.items[1]), record);
          InsertMaterialSorted(record);
        }
    orvel.Quit();
    return TRUE;
  });
}

void CVELQInputData::MarkMaterialsByName(int mark, const CString& text0) {
  for (CMaterialRecord& record : m_materials) {
    // An empty text addresses the records of all names.
    if (!text0.IsEmpty() && record.text[0] != text0) continue;
    if (mark != 0 && record.mark != 0) continue;  // a chosen record keeps its mark; 0 always clears
    record.mark = mark;
  }
}

void CVELQInputData::MarkMaterialsByKeys(int m, const CString& text0, const CString& text2) {
  // With both keys empty all records are marked; with only text 2 empty, text 0 alone decides.
  const bool all = text0.IsEmpty() && text2.IsEmpty();
  // The mark is the index plus one because 0 means unmarked, so index 0 gives mark 1. Unlike
  // MarkMaterialsByName, this overwrites a mark already set.
  for (CMaterialRecord& record : m_materials)
    if (all || (record.text[0] == text0 && (text2.IsEmpty() || record.text[2] == text2))) record.mark = m + 1;
}

BOOL CVELQInputData::HasMaterial(const CString& text0, const CString& text2) const {
  for (const CMaterialRecord& record : m_materials)
    if (record.HasKeys(text0, text2)) return TRUE;
  return FALSE;
}

BOOL CVELQInputData::ReplaceMaterial(const CMaterialRecord& replacement) {
  BOOL replaced = FALSE;
  for (CMaterialRecord& record : m_materials) {
    if (!record.HasKeys(replacement.text[0], replacement.text[2])) continue;
    // The whole record is taken over, its number and mark included, and the search goes on, so
    // every record with these keys is replaced.
    record = replacement;
    replaced = TRUE;
  }
  return replaced;
}

CString CVELQInputData::GetMaterialParamText(const CMaterialRecord& record, int j, int k) {
  // Column 9 is parameter 9 - 7 = 2, Young's modulus. The parameters beyond the shown ones have no
  // column and cannot be reached.
  if (j < kFirstParamColumn || j > kLastParamColumn) return CString();
  return record.param[j - kFirstParamColumn].GetFieldText(k);
}

void CVELQInputData::SetMaterialParamText(CMaterialRecord& record, int j, int k, const CString& text) {
  // Field 0 is turned away here too: the table edits bounds, step and flags, not the value.
  if (j < kFirstParamColumn || j > kLastParamColumn || k < 1) return;
  record.param[j - kFirstParamColumn].SetFieldText(k, text);
}

int CVELQInputData::CountFittedParams() const {
  int count = 0;
  // Only the shown parameters count; the remaining ones of a record are passed over.
  for (const CMaterialRecord& record : m_materials)
    for (int p = 0; p < CMaterialRecord::kShownParamCount; ++p)
      if (record.param[p].IsFitted()) ++count;
  return count;
}

// CalcSplFromAlphaIL lives with the identification engine it runs (app/engine).

// ---- run ---------------------------------------------------------------------

BOOL CVELQInputData::TakeIfQueued() {
  // Test and change are one atomic step, so of several threads trying at once only one gets TRUE.
  // A case that is not queued keeps its state.
  int expected = kQueued;
  return m_runState.compare_exchange_strong(expected, kTaken) ? TRUE : FALSE;
}

void CVELQInputData::SetWorkerThread(CWinThread* thread) {
  // Without this test, setting the same thread again would delete the object that is to be kept.
  if (thread == m_workerThread) return;
  delete m_workerThread;
  m_workerThread = thread;
}

BOOL CVELQInputData::IsWorkerRunning() {
  if (!m_workerThread) return FALSE;
  DWORD exitCode = 0;
  m_workerThread->GetExitCodeThread(&exitCode);
  if (exitCode == STILL_ACTIVE) return TRUE;
  // The query also tidies up: once the thread has ended, its object is deleted and the pointer
  // cleared, after which GetPeakMemory measures no more and returns the last stored peak.
  delete m_workerThread;
  m_workerThread = nullptr;
  return FALSE;
}

ULONGLONG CVELQInputData::GetPeakMemory() {
  if (m_workerThread) {
    const ULONGLONG measured = MeasurePeakMemory();
    ULONGLONG stored = m_peakMemory.load();
    // A failed exchange reloads the stored figure. With 300 measured and 200 stored, another
    // thread may store 350 first; the reload then gives 350, the loop ends and the higher peak
    // stays.
    while (measured > stored && !m_peakMemory.compare_exchange_weak(stored, measured)) {
    }
  }
  return m_peakMemory.load();
}

CString CVELQInputData::GetRunFailure() const {
  // The text is copied for the caller while the lock is still held, so a concurrent SetRunFailure
  // cannot change it midway.
  std::lock_guard lock(m_runFailureMutex);
  return m_runFailure;
}

void CVELQInputData::SetRunFailure(const CString& text) {
  std::lock_guard lock(m_runFailureMutex);
  m_runFailure = text;
}

// ---- result tables -------------------------------------------------------------

void CVELQInputData::SetResultGroup(CVELQResultDataGroup* group) {
  // Null is ignored, so the group made by the constructor is not lost; the same group again must
  // not be deleted.
  if (!group || group == m_resultGroup) return;
  delete m_resultGroup;
  m_resultGroup = group;
  m_resultGroup->SetParent(this);
}

// ---- archive -------------------------------------------------------------------

void CVELQInputData::SerializeRecord(CArchive& ar, CMaterialRecord& record, UINT schema) {
  if (ar.IsStoring()) {
    // The order of the fields is the file format, and the loading half below must read them in the
    // same order. The mark is not stored.
    ar << static_cast<LONG>(record.number);
    for (const CString& text : record.text) ar << text;
    ar << static_cast<LONG>(record.tableIndex);
    for (const CMaterialParam& param : record.param)
      ar << param.value << param.upperBound << param.lowerBound << param.step << static_cast<LONG>(param.perBandFlag)
         << static_cast<LONG>(param.logGridFlag);
    return;
  }
  // Records before schema 3 hold no table index and keep -1, the unknown kind for which
  // CheckParamBounds refuses a Young's modulus with both bounds set.
  LONG number = 0, tableIndex = -1;
  ar >> number;
  for (CString& text : record.text) ar >> text;
  if (schema >= 3) ar >> tableIndex;
  for (CMaterialParam& param : record.param) {
    LONG perBand = 0, logGrid = 0;
    ar >> param.value >> param.upperBound >> param.lowerBound >> param.step >> perBand >> logGrid;
    param.perBandFlag = perBand;
    param.logGridFlag = logGrid;
  }
  record.number = number;
  record.tableIndex = tableIndex;
  record.mark = 0;
}

void CVELQInputData::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // Writing uses the newest layout in full. A field added here needs a higher kSchema and a
    // matching condition in the loading half, or older files would be read out of step.
    ar << m_outputName << static_cast<LONG>(m_fm1Cyc) << static_cast<LONG>(m_fm1PS) << static_cast<LONG>(m_fm2Cyc)
       << static_cast<LONG>(m_yfCyc) << static_cast<LONG>(m_yfPS);
    ar << m_startFreq << m_endFreq << m_orvelFilePath << m_zovFilePath;
    ar << static_cast<LONG>(m_calcMethod) << static_cast<LONG>(m_resultMark);
    ar.WriteObject(m_resultGroup);
    for (CArray<double>& values : m_exp) SerializeRawArray(ar, values);
    for (CArray<double>& values : m_targetSPL) SerializeRawArray(ar, values);
    ar << static_cast<LONG>(m_materials.GetSize());
    for (CMaterialRecord& record : m_materials) SerializeRecord(ar, record, kSchema);
    CMElement::Serialize(ar);
    return;
  }

  const UINT schema = CheckedObjectSchema(ar, kSchema, "CVELQInputData");
  LONG fm1Cyc = 0, fm1PS = 0, fm2Cyc = 0, yfCyc = 0, yfPS = 0;
  ar >> m_outputName >> fm1Cyc >> fm1PS >> fm2Cyc >> yfCyc >> yfPS;
  m_fm1Cyc = fm1Cyc;
  m_fm1PS = fm1PS;
  m_fm2Cyc = fm2Cyc;
  m_yfCyc = yfCyc;
  m_yfPS = yfPS;
  ar >> m_startFreq >> m_endFreq >> m_orvelFilePath >> m_zovFilePath;
  // The calculation method came with schema 2, the result mark with 4 and the result group with 5;
  // for older files these members keep the values they have.
  if (schema > 1) {
    LONG method = 0;
    ar >> method;
    m_calcMethod = method;
  }
  if (schema > 3) {
    LONG mark = 0;
    ar >> mark;
    m_resultMark = mark;
  }
  // The case becomes the owner of the group that was read and deletes its previous one.
  if (schema > 4)
    SetResultGroup(static_cast<CVELQResultDataGroup*>(ar.ReadOwnedObject(RUNTIME_CLASS(CVELQResultDataGroup))));
  for (CArray<double>& values : m_exp) SerializeRawArray(ar, values);
  for (CArray<double>& values : m_targetSPL) SerializeRawArray(ar, values);
  LONG count = 0;
  ar >> count;
  // A count of zero or below adds nothing. Loaded records are appended, so the list is expected to
  // be empty beforehand.
  if (count > 0) {
    // A record takes at least 4 + 6 + 18 * 12 = 226 bytes, the size by which the count is judged
    // before the loop relies on it.
    ar.CheckCount(static_cast<ULONGLONG>(count), kMinRecordBytes);
    for (LONG i = 0; i < count; ++i) {
      CMaterialRecord record;
      SerializeRecord(ar, record, schema);
      m_materials.Add(record);
    }
  }
  CMElement::Serialize(ar);
}

CString FindFrequencyLabel(const CStringList& labels, double frequency) {
  // Labels are compared as numbers and must match exactly, without tolerance. The first match is
  // returned as the list spells it, an empty text when there is none.
  for (const CString& label : labels)
    if (TextToDouble(label) == frequency) return label;
  return CString();
}
