#pragma once
// The main window of a thread, as far as the data core needs one: a target
// for synchronous messages (for example the progress message sent while an
// element tree is archived). A host program sets it for its window thread.
#include "platform/classlib/types.h"

class IHostWindow {
 public:
  virtual ~IHostWindow() = default;
  virtual LPARAM SendMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// The calling thread's main window, or nullptr.
IHostWindow* GetThreadMainWindow();
void SetThreadMainWindow(IHostWindow* window);
