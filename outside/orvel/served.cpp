/*
 * Serves an ORVEL project to Automation clients. The application object reads a project file into
 * a shared Document, and the project, worksheet and material objects read and edit it in memory
 * until Save writes it back. These objects hold the Document and indices into it, look their data
 * up on each call and raise an error once the project is closed. DoScanSubsystem copies the
 * selected worksheet into a separate Scan, read through objects of its own until it is released. A
 * client therefore opens a project, selects a worksheet, scans it and then fetches the scan's
 * subsystems with the access code.
 */
#include "outside/orvel/served.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <utility>

#include "outside/orvel/projectfile.h"
#include "outside/orvel/standin.h"
#include "platform/automation/bstr.h"
#include "platform/automation/instance.h"
#include "platform/automation/oleexception.h"
#include "platform/system/settings.h"

using orvel::Document;
using orvel::Scan;

namespace {

// Codes of the errors the stand-in raises.
enum ErrorCode : WORD { kClosed = 1, kInvalidArgument = 2, kOutOfRange = 3, kNoScan = 4 };

// Throws and does not return, so callers such as CheckIndex and Doc go on without a branch for the
// error. Used where a call cannot be answered; expected failures, such as a file that cannot be
// opened, are logged and answered with FALSE instead.
[[noreturn]] void Raise(WORD code, const std::string& text) {
  AfxThrowOleDispatchException(code, ("ORVEL: " + text).c_str());
}

// Tells the reason for refusals that reach the client as a bare FALSE or as no object.
void Log(const std::string& text) { std::fprintf(stderr, "ORVEL stand-in: %s\n", text.c_str()); }

// Indices count from zero: with a count of 3, 0 to 2 pass while -1 and 3 raise kOutOfRange. With a
// count of 0 every index is refused.
size_t CheckIndex(LONG index, size_t count, const char* what) {
  if (index < 0 || static_cast<size_t>(index) >= count)
    Raise(kOutOfRange, std::string(what) + " index " + std::to_string(index) + " is out of range (count " +
                           std::to_string(count) + ")");
  return static_cast<size_t>(index);
}

// The length is passed along, so the text is not cut at an embedded null character. The returned
// string is a new allocation that belongs to the receiver.
BSTR Text(const std::string& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

// A new served object; its creation reference passes to the client.
template <typename T, typename... A>
IDispatch* Serve(A&&... args) {
  // FALSE adds no reference, so the one from new is the client's and its last release destroys the
  // object. GetProjectFile passes TRUE instead, because the application keeps a reference of its
  // own.
  return (new T(std::forward<A>(args)...))->GetIDispatch(FALSE);
}

// Guards g_unknownMembers, which gathers the names until TakeUnknownMembers empties it.
std::mutex g_unknownMutex;
std::vector<std::string> g_unknownMembers;

// The length is tested first, so the loop stays inside the text. AccessGranted relies on both
// texts having passed here when it compares exactly eight characters.
bool IsEightDigits(const CString& code) {
  if (code.GetLength() != 8) return false;
  for (int i = 0; i < 8; ++i)
    if (code[i] < '0' || code[i] > '9') return false;
  return true;
}

// The code sent with a scan read against the stand-in's own setting. The
// code itself is never written anywhere.
bool AccessGranted(const char* sent) {
  CString expected;
  // Without a well-formed code in the settings every request is refused; a missing or incomplete
  // setting does not open the scan.
  if (!CSettingsStore::Instance().ReadString(orvel::kSettingsKey, orvel::kAccessCodeName, expected) ||
      !IsEightDigits(expected)) {
    Log(std::string("scan refused: no eight-digit access code is set (") + orvel::kSettingsKey + ", " +
        orvel::kAccessCodeName + ")");
    return false;
  }
  const CString code(sent);
  if (!IsEightDigits(code)) {
    Log("scan refused: the access code sent is not eight decimal digits");
    return false;
  }
  // Compared in full whatever the first difference, so the time taken tells nothing.
  unsigned difference = 0;
  // The XOR of two characters is zero only when they are equal, and the OR keeps every bit once
  // set: '3' against '7' gives 4, and difference can no longer return to zero.
  for (int i = 0; i < 8; ++i) difference |= static_cast<unsigned>(code[i] ^ expected[i]);
  if (difference != 0) Log("scan refused: wrong access code");
  return difference == 0;
}

// Copies everything the scan objects will show, with the material texts looked up now. Later edits
// to the project therefore do not appear in a scan already taken.
std::shared_ptr<Scan> TakeScan(const orvel::Worksheet& sheet, const orvel::Project& project) {
  auto scan = std::make_shared<Scan>();
  for (const orvel::ScanSubsystem& subsystem : sheet.subsystems) {
    // The reference holds while the areas are filled, since nothing more is appended to subsystems
    // until the next round. The same goes for a and the areas.
    orvel::ScannedSubsystem& s = scan->subsystems.emplace_back();
    s.shell = subsystem.shell;
    for (const orvel::Area& area : subsystem.areas) {
      orvel::ScannedArea& a = s.areas.emplace_back();
      // A bare subsystem keeps its areas but gets no front items: AreasCount stays the same while
      // FProps1Count is 0. The area must be appended before this test.
      if (subsystem.bare) continue;
      for (const orvel::PropertyItem& item : area.front)
        a.front.push_back({item.layerNo, item.lockNumber, project.PropertyTexts(item)});
    }
  }
  return scan;
}

}  // namespace

// Hands over the names and empties the list under one lock, so each name is returned once and none
// added in between is lost.
std::vector<std::string> orvel::TakeUnknownMembers() {
  std::lock_guard lock(g_unknownMutex);
  return std::exchange(g_unknownMembers, {});
}

// ---- COrvelSrvObject --------------------------------------------------------------

COrvelSrvObject::COrvelSrvObject(const char* label) : m_label(label) { EnableAutomation(); }

void COrvelSrvObject::OnUnknownDispatchName(const char* name) {
  // A client's name may be anything, of any length: what is logged and kept is cut.
  std::string member = std::string(m_label) + "." + AfxLoggableName(name);
  Log("UNKNOWN MEMBER \"" + member + "\" asked for; the call does nothing");
  // Taken after the name is built and logged, so the lock covers just the append.
  std::lock_guard lock(g_unknownMutex);
  g_unknownMembers.push_back(std::move(member));
}

COrvelSrvDocObject::COrvelSrvDocObject(const char* label, std::shared_ptr<Document> document)
    : COrvelSrvObject(label), m_document(std::move(document)) {}

// The way to the project data for each call that needs an open project. A client may hold objects
// past the closing; the shared pointer keeps the Document in memory, and this check turns their
// calls into errors.
Document& COrvelSrvDocObject::Doc() {
  if (m_document->closed) Raise(kClosed, "the project has been closed");
  return *m_document;
}

// ---- COrvelSrvApplication ---------------------------------------------------------

IMPLEMENT_DYNCREATE(COrvelSrvApplication, CCmdTarget)
// Each activation starts an instance of its own, as a separate program would.
COleObjectFactory COrvelSrvApplication::factory({0x4f52564c, 0x0002, 0x4170, {0x82, 0x6c, 0x69, 0x63, 0x61, 0x74, 0x69, 0x6f}},
                                                RUNTIME_CLASS(COrvelSrvApplication), TRUE, orvel::kProgId);

// Links the names clients ask for to the methods. The type tags must match each method's return
// type and parameters, so a changed signature needs its entry changed too. SetNotSupported makes a
// property read-only.
BEGIN_DISPATCH_MAP(COrvelSrvApplication, CCmdTarget)
  DISP_FUNCTION(COrvelSrvApplication, "SetVisible", SetVisible, VT_EMPTY, VTS_BOOL)
  DISP_PROPERTY_EX(COrvelSrvApplication, "IsVisible", IsVisible, SetNotSupported, VT_BOOL)
  DISP_FUNCTION(COrvelSrvApplication, "OpenProjectFile", OpenProjectFile, VT_BOOL, VTS_BSTR)
  DISP_PROPERTY_EX(COrvelSrvApplication, "ProjectFile", GetProjectFile, SetNotSupported, VT_DISPATCH)
  DISP_FUNCTION(COrvelSrvApplication, "CloseProjectFile", CloseProjectFile, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(COrvelSrvApplication, "CloseWindows", CloseWindows, VT_EMPTY, VTS_NONE)
  DISP_PROPERTY_EX(COrvelSrvApplication, "Version", GetVersion, SetNotSupported, VT_BSTR)
  DISP_FUNCTION(COrvelSrvApplication, "GetProcessID", GetProcessID, VT_I4, VTS_NONE)
END_DISPATCH_MAP()

COrvelSrvApplication::COrvelSrvApplication() : COrvelSrvObject("Application") { AfxOleLockApp(); }

// Dropping the application closes its project, so project objects still held by the client raise
// an error from then on. The unlock comes last and balances the lock taken in the constructor.
COrvelSrvApplication::~COrvelSrvApplication() {
  CloseProjectFile();
  AfxOleUnlockApp();
}

// Visibility is merely a remembered flag; no window is opened or closed by it.
void COrvelSrvApplication::SetVisible(BOOL show) { m_visible = show != FALSE; }
BOOL COrvelSrvApplication::IsVisible() { return m_visible; }

// A file that cannot be opened leaves the open project as it is.
BOOL COrvelSrvApplication::OpenProjectFile(const char* path) {
  if (!*path) {
    Log("cannot open a project: no path given");
    return FALSE;
  }
  // The file is read into a Document of its own, which is dropped if reading fails; m_project is
  // not touched until the new project is complete.
  auto document = std::make_shared<Document>();
  std::string error;
  if (!orvel::ReadProjectFile(path, document->project, error)) {
    Log(std::string("cannot open \"") + path + "\": " + error);
    return FALSE;
  }
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  // Save writes to this path later, so it is made independent of the working directory: "a.orvel"
  // opened in /work becomes /work/a.orvel. If the absolute path cannot be found, the path is kept
  // as given.
  document->path = absolute.empty() ? std::string(path) : absolute.string();
  // Closes the previous project only now that the new one has been read.
  CloseProjectFile();
  // The application owns the creation reference and gives it back in CloseProjectFile.
  m_project = new COrvelSrvProject(std::move(document));
  return TRUE;
}

// TRUE adds a reference for the client, next to the one the application holds. With no project
// open the client gets no object.
IDispatch* COrvelSrvApplication::GetProjectFile() { return m_project ? m_project->GetIDispatch(TRUE) : nullptr; }

// Unsaved edits are discarded.
void COrvelSrvApplication::CloseProjectFile() {
  // Reached with nothing open too, from the first OpenProjectFile or from the destructor.
  if (!m_project) return;
  // Marked closed before the release, because the client may hold references that keep the project
  // object alive.
  m_project->Close();
  // The member is cleared before the reference is given up, so it does not point at an object that
  // may be gone.
  std::exchange(m_project, nullptr)->InternalRelease();
}

// Changes the visibility flag alone; an open project stays open.
void COrvelSrvApplication::CloseWindows() { m_visible = false; }
BSTR COrvelSrvApplication::GetVersion() { return Text(orvel::kVersionText); }
LONG COrvelSrvApplication::GetProcessID() { return static_cast<LONG>(AfxGetInstanceId()); }

// ---- COrvelSrvProject -------------------------------------------------------------

BEGIN_DISPATCH_MAP(COrvelSrvProject, CCmdTarget)
  DISP_FUNCTION(COrvelSrvProject, "Save", Save, VT_BOOL, VTS_NONE)
  DISP_PROPERTY_EX(COrvelSrvProject, "FilePathName", GetFilePathName, SetNotSupported, VT_BSTR)
  DISP_FUNCTION(COrvelSrvProject, "GetWorksheet", GetWorksheet, VT_DISPATCH, VTS_I4)
  DISP_PROPERTY_EX(COrvelSrvProject, "WorksheetIndex", GetWorksheetIndex, SetWorksheetIndex, VT_I4)
  DISP_PROPERTY_EX(COrvelSrvProject, "ConfigCount", GetConfigCount, SetNotSupported, VT_I4)
  DISP_FUNCTION(COrvelSrvProject, "GetConfig", GetConfig, VT_DISPATCH, VTS_I4)
  DISP_FUNCTION(COrvelSrvProject, "GetLayerDatabase", GetLayerDatabase, VT_DISPATCH, VTS_BSTR)
  DISP_FUNCTION(COrvelSrvProject, "DoScanSubsystem", DoScanSubsystem, VT_BOOL, VTS_I4)
  DISP_PROPERTY_EX(COrvelSrvProject, "ScanSubsystemCount", GetScanSubsystemCount, SetNotSupported, VT_I4)
  DISP_FUNCTION(COrvelSrvProject, "GetScanSubsystem", GetScanSubsystem, VT_DISPATCH, VTS_I4 VTS_BSTR)
  DISP_FUNCTION(COrvelSrvProject, "ReleaseScanSubsystem", ReleaseScanSubsystem, VT_EMPTY, VTS_NONE)
  DISP_PROPERTY_EX(COrvelSrvProject, "DocumentText", GetDocumentText, SetNotSupported, VT_BSTR)
END_DISPATCH_MAP()

COrvelSrvProject::COrvelSrvProject(std::shared_ptr<Document> document)
    : COrvelSrvDocObject("Project", std::move(document)) {}

// Does not go through Doc, which would raise on a document already closed. The scan is flagged as
// well, since its objects hold the Scan and not the Document and would not notice the closing
// otherwise.
void COrvelSrvProject::Close() {
  Document& doc = *DocRef();
  doc.closed = true;
  if (doc.scan) doc.scan->released = true;
}

// Writes the project as it stands in memory over the file it was opened from. After a failure the
// edits are still in memory, so the client can try again.
BOOL COrvelSrvProject::Save() {
  Document& doc = Doc();
  std::string error;
  if (orvel::SaveProjectFile(doc.project, doc.path, error)) return TRUE;
  Log("cannot save \"" + doc.path + "\": " + error);
  return FALSE;
}

BSTR COrvelSrvProject::GetFilePathName() { return Text(Doc().path); }

// The index is checked once and then kept by the served object. This holds because no method here
// adds or removes worksheets, configuration entries, databases or materials; one that did would
// need the objects to check again.
IDispatch* COrvelSrvProject::GetWorksheet(LONG index) {
  const size_t i = CheckIndex(index, Doc().project.worksheets.size(), "worksheet");
  return Serve<COrvelSrvWorksheet>(DocRef(), i);
}

LONG COrvelSrvProject::GetWorksheetIndex() { return Doc().worksheetIndex; }
// Any index is taken; the scan tells whether the worksheet exists.
void COrvelSrvProject::SetWorksheetIndex(LONG index) { Doc().worksheetIndex = index; }

LONG COrvelSrvProject::GetConfigCount() { return static_cast<LONG>(Doc().project.configuration.size()); }

IDispatch* COrvelSrvProject::GetConfig(LONG index) {
  const size_t i = CheckIndex(index, Doc().project.configuration.size(), "configuration");
  return Serve<COrvelSrvConfigItem>(DocRef(), i);
}

// No object for a name the project does not hold.
IDispatch* COrvelSrvProject::GetLayerDatabase(const char* name) {
  // Names are compared exactly, including case. At most one can match, since ReadProject refuses a
  // second database of the same name.
  const std::vector<orvel::LayerDatabase>& databases = Doc().project.databases;
  for (size_t i = 0; i < databases.size(); ++i)
    if (databases[i].name == name) return Serve<COrvelSrvLayerDatabase>(DocRef(), i);
  return nullptr;
}

// Scans the selected worksheet (mode 1: the front property items of every
// area); a scan still open is released. FALSE when no such worksheet exists.
BOOL COrvelSrvProject::DoScanSubsystem(LONG mode) {
  Document& doc = Doc();
  // Tested before the release below, so a call with an unsupported mode leaves the open scan as it
  // was.
  if (mode != 1) Raise(kInvalidArgument, "scan mode " + std::to_string(mode) + " is not supported (1: front items)");
  // Comes before the worksheet check: if that fails, the former scan is gone too, and
  // GetScanSubsystemCount raises kNoScan until a scan succeeds.
  ReleaseScanSubsystem();
  // SetWorksheetIndex takes any value, so the range has to be tested here before the index is
  // used.
  if (doc.worksheetIndex < 0 || static_cast<size_t>(doc.worksheetIndex) >= doc.project.worksheets.size()) {
    Log("nothing scanned: no worksheet " + std::to_string(doc.worksheetIndex));
    return FALSE;
  }
  doc.scan = TakeScan(doc.project.worksheets[static_cast<size_t>(doc.worksheetIndex)], doc.project);
  return TRUE;
}

// Needs no look at the released flag: ReleaseScanSubsystem clears the pointer as it sets the flag,
// and after Close the call to Doc raises first.
Scan& COrvelSrvProject::OpenScan() {
  Document& doc = Doc();
  if (!doc.scan) Raise(kNoScan, "no scan is open (DoScanSubsystem first)");
  return *doc.scan;
}

LONG COrvelSrvProject::GetScanSubsystemCount() { return static_cast<LONG>(OpenScan().subsystems.size()); }

// No object unless the access code is right.
IDispatch* COrvelSrvProject::GetScanSubsystem(LONG index, const char* accessCode) {
  // The order decides the answer: without a scan the call raises kNoScan, with a wrong code it
  // returns no object whatever the index, and a bad index raises an error only after the code was
  // accepted.
  const Scan& scan = OpenScan();
  if (!AccessGranted(accessCode)) return nullptr;
  const size_t i = CheckIndex(index, scan.subsystems.size(), "scan subsystem");
  // Passes on the Scan and not the Document, so the object goes on reading this scan even if a new
  // one is taken, and is then stopped by the released flag.
  return Serve<COrvelSrvScanSubsystem>(Doc().scan, i);
}

void COrvelSrvProject::ReleaseScanSubsystem() {
  Document& doc = Doc();
  // Scan objects still held by the client share the Scan, so it is flagged as well as dropped;
  // their next call raises an error. With no scan open nothing happens.
  if (doc.scan) std::exchange(doc.scan, nullptr)->released = true;
}

// The project as it stands in memory, in the file's form; the modelling
// program's stand-in reads a live project through it.
BSTR COrvelSrvProject::GetDocumentText() { return Text(orvel::ProjectToText(Doc().project)); }

// ---- COrvelSrvWorksheet -----------------------------------------------------------

BEGIN_DISPATCH_MAP(COrvelSrvWorksheet, CCmdTarget)
  DISP_FUNCTION(COrvelSrvWorksheet, "BareAllSubsystems", BareAllSubsystems, VT_EMPTY, VTS_BOOL)
END_DISPATCH_MAP()

COrvelSrvWorksheet::COrvelSrvWorksheet(std::shared_ptr<Document> document, size_t index)
    : COrvelSrvDocObject("Worksheet", std::move(document)), m_index(index) {}

// Changes the project, not an open scan: the effect shows after the next DoScanSubsystem, and in
// the file after Save.
void COrvelSrvWorksheet::BareAllSubsystems(BOOL bare) {
  for (orvel::ScanSubsystem& s : Doc().project.worksheets[m_index].subsystems) s.bare = bare != FALSE;
}

// ---- COrvelSrvConfigItem ----------------------------------------------------------

BEGIN_DISPATCH_MAP(COrvelSrvConfigItem, CCmdTarget)
  DISP_PROPERTY_EX(COrvelSrvConfigItem, "Keyword", GetKeyword, SetNotSupported, VT_BSTR)
  DISP_PROPERTY_EX(COrvelSrvConfigItem, "Value", GetValue, SetNotSupported, VT_BSTR)
END_DISPATCH_MAP()

COrvelSrvConfigItem::COrvelSrvConfigItem(std::shared_ptr<Document> document, size_t index)
    : COrvelSrvDocObject("ConfigItem", std::move(document)), m_index(index) {}

// Read from the Document on each call, so a closed project raises an error here instead of giving
// an old value.
BSTR COrvelSrvConfigItem::GetKeyword() { return Text(Doc().project.configuration[m_index].keyword); }
BSTR COrvelSrvConfigItem::GetValue() { return Text(Doc().project.configuration[m_index].value); }

// ---- COrvelSrvLayerDatabase -------------------------------------------------------

BEGIN_DISPATCH_MAP(COrvelSrvLayerDatabase, CCmdTarget)
  DISP_FUNCTION(COrvelSrvLayerDatabase, "GetMaterial", GetMaterial, VT_DISPATCH, VTS_BSTR)
END_DISPATCH_MAP()

COrvelSrvLayerDatabase::COrvelSrvLayerDatabase(std::shared_ptr<Document> document, size_t index)
    : COrvelSrvDocObject("LayerDatabase", std::move(document)), m_index(index) {}

// No object for a name the database does not hold.
IDispatch* COrvelSrvLayerDatabase::GetMaterial(const char* name) {
  // Works like GetLayerDatabase one level down; the served material keeps both indices, that of
  // the database and its own.
  const std::vector<orvel::Material>& materials = Doc().project.databases[m_index].materials;
  for (size_t i = 0; i < materials.size(); ++i)
    if (materials[i].name == name) return Serve<COrvelSrvMaterial>(DocRef(), m_index, i);
  return nullptr;
}

// ---- COrvelSrvMaterial ------------------------------------------------------------

BEGIN_DISPATCH_MAP(COrvelSrvMaterial, CCmdTarget)
  DISP_PROPERTY_PARAM(COrvelSrvMaterial, "DBLayerMaterialItem", GetItem, SetItem, VT_BSTR, VTS_I4)
  DISP_PROPERTY_PARAM(COrvelSrvMaterial, "DBLayerMaterialItemEq", GetItemEq, SetItemEq, VT_BSTR, VTS_I4)
  DISP_PROPERTY_EX(COrvelSrvMaterial, "IsYoungsFreq", GetIsYoungsFreq, SetNotSupported, VT_BOOL)
  DISP_PROPERTY_EX(COrvelSrvMaterial, "YoungsFreqCount", GetYoungsFreqCount, SetNotSupported, VT_I4)
  DISP_PROPERTY_PARAM(COrvelSrvMaterial, "YoungsFreq", GetYoungsFreq, SetNotSupported, VT_BSTR, VTS_I4)
  DISP_PROPERTY_PARAM(COrvelSrvMaterial, "YoungsFreqValue", GetYoungsFreqValue, SetNotSupported, VT_BSTR, VTS_I4)
  DISP_FUNCTION(COrvelSrvMaterial, "SetYoungsFreq", SetYoungsFreq, VT_EMPTY, VTS_BOOL)
  DISP_FUNCTION(COrvelSrvMaterial, "SetYoungsFreqList", SetYoungsFreqList, VT_BOOL, VTS_BSTR VTS_BSTR)
  DISP_PROPERTY_EX(COrvelSrvMaterial, "IsLossFreq", GetIsLossFreq, SetNotSupported, VT_BOOL)
  DISP_PROPERTY_EX(COrvelSrvMaterial, "LossFreqCount", GetLossFreqCount, SetNotSupported, VT_I4)
  DISP_PROPERTY_PARAM(COrvelSrvMaterial, "LossFreq", GetLossFreq, SetNotSupported, VT_BSTR, VTS_I4)
  DISP_PROPERTY_PARAM(COrvelSrvMaterial, "LossFreqValue", GetLossFreqValue, SetNotSupported, VT_BSTR, VTS_I4)
  DISP_FUNCTION(COrvelSrvMaterial, "SetLossFreq", SetLossFreq, VT_EMPTY, VTS_BOOL)
  DISP_FUNCTION(COrvelSrvMaterial, "SetLossFreqList", SetLossFreqList, VT_BOOL, VTS_BSTR VTS_BSTR)
END_DISPATCH_MAP()

COrvelSrvMaterial::COrvelSrvMaterial(std::shared_ptr<Document> document, size_t database, size_t material)
    : COrvelSrvDocObject("Material", std::move(document)), m_database(database), m_material(material) {}

// Looks the material up anew for each call, which also makes a closed project raise an error. The
// reference is meant for the current call and is not stored.
orvel::Material& COrvelSrvMaterial::Get() { return Doc().project.databases[m_database].materials[m_material]; }

BSTR COrvelSrvMaterial::GetItem(LONG index) {
  return Text(Get().items[CheckIndex(index, orvel::kMaterialItemCount, "material item")]);
}

// The items from the thickness on take a number or an empty text only.
void COrvelSrvMaterial::SetItem(LONG index, const char* text) {
  orvel::Material& material = Get();
  const size_t i = CheckIndex(index, orvel::kMaterialItemCount, "material item");
  // The same rule as in ReadItemTexts, so an item set here does not make the saved file
  // unreadable. It is tested before the assignment, and a refused text leaves the old one in
  // place.
  if (orvel::IsNumericItem(static_cast<int>(i)) && !orvel::IsNumberOrEmpty(text))
    Raise(kInvalidArgument, "item " + std::to_string(i) + " (" + orvel::ItemKey(static_cast<int>(i)) +
                                ") of material \"" + material.name + "\" must be a number, not \"" + text + "\"");
  material.items[i] = text;
}

BSTR COrvelSrvMaterial::GetItemEq(LONG index) {
  return Text(Get().equations[CheckIndex(index, orvel::kMaterialItemCount, "material item")]);
}

// Equations take any text, just as they do when a file is read. An empty text clears the equation,
// and ItemsToJson then leaves its key out.
void COrvelSrvMaterial::SetItemEq(LONG index, const char* text) {
  Get().equations[CheckIndex(index, orvel::kMaterialItemCount, "material item")] = text;
}

// The index is checked on every call, because SetList may have made the list shorter since the
// client asked for its count. The enabled flag plays no part: points can be read while the list is
// switched off.
const orvel::FrequencyPoint& COrvelSrvMaterial::Point(const orvel::FrequencyList& list, LONG index, const char* what) {
  return list.points[CheckIndex(index, list.points.size(), what)];
}

// Both texts are comma-separated numbers of equal count; FALSE (nothing
// changed) otherwise. The flag is set apart, by SetYoungsFreq or SetLossFreq.
BOOL COrvelSrvMaterial::SetList(orvel::FrequencyList& list, const char* member, const char* frequencies,
                                const char* values) {
  std::vector<std::string> f, v;
  std::string error;
  // Both texts are split into local lists before the stored one is touched; the second is not
  // split if the first is refused.
  if (!orvel::SplitNumberList(frequencies, f, error) || !orvel::SplitNumberList(values, v, error) ||
      f.size() != v.size()) {
    // With no error given by SplitNumberList, the counts must differ: "100,200" with "1,2,3"
    // yields "2 frequencies but 3 values".
    if (error.empty())
      error = std::to_string(f.size()) + " frequencies but " + std::to_string(v.size()) + " values";
    Log(std::string(member) + " refused for material \"" + Get().name + "\": " + error);
    return FALSE;
  }
  list.points.clear();
  // Pairs the entries by position: "100,200" with "7,8" becomes the points 100/7 and 200/8, kept
  // as texts in the order given.
  for (size_t k = 0; k < f.size(); ++k) list.points.push_back({std::move(f[k]), std::move(v[k])});
  return TRUE;
}

BOOL COrvelSrvMaterial::GetIsYoungsFreq() { return Get().youngsModulus.enabled; }
LONG COrvelSrvMaterial::GetYoungsFreqCount() { return static_cast<LONG>(Get().youngsModulus.points.size()); }
BSTR COrvelSrvMaterial::GetYoungsFreq(LONG index) { return Text(Point(Get().youngsModulus, index, "YoungsFreq").frequency); }
BSTR COrvelSrvMaterial::GetYoungsFreqValue(LONG index) {
  return Text(Point(Get().youngsModulus, index, "YoungsFreqValue").value);
}
// Changes the flag alone and leaves the points in place, so a list can be switched off and on
// again without being sent anew.
void COrvelSrvMaterial::SetYoungsFreq(BOOL enabled) { Get().youngsModulus.enabled = enabled != FALSE; }
BOOL COrvelSrvMaterial::SetYoungsFreqList(const char* frequencies, const char* values) {
  return SetList(Get().youngsModulus, "SetYoungsFreqList", frequencies, values);
}

// The loss factor members work on lossFactor as the group above works on youngsModulus, through
// the same Point and SetList.
BOOL COrvelSrvMaterial::GetIsLossFreq() { return Get().lossFactor.enabled; }
LONG COrvelSrvMaterial::GetLossFreqCount() { return static_cast<LONG>(Get().lossFactor.points.size()); }
BSTR COrvelSrvMaterial::GetLossFreq(LONG index) { return Text(Point(Get().lossFactor, index, "LossFreq").frequency); }
BSTR COrvelSrvMaterial::GetLossFreqValue(LONG index) { return Text(Point(Get().lossFactor, index, "LossFreqValue").value); }
void COrvelSrvMaterial::SetLossFreq(BOOL enabled) { Get().lossFactor.enabled = enabled != FALSE; }
BOOL COrvelSrvMaterial::SetLossFreqList(const char* frequencies, const char* values) {
  return SetList(Get().lossFactor, "SetLossFreqList", frequencies, values);
}

// ---- Scan objects -----------------------------------------------------------------

COrvelSrvScanObject::COrvelSrvScanObject(const char* label, std::shared_ptr<Scan> scan)
    : COrvelSrvObject(label), m_scan(std::move(scan)) {}

// What Doc is for project objects, this is for scan objects. The shared pointer keeps the data in
// memory, so the flag is what ends access; it is set by ReleaseScanSubsystem, by a new scan and by
// closing the project.
Scan& COrvelSrvScanObject::TheScan() {
  if (m_scan->released) Raise(kNoScan, "the scan has been released");
  return *m_scan;
}

// The scan objects offer no way to change anything: apart from its released flag a Scan stays as
// TakeScan built it, so indices checked once remain valid.
BEGIN_DISPATCH_MAP(COrvelSrvScanSubsystem, CCmdTarget)
  DISP_PROPERTY_EX(COrvelSrvScanSubsystem, "Shell", GetShell, SetNotSupported, VT_BSTR)
  DISP_PROPERTY_EX(COrvelSrvScanSubsystem, "AreasCount", GetAreasCount, SetNotSupported, VT_I4)
  DISP_FUNCTION(COrvelSrvScanSubsystem, "GetAreas", GetAreas, VT_DISPATCH, VTS_I4)
END_DISPATCH_MAP()

COrvelSrvScanSubsystem::COrvelSrvScanSubsystem(std::shared_ptr<Scan> scan, size_t subsystem)
    : COrvelSrvScanObject("ScanSubsystem", std::move(scan)), m_subsystem(subsystem) {}

BSTR COrvelSrvScanSubsystem::GetShell() { return Text(TheScan().subsystems[m_subsystem].shell); }
LONG COrvelSrvScanSubsystem::GetAreasCount() { return static_cast<LONG>(TheScan().subsystems[m_subsystem].areas.size()); }

// The area object gets both indices and finds its data from the top of the Scan each time, instead
// of keeping a pointer into it.
IDispatch* COrvelSrvScanSubsystem::GetAreas(LONG index) {
  const size_t k = CheckIndex(index, TheScan().subsystems[m_subsystem].areas.size(), "area");
  return Serve<COrvelSrvArea>(ScanRef(), m_subsystem, k);
}

BEGIN_DISPATCH_MAP(COrvelSrvArea, CCmdTarget)
  DISP_PROPERTY_EX(COrvelSrvArea, "FProps1Count", GetFProps1Count, SetNotSupported, VT_I4)
  DISP_FUNCTION(COrvelSrvArea, "GetFProps1", GetFProps1, VT_DISPATCH, VTS_I4)
END_DISPATCH_MAP()

COrvelSrvArea::COrvelSrvArea(std::shared_ptr<Scan> scan, size_t subsystem, size_t area)
    : COrvelSrvScanObject("Area", std::move(scan)), m_subsystem(subsystem), m_area(area) {}

// The count and the item access both pass through here, and so through the check in TheScan.
const orvel::ScannedArea& COrvelSrvArea::Get() { return TheScan().subsystems[m_subsystem].areas[m_area]; }
LONG COrvelSrvArea::GetFProps1Count() { return static_cast<LONG>(Get().front.size()); }

// For an area of a bare subsystem the list is empty and every index raises kOutOfRange, so a
// client has to ask for FProps1Count first.
IDispatch* COrvelSrvArea::GetFProps1(LONG index) {
  const size_t j = CheckIndex(index, Get().front.size(), "front property item");
  return Serve<COrvelSrvPropertyItem>(ScanRef(), m_subsystem, m_area, j);
}

BEGIN_DISPATCH_MAP(COrvelSrvPropertyItem, CCmdTarget)
  DISP_PROPERTY_EX(COrvelSrvPropertyItem, "LayerNo", GetLayerNo, SetNotSupported, VT_I4)
  DISP_FUNCTION(COrvelSrvPropertyItem, "Item", Item, VT_BSTR, VTS_I4)
  DISP_PROPERTY_EX(COrvelSrvPropertyItem, "LockNumber", GetLockNumber, SetNotSupported, VT_I4)
END_DISPATCH_MAP()

COrvelSrvPropertyItem::COrvelSrvPropertyItem(std::shared_ptr<Scan> scan, size_t subsystem, size_t area, size_t item)
    : COrvelSrvScanObject("PropertyItem", std::move(scan)), m_subsystem(subsystem), m_area(area), m_item(item) {}

// Three indices lead from the Scan to the item: subsystem, area, position in the front list. Each
// was checked when the object above it served the next one.
const orvel::ScannedItem& COrvelSrvPropertyItem::Get() {
  return TheScan().subsystems[m_subsystem].areas[m_area].front[m_item];
}

LONG COrvelSrvPropertyItem::GetLayerNo() { return Get().layerNo; }
// The texts are those PropertyTexts gave when the scan was taken; a material edited since then
// shows its new values only in a new scan. Valid indices run from 0 to kPropertyTextCount - 1.
BSTR COrvelSrvPropertyItem::Item(LONG index) { return Text(Get().texts[CheckIndex(index, orvel::kPropertyTextCount, "item text")]); }
LONG COrvelSrvPropertyItem::GetLockNumber() { return Get().lockNumber; }
