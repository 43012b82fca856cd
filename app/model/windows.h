#pragma once
// The two window utilities the dialogs share: the file-open dialog and the
// mover of child controls.
#include "platform/classlib/cstring.h"

class QWidget;

// A file-open dialog starting at path (its folder and file name) with the
// filter "Text (*.a)|*.a|All (*.*)|*.*||" and the 1-based filter index. TRUE
// and the chosen full path when the user confirms; FALSE and path unchanged
// when cancelled. A title, when given, is the dialog's caption.
BOOL BrowseForFile(CString& path, const char* filter, int filterIndex, QWidget* parent, const char* title = nullptr);

// The dialog filter text in Qt's form ("Text (*.a);;All (*)").
CString ToQtFileFilter(const char* filter);

// Moves and sizes child inside parent's client area; x or y below 0 keeps
// the current left or top, cx or cy below 1 the current width or height.
// Nothing happens unless both windows exist.
void MoveChildWindow(QWidget* parent, QWidget* child, int x, int y, int cx, int cy);
