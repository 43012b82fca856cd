/*
 * Takes automation calls at the application object and passes them down to the open project and
 * its model projects, which clients address by zero-based index. An application holds at most one
 * project, and the project owns its models as children. Wrong arguments are raised to the client
 * as dispatch exceptions, whereas file errors on opening or saving are written to the standard
 * error stream and answered with FALSE. Imports and copies change the trims or add models; the
 * update calls then refresh the computed spectra.
 */
#include "outside/zov/zovproject.h"

#include <cstdio>

#include "datacore/oleutil.h"
#include "outside/zov/zovfile.h"
#include "outside/zov/zovimport.h"
#include "platform/automation/bstr.h"
#include "platform/automation/instance.h"

namespace {

// The client gets a reference of its own, while the C++ owner keeps the object. Null passes
// through as a null dispatch pointer.
IDispatch* Served(CCmdTarget* object) { return object ? object->GetIDispatch(TRUE) : nullptr; }

// Flushed at once, so the message is not held in a buffer if the process ends soon after.
void LogError(const char* operation, const CString& text) {
  std::fprintf(stderr, "ZOV.Application: %s: %s\n", operation, text.GetString());
  std::fflush(stderr);
}

// The worksheets listed in a VARIANT array of integers.
std::vector<LONG> IntegerList(const VARIANT& list, int position) {
  // The list must convert to a one-dimensional array; otherwise the client gets a type error
  // naming the argument by its position.
  CArray<long, long> values;
  if (FAILED(VariantToXXXArray(&list, &values, 1)))
    QfxThrowOleDispatchException(QXDISP_WRONG_TYPE, "Argument %d must be an array of integers.", 0, position);
  std::vector<LONG> result;
  for (int i = 0; i < values.GetSize(); ++i) result.push_back(static_cast<LONG>(values[i]));
  return result;
}

}  // namespace

// ---- CZsProject ------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CZsProject, CZsElement)

BEGIN_DISPATCH_MAP(CZsProject, CZsElement)
  DISP_FUNCTION(CZsProject, "Save", Save, VT_BOOL, VTS_NONE)
  DISP_PROPERTY_EX(CZsProject, "FilePathName", GetFilePathName, SetNotSupported, VT_BSTR)
  DISP_PROPERTY_EX(CZsProject, "ModelProjectCount", GetModelProjectCount, SetNotSupported, VT_I4)
  DISP_FUNCTION(CZsProject, "ModelProject", ModelProject, VT_DISPATCH, VTS_I4)
  DISP_FUNCTION(CZsProject, "RemoveModelProject", RemoveModelProject, VT_EMPTY, VTS_I4)
  DISP_FUNCTION(CZsProject, "CopyModelProject", CopyModelProject, VT_DISPATCH, VTS_I4 VTS_BSTR VTS_BOOL)
  DISP_FUNCTION(CZsProject, "ImportORVELFromFile", ImportORVELFromFile, VT_BOOL, VTS_BSTR VTS_I4 VTS_VARIANT)
  DISP_FUNCTION(CZsProject, "ImportORVELFromIDispatch", ImportORVELFromIDispatch, VT_BOOL,
                VTS_DISPATCH VTS_I4 VTS_VARIANT)
  DISP_FUNCTION(CZsProject, "UpdateModelProject", UpdateModelProject, VT_EMPTY, VTS_I4)
  DISP_FUNCTION(CZsProject, "UpdateASEAData", UpdateASEAData, VT_EMPTY, VTS_I4)
  DISP_FUNCTION(CZsProject, "UpdateHSEAData", UpdateHSEAData, VT_EMPTY, VTS_I4 VTS_BOOL)
  DISP_FUNCTION(CZsProject, "UpdateSelfAdjustingParams", UpdateSelfAdjustingParams, VT_EMPTY, VTS_NONE)
  DISP_PROPERTY_EX(CZsProject, "InitialCavityIDlfData", GetInitialCavityIDlfData, SetNotSupported, VT_DISPATCH)
END_DISPATCH_MAP()

CZsProject::CZsProject() : CZsElement("ZOV Project", nullptr) {}

CZsProject::~CZsProject() = default;

// The cast is unchecked, so only model projects may ever be added as children, and the index must
// already be in range.
CZsModelProject* CZsProject::Model(int i) const { return static_cast<CZsModelProject*>(GetChild(i)); }

// Ownership passes to the project. The place in the child list is the index that clients use.
CZsModelProject* CZsProject::AddModel(CZsModelProject* model) {
  Adopt(model);
  return model;
}

// Takes ownership of the function and deletes the previous one; null leaves the project without
// initial damping.
void CZsProject::SetInitialDamping(CQxUnfixVecFunc* function) { m_initialDamping.reset(function); }

// Starts from the default options and overrides the incidence alone.
zov::TrimOptions CZsProject::TrimOptions() const {
  zov::TrimOptions options;
  options.incidence = m_incidence;
  return options;
}

// Common index check of the calls that need an existing model: with three models, 0 to 2 pass and
// 3 throws. The range is tested on the LONG before it is narrowed, and position only tells the
// client which argument was wrong.
CZsModelProject* CZsProject::ModelAt(LONG index, int position) const {
  if (index < 0 || index >= GetChildCount())
    QfxThrowOleDispatchException(QXDISP_OUT_OF_RANGE, "Model project %d does not exist (argument %d).", 0,
                                 static_cast<int>(index), position);
  return Model(static_cast<int>(index));
}

// Writes back to the project's own path. Only file errors become FALSE; other exceptions pass on
// to the caller.
BOOL CZsProject::Save() {
  if (m_path.IsEmpty()) {
    LogError("Save", "the project has no file");
    return FALSE;
  }
  try {
    WriteZovFile(*this, m_path);
    return TRUE;
  } catch (const CZsFileError& e) {
    LogError("Save", e.what());
    return FALSE;
  }
}

// The string is newly allocated, and the receiver has to free it.
BSTR CZsProject::GetFilePathName() { return SysAllocString(m_path); }
LONG CZsProject::GetModelProjectCount() { return GetChildCount(); }

// Unlike ModelAt, an index out of range gives a null object here instead of an exception.
IDispatch* CZsProject::ModelProject(LONG index) {
  return Served(index < 0 || index >= GetChildCount() ? nullptr : Model(static_cast<int>(index)));
}

void CZsProject::RemoveModelProject(LONG index) {
  // Called for its range check alone, so with no models at all index 0 is reported as out of range
  // and not as the base.
  ModelAt(index, 1);
  if (index == 0) QfxThrowOleDispatchException(QXDISP_BAD_ARGUMENT, "Model project 0, the base, cannot be removed.", 0);
  DeleteOwnChild(static_cast<int>(index));
}

// The copy is appended after the existing model projects. The flag is not
// used: a copy always takes the trims and their computed spectra.
IDispatch* CZsProject::CopyModelProject(LONG source, const char* name, BOOL flag) {
  // The index is checked before anything is copied. The copy names this project as its parent on
  // creation but joins the child list only through AddModel. The name is not compared with those
  // of other models.
  return Served(AddModel(ModelAt(source, 1)->Copy(name, this)));
}

BOOL CZsProject::ImportORVELFromFile(const char* path, LONG modelIndex, const VARIANT& list) {
  // The index is checked first and the list is converted before the import starts, so a bad
  // argument throws with the model untouched. A failed import returns FALSE instead.
  CZsModelProject* model = ModelAt(modelIndex, 2);
  return ImportTrimsFromFile(*model, path, IntegerList(list, 3)) ? TRUE : FALSE;
}

BOOL CZsProject::ImportORVELFromIDispatch(IDispatch* source, LONG modelIndex, const VARIANT& list) {
  // Tested before the index and the list, so a missing application is the first error reported.
  if (!source) QfxThrowOleDispatchException(QXDISP_NULL_OBJECT, "ImportORVELFromIDispatch: no pre/post application.", 0);
  CZsModelProject* model = ModelAt(modelIndex, 2);
  return ImportTrimsFromApplication(*model, source, IntegerList(list, 3)) ? TRUE : FALSE;
}

// This call and the next two do the same work: they refresh the model's trim spectra. The flag of
// the third has no effect.
void CZsProject::UpdateModelProject(LONG index) { ModelAt(index, 1)->Update(); }
void CZsProject::UpdateASEAData(LONG index) { ModelAt(index, 1)->Update(); }
void CZsProject::UpdateHSEAData(LONG index, BOOL flag) { ModelAt(index, 1)->Update(); }

// The parameters the model derives itself: the spectra of every trim that is
// not user-defined, in every model project.
void CZsProject::UpdateSelfAdjustingParams() {
  for (int i = 0; i < GetChildCount(); ++i) Model(i)->Update();
}

// Null as long as no initial damping has been set.
IDispatch* CZsProject::GetInitialCavityIDlfData() { return Served(m_initialDamping.get()); }

// ---- CZsApplication --------------------------------------------------------------

IMPLEMENT_DYNCREATE(CZsApplication, CCmdTarget)

// A new instance for each activation, as a separate program would be.
COleObjectFactory CZsApplication::factory({0x3e5d1a01, 0x7c2b, 0x4f10, {0x9a, 0x61, 0x20, 0x5a, 0x0c, 0x11, 0x43, 0x01}},
                                          RUNTIME_CLASS(CZsApplication), TRUE, "ZOV.Application");

// Clients bind to these quoted names at run time, so changing a spelling breaks existing scripts
// even though the code still compiles.
BEGIN_DISPATCH_MAP(CZsApplication, CCmdTarget)
  DISP_FUNCTION(CZsApplication, "SetVisible", SetVisible, VT_EMPTY, VTS_BOOL)
  DISP_PROPERTY_EX(CZsApplication, "IsVisisble", IsVisisble, SetNotSupported, VT_BOOL)
  DISP_FUNCTION(CZsApplication, "OpenProjectFile", OpenProjectFile, VT_BOOL, VTS_BSTR)
  DISP_PROPERTY_EX(CZsApplication, "ProjectFile", GetProjectFile, SetNotSupported, VT_DISPATCH)
  DISP_FUNCTION(CZsApplication, "CloseProjectFile", CloseProjectFile, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CZsApplication, "CloseWindows", CloseWindows, VT_EMPTY, VTS_NONE)
  DISP_PROPERTY_EX(CZsApplication, "Version", GetVersion, SetNotSupported, VT_BSTR)
  DISP_FUNCTION(CZsApplication, "GetProcessID", GetProcessID, VT_I4, VTS_NONE)
END_DISPATCH_MAP()

CZsApplication::CZsApplication() {
  // The lock keeps the server running as long as this instance exists; the destructor has to
  // release it exactly once.
  EnableAutomation();
  AfxOleLockApp();
}

CZsApplication::~CZsApplication() {
  // The project goes first, because releasing the last lock may let the server shut down.
  m_project.reset();
  AfxOleUnlockApp();
}

// No window: the flag is kept and reported.
void CZsApplication::SetVisible(BOOL show) { m_visible = show ? TRUE : FALSE; }
BOOL CZsApplication::IsVisisble() { return m_visible; }

// A file that cannot be read leaves the open project as it was.
BOOL CZsApplication::OpenProjectFile(const char* path) {
  try {
    // Read into a local pointer first. Only a complete read reaches the assignment, which then
    // destroys the project that was open.
    std::unique_ptr<CZsProject> project = ReadZovFile(path);
    m_project = std::move(project);
    return TRUE;
  } catch (const CZsFileError& e) {
    LogError("OpenProjectFile", e.what());
    return FALSE;
  }
}

// Null when no project is open, so clients can use it to test for one.
IDispatch* CZsApplication::GetProjectFile() { return Served(m_project.get()); }

// Unsaved edits are discarded.
void CZsApplication::CloseProjectFile() { m_project.reset(); }

// There are no windows to close; the call is accepted and does nothing.
void CZsApplication::CloseWindows() {}
BSTR CZsApplication::GetVersion() { return SysAllocString(kVersion); }
// The id comes from the platform's instance layer and is narrowed to the LONG that the dispatch
// map declares.
LONG CZsApplication::GetProcessID() { return static_cast<LONG>(AfxGetInstanceId()); }
