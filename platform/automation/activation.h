#pragma once
// The class table: how a ProgID is served, kept in the settings store as the
// registry keeps class entries, and the activation of classes served by
// programs of their own.
//
// Key "Software\Classes\<ProgID>", values (texts):
//   CLSID         "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", the class id, for a
//                 class whose library this process has not loaded
//   LocalServer   the server program's path
//   Arguments     its switches, separated by spaces (never run by a shell)
//   InprocServer  a library to load when no factory of the ProgID is loaded
//   Server        "local" or "inproc": which of the two serves the class;
//                 without it, the server program when one is given
//
// and key "Software\Classes\CLSID\{...}", value ProgID: the ProgID of a
// class id.
//
// A class served by a program: each activation starts a new process of the
// program (single use) with the switches and "--automation-name NAME", waits
// for NAME on the session bus and creates the object there. NAME carries the
// starter's unique bus name: the started program lets its starter end it. The started
// process's id is the instance id the activation reports; ending that
// instance asks the process to quit and kills it when it does not.
#include "platform/automation/idispatch.h"
#include "platform/classlib/cstring.h"

// The settings key of a ProgID's class entry.
CString AfxClassKey(const char* progId);
// Writes a class entry for a server program (Server "local").
BOOL AfxRegisterServerProgram(const char* progId, REFCLSID clsid, const char* program, const char* switches);
// Chooses the server of an entry: the program (TRUE) or the loaded or
// named library (FALSE).
BOOL AfxSetOutOfProcess(const char* progId, BOOL outOfProcess);

// "{...}" text into a GUID; FALSE for any other text.
BOOL AfxGuidFromString(const char* text, GUID* guid);

// The well-known bus name under which the first user-started process that
// registers a running object of the ProgID is found.
CString AfxRunningObjectName(const char* progId);

// A server program's start: when args hold "--automation-name NAME" (the
// process was started by an activation), registers the loaded factories,
// connects to the session bus, owns NAME, takes the client NAME names as its
// starter (AfxBusSetStarter) and arranges that the Qt
// application quits once its clients have released everything they were
// given (or gone), when no client asked for an object within a minute, or
// when its connection to the bus is lost (the bus ended).
// FALSE when args hold no such switch (the user started the program), or
// when serving fails.
BOOL AfxServeActivation(int argc, char** argv);

// The whole start of a stand-in server program that serves progId:
//   --register        writes the class entry (this program, Server "local")
//   --automation-name  started by an activation (AfxServeActivation)
//   (nothing)         started by the user: serves its factories, registers a
//                     new object of progId as running, runs until asked to quit
// Makes the Qt core application; returns the exit code.
int AfxRunServerProgram(int argc, char** argv, const char* progId);

namespace qx_automation {

struct ClassEntry {
  CString progId;
  bool outOfProcess = false;
  CString program;
  CString arguments;
  CString library;
  bool hasClsid = false;
  CLSID clsid{};
};

// The entry of progId; FALSE when the settings hold none.
bool ReadClassEntry(const char* progId, ClassEntry* entry);
// The ProgID a class id was last resolved from through the settings.
bool ProgIdOfClass(REFCLSID clsid, CString* progId);
void RememberClass(REFCLSID clsid, const char* progId);
// Loads a class entry's library; FALSE when it cannot be loaded.
bool LoadInprocLibrary(const ClassEntry& entry);
// Starts the entry's program and creates the object there.
HRESULT CreateInServerProgram(const ClassEntry& entry, REFIID iid, void** object, DWORD* startedProcessId);
// TRUE while the process runs; one that has ended and is not yet reaped
// counts as gone.
bool ProcessExists(DWORD processId);
// Processes started by this process's activations.
bool IsStartedServer(DWORD processId);
bool IsStartedServerRunning(DWORD processId);
// Asks the process to quit, then kills it; FALSE when it is not one this
// process started.
bool EndStartedServer(DWORD processId);
// Kills the process at once, without asking (it may hang in a call), when
// it is one this process started and still holds the bus connection it was
// started with; FALSE when it is not one this process started.
bool KillStartedServer(DWORD processId);

}  // namespace qx_automation
