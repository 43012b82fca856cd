/*
 * Serves scripted automation objects under a program id the test chooses, so that wrappers meet
 * missing objects, refusals and errors on demand. The application hands out a project, the project
 * hands out scan subsystems, and these lead through areas to items. Answers come from the one
 * script that Script() returns, mostly read at the time of the call, so a test can change them
 * while the program runs. Constructing or destroying a FakeProgram resets that script, so settings
 * have to follow the construction.
 */
#include "tests/app_drivers/fake_programs.h"

#include <mutex>
#include <utility>

#include "platform/automation/instance.h"
#include "platform/automation/oleexception.h"

namespace enginetest {

// Made at the first call and shared by the test and all fakes: two fakes alive together obey the
// same settings.
FakeScript& Script() {
  static FakeScript script;
  return script;
}

namespace {

// Guards g_unknownMembers; both the recording and the taking of names hold it.
std::mutex g_unknownMutex;
std::vector<std::string> g_unknownMembers;

// Base of the fakes' objects: automation on, unknown member names recorded.
class CFakeTarget : public CCmdTarget {
 public:
  // Runs for every derived fake, which is what lets Hand ask any of them for a dispatch interface.
  CFakeTarget() { EnableAutomation(); }
  void OnUnknownDispatchName(const char* name) override {
    std::lock_guard lock(g_unknownMutex);
    g_unknownMembers.push_back(name);
  }
};

// FALSE adds no reference, so the receiver holds the only one and its release destroys the object.
IDispatch* Hand(CCmdTarget* object) { return object->GetIDispatch(FALSE); }  // the creation's reference passes

// Turns a scripted result into an answer. make is called for Object alone, so the other two
// results create nothing that would have to be released.
IDispatch* Give(FakeScript::Result result, CCmdTarget* (*make)()) {
  switch (result) {
    case FakeScript::Result::Object: return Hand(make());
    case FakeScript::Result::NoObject: return nullptr;
    case FakeScript::Result::Raise: AfxThrowOleDispatchException(7, "FAKE:broken", 0);
  }
  // Reached only by a value outside the enumerators, as the Raise case throws.
  return nullptr;
}

// The data of scan subsystem s: layer number s, texts "s<s> t<t>".
class CFakeItem : public CFakeTarget {
  DECLARE_DISPATCH_MAP()
 public:
  explicit CFakeItem(LONG subsystem) : m_subsystem(subsystem) {}

 protected:
  LONG GetLayerNo() { return m_subsystem; }
  // Subsystem 2 with t 3 gives "s2 t3", so a test can tell from the text which item it came from.
  // The casts match %d whatever type LONG is.
  BSTR Item(LONG t) { return SysAllocString(CString::Formatted("s%d t%d", int(m_subsystem), int(t))); }
  LONG GetLockNumber() { return 0; }

 private:
  LONG m_subsystem;
};

// Properties with SetNotSupported can be read but not put.
BEGIN_DISPATCH_MAP(CFakeItem, CFakeTarget)
  DISP_PROPERTY_EX(CFakeItem, "LayerNo", GetLayerNo, SetNotSupported, VT_I4)
  DISP_FUNCTION(CFakeItem, "Item", Item, VT_BSTR, VTS_I4)
  DISP_PROPERTY_EX(CFakeItem, "LockNumber", GetLockNumber, SetNotSupported, VT_I4)
END_DISPATCH_MAP()

class CFakeArea : public CFakeTarget {
  DECLARE_DISPATCH_MAP()
 public:
  explicit CFakeArea(LONG subsystem) : m_subsystem(subsystem) {}

 protected:
  LONG GetFProps1Count() { return 1; }
  // The index is ignored, as the count offers a single entry. The item takes over the area's
  // subsystem number and so carries it into its texts.
  IDispatch* GetFProps1(LONG) { return Hand(new CFakeItem(m_subsystem)); }

 private:
  LONG m_subsystem;
};

BEGIN_DISPATCH_MAP(CFakeArea, CFakeTarget)
  DISP_PROPERTY_EX(CFakeArea, "FProps1Count", GetFProps1Count, SetNotSupported, VT_I4)
  DISP_FUNCTION(CFakeArea, "GetFProps1", GetFProps1, VT_DISPATCH, VTS_I4)
END_DISPATCH_MAP()

// Subsystem i of the scan: two areas, of which one may be missing.
class CFakeScanSubsystem : public CFakeTarget {
  DECLARE_DISPATCH_MAP()
 public:
  explicit CFakeScanSubsystem(LONG index) : m_index(index) {}

 protected:
  // Needs m_index below shells.size(), the number that GetScanSubsystemCount reports: with two
  // shells the indices are 0 and 1.
  BSTR GetShell() { return SysAllocString(Script().shells[static_cast<size_t>(m_index)].c_str()); }
  LONG GetAreasCount() { return 2; }
  // The count stays 2 even when the script names an area without an object, so a caller meets a
  // counted area that yields nothing.
  IDispatch* GetAreas(LONG k) { return k == Script().areaWithoutObject ? nullptr : Hand(new CFakeArea(m_index)); }

 private:
  LONG m_index;
};

BEGIN_DISPATCH_MAP(CFakeScanSubsystem, CFakeTarget)
  DISP_PROPERTY_EX(CFakeScanSubsystem, "Shell", GetShell, SetNotSupported, VT_BSTR)
  DISP_PROPERTY_EX(CFakeScanSubsystem, "AreasCount", GetAreasCount, SetNotSupported, VT_I4)
  DISP_FUNCTION(CFakeScanSubsystem, "GetAreas", GetAreas, VT_DISPATCH, VTS_I4)
END_DISPATCH_MAP()

// An object with no members: what a model project, worksheet or layer
// database stands for when the fake gives one.
class CFakeObject : public CFakeTarget {
 public:
  CFakeObject() {}
};

CCmdTarget* MakeFakeObject() { return new CFakeObject; }

class CFakeProject : public CFakeTarget {
  DECLARE_DISPATCH_MAP()
 public:
  CFakeProject() {}

 protected:
  BOOL Save() { return TRUE; }
  BSTR GetFilePathName() { return SysAllocString("/fake/project"); }
  LONG GetModelProjectCount() { return Script().modelProjectCount; }
  // The index is not looked at. The script's modelProject field also decides the worksheet, layer
  // database, config, copy and cavity data answers below, so one setting switches them together.
  IDispatch* ModelProject(LONG) { return Give(Script().modelProject, MakeFakeObject); }
  IDispatch* GetWorksheet(LONG) { return Give(Script().modelProject, MakeFakeObject); }
  IDispatch* GetLayerDatabase(const char*) { return Give(Script().modelProject, MakeFakeObject); }
  IDispatch* GetConfig(LONG) { return Give(Script().modelProject, MakeFakeObject); }
  IDispatch* CopyModelProject(LONG, const char*, BOOL) { return Give(Script().modelProject, MakeFakeObject); }
  IDispatch* GetInitialCavityIDlfData() { return Give(Script().modelProject, MakeFakeObject); }
  BOOL ImportORVELFromFile(const char*, LONG, const VARIANT&) { return Script().importAnswer; }
  BOOL ImportORVELFromIDispatch(IDispatch*, LONG, const VARIANT&) { return Script().importAnswer; }
  LONG GetWorksheetIndex() { return m_worksheet; }
  void SetWorksheetIndex(LONG index) { m_worksheet = index; }
  BOOL DoScanSubsystem(LONG) { return Script().scanAnswer; }
  LONG GetScanSubsystemCount() { return static_cast<LONG>(Script().shells.size()); }
  IDispatch* GetScanSubsystem(LONG index, const char*) {
    // Tested first: if the script names the same index as raising and as without an object, the
    // error wins.
    if (index == Script().subsystemRaising) AfxThrowOleDispatchException(4, "FAKE:scan broken", 0);
    return index == Script().subsystemWithoutObject ? nullptr : Hand(new CFakeScanSubsystem(index));
  }
  // Nothing to free, as each GetScanSubsystem call makes a new object whose only reference goes to
  // the caller.
  void ReleaseScanSubsystem() {}

 private:
  LONG m_worksheet = 0;
};

// A wrapper reaches members by these names. One that no map holds ends in OnUnknownDispatchName
// and can be read with TakeFakeUnknownMembers.
BEGIN_DISPATCH_MAP(CFakeProject, CFakeTarget)
  DISP_FUNCTION(CFakeProject, "Save", Save, VT_BOOL, VTS_NONE)
  DISP_PROPERTY_EX(CFakeProject, "FilePathName", GetFilePathName, SetNotSupported, VT_BSTR)
  DISP_PROPERTY_EX(CFakeProject, "ModelProjectCount", GetModelProjectCount, SetNotSupported, VT_I4)
  DISP_FUNCTION(CFakeProject, "ModelProject", ModelProject, VT_DISPATCH, VTS_I4)
  DISP_FUNCTION(CFakeProject, "GetWorksheet", GetWorksheet, VT_DISPATCH, VTS_I4)
  DISP_FUNCTION(CFakeProject, "GetLayerDatabase", GetLayerDatabase, VT_DISPATCH, VTS_BSTR)
  DISP_FUNCTION(CFakeProject, "GetConfig", GetConfig, VT_DISPATCH, VTS_I4)
  DISP_FUNCTION(CFakeProject, "CopyModelProject", CopyModelProject, VT_DISPATCH, VTS_I4 VTS_BSTR VTS_BOOL)
  DISP_PROPERTY_EX(CFakeProject, "InitialCavityIDlfData", GetInitialCavityIDlfData, SetNotSupported, VT_DISPATCH)
  DISP_FUNCTION(CFakeProject, "ImportORVELFromFile", ImportORVELFromFile, VT_BOOL, VTS_BSTR VTS_I4 VTS_VARIANT)
  DISP_FUNCTION(CFakeProject, "ImportORVELFromIDispatch", ImportORVELFromIDispatch, VT_BOOL,
                VTS_DISPATCH VTS_I4 VTS_VARIANT)
  DISP_PROPERTY_EX(CFakeProject, "WorksheetIndex", GetWorksheetIndex, SetWorksheetIndex, VT_I4)
  DISP_FUNCTION(CFakeProject, "DoScanSubsystem", DoScanSubsystem, VT_BOOL, VTS_I4)
  DISP_PROPERTY_EX(CFakeProject, "ScanSubsystemCount", GetScanSubsystemCount, SetNotSupported, VT_I4)
  DISP_FUNCTION(CFakeProject, "GetScanSubsystem", GetScanSubsystem, VT_DISPATCH, VTS_I4 VTS_BSTR)
  DISP_FUNCTION(CFakeProject, "ReleaseScanSubsystem", ReleaseScanSubsystem, VT_EMPTY, VTS_NONE)
END_DISPATCH_MAP()

// The application of both programs' fakes.
class CFakeApplication : public CFakeTarget {
  DECLARE_DYNCREATE(CFakeApplication)
  DECLARE_DISPATCH_MAP()
 public:
  CFakeApplication() {
    // Read once, at construction, so it has no effect on an application that already exists. The
    // reference from new is the application's own.
    if (Script().projectBeforeOpen) m_project = new CFakeProject;
  }
  ~CFakeApplication() override {
    // Gives up only the application's reference; a project that a client still holds lives on.
    if (m_project) m_project->InternalRelease();
  }

 protected:
  void SetVisible(BOOL show) { m_visible = show; }
  // Mapped under two names, IsVisible and IsVisisble, because the two programs' wrappers ask for
  // different spellings.
  BOOL IsVisible() { return m_visible; }
  BOOL OpenProjectFile(const char*) {
    // A refusal leaves the project as it was. Otherwise the old one is released before m_project
    // is overwritten, and with projectAfterOpen false the answer is TRUE although no project is
    // there.
    if (!Script().openAnswer) return FALSE;
    if (m_project) m_project->InternalRelease();
    m_project = Script().projectAfterOpen ? new CFakeProject : nullptr;
    return TRUE;
  }
  // TRUE adds a reference for the client, since m_project keeps its own, unlike the objects that
  // pass through Hand.
  IDispatch* GetProjectFile() { return m_project ? m_project->GetIDispatch(TRUE) : nullptr; }
  // No effect beyond the call itself: GetProjectFile still gives the project afterwards.
  void CloseProjectFile() {}
  void CloseWindows() {}
  BSTR GetVersion() { return SysAllocString("1.2.3 build(4)"); }
  LONG GetProcessID() {
    const LONG reported = Script().reportedProcessId;
    // -1 selects the real id of the instance; any other value is reported unchanged, so a test can
    // make the program claim a foreign id or 0.
    return reported == -1 ? static_cast<LONG>(AfxGetInstanceId()) : reported;
  }

 private:
  BOOL m_visible = FALSE;
  CFakeProject* m_project = nullptr;
};

// Names CCmdTarget and not the direct base, because CFakeTarget declares no runtime class; the
// dispatch map below does name CFakeTarget.
IMPLEMENT_DYNCREATE(CFakeApplication, CCmdTarget)

BEGIN_DISPATCH_MAP(CFakeApplication, CFakeTarget)
  DISP_FUNCTION(CFakeApplication, "SetVisible", SetVisible, VT_EMPTY, VTS_BOOL)
  DISP_PROPERTY_EX(CFakeApplication, "IsVisible", IsVisible, SetNotSupported, VT_BOOL)
  DISP_PROPERTY_EX(CFakeApplication, "IsVisisble", IsVisible, SetNotSupported, VT_BOOL)
  DISP_FUNCTION(CFakeApplication, "OpenProjectFile", OpenProjectFile, VT_BOOL, VTS_BSTR)
  DISP_PROPERTY_EX(CFakeApplication, "ProjectFile", GetProjectFile, SetNotSupported, VT_DISPATCH)
  DISP_FUNCTION(CFakeApplication, "CloseProjectFile", CloseProjectFile, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CFakeApplication, "CloseWindows", CloseWindows, VT_EMPTY, VTS_NONE)
  DISP_PROPERTY_EX(CFakeApplication, "Version", GetVersion, SetNotSupported, VT_BSTR)
  DISP_FUNCTION(CFakeApplication, "GetProcessID", GetProcessID, VT_I4, VTS_NONE)
END_DISPATCH_MAP()

constexpr CLSID kFakeClassId = {0x7a1e0001, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x01}};

}  // namespace

std::vector<std::string> TakeFakeUnknownMembers() {
  std::lock_guard lock(g_unknownMutex);
  // Leaves the list empty, so a name is handed out once.
  return std::exchange(g_unknownMembers, {});
}

class FakeProgram::Factory : public COleObjectFactory {
 public:
  // The third argument is the class library's multi-instance flag. It is false for a program
  // started elsewhere, where the one running instance serves the creations.
  Factory(const char* progId, Kind kind)
      : COleObjectFactory(kFakeClassId, RUNTIME_CLASS(CFakeApplication), kind != Kind::StartedElsewhere, progId),
        m_kind(kind) {}
  CCmdTarget* OnCreateObject() override {
    // Without an object the creation fails, which is how a wrapper's Create comes to return FALSE.
    return m_kind == Kind::CannotStart ? nullptr : COleObjectFactory::OnCreateObject();
  }

  // Set for Kind::StartedElsewhere alone; the destructor takes a non-null pointer as the sign that
  // it has an instance to end.
  std::shared_ptr<qx_automation::Instance> elsewhere;

 private:
  Kind m_kind;
};

FakeProgram::FakeProgram(const char* progId, Kind kind) : m_factory(std::make_unique<Factory>(progId, kind)) {
  Script() = FakeScript{};
  if (kind != Kind::StartedElsewhere) return;
  // A running program of the user's: it keeps itself running.
  m_factory->elsewhere = qx_automation::StartInstance();
  // Entered before registering and locking, so that both act for the started instance and not for
  // the test's own.
  qx_automation::InstanceScope scope(*m_factory->elsewhere);
  m_factory->Register();
  // The lock counts like a living object, so the instance does not end when a wrapper releases its
  // last reference.
  AfxOleLockApp();
  m_servingInstance = m_factory->elsewhere->Id();
}

FakeProgram::~FakeProgram() {
  // Needed because the lock above would otherwise keep the instance running after the test.
  if (m_factory->elsewhere) AfxEndInstance(m_servingInstance);
  Script() = FakeScript{};
}

// Meaningful for Kind::StartedElsewhere, the one kind whose construction sets it.
DWORD FakeProgram::ServingInstanceId() const { return m_servingInstance; }

}  // namespace enginetest
