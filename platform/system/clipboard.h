#pragma once
// The clipboard's text. Without an installed clipboard the text stays inside
// the process; the application installs its window system's clipboard.
#include "platform/classlib/cstring.h"

class IClipboard {
 public:
  virtual ~IClipboard() = default;
  // The clipboard's text, empty when it holds none.
  virtual CString GetText() = 0;
  virtual void SetText(const CString& text) = 0;
};

// Installs the clipboard (not owned), before other threads use it; nullptr
// goes back to the in-process one. Returns the clipboard it replaces
// (nullptr for the in-process one).
IClipboard* SetClipboard(IClipboard* clipboard);

CString ReadClipboardText();
void WriteClipboardText(const CString& text);
