#pragma once
// Wrappers of one running instance of an outside program: the modelling
// program ("ZOV.Application") and the pre/post program
// ("ORVEL2.Application"), driven late-bound by member name.
//
// A wrapper holds the program's application object and the project the
// program has open. The program counts as running while the application is
// held, a project as open while the project is held. Every remote call names
// its member exactly as the program spells it; the argument types sent are
// part of the contract with the program.
//
// An application call without an application raises COleDispatchException
// code 1 "QX_COM:Application not available", a project call without a
// project code 2 "QX_COM:Project not available". Errors the program raises
// arrive as COleDispatchException with its texts, failed calls as
// COleException; unless an operation says otherwise they pass to the caller.
//
// A wrapper belongs to the thread that created it.
#include "app/drivers/zovkept.h"
#include "datacore/dispatch.h"
#include "platform/classlib/array.h"

class CQxCOM_VecFunc;
class COrvelCOM_Worksheet;
class COrvelCOM_ConfigItem;
class COrvelCOM_LayerDatabase;
class CLayerMaterialRecord;
class CNameIndexTable;
class CScanSubsystemArray;
struct CScanSubsystemRecord;
struct CScanAreaRecord;
class CQxCOMObject;

class CComApplication {
 public:
  CComApplication() = default;
  // Releases the project, then the application; calls no member.
  virtual ~CComApplication();
  CComApplication(const CComApplication&) = delete;
  CComApplication& operator=(const CComApplication&) = delete;

  // Starts the program (one attempt); TRUE when the application is held.
  virtual BOOL Create() = 0;
  virtual void SetVisible(BOOL show) = 0;
  virtual BOOL IsVisible() = 0;
  // Opens the project file in the program and holds its project. A file
  // that CheckOutsideFile refuses is not handed over: FALSE after its message.
  virtual BOOL OpenProjectFile(const char* path);
  // Saves the open project; FALSE without one.
  virtual BOOL Save();
  // The program's open project, one reference for the caller; NULL without
  // an application or when the program has none open.
  virtual IDispatch* AttachProjectFile();
  // The full path of the open project's file.
  virtual CString GetFilePathName();
  // Orderly close: the project is closed and the application released; the
  // program ends when its last reference goes. The wrapper lets go of the
  // program also when the close fails; one that has gone raises nothing.
  virtual void Quit();
  // Closes the program's project (when the application is held) and
  // releases the project.
  virtual void CloseProjectFile();
  // Releases the project, then the application; calls no member.
  virtual void ReleaseAll();

  // The program's application object, for handing to the other program;
  // no reference for the caller; raises code 1 when none is held.
  IDispatch* GetApplicationDispatch() { return Application().GetDispatchPtr(); }
  BOOL HasApplication() const { return m_application.GetDispatchPtr() != nullptr; }
  BOOL HasProject() const { return m_project.GetDispatchPtr() != nullptr; }
  // The instance the wrapper's Create started; 0 when it started none.
  DWORD GetStartedInstanceId() const { return m_startedInstanceId; }
  // Kills at once every program process that a wrapper of this program
  // started and still holds, without a call to it (it may hang in one): the
  // calls that wait on it fail, and their callers end. For a quit that
  // cannot wait.
  static void EndAllStarted();

 protected:
  // The drivers; raise codes 1 and 2 when empty.
  CDispatch& Application();
  CDispatch& Project();

  // Nothing when the application is held (TRUE); otherwise one activation
  // of progId, then the program's open project, if any, is held.
  BOOL CreateByProgID(const char* progId);
  // The implementations that both programs share.
  BOOL OpenProjectFileShared(const char* path);
  BOOL SaveShared();
  IDispatch* AttachProjectFileShared();
  CString GetFilePathNameShared();
  void CloseWindowsShared();
  // Ends the program instance this wrapper started, by the id the
  // activation gave it; never one the wrapper did not start (whose project
  // is closed instead), never this program. Both drivers are released, also
  // when the program has gone already.
  void ForceShutdown();

 private:
  CDispatch m_application;
  CDispatch m_project;
  // The instance the activation started for the held application; 0 when
  // none (not created, or served by an instance that was already running).
  DWORD m_startedInstanceId = 0;
};

// The modelling program.
class CZovApplication : public CComApplication {
 public:
  static constexpr const char* kProgID = "ZOV.Application";
  // The wait after a failed activation, in milliseconds.
  static constexpr int kCreateRetryWaitMs = 5000;

  BOOL Create() override;
  void SetVisible(BOOL show) override;
  BOOL IsVisible() override;
  BOOL OpenProjectFile(const char* path) override;
  BOOL Save() override;
  IDispatch* AttachProjectFile() override;
  CString GetFilePathName() override;
  // Both also let go of what is kept.
  void CloseProjectFile() override;
  void ReleaseAll() override;
  virtual void CloseWindows();

  // ---- keeping what only this wrapper changes ----
  // Off by default: every count and object is read from the program when it
  // is asked for. The only user of an instance (an engine, whose instance
  // runs hidden) turns it on: the model-project count and the model projects
  // are then read once, and Kept() holds what that user keeps besides. All of
  // it is let go whenever this wrapper starts, opens, closes, copies,
  // removes, imports into, rebuilds (UpdateModelProject, UpdateHSEAData) or
  // lets go of something; the updates of the data (UpdateASEAData,
  // UpdateSelfAdjustingParams) keep the model's objects. A change made
  // through another wrapper (a layer deleted, a trim added) is not seen:
  // the user lets go of what it kept itself (Kept().Clear()).
  void SetKeepObjects(BOOL keep);
  BOOL KeepsObjects() const { return m_keep; }
  CZovKeptObjects& Kept() { return m_kept; }

  // "%d.%d.%d build(%d)"
  CString GetVersion();
  LONG GetModelProjectCount();
  // FALSE, after a message box with the error's text, when the program
  // gives no model project or raises; out is then unchanged.
  BOOL GetModelProject(LONG index, CZovCOM_ModelProject& out);
  // Model project 0 is never removed: FALSE, nothing sent, unless
  // 1 <= index < count.
  BOOL RemoveModelProject(LONG index);
  // Appends a copy of model project source; FALSE, nothing sent, unless
  // 0 <= source < count, and FALSE when the program gives no copy.
  BOOL CopyModelProject(LONG source, const char* name, BOOL flag);
  // list travels as a one-dimensional VT_I4 array with lower bound 0.
  BOOL ImportORVELFromFile(LONG modelIndex, const char* path, const CArray<int>& list);
  BOOL ImportORVELFromIDispatch(LONG modelIndex, IDispatch* source, const CArray<int>& list);
  // FALSE, nothing sent, unless 0 <= index < count; TRUE after the call.
  BOOL UpdateModelProject(LONG index);
  BOOL UpdateASEAData(LONG index);
  BOOL UpdateHSEAData(LONG index, BOOL flag);
  // Nothing without a project.
  void UpdateSelfAdjustingParams();
  // The initial cavity damping (band by cavity); FALSE, out unchanged,
  // when the program gives none.
  BOOL GetInitialCavityIDlfData(CQxCOM_VecFunc& out);
  void ForceQuit();

 private:
  BOOL InModelRange(LONG index, LONG first);

  BOOL m_keep = FALSE;
  CZovKeptObjects m_kept;
};

// The pre/post program.
class COrvelApplication : public CComApplication {
 public:
  static constexpr const char* kProgID = "ORVEL2.Application";
  // Where the eight-digit access code of the scan is kept.
  static constexpr const char* kSettingsKey = "Software\\Wendmoor\\VELQ3\\Settings";
  static constexpr const char* kAccessCodeValue = "OrvelAccessCode";

  BOOL Create() override;
  void SetVisible(BOOL show) override;
  BOOL IsVisible() override;
  BOOL OpenProjectFile(const char* path) override;
  BOOL Save() override;
  IDispatch* AttachProjectFile() override;
  CString GetFilePathName() override;
  // The forced shutdown: ends the instance this wrapper started.
  void Quit() override;
  virtual void CloseWindows();

  CString GetVersion();
  LONG GetProcessID();
  // FALSE, after a message box with the error's text, when the program
  // gives no worksheet or raises; out is then unchanged.
  BOOL GetWorksheet(LONG index, COrvelCOM_Worksheet& out);
  // The worksheet that the scan reads.
  void SetWorksheetIndex(LONG index);
  LONG GetConfigCount();
  BOOL GetConfig(LONG index, COrvelCOM_ConfigItem& out);
  // Handles the calling thread's waiting events (the scan reading calls it
  // between reads).
  void PumpOneMessage();

  // ---- layer databases, materials and the scan ----
  // FALSE, silently, when out is NULL, the program has no such database or
  // raises; out is then unchanged.
  BOOL GetLayerDatabase(const char* name, COrvelCOM_LayerDatabase* out);
  // Reads one material; FALSE when record is NULL or the database or the
  // material is missing (record unchanged).
  BOOL GetLayerMaterial(const char* database, const char* material, CLayerMaterialRecord* record);
  // Writes items 4 .. 17 that differ, and both frequency lists, back to the
  // material; FALSE after a message box when something fails.
  BOOL PutLayerMaterial(const char* database, const char* material, const CLayerMaterialRecord& record);
  // Empties the table, then names each default layer database with the
  // index of its material kind.
  void ReadDefaultLayerDatabases(CNameIndexTable* table);
  // Adds the scan subsystems of the worksheet to list. FALSE, after a
  // message box, when the access code is not set, the scan cannot be made,
  // a subsystem cannot be read (the program refuses the access code) or
  // the program raises; list then keeps what was read before.
  BOOL ReadScanSubsystems(LONG worksheet, CScanSubsystemArray* list);

 private:
  // The project's layer database; raises code 2 "ORVEL_COM:GetMatDB" when
  // the program has none of that name.
  IDispatch* RequireLayerDatabase(const char* name);
  CScanSubsystemRecord ReadScanSubsystem(CQxCOMObject& subsystem);
  void ReadArea(CQxCOMObject& area, CScanAreaRecord& record);

  BOOL m_scanning = FALSE;  // a scan is being read
};
