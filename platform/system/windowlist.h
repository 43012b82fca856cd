#pragma once
// The top-level windows of the programs running here, as far as a client
// looks them up by title and asks which process owns one.
//
// A program that has a main window registers it with a reader of its
// current title and the id of the process that owns it; lookups read the
// title each time, so a caption a program changes is found at once.
//
// Windows registered in other processes are reached through a finder that
// the automation runtime installs (the list itself knows no transport): a
// title this process has no window of is looked up there, and a window
// found there gets a handle here that answers its owner's process id.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/classlib/cstring.h"
#include "platform/classlib/types.h"

struct HWND__;
using HWND = HWND__*;

using WindowTitleReader = std::function<CString()>;

// A new window handle (never NULL) for a program's main window. The title
// reader runs during lookups, from any thread; it must not register or
// unregister windows.
HWND AfxRegisterTopLevelWindow(WindowTitleReader title, DWORD processId);
// The handle stays invalid from now on; unknown handles are ignored.
void AfxUnregisterTopLevelWindow(HWND window);

// The first registered window whose title equals windowName exactly (and,
// without a name, the first window); NULL when none. A named window this
// process has none of is then looked up by the window finder, if one is
// installed. className is not used: no window here has a class name.
HWND FindWindow(LPCSTR className, LPCSTR windowName);
// The id of the process that owns the window, also stored at processId
// when given; 0 for a handle that is not (or no longer) registered.
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);

// Only the windows registered in this process: FindWindow without the
// finder (what this process answers to other processes' lookups).
HWND AfxFindOwnWindow(LPCSTR windowName);

// A window found in another process.
struct ForeignWindow {
  std::string source;         // the process that holds it, in the finder's own terms
  std::uint64_t handle = 0;   // its handle in that process
  DWORD processId = 0;        // the id of the process that owns the window
};
// Looks a title up in other processes; false when none has such a window.
// It may take a while, but not for ever; it runs without the list's lock.
using WindowFinder = std::function<bool(LPCSTR windowName, ForeignWindow* found)>;
void AfxSetWindowFinder(WindowFinder finder);
// The handles of the windows found in source answer nothing any more (the
// process has gone). The same window found again gets the same handle; the
// list keeps the 64 foreign windows found last, so repeated lookups never
// grow it.
void AfxForgetWindowsOf(const std::string& source);
