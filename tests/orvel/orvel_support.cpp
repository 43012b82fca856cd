/*
 * Drives an automation server by member name and turns its answers into plain values and records
 * that tests can compare. Each typed call packs its list of Arg into a CDispParams through Fill
 * and makes one CDispatch call; ReadMaterial, PutMaterial and ReadScan are built from those typed
 * calls. The fixture stores the access code, copies the sample into a temporary directory and
 * opens the copy, so that edits and saves leave the sample alone. A scan must be started before
 * its objects are read, and ReadScan releases it only after copying their contents out.
 */
#include "tests/orvel/orvel_support.h"

#include <fstream>
#include <sstream>

#include "outside/orvel/standin.h"
#include "platform/system/settings.h"

namespace orvel_test {

std::string SamplePath() { return std::string(VELQ_DATA_DIR) + "/samples/sample.orvel"; }

// Binary mode keeps every byte as it is on disk, which the byte-for-byte comparisons rely on. A
// file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
  // The stream closes when the function returns, so the text is on disk before a caller opens the
  // path.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

void SetAccessCode(const char* code) {
  CSettingsStore& store = CSettingsStore::Instance();
  // Only a null pointer deletes the value; an empty string would be stored as a setting.
  if (code)
    store.WriteString(orvel::kSettingsKey, orvel::kAccessCodeName, code);
  else
    store.DeleteValue(orvel::kSettingsKey, orvel::kAccessCodeName);
}

// Argument i of the list goes to index i. For an indexed property put the new value therefore
// comes last: {I4(4), Str("20")} sets item 4 to "20".
void Fill(CDispParams& params, const std::vector<Arg>& args) {
  params.SetArgCount(static_cast<int>(args.size()));
  for (size_t i = 0; i < args.size(); ++i) {
    const int index = static_cast<int>(i);
    switch (args[i].vt) {
      case VT_I4: params.SetLong(index, args[i].number); break;
      case VT_BOOL: params.SetBool(index, args[i].number); break;
      // Any type other than VT_I4 and VT_BOOL is sent as text.
      default: params.SetString(index, args[i].text); break;
    }
  }
}

LONG GetLong(CDispatch& object, const char* member, std::vector<Arg> args) {
  CDispParams params;
  Fill(params, args);
  return object.GetLongProperty(member, &params);
}

BOOL GetBool(CDispatch& object, const char* member) { return object.GetBoolProperty(member); }

CString GetText(CDispatch& object, const char* member, std::vector<Arg> args) {
  CDispParams params;
  Fill(params, args);
  return object.GetStringProperty(member, &params);
}

void Put(CDispatch& object, const char* member, std::vector<Arg> argsAndValue) {
  CDispParams params;
  Fill(params, argsAndValue);
  object.SetProperty(member, &params);
}

CDispatch CallObject(CDispatch& object, const char* member, std::vector<Arg> args) {
  CDispParams params;
  Fill(params, args);
  return CDispatch(object.CallDispatchMethod(member, &params), TRUE);
}

BOOL CallBool(CDispatch& object, const char* member, std::vector<Arg> args) {
  CDispParams params;
  Fill(params, args);
  return object.CallBoolMethod(member, &params);
}

CString CallText(CDispatch& object, const char* member, std::vector<Arg> args) {
  CDispParams params;
  Fill(params, args);
  return object.CallStringMethod(member, &params);
}

void Call(CDispatch& object, const char* member, std::vector<Arg> args) {
  CDispParams params;
  Fill(params, args);
  object.CallMethod(member, &params);
}

// Asking for VT_VARIANT leaves the result in the type the server chose, where the typed calls ask
// for one of their own. The caller owns the result and must pass it to VariantClear.
VARIANT RawResult(CDispatch& object, const char* member, bool get, const std::vector<Arg>& args) {
  CDispParams params;
  Fill(params, args);
  VARIANT result;
  VariantInit(&result);
  if (get)
    object.GetProperty(member, &params, VT_VARIANT, &result);
  else
    object.CallMethod(member, &params, VT_VARIANT, &result);
  return result;
}

MaterialRecord ReadMaterial(CDispatch& material) {
  MaterialRecord r;
  for (LONG i = 0; i < 18; ++i) {
    r.item[i] = GetText(material, "DBLayerMaterialItem", {Arg::I4(i)});
    r.itemEq[i] = GetText(material, "DBLayerMaterialItemEq", {Arg::I4(i)});
  }
  r.isYoungsFreq = GetBool(material, "IsYoungsFreq");
  // The points are read whatever the flag says, because a material can hold a list while its flag
  // is off.
  const LONG n = GetLong(material, "YoungsFreqCount");
  for (LONG k = 0; k < n; ++k) {
    r.youngsFreq.push_back(GetText(material, "YoungsFreq", {Arg::I4(k)}));
    r.youngsValue.push_back(GetText(material, "YoungsFreqValue", {Arg::I4(k)}));
  }
  r.isLossFreq = GetBool(material, "IsLossFreq");
  const LONG m = GetLong(material, "LossFreqCount");
  for (LONG k = 0; k < m; ++k) {
    r.lossFreq.push_back(GetText(material, "LossFreq", {Arg::I4(k)}));
    r.lossValue.push_back(GetText(material, "LossFreqValue", {Arg::I4(k)}));
  }
  return r;
}

namespace {
// {"100", "200"} becomes "100,200"; an empty list becomes an empty text.
CString JoinList(const std::vector<CString>& list) {
  CString joined;
  for (size_t k = 0; k < list.size(); ++k) joined += (k ? CString(",") : CString()) + list[k];
  return joined;
}
}  // namespace

void PutMaterial(CDispatch& material, const MaterialRecord& record) {
  std::array<CString, 18> current, currentEq;
  // All current values are read before the first put, so each comparison is with the material as
  // it stood on entry. Slots 0 to 3 stay unused.
  for (LONG i = 4; i < 18; ++i) {
    current[i] = GetText(material, "DBLayerMaterialItem", {Arg::I4(i)});
    currentEq[i] = GetText(material, "DBLayerMaterialItemEq", {Arg::I4(i)});
  }
  for (LONG i = 4; i < 18; ++i) {
    if (record.item[i] != current[i]) Put(material, "DBLayerMaterialItem", {Arg::I4(i), Arg::Str(record.item[i])});
    if (record.itemEq[i] != currentEq[i])
      Put(material, "DBLayerMaterialItemEq", {Arg::I4(i), Arg::Str(record.itemEq[i])});
  }
  Call(material, "SetYoungsFreq", {Arg::Bool(record.isYoungsFreq)});
  // With the flag off the list is not sent, so list changes in such a record do not reach the
  // material.
  if (record.isYoungsFreq)
    CallBool(material, "SetYoungsFreqList", {Arg::Str(JoinList(record.youngsFreq)), Arg::Str(JoinList(record.youngsValue))});
  Call(material, "SetLossFreq", {Arg::Bool(record.isLossFreq)});
  if (record.isLossFreq)
    CallBool(material, "SetLossFreqList", {Arg::Str(JoinList(record.lossFreq)), Arg::Str(JoinList(record.lossValue))});
}

BOOL ReadScan(CDispatch& project, LONG worksheet, const char* code, std::vector<ScannedSubsystem>& out) {
  // DoScanSubsystem takes no worksheet argument; it scans the one this property selects, so the
  // put has to come first.
  Put(project, "WorksheetIndex", {Arg::I4(worksheet)});
  if (!CallBool(project, "DoScanSubsystem", {Arg::I4(1)})) return FALSE;
  const LONG n = GetLong(project, "ScanSubsystemCount");
  for (LONG i = 0; i < n; ++i) {
    CDispatch subsystem = CallObject(project, "GetScanSubsystem", {Arg::I4(i), Arg::Str(code)});
    // A skipped subsystem leaves no gap, so positions in out match scan indices only when every
    // object was granted.
    if (!subsystem.m_lpDispatch) continue;
    ScannedSubsystem record;
    record.shell = GetText(subsystem, "Shell");
    const LONG m = GetLong(subsystem, "AreasCount");
    for (LONG k = 0; k < m; ++k) {
      CDispatch area = CallObject(subsystem, "GetAreas", {Arg::I4(k)});
      std::vector<ScannedLayer>& layers = record.areas.emplace_back();
      const LONG p = GetLong(area, "FProps1Count");
      for (LONG j = 0; j < p; ++j) {
        CDispatch item = CallObject(area, "GetFProps1", {Arg::I4(j)});
        ScannedLayer& layer = layers.emplace_back();
        layer.layerNo = GetLong(item, "LayerNo");
        for (LONG t = 0; t < 24; ++t) layer.texts[t] = CallText(item, "Item", {Arg::I4(t)});
        layer.lockNumber = GetLong(item, "LockNumber");
      }
    }
    // Records are appended to whatever out already holds; clear it before using it for a second
    // scan.
    out.push_back(std::move(record));
  }
  Call(project, "ReleaseScanSubsystem");
  return TRUE;
}

void StandInTest::SetUp() {
  SetAccessCode(kAccessCode);
  m_path = m_dir.file("work.orvel");
  WriteText(m_path, ReadText(SamplePath()));
  m_app = StartApp();
  ASSERT_NE(m_app.m_lpDispatch, nullptr);
  m_project = OpenProject(m_app, m_path);
  ASSERT_NE(m_project.m_lpDispatch, nullptr);
}

void StandInTest::TearDown() {
  m_project.ReleaseDispatch();
  m_app.ReleaseDispatch();
  // Taking the list also empties it, so a test that calls an unknown member on purpose must take
  // the names itself or fail here.
  EXPECT_EQ(orvel::TakeUnknownMembers(), std::vector<std::string>{});
}

CDispatch StandInTest::StartApp() {
  CDispatch app;
  EXPECT_TRUE(app.CreateDispatch(orvel::kProgId));
  return app;
}

CDispatch StandInTest::OpenProject(CDispatch& app, const std::string& path) {
  // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(CallBool(app, "OpenProjectFile", {Arg::Str(path.c_str())})) << path;
  return CDispatch(app.GetDispatchProperty("ProjectFile"), TRUE);
}

LONG StandInTest::CallLongMethod(CDispatch& object, const char* member) { return object.CallLongMethod(member); }

CDispatch StandInTest::Material(CDispatch& project, const char* database, const char* name) {
  CDispatch db = CallObject(project, "GetLayerDatabase", {Arg::Str(database)});
  EXPECT_NE(db.m_lpDispatch, nullptr) << database;
  // A missing database is already recorded as a failure; the empty driver avoids a call through a
  // null object.
  return db.m_lpDispatch ? CallObject(db, "GetMaterial", {Arg::Str(name)}) : CDispatch();
}

}  // namespace orvel_test
