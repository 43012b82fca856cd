#pragma once
// The top-level windows of the programs running here, as far as a client
// looks them up by title and asks which process owns one.
//
// A program that has a main window registers it with a reader of its
// current title and the id of the process that owns it; lookups read the
// title each time, so a caption a program changes is found at once.
#include <functional>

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
// without a name, the first window); NULL when none. className is not
// used: no window here has a class name.
HWND FindWindow(LPCSTR className, LPCSTR windowName);
// The id of the process that owns the window, also stored at processId
// when given; 0 for a handle that is not (or no longer) registered.
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
