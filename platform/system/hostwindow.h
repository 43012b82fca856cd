#pragma once
// Windows as far as code below the user interface needs them.
//
// A thread's main window receives synchronous messages (for example the
// progress message sent while an element tree is archived). The
// application's main window also keeps the handle of the client window that
// a driving program registered, to which notifications are posted.
#include <functional>

#include "platform/classlib/types.h"

constexpr UINT WM_USER = 0x0400;

class IHostWindow {
 public:
  virtual ~IHostWindow() = default;
  virtual LPARAM SendMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // The client window handle registered by a driving program, 0 when none.
  virtual LONG GetClientHWnd() const { return 0; }
};

// The calling thread's main window, or nullptr.
IHostWindow* GetThreadMainWindow();
void SetThreadMainWindow(IHostWindow* window);

// The application's main window (any thread), or nullptr.
IHostWindow* GetAppMainWindow();
void SetAppMainWindow(IHostWindow* window);

// Posts a message to a client program's window. The automation transport
// installs the poster (a message to a client becomes a signal carrying the
// window handle); without one, or for window 0, nothing is posted (FALSE).
using ClientMessagePoster = std::function<BOOL(LONG window, UINT message, WPARAM wParam, LPARAM lParam)>;
void SetClientMessagePoster(ClientMessagePoster poster);
BOOL PostClientMessage(LONG window, UINT message, WPARAM wParam, LPARAM lParam);
