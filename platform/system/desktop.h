#pragma once
// Files handed to the desktop: opened with the program the user's desktop
// has for their type.
#include "platform/classlib/types.h"

// Opens the file with the desktop's program for its type ("gio open", else
// "xdg-open"). FALSE when no program took it: none is registered for the
// type, the file is missing, or the desktop has no opener at all; the caller
// then tells the user where the file is.
BOOL OpenWithDesktop(const char* path);
