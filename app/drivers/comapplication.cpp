/*
 * Puts the remote calls of both programs on one base. CreateByProgID activates a program and notes
 * the instance it started, OpenProjectFileShared then takes hold of the project, and calls reach
 * the two drivers through Application() and Project(), which raise when empty. Quit and
 * ForceShutdown finish with ReleaseAll, which forgets the drivers and the instance.
 * CZovApplication adds a store of objects already read, emptied before a call that alters the
 * model projects. The started instances of all wrappers sit in one list under a mutex, so that
 * EndAllStarted can kill them from any thread.
 */
#include "app/drivers/comapplication.h"

#include <QCoreApplication>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/drivers/comcalls.h"
#include "app/drivers/orvelcom.h"
#include "app/drivers/outsidefiles.h"
#include "app/drivers/zovcom.h"
#include "platform/automation/activation.h"
#include "platform/automation/factory.h"
#include "platform/automation/instance.h"
#include "platform/automation/safearray.h"
#include "platform/system/messages.h"

namespace {

// A one-dimensional VT_I4 array with lower bound 0 holding the list, for
// one call; freed with the object.
class CIntArrayArgument {
 public:
  explicit CIntArrayArgument(const CArray<int>& list) {
    VariantInit(&m_value);
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(list.GetSize()));
    if (!array) AfxThrowOleException(E_OUTOFMEMORY);
    for (LONG i = 0; i < list.GetSize(); ++i) {
      const LONG value = list[i];
      SafeArrayPutElement(array, &i, &value);
    }
    // From here m_value owns the array: VariantClear in the destructor destroys it together with
    // the variant.
    m_value.vt = VT_ARRAY | VT_I4;
    m_value.parray = array;
  }
  ~CIntArrayArgument() { VariantClear(&m_value); }
  CIntArrayArgument(const CIntArrayArgument&) = delete;
  CIntArrayArgument& operator=(const CIntArrayArgument&) = delete;

  // The pointer holds only while this object lives, so callers keep the object in a named local
  // until the remote call has returned.
  const VARIANT* Get() const { return &m_value; }

 private:
  VARIANT m_value;
};

}  // namespace

using comcall::Bool;

// ---- CComApplication ---------------------------------------------------------------

CComApplication::~CComApplication() { ReleaseAll(); }

CDispatch& CComApplication::Application() {
  if (!HasApplication()) AfxThrowOleDispatchException(1, "QX_COM:Application not available", 0);
  return m_application;
}

CDispatch& CComApplication::Project() {
  if (!HasProject()) AfxThrowOleDispatchException(2, "QX_COM:Project not available", 0);
  return m_project;
}

BOOL CComApplication::OpenProjectFile(const char*) { return FALSE; }
BOOL CComApplication::Save() { return FALSE; }
IDispatch* CComApplication::AttachProjectFile() { return nullptr; }
CString CComApplication::GetFilePathName() { return CString(); }

// The wrapper lets go of the program even when the close fails; a program
// that has gone already is what a quit wants.
void CComApplication::Quit() {
  try {
    // Virtual, so a CZovApplication also empties its kept objects here. A COleException is dropped
    // and control goes on to the release below; anything else raised reaches the caller after the
    // release.
    CloseProjectFile();
  } catch (const COleException&) {
  } catch (...) {
    ReleaseAll();
    throw;
  }
  ReleaseAll();
}

void CComApplication::CloseProjectFile() {
  try {
    // Without an application nothing is sent, yet the project is still released below.
    if (HasApplication()) comcall::Call(m_application, "CloseProjectFile");
  } catch (...) {
    m_project.ReleaseDispatch();
    throw;
  }
  m_project.ReleaseDispatch();
}

namespace {

// The instances that wrappers of this program started and still hold, on any thread.
std::mutex g_startedMutex;
// A multiset, so that an id entered by two wrappers keeps one entry when the first of them lets
// go; ReleaseAll therefore erases by iterator, not by value.
std::multiset<DWORD> g_startedInstances;

}  // namespace

void CComApplication::EndAllStarted() {
  std::vector<DWORD> instances;
  {
    std::lock_guard lock(g_startedMutex);
    // The ids are copied out so that the kills run without the lock: a wrapper whose waiting call
    // fails through the kill takes the same mutex in ReleaseAll. The list is not emptied here, as
    // each wrapper takes out its own entry.
    instances.assign(g_startedInstances.begin(), g_startedInstances.end());
  }
  for (DWORD id : instances) qx_automation::KillStartedServer(id);
}

void CComApplication::ReleaseAll() {
  m_project.ReleaseDispatch();
  m_application.ReleaseDispatch();
  if (m_startedInstanceId != 0) {
    std::lock_guard lock(g_startedMutex);
    if (const auto it = g_startedInstances.find(m_startedInstanceId); it != g_startedInstances.end())
      g_startedInstances.erase(it);
  }
  // With the id at zero, a second ReleaseAll, as from the destructor after Quit, leaves the shared
  // list alone.
  m_startedInstanceId = 0;
}

BOOL CComApplication::CreateByProgID(const char* progId) {
  if (HasApplication()) return TRUE;
  CLSID clsid{};
  void* object = nullptr;
  DWORD started = 0;
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (SUCCEEDED(hr)) hr = AfxCreateObject(clsid, IID_IDispatch, &object, &started);
  if (FAILED(hr)) return FALSE;
  m_application.AttachDispatch(static_cast<IDispatch*>(object), TRUE);
  m_startedInstanceId = started;
  // Entered before the first call to the program, so that EndAllStarted can reach the instance
  // even if the read of ProjectFile below hangs.
  if (started != 0) {
    std::lock_guard lock(g_startedMutex);
    g_startedInstances.insert(started);
  }
  if (IDispatch* project = comcall::GetObject(m_application, "ProjectFile")) m_project.AttachDispatch(project, TRUE);
  return TRUE;
}

// A program that answers TRUE without giving its project leaves the held
// project as it was; the open counts as failed.
BOOL CComApplication::OpenProjectFileShared(const char* path) {
  if (!CheckOutsideFileTold(path)) return FALSE;
  if (!comcall::CallBool(Application(), "OpenProjectFile", path)) return FALSE;
  // Fetched anew, since m_project may still hold the project that was open before.
  IDispatch* project = comcall::GetObject(Application(), "ProjectFile");
  if (!project) return FALSE;
  m_project.AttachDispatch(project, TRUE);
  return TRUE;
}

BOOL CComApplication::SaveShared() { return HasProject() ? comcall::CallBool(m_project, "Save") : FALSE; }

IDispatch* CComApplication::AttachProjectFileShared() {
  return HasApplication() ? comcall::GetObject(m_application, "ProjectFile") : nullptr;
}

CString CComApplication::GetFilePathNameShared() { return comcall::GetText(Project(), "FilePathName"); }

void CComApplication::CloseWindowsShared() { comcall::Call(Application(), "CloseWindows"); }

void CComApplication::ForceShutdown() {
  try {
    if (HasApplication()) {
      // The program is asked for its process id as it expects; the instance
      // ended is the one the activation started, whatever the program
      // answers, so that a wrong answer cannot end another program.
      comcall::CallI4(m_application, "GetProcessID");
      const DWORD id = m_startedInstanceId;
      // All three tests must hold before anything is ended. With id 0, for one, the else branch
      // closes the project and the program runs on.
      if (id != 0 && id != AfxGetInstanceId() && AfxIsInstanceRunning(id)) {
        CloseWindowsShared();
        AfxEndInstance(id);
      } else {
        // Not ours to end (or gone already): its project is closed.
        CloseProjectFile();
      }
    }
  } catch (const COleException&) {
    // The program has gone: there is nothing left to close.
  }
  ReleaseAll();
}

// ---- CZovApplication ---------------------------------------------------------------

BOOL CZovApplication::Create() {
  // An application already held keeps its kept objects; they are emptied only ahead of a new
  // activation.
  if (HasApplication()) return TRUE;
  m_kept.Clear();
  if (CreateByProgID(kProgID)) return TRUE;
  // Blocks the calling thread, which paces a caller that tries again: three failed attempts take
  // at least 15 seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(kCreateRetryWaitMs));
  return FALSE;
}

void CZovApplication::SetVisible(BOOL show) { comcall::Call(Application(), "SetVisible", Bool{show}); }

BOOL CZovApplication::IsVisible() { return comcall::GetBool(Application(), "IsVisisble"); }
BOOL CZovApplication::OpenProjectFile(const char* path) {
  m_kept.Clear();
  return OpenProjectFileShared(path);
}

void CZovApplication::CloseProjectFile() {
  m_kept.Clear();
  CComApplication::CloseProjectFile();
}

// Quit and ForceShutdown reach this version through the virtual call. The base destructor runs the
// base version instead, as m_kept has been destroyed with the derived part by then.
void CZovApplication::ReleaseAll() {
  m_kept.Clear();
  CComApplication::ReleaseAll();
}

void CZovApplication::SetKeepObjects(BOOL keep) {
  m_keep = keep;
  m_kept.Clear();
}

BOOL CZovApplication::Save() { return SaveShared(); }
IDispatch* CZovApplication::AttachProjectFile() { return AttachProjectFileShared(); }
CString CZovApplication::GetFilePathName() { return GetFilePathNameShared(); }
void CZovApplication::CloseWindows() { CloseWindowsShared(); }
CString CZovApplication::GetVersion() { return comcall::GetText(Application(), "Version"); }
LONG CZovApplication::GetModelProjectCount() {
  // A negative kept count stands for not read yet, so a count of 0 is kept like any other.
  if (m_keep && m_kept.modelProjectCount >= 0) return m_kept.modelProjectCount;
  const LONG count = comcall::GetI4(Project(), "ModelProjectCount");
  if (m_keep) m_kept.modelProjectCount = count;
  return count;
}

BOOL CZovApplication::GetModelProject(LONG index, CZovCOM_ModelProject& out) {
  if (m_keep) {
    const auto kept = m_kept.modelProjects.find(index);
    if (kept != m_kept.modelProjects.end()) {
      out = kept->second;
      return TRUE;
    }
  }
  try {
    IDispatch* object = comcall::CallObject(Project(), "ModelProject", index);
    // Caught just below, so that a missing object and an error from the program take the same
    // path: message box, then FALSE. A COleException is not caught here and passes to the caller.
    if (!object) AfxThrowOleDispatchException(2, "ZOV_COM:GetModelProject", 0);
    AttachObjectResult(object, out);
    if (m_keep) m_kept.modelProjects[index] = out;
    return TRUE;
  } catch (const COleDispatchException& e) {
    ShowRemoteError(e);
    return FALSE;
  }
}

BOOL CZovApplication::InModelRange(LONG index, LONG first) {
  // With 3 model projects, first = 1 admits 1 and 2, and first = 0 admits 0 to 2. An index below
  // first is refused before the count is read, so it gives FALSE even without a project.
  return index >= first && index < GetModelProjectCount() ? TRUE : FALSE;
}

BOOL CZovApplication::RemoveModelProject(LONG index) {
  if (!InModelRange(index, 1)) return FALSE;
  // Emptied after the range check, because that check may put the count back into m_kept, and
  // before the call, so that nothing outdated stays if the call raises.
  m_kept.Clear();
  comcall::Call(Project(), "RemoveModelProject", index);
  return TRUE;
}

BOOL CZovApplication::CopyModelProject(LONG source, const char* name, BOOL flag) {
  if (!InModelRange(source, 0)) return FALSE;
  m_kept.Clear();
  // The program answers with the new model project itself; its reference is dropped and only its
  // existence is reported.
  return DropObjectResult(comcall::CallObject(Project(), "CopyModelProject", source, name, Bool{flag}));
}

BOOL CZovApplication::ImportORVELFromFile(LONG modelIndex, const char* path, const CArray<int>& list) {
  // Taken first, so that a missing project raises before the user is told anything about the file.
  CDispatch& project = Project();
  if (!CheckOutsideFileTold(path)) return FALSE;
  m_kept.Clear();
  const CIntArrayArgument array(list);
  // The path travels ahead of the model index, the reverse of this method's parameters.
  return comcall::CallBool(project, "ImportORVELFromFile", path, modelIndex, array.Get());
}

BOOL CZovApplication::ImportORVELFromIDispatch(LONG modelIndex, IDispatch* source, const CArray<int>& list) {
  CDispatch& project = Project();
  m_kept.Clear();
  const CIntArrayArgument array(list);
  return comcall::CallBool(project, "ImportORVELFromIDispatch", source, modelIndex, array.Get());
}

BOOL CZovApplication::UpdateModelProject(LONG index) {
  if (!InModelRange(index, 0)) return FALSE;
  m_kept.Clear();
  comcall::Call(Project(), "UpdateModelProject", index);
  return TRUE;
}

BOOL CZovApplication::UpdateASEAData(LONG index) {
  if (!InModelRange(index, 0)) return FALSE;
  comcall::Call(Project(), "UpdateASEAData", index);
  return TRUE;
}

BOOL CZovApplication::UpdateHSEAData(LONG index, BOOL flag) {
  if (!InModelRange(index, 0)) return FALSE;
  m_kept.Clear();
  comcall::Call(Project(), "UpdateHSEAData", index, Bool{flag});
  return TRUE;
}

void CZovApplication::UpdateSelfAdjustingParams() {
  if (HasProject()) comcall::Call(Project(), "UpdateSelfAdjustingParams");
}

BOOL CZovApplication::GetInitialCavityIDlfData(CQxCOM_VecFunc& out) {
  return AttachObjectResult(comcall::GetObject(Project(), "InitialCavityIDlfData"), out);
}

void CZovApplication::ForceQuit() {
  // The kept model projects hold references into the program, so they are let go while it is still
  // running.
  m_kept.Clear();
  ForceShutdown();
}

// ---- COrvelApplication -------------------------------------------------------------

BOOL COrvelApplication::Create() { return CreateByProgID(kProgID); }

void COrvelApplication::SetVisible(BOOL show) { comcall::Call(Application(), "SetVisible", Bool{show}); }

BOOL COrvelApplication::IsVisible() { return comcall::GetBool(Application(), "IsVisible"); }
BOOL COrvelApplication::OpenProjectFile(const char* path) { return OpenProjectFileShared(path); }
BOOL COrvelApplication::Save() { return SaveShared(); }
IDispatch* COrvelApplication::AttachProjectFile() { return AttachProjectFileShared(); }
CString COrvelApplication::GetFilePathName() { return GetFilePathNameShared(); }
void COrvelApplication::Quit() { ForceShutdown(); }
void COrvelApplication::CloseWindows() { CloseWindowsShared(); }
CString COrvelApplication::GetVersion() { return comcall::GetText(Application(), "Version"); }
LONG COrvelApplication::GetProcessID() { return comcall::CallI4(Application(), "GetProcessID"); }

BOOL COrvelApplication::GetWorksheet(LONG index, COrvelCOM_Worksheet& out) {
  try {
    IDispatch* object = comcall::CallObject(Project(), "GetWorksheet", index);
    if (!object) AfxThrowOleDispatchException(2, "ORVEL_COM:GetWorksheet", 0);
    AttachObjectResult(object, out);
    return TRUE;
  } catch (const COleDispatchException& e) {
    ShowRemoteError(e);
    return FALSE;
  }
}

void COrvelApplication::SetWorksheetIndex(LONG index) { comcall::Put(Project(), "WorksheetIndex", index); }

LONG COrvelApplication::GetConfigCount() { return comcall::GetI4(Project(), "ConfigCount"); }

BOOL COrvelApplication::GetConfig(LONG index, COrvelCOM_ConfigItem& out) {
  // Unlike in GetWorksheet, an error the program raises passes to the caller; only a missing item
  // gives FALSE.
  return AttachObjectResult(comcall::CallObject(Project(), "GetConfig", index), out);
}

void COrvelApplication::PumpOneMessage() {
  // Event handlers run inside this call, so one of them may use this wrapper again before the
  // reading goes on. Without a Qt application object there are no events to serve and nothing
  // happens.
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}
