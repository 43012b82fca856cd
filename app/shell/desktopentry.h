#pragma once
// The desktop's form of the shell file-type registration: a desktop entry
// for the program with its icon, and a MIME type for project files
// (application/x-velq-project, *.vlq), installed per user under
// $XDG_DATA_HOME (~/.local/share), so that the file manager opens a project
// file in the program. Files are written only when their content changed;
// the desktop's MIME and application caches are then refreshed when their
// tools are installed.
#include "platform/classlib/cstring.h"

constexpr const char* kProjectMimeType = "application/x-velq-project";

// The desktop entry's text for the program at programPath.
CString MakeDesktopEntry(const CString& programPath);
// The shared-mime-info package of the project file type.
CString MakeMimePackage();
// Writes the three files (entry, MIME package, icon); FALSE when one could
// not be written.
BOOL RegisterDesktopIntegration(const CString& programPath);
