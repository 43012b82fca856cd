#pragma once
// The served application object "VELQ.Application": what other programs
// use to drive the whole application. It reads the program's version and
// module path, shows or hides the main window, makes, opens and saves
// projects, hands out the project object, tells the main window and the
// process id, keeps the client's window handle (to which the run and
// closing notifications go) and asks the program to quit.
//
// A user start makes one object and registers it as the running object, so
// that a client can attach to the running program; a second user-started
// program stays unregistered. A start by automation makes none: the client
// creates the object through the class factory, and the program shows no
// window until the client asks for it.
//
// Across processes the notifications are D-Bus signals (InstallClient-
// NotificationSignals); app/shell/README.md gives the names and paths.
#include "app/shell/velqapp.h"
#include "platform/automation/factory.h"
#include "platform/classlib/cmdtarget.h"

// The interface id of the object's own dispatch interface.
inline constexpr IID IID_IVELQApplication = {0x4f6a2c31, 0x7d0e, 0x4b8a, {0x9c, 0x15, 0x2e, 0x61, 0xa7, 0x3d, 0x58, 0x0b}};

class CAppProxy : public CCmdTarget {
  DECLARE_DYNCREATE(CAppProxy)
  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
  DECLARE_OLECREATE(CAppProxy)
 public:
  static constexpr const char* kProgId = "VELQ.Application";

  // Takes the application object and locks the application while it lives.
  CAppProxy();
  ~CAppProxy() override;

  // Registers the object as the running "VELQ.Application"; FALSE when
  // another program registered one first (this one then stays unregistered).
  BOOL RegisterActiveObject();
  // Revokes the registration; TRUE when there was none.
  BOOL RevokeActiveObject();
  BOOL IsRegistered() const { return m_cookie != 0; }

  // The application factory the program installs for a user start: makes
  // the object and registers it.
  static ServedApplicationFactory MakeUserStartFactory();

  // Forgets that the main window was shown in this process (tests).
  static void ResetFirstShow();
  // The application's quit as a client asks for it (`Quit`): a modified
  // project closes without saving; a run going on is stopped first (no
  // further case starts, the outside programs its cases use are killed) and
  // the quit follows once it has returned.
  static void QuitApplication(CVELQApp* app);

 protected:
  // ---- served members, in map order ----
  BSTR GetVersion();
  BOOL GetIsVisible();
  IDispatch* GetProject();
  BSTR GetProjectFile();
  void SetProjectFile(const char* path);
  LONG GetClientHWnd();
  void SetClientHWnd(LONG window);
  BSTR GetModuleFileName();
  void SetVisible(BOOL show);
  BOOL NewDocument(const char* path);
  BOOL OpenProjectFile(const char* path);
  BOOL Save();
  BOOL SaveAs(const char* path);
  LONG GetHwnd();
  LONG GetProcessID();
  void Quit();
  BOOL ShellOpen(const char* path);

 private:
  CVELQApp* m_app;
  DWORD m_cookie = 0;
};

// Hands path (made absolute) to the program the user started first: the
// process that owns the running "VELQ.Application" on the bus, when that is
// another one. TRUE when it took the file (ShellOpen); FALSE when there is
// none, it is busy, or this process is not on the bus.
BOOL HandFileToRunningProgram(const char* path);

// Turns the notifications to a client's window (run started, finished,
// failed, with each failed case; the application closing) into D-Bus
// signals of this process. FALSE when the process is not on the bus.
BOOL InstallClientNotificationSignals();

// A quit a client asks for ends the program within seconds whatever hangs:
// after graceMs the outside programs still held are killed (the calls that
// wait on them fail), after deadlineMs the process ends. The program
// installs it; an application hosted by another program (a test) does
// neither.
void SetQuitDeadline(int graceMs, int deadlineMs);
