/*
 * Moves data between the pre/post program and plain records through COM calls by member name: a
 * layer database's materials in both directions, the default databases and a worksheet's scan
 * inwards only. Reading fills a record from an attached object; writing first fetches the
 * program's current texts and sends only the items that differ. A scan needs its steps in order:
 * select the worksheet, start the scan, fetch the subsystems by index, release it. Messages are
 * pumped while the areas are read, so m_scanning keeps a second scan from starting in the middle.
 */
#include "app/drivers/orvelcom.h"

#include <utility>

#include "app/drivers/comapplication.h"
#include "app/drivers/comcalls.h"
#include "platform/system/messages.h"
#include "platform/system/settings.h"

using comcall::Bool;

// ---- records -----------------------------------------------------------------------

int CNameIndexTable::IndexOf(const char* name) const {
  for (int i = 0; i < m_names.GetSize(); ++i)
    if (m_names[i] == name) return i;
  return -1;
}

int CNameIndexTable::Find(const char* name) const {
  const int i = IndexOf(name);
  return i < 0 ? -1 : m_values[i];
}

// On an empty table Add("A", 7) gives index 0; a later Add("A", 9) gives 7 and stores nothing, so
// the result is an index only for a name that was new.
int CNameIndexTable::Add(const char* name, int value) {
  const int i = IndexOf(name);
  if (i >= 0) return m_values[i];
  // Both arrays grow together, so entry i of one belongs to entry i of the other, and the index
  // the name gets holds for its value too.
  m_values.Add(value);
  return m_names.Add(name);
}

void CNameIndexTable::RemoveAll() {
  m_values.RemoveAll();
  m_names.RemoveAll();
}

// Point k is youngsFreq[k] with youngsValue[k], so the two lists must keep the same length.
void CLayerMaterialRecord::SetYoungsFreqCount(int count) {
  youngsFreq.SetSize(count);
  youngsValue.SetSize(count);
}

void CLayerMaterialRecord::SetLossFreqCount(int count) {
  lossFreq.SetSize(count);
  lossValue.SetSize(count);
}

void CScanSubsystemArray::Add(CScanSubsystemRecord record) {
  // Records added as A, B, A leave two entries, the newer A still first, so a list can end up
  // shorter than the number of records added. The linear search is what keeps shells unique.
  for (CScanSubsystemRecord& known : m_records)
    if (known.shell == record.shell) {
      known = std::move(record);
      return;
    }
  m_records.push_back(std::move(record));
}

// ---- wrappers ----------------------------------------------------------------------

namespace {

constexpr const char* kItem = "DBLayerMaterialItem";
constexpr const char* kItemEq = "DBLayerMaterialItemEq";

// The points of one frequency list of a material: "IsYoungsFreq",
// "YoungsFreqCount", "YoungsFreq" and "YoungsFreqValue", or the same for the loss factor.
void ReadFrequencyList(CQxCOMObject& material, const char* kind, BOOL& enabled, CStringArray& frequencies,
                       CStringArray& values) {
  const CString name(kind);
  enabled = comcall::GetBool(material, "Is" + name);
  const LONG count = comcall::GetI4(material, name + "Count");
  // The points are appended, so the lists must come in empty, and they are read even when the flag
  // is FALSE.
  for (LONG k = 0; k < count; ++k) {
    frequencies.Add(comcall::GetText(material, name, k));
    values.Add(comcall::GetText(material, name + "Value", k));
  }
}

void ReadMaterial(CQxCOMObject& material, CLayerMaterialRecord& record) {
  for (LONG i = 0; i < CLayerMaterialRecord::kItemCount; ++i) {
    record.item[i] = comcall::GetText(material, kItem, i);
    record.itemEq[i] = comcall::GetText(material, kItemEq, i);
  }
  ReadFrequencyList(material, "YoungsFreq", record.isYoungsFreq, record.youngsFreq, record.youngsValue);
  ReadFrequencyList(material, "LossFreq", record.isLossFreq, record.lossFreq, record.lossValue);
}

// The comma goes before every entry but the first: "100" and "200" give "100,200", one entry
// stands alone, and an empty list gives an empty text.
CString JoinWithCommas(const CStringArray& texts) {
  CString joined;
  for (int i = 0; i < texts.GetSize(); ++i) {
    if (i > 0) joined += ",";
    joined += texts[i];
  }
  return joined;
}

}  // namespace

void COrvelCOM_Worksheet::BareAllSubsystems(BOOL flag) { comcall::Call(*this, "BareAllSubsystems", Bool{flag}); }

BOOL COrvelCOM_LayerDatabase::GetMaterial(const char* name, CLayerMaterialRecord* record) {
  if (!record) return FALSE;
  CQxCOMObject material;
  if (!AttachObjectResult(comcall::CallObject(*this, "GetMaterial", name), material)) return FALSE;
  // Read into a local record first, so a remote error half way through the items leaves the
  // caller's record as it was.
  CLayerMaterialRecord read;
  ReadMaterial(material, read);
  *record = std::move(read);
  return TRUE;
}

CString COrvelCOM_ConfigItem::GetKeyword() { return comcall::GetText(*this, "Keyword"); }
CString COrvelCOM_ConfigItem::GetValue() { return comcall::GetText(*this, "Value"); }

// ---- COrvelApplication: layer databases and materials -----------------------------------

IDispatch* COrvelApplication::RequireLayerDatabase(const char* name) {
  // A missing database is turned into a dispatch exception, so callers handle it in the same catch
  // as a failing call: GetLayerDatabase answers FALSE, PutLayerMaterial shows the error.
  IDispatch* database = comcall::CallObject(Project(), "GetLayerDatabase", name);
  if (!database) AfxThrowOleDispatchException(2, "ORVEL_COM:GetMatDB", 0);
  return database;
}

BOOL COrvelApplication::GetLayerDatabase(const char* name, COrvelCOM_LayerDatabase* out) {
  if (!out) return FALSE;
  // Only dispatch exceptions become FALSE, without a message; other exceptions pass on to the
  // caller.
  try {
    return AttachObjectResult(RequireLayerDatabase(name), *out);
  } catch (const COleDispatchException&) {
    return FALSE;
  }
}

BOOL COrvelApplication::GetLayerMaterial(const char* database, const char* material, CLayerMaterialRecord* record) {
  if (!record) return FALSE;
  COrvelCOM_LayerDatabase layerDatabase;
  if (!GetLayerDatabase(database, &layerDatabase)) return FALSE;
  // This read lies outside the try block of GetLayerDatabase, so an error raised while the
  // material is read reaches the caller as an exception.
  return layerDatabase.GetMaterial(material, record);
}

namespace {

// Sends the list of one kind when its flag is set; FALSE when the program
// refuses it.
BOOL WriteFrequencyList(CQxCOMObject& material, const char* kind, BOOL enabled, const CStringArray& frequencies,
                        const CStringArray& values) {
  const CString name(kind);
  // The flag is sent even when FALSE, so that switching a list off reaches the program; the points
  // then stay unsent and the result is TRUE, as nothing was refused.
  comcall::Call(material, "Set" + name, Bool{enabled});
  if (!enabled) return TRUE;
  return comcall::CallBool(material, "Set" + name + "List", JoinWithCommas(frequencies).GetString(),
                           JoinWithCommas(values).GetString());
}

// Gives FALSE in every case, so the caller can show the message and fail in one return statement.
BOOL ReportRefusedList(const char* kind, const char* database, const char* material) {
  CString text;
  text.Format("The pre/post program refused the %s list of the material \"%s\" of the layer database \"%s\".",
              kind, material, database);
  AfxMessageBox(text, MB_OK | MB_ICONERROR);
  return FALSE;
}

}  // namespace

BOOL COrvelApplication::PutLayerMaterial(const char* database, const char* material,
                                         const CLayerMaterialRecord& record) {
  // The items go out before the two lists and nothing is rolled back, so a FALSE result can follow
  // items that were already written.
  try {
    COrvelCOM_LayerDatabase layerDatabase;
    AttachObjectResult(RequireLayerDatabase(database), layerDatabase);
    CQxCOMObject target;
    if (!AttachObjectResult(comcall::CallObject(layerDatabase, "GetMaterial", material), target)) return FALSE;
    constexpr int first = CLayerMaterialRecord::kFirstWrittenItem;
    CString current[CLayerMaterialRecord::kItemCount], currentEq[CLayerMaterialRecord::kItemCount];
    // All current texts are read before the first write, so each comparison is with the state
    // before any change. Items 4 to 17 take part; 0 to 3 are neither read nor sent.
    for (LONG i = first; i < CLayerMaterialRecord::kItemCount; ++i) {
      current[i] = comcall::GetText(target, kItem, i);
      currentEq[i] = comcall::GetText(target, kItemEq, i);
    }
    for (LONG i = first; i < CLayerMaterialRecord::kItemCount; ++i) {
      // The comparison is by text, not by number: "1.0" against "1" counts as a change and is
      // sent.
      if (record.item[i] != current[i]) comcall::Put(target, kItem, i, record.item[i].GetString());
      if (record.itemEq[i] != currentEq[i]) comcall::Put(target, kItemEq, i, record.itemEq[i].GetString());
    }
    // A refused list is reported, not taken for written.
    if (!WriteFrequencyList(target, "YoungsFreq", record.isYoungsFreq, record.youngsFreq, record.youngsValue))
      return ReportRefusedList("Young's modulus", database, material);
    if (!WriteFrequencyList(target, "LossFreq", record.isLossFreq, record.lossFreq, record.lossValue))
      return ReportRefusedList("loss factor", database, material);
    return TRUE;
  } catch (const COleDispatchException& e) {
    ShowRemoteError(e);
    return FALSE;
  }
}

// ---- COrvelApplication: configuration and scan ----------------------------------------

void COrvelApplication::ReadDefaultLayerDatabases(CNameIndexTable* table) {
  if (!table) return;
  // The keyword of each material kind's default database, by kind index.
  static const char* const kKeywords[] = {"LDB_DEFAULT_FIBER", "LDB_DEFAULT_FOAM", "LDB_DEFAULT_GAP",
                                          "LDB_DEFAULT_PLATE", "LDB_DEFAULT_DAMPING"};
  table->RemoveAll();
  const LONG count = GetConfigCount();
  for (LONG i = 0; i < count; ++i) {
    COrvelCOM_ConfigItem config;
    if (!GetConfig(i, config)) continue;
    const CString keyword = config.GetKeyword();
    for (int kind = 0; kind < 5; ++kind)
      if (keyword == kKeywords[kind]) {
        // The database name is the key and the kind its value: a foam default "X" is stored as X
        // with 1. When two kinds share one database, the first one met in the configuration keeps
        // the entry.
        table->Add(config.GetValue(), kind);
        break;
      }
  }
}

namespace {

// The scan's access code from the settings store: eight decimal digits.
// FALSE after a message that names the setting; the code itself is never
// shown.
BOOL ReadAccessCode(CString& code) {
  const bool found = CSettingsStore::Instance().ReadString(COrvelApplication::kSettingsKey,
                                                           COrvelApplication::kAccessCodeValue, code) != FALSE;
  // The length is checked first, so the loop below indexes only texts of exactly eight characters
  // and stops at the first that is no digit.
  bool valid = found && code.GetLength() == 8;
  for (int i = 0; valid && i < 8; ++i) valid = code[i] >= '0' && code[i] <= '9';
  if (valid) return TRUE;
  code.Empty();
  CString text;
  // Both formats take the value name first and the settings key second, so they can share one
  // argument list.
  text.Format(found ? "The pre/post program's scan cannot be read: the setting \"%s\" under \"%s\" must hold "
                      "the program's eight-digit access code (eight decimal digits)."
                    : "The pre/post program's scan cannot be read: its access code is not set. Set the value "
                      "\"%s\" under \"%s\" in the settings to the program's eight-digit access code.",
              COrvelApplication::kAccessCodeValue, COrvelApplication::kSettingsKey);
  AfxMessageBox(text, MB_OK | MB_ICONERROR);
  return FALSE;
}

// Clears a flag when the scope ends.
class CFlagScope {
 public:
  explicit CFlagScope(BOOL& flag) : m_flag(flag) { m_flag = TRUE; }
  ~CFlagScope() { m_flag = FALSE; }
  CFlagScope(const CFlagScope&) = delete;
  CFlagScope& operator=(const CFlagScope&) = delete;

 private:
  // Held by reference, so the flag must outlive the scope.
  BOOL& m_flag;
};

}  // namespace

BOOL COrvelApplication::ReadScanSubsystems(LONG worksheet, CScanSubsystemArray* list) {
  // The list is not cleared here: new records are added to what it holds, and after a failure it
  // keeps the subsystems read so far.
  if (!list) return FALSE;
  if (m_scanning) {
    // Reached from a window while the scan is read: the program holds one scan at a time.
    AfxMessageBox("The pre/post program's scan is being read already.", MB_OK | MB_ICONERROR);
    return FALSE;
  }
  CString accessCode;
  if (!ReadAccessCode(accessCode)) return FALSE;
  // From here on every way out, early return or exception, clears the flag again; left set, it
  // would refuse all later scans.
  const CFlagScope scanning(m_scanning);
  try {
    // The scan call carries no worksheet number, so the worksheet has to be selected before it.
    SetWorksheetIndex(worksheet);
    if (!comcall::CallBool(Project(), "DoScanSubsystem", LONG(1))) {
      CString text;
      text.Format("The pre/post program cannot scan worksheet %d of its project.", static_cast<int>(worksheet));
      AfxMessageBox(text, MB_OK | MB_ICONERROR);
      return FALSE;
    }
    const LONG count = comcall::GetI4(Project(), "ScanSubsystemCount");
    for (LONG i = 0; i < count; ++i) {
      CQxCOMObject subsystem;
      if (!AttachObjectResult(comcall::CallObject(Project(), "GetScanSubsystem", i, accessCode), subsystem)) {
        CString text;
        text.Format("Subsystem %d of the scan of worksheet %d cannot be read: the pre/post program gave no data "
                    "(it refuses the access code set in the settings, or has no such subsystem).",
                    static_cast<int>(i), static_cast<int>(worksheet));
        AfxMessageBox(text, MB_OK | MB_ICONERROR);
        return FALSE;
      }
      list->Add(ReadScanSubsystem(subsystem));
    }
    // Released only after the last subsystem has been read; the records hold their own texts and
    // need nothing from the scan any more.
    comcall::Call(Project(), "ReleaseScanSubsystem");
    return TRUE;
  } catch (const COleDispatchException& e) {
    ShowRemoteError(e);
    return FALSE;
  }
}

CScanSubsystemRecord COrvelApplication::ReadScanSubsystem(CQxCOMObject& subsystem) {
  CScanSubsystemRecord record;
  record.shell = comcall::GetText(subsystem, "Shell");
  const LONG areas = comcall::GetI4(subsystem, "AreasCount");
  for (LONG k = 0; k < areas; ++k) {
    CQxCOMObject area;
    // The record is added before the area is fetched, so an area that gives no object stays as an
    // empty entry and areas[k] still matches the program's area k.
    record.areas.emplace_back();
    if (AttachObjectResult(comcall::CallObject(subsystem, "GetAreas", k), area)) ReadArea(area, record.areas.back());
    PumpOneMessage();
  }
  return record;
}

void COrvelApplication::ReadArea(CQxCOMObject& area, CScanAreaRecord& record) {
  const LONG count = comcall::GetI4(area, "FProps1Count");
  for (LONG j = 0; j < count; ++j) {
    CQxCOMObject object;
    // The reference holds only until the next emplace_back, which may move the vector's elements.
    // An item without an object keeps its defaults: layer 0, empty texts, lock number 0.
    CScanPropertyItem& item = record.frontItems.emplace_back();
    if (!AttachObjectResult(comcall::CallObject(area, "GetFProps1", j), object)) continue;
    item.layerNo = comcall::GetI4(object, "LayerNo");
    for (LONG t = 0; t < CScanPropertyItem::kItemCount; ++t) {
      item.items[t] = comcall::CallText(object, "Item", t);
      // Pumped after each of the 24 texts, since every one is a remote call: ten items on an area
      // already make 240 of them.
      PumpOneMessage();
    }
    item.lockNumber = comcall::GetI4(object, "LockNumber");
  }
}
