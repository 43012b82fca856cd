/*
 * Drives two external programs by late-bound automation calls. CComApplication holds the program
 * object, its project object and the id of the instance that the activation started;
 * CZovApplication and COrvelApplication add each program's own operations on top of its shared
 * helpers. Create has to succeed before other program calls, and a project has to be held before
 * project calls: Application() and Project() raise an exception otherwise, while a few methods
 * test first and answer FALSE, NULL or nothing. Ending goes through Quit or ForceShutdown, both of
 * which lead to ReleaseAll, where the held references and the instance id are dropped together.
 */
#include "app/engine/comapplication.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "app/engine/comresult.h"
#include "app/engine/orvelcom.h"
#include "app/engine/zovcom.h"
#include "platform/automation/factory.h"
#include "platform/automation/instance.h"
#include "platform/automation/safearray.h"
#include "platform/system/messages.h"

namespace {

// A one-dimensional VT_I4 array with lower bound 0 holding the list, for
// one call; freed with the object.
class CIntArrayArgument {
 public:
  // An empty list still makes an array, of length zero. If the array cannot be created the
  // constructor raises while the variant is still empty, so nothing is left to free.
  explicit CIntArrayArgument(const CArray<int>& list) {
    VariantInit(&m_value);
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(list.GetSize()));
    if (!array) AfxThrowOleException(E_OUTOFMEMORY);
    for (LONG i = 0; i < list.GetSize(); ++i) {
      const LONG value = list[i];
      SafeArrayPutElement(array, &i, &value);
    }
    // The type is set together with the array pointer, because VariantClear in the destructor goes
    // by the type to free the array.
    m_value.vt = VT_ARRAY | VT_I4;
    m_value.parray = array;
  }
  // Clearing the variant destroys the array too, so it must not be freed separately.
  ~CIntArrayArgument() { VariantClear(&m_value); }
  CIntArrayArgument(const CIntArrayArgument&) = delete;
  CIntArrayArgument& operator=(const CIntArrayArgument&) = delete;

  const VARIANT* Get() const { return &m_value; }

 private:
  VARIANT m_value;
};

}  // namespace

// ---- CComApplication ---------------------------------------------------------------

CComApplication::~CComApplication() { ReleaseAll(); }

// Raising here lets callers chain a call on the result without a test. Code 1 stands for a missing
// program, code 2 in Project() for a missing project.
CDispatch& CComApplication::Application() {
  if (!HasApplication()) AfxThrowOleDispatchException(1, "QX_COM:Application not available", 0);
  return m_application;
}

CDispatch& CComApplication::Project() {
  if (!HasProject()) AfxThrowOleDispatchException(2, "QX_COM:Project not available", 0);
  return m_project;
}

// These base answers stand for a program without project support; the derived classes replace them
// with the Shared versions below.
BOOL CComApplication::OpenProjectFile(const char*) { return FALSE; }
BOOL CComApplication::Save() { return FALSE; }
IDispatch* CComApplication::AttachProjectFile() { return nullptr; }
CString CComApplication::GetFilePathName() { return CString(); }

// The wrapper lets go of the program even when the close fails; a program
// that has gone already is what a quit wants.
void CComApplication::Quit() {
  // A COleException from the close is swallowed, whereas any other exception is passed on, but
  // only after the references are released.
  try {
    CloseProjectFile();
  } catch (const COleException&) {
  } catch (...) {
    ReleaseAll();
    throw;
  }
  ReleaseAll();
}

// The project reference is dropped whether or not the program accepts the close. The application
// stays held, so another file can be opened in the same instance.
void CComApplication::CloseProjectFile() {
  try {
    if (HasApplication()) m_application.CallMethod("CloseProjectFile", nullptr);
  } catch (...) {
    m_project.ReleaseDispatch();
    throw;
  }
  m_project.ReleaseDispatch();
}

// The project goes before the application it belongs to. Clearing the id keeps a later
// ForceShutdown from ending an instance this object no longer holds. A second call finds nothing
// to release.
void CComApplication::ReleaseAll() {
  m_project.ReleaseDispatch();
  m_application.ReleaseDispatch();
  m_startedInstanceId = 0;
}

// A program already held counts as success, so repeated calls start no second instance. One FAILED
// test covers both steps, since the activation is skipped when the ProgID lookup fails.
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
  // The program may have no project yet; creation still succeeds, and HasProject stays false until
  // a file is opened.
  if (IDispatch* project = m_application.GetDispatchProperty("ProjectFile")) m_project.AttachDispatch(project, TRUE);
  return TRUE;
}

// A program that answers TRUE without giving its project leaves the held
// project as it was; the open counts as failed.
BOOL CComApplication::OpenProjectFileShared(const char* path) {
  // Without a program this raises instead of returning FALSE; FALSE means that the program refused
  // the file or gave no project afterwards.
  CDispParams params(1);
  params.SetString(0, path);
  if (!Application().CallBoolMethod("OpenProjectFile", &params)) return FALSE;
  IDispatch* project = Application().GetDispatchProperty("ProjectFile");
  if (!project) return FALSE;
  m_project.AttachDispatch(project, TRUE);
  return TRUE;
}

// No project gives FALSE here, whereas asking for the file path without one raises.
BOOL CComApplication::SaveShared() { return HasProject() ? m_project.CallBoolMethod("Save") : FALSE; }

// The project is fetched anew and handed to the caller; m_project is neither used nor changed.
IDispatch* CComApplication::AttachProjectFileShared() {
  return HasApplication() ? m_application.GetDispatchProperty("ProjectFile") : nullptr;
}

CString CComApplication::GetFilePathNameShared() { return Project().GetStringProperty("FilePathName"); }

void CComApplication::CloseWindowsShared() { Application().CallMethod("CloseWindows", nullptr); }

void CComApplication::ForceShutdown() {
  try {
    if (HasApplication()) {
      // The program is asked for its process id as it expects; the instance
      // ended is the one the activation started, whatever the program
      // answers, so that a wrong answer cannot end another program.
      m_application.CallLongMethod("GetProcessID");
      const DWORD id = m_startedInstanceId;
      // Three conditions guard the forced end: an instance id is known, it is not this process
      // itself, and it is still running. The windows are closed first, while the program can still
      // answer.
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
  // Success returns at once; a failure is reported only after the wait, so a caller that tries
  // again does not do so immediately.
  if (CreateByProgID(kProgID)) return TRUE;
  std::this_thread::sleep_for(std::chrono::milliseconds(kCreateRetryWaitMs));
  return FALSE;
}

void CZovApplication::SetVisible(BOOL show) {
  CDispParams params(1);
  params.SetBool(0, show);
  Application().CallMethod("SetVisible", &params);
}

BOOL CZovApplication::IsVisible() { return Application().GetBoolProperty("IsVisisble"); }
BOOL CZovApplication::OpenProjectFile(const char* path) { return OpenProjectFileShared(path); }
BOOL CZovApplication::Save() { return SaveShared(); }
IDispatch* CZovApplication::AttachProjectFile() { return AttachProjectFileShared(); }
CString CZovApplication::GetFilePathName() { return GetFilePathNameShared(); }
void CZovApplication::CloseWindows() { CloseWindowsShared(); }
CString CZovApplication::GetVersion() { return Application().GetStringProperty("Version"); }
LONG CZovApplication::GetModelProjectCount() { return Project().GetLongProperty("ModelProjectCount"); }

BOOL CZovApplication::GetModelProject(LONG index, CZovCOM_ModelProject& out) {
  try {
    CDispParams params(1);
    params.SetLong(0, index);
    IDispatch* object = Project().CallDispatchMethod("ModelProject", &params);
    // Raising inside the try sends a missing object down the same path as an error from the
    // program: a message is shown and the answer is FALSE. A missing project, raised by Project(),
    // ends there too.
    if (!object) AfxThrowOleDispatchException(2, "ZOV_COM:GetModelProject", 0);
    AttachObjectResult(object, out);
    return TRUE;
  } catch (const COleDispatchException& e) {
    ShowRemoteError(e);
    return FALSE;
  }
}

// An index below first is refused without asking the program for its count. With three model
// projects, first = 1 accepts 1 and 2, and first = 0 accepts 0 to 2.
BOOL CZovApplication::InModelRange(LONG index, LONG first) {
  return index >= first && index < GetModelProjectCount() ? TRUE : FALSE;
}

BOOL CZovApplication::RemoveModelProject(LONG index) {
  // The lower limit of 1 keeps model project 0 from being removed, though it may be copied and
  // updated.
  if (!InModelRange(index, 1)) return FALSE;
  CDispParams params(1);
  params.SetLong(0, index);
  Project().CallMethod("RemoveModelProject", &params);
  return TRUE;
}

BOOL CZovApplication::CopyModelProject(LONG source, const char* name, BOOL flag) {
  if (!InModelRange(source, 0)) return FALSE;
  CDispParams params(3);
  params.SetLong(0, source);
  params.SetString(1, name);
  params.SetBool(2, flag);
  // The caller learns only the outcome; the object the program returns is not handed on.
  return DropObjectResult(Project().CallDispatchMethod("CopyModelProject", &params));
}

// params holds the source as argument 0; the model index and the list follow.
BOOL CZovApplication::ImportORVEL(const char* member, CDispParams& params, LONG modelIndex, const CArray<int>& list) {
  // Taking the project first raises before an array is built when there is none. The array is a
  // local object, so it lives until the call has returned.
  CDispatch& project = Project();
  const CIntArrayArgument array(list);
  params.SetLong(1, modelIndex);
  params.SetVariant(2, array.Get());
  return project.CallBoolMethod(member, &params);
}

BOOL CZovApplication::ImportORVELFromFile(LONG modelIndex, const char* path, const CArray<int>& list) {
  CDispParams params(3);
  params.SetString(0, path);
  return ImportORVEL("ImportORVELFromFile", params, modelIndex, list);
}

BOOL CZovApplication::ImportORVELFromIDispatch(LONG modelIndex, IDispatch* source, const CArray<int>& list) {
  CDispParams params(3);
  params.SetDispatch(0, source);
  return ImportORVEL("ImportORVELFromIDispatch", params, modelIndex, list);
}

BOOL CZovApplication::UpdateModelProject(LONG index) {
  if (!InModelRange(index, 0)) return FALSE;
  CDispParams params(1);
  params.SetLong(0, index);
  Project().CallMethod("UpdateModelProject", &params);
  return TRUE;
}

BOOL CZovApplication::UpdateASEAData(LONG index) {
  if (!InModelRange(index, 0)) return FALSE;
  CDispParams params(1);
  params.SetLong(0, index);
  Project().CallMethod("UpdateASEAData", &params);
  return TRUE;
}

BOOL CZovApplication::UpdateHSEAData(LONG index, BOOL flag) {
  if (!InModelRange(index, 0)) return FALSE;
  CDispParams params(2);
  params.SetLong(0, index);
  params.SetBool(1, flag);
  Project().CallMethod("UpdateHSEAData", &params);
  return TRUE;
}

void CZovApplication::UpdateSelfAdjustingParams() {
  // Without a project this does nothing, unlike most calls here, which raise.
  if (HasProject()) Project().CallMethod("UpdateSelfAdjustingParams", nullptr);
}

BOOL CZovApplication::GetInitialCavityIDlfData(CQxCOM_VecFunc& out) {
  // Errors from the program are not caught here and reach the caller, unlike in GetModelProject.
  return AttachObjectResult(Project().GetDispatchProperty("InitialCavityIDlfData"), out);
}

void CZovApplication::ForceQuit() { ForceShutdown(); }

// ---- COrvelApplication -------------------------------------------------------------

BOOL COrvelApplication::Create() { return CreateByProgID(kProgID); }

void COrvelApplication::SetVisible(BOOL show) {
  CDispParams params(1);
  params.SetBool(0, show);
  Application().CallMethod("SetVisible", &params);
}

BOOL COrvelApplication::IsVisible() { return Application().GetBoolProperty("IsVisible"); }
BOOL COrvelApplication::OpenProjectFile(const char* path) { return OpenProjectFileShared(path); }
BOOL COrvelApplication::Save() { return SaveShared(); }
IDispatch* COrvelApplication::AttachProjectFile() { return AttachProjectFileShared(); }
CString COrvelApplication::GetFilePathName() { return GetFilePathNameShared(); }
// Quitting takes the same path as CZovApplication::ForceQuit: an instance started here is ended,
// another one only has its project closed.
void COrvelApplication::Quit() { ForceShutdown(); }
void COrvelApplication::CloseWindows() { CloseWindowsShared(); }
CString COrvelApplication::GetVersion() { return Application().GetStringProperty("Version"); }
LONG COrvelApplication::GetProcessID() { return Application().CallLongMethod("GetProcessID"); }

BOOL COrvelApplication::GetWorksheet(LONG index, COrvelCOM_Worksheet& out) {
  try {
    CDispParams params(1);
    params.SetLong(0, index);
    IDispatch* object = Project().CallDispatchMethod("GetWorksheet", &params);
    // As in CZovApplication::GetModelProject, no object is treated as a program error, so the user
    // sees a message and out is not attached.
    if (!object) AfxThrowOleDispatchException(2, "ORVEL_COM:GetWorksheet", 0);
    AttachObjectResult(object, out);
    return TRUE;
  } catch (const COleDispatchException& e) {
    ShowRemoteError(e);
    return FALSE;
  }
}

void COrvelApplication::SetWorksheetIndex(LONG index) {
  CDispParams params(1);
  params.SetLong(0, index);
  // The index travels as the new value of a property, not as a method argument.
  Project().SetProperty("WorksheetIndex", &params);
}

LONG COrvelApplication::GetConfigCount() { return Project().GetLongProperty("ConfigCount"); }

BOOL COrvelApplication::GetConfig(LONG index, COrvelCOM_ConfigItem& out) {
  CDispParams params(1);
  params.SetLong(0, index);
  // No message is shown here, and an error raised by the program goes on to the caller.
  return AttachObjectResult(Project().CallDispatchMethod("GetConfig", &params), out);
}

void COrvelApplication::PumpOneMessage() {
  // Pending events are handled inside this call, so other handlers may run before it returns.
  // Without an application object there is no event loop to serve and nothing happens.
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}
