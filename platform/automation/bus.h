#pragma once
// Automation across processes on the session bus.
//
// Every process that takes part connects once (AfxBusConnect, which needs a
// QCoreApplication) and is then both a server and a client: an object of the
// process handed to another process is exported at an object path of the
// process's own bus connection ("/objects/<n>"); the other process holds an
// IDispatch proxy that turns each call into one bus method call. Only
// IDispatch interfaces and VARIANTs cross, so calling code does not know on
// which side of a process boundary an object lives.
//
// Incoming calls are served on the thread that connected (the main thread).
// Calls may be made from any thread; while one waits for its answer on the
// main thread, that thread keeps handling incoming calls (callbacks into
// objects it handed out) but no user input. There is no
// time-out: a call waits as long as the server works on it; a server that
// has gone makes the call fail with RPC_S_SERVER_UNAVAILABLE_HR at once.
//
// The bus names, object paths, interfaces and the calling convention are
// described in platform/automation/README.md.
#include <functional>

#include "platform/automation/idispatch.h"
#include "platform/classlib/cstring.h"

namespace qx_bus {

inline constexpr const char* kDispatchInterface = "com.wendmoor.Automation.Dispatch";
inline constexpr const char* kMembersInterface = "com.wendmoor.Automation.Members";
inline constexpr const char* kServerInterface = "com.wendmoor.Automation.Server";
inline constexpr const char* kErrorException = "com.wendmoor.Automation.Error.Exception";
inline constexpr const char* kErrorFailed = "com.wendmoor.Automation.Error.Failed";
inline constexpr const char* kServerPath = "/";
inline constexpr const char* kObjectsPath = "/objects";

}  // namespace qx_bus

// Connects this process to the session bus ($DBUS_SESSION_BUS_ADDRESS) and
// serves its objects there. FALSE without a QCoreApplication or a bus.
// From then on FindWindow (platform/system/windowlist.h) also asks the
// server processes whose objects this process holds, waiting 3 s at most.
BOOL AfxBusConnect();
// TRUE while this process is connected and its connection to the bus holds.
BOOL AfxBusIsConnected();
// This process's unique bus name (":1.42"); empty when not connected.
CString AfxBusUniqueName();

// A proxy for the object at path of the process that owns busName (a
// unique or a well-known name, resolved to the owner once). *out carries
// one reference. The object's server counts the reference only once it has
// handed it out: use this for objects a server publishes by path (the
// activation interface's results, tests).
HRESULT AfxBusAttach(const char* busName, const char* path, IDispatch** out);

// Opens the calling thread's direct connection to the server process that
// owns busName: from then on the calls this thread makes to it travel on a
// unix socket of their own instead of through the bus daemon (several times
// faster), and so do, when it is the main thread, the server's calls back.
// FALSE when the server offers none; the bus then carries the calls.
BOOL AfxBusConnectPeer(const char* busName);

// Creates an object of progId in the server process that owns busName (its
// activation interface at "/"). *out carries one reference.
HRESULT AfxBusCreateObject(const char* busName, const char* progId, IDispatch** out);
// The running object the server process that owns busName registered for
// progId (MK_E_UNAVAILABLE when none).
HRESULT AfxBusGetActiveObject(const char* busName, const char* progId, IDispatch** out);
// The process id of the owner of busName (from the bus itself); 0 when none.
DWORD AfxBusProcessId(const char* busName);
// The unique name of the process that owns busName; empty when none.
CString AfxBusNameOwner(const char* busName);
// TRUE while a process owns busName.
BOOL AfxBusNameHasOwner(const char* busName);
// Asks the server process that owns busName to end (without waiting); it
// ends only for the client that started it or the one client holding its
// objects.
void AfxBusAskToQuit(const char* busName);

// Owns a well-known name; FALSE when another process holds it already.
BOOL AfxBusRequestName(const char* name);
void AfxBusReleaseName(const char* name);

// The bus name and object path behind a proxy; FALSE for any other interface.
BOOL AfxBusProxyAddress(IDispatch* object, CString* busName, CString* path);
// Makes every proxy of the process that owned busName (a unique name) fail
// from now on, as for a server that has gone.
void AfxBusForgetServer(const char* busName);
// TRUE while this process holds a proxy of an object of busName (unique).
BOOL AfxBusHoldsObjectsOf(const char* busName);
// The references other processes hold on this process's objects, summed.
long AfxBusExportedReferences();
// Called (once each time) when the last reference other processes held on
// this process's objects is released, or its holders have gone. May be set
// before AfxBusConnect.
void AfxBusSetIdleHandler(void (*handler)());
// How this process ends when a client that may end it asks ("Quit" of the
// activation interface at "/": the client that started the process, or the
// one client that holds its objects): the program's own quit, one that lets
// a running job stop first, say. Without one the Qt application quits.
// May be set before AfxBusConnect.
void AfxBusSetQuitHandler(std::function<void()> handler);
// The client that started this process (its unique bus name): it may end
// the process. AfxServeActivation sets it from the name it was given.
void AfxBusSetStarter(const char* uniqueName);
