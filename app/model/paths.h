#pragma once
// Paths, folders and small utilities shared by the project model, the engine
// and the application. Folders returned end in "/".
#include <functional>
#include <vector>

#include "platform/classlib/cstring.h"

class CQxStringList;
class CStringList;

// The tag in front of a file name that names a file the program writes
// beside another one (working model copies, output workbooks).
constexpr const char* kCompanionTag = "[VELQ]";

// Codes of the notifications posted to a client program's window (wParam of
// WM_USER; lParam is this program's process id).
enum ClientNotifyCode : int {
  NOTIFY_RUN_STARTED = 9220,
  NOTIFY_RUN_FINISHED = 9239,
  NOTIFY_RUN_FAILED = 9219,
  NOTIFY_APP_CLOSING = 16,
};

// The folder of the running program's file.
CString GetModuleFolder();
// The folder of the current project file; empty when there is none yet.
CString GetProjectFolder();
// The path of the current project file; set by the document as it opens and saves.
CString GetProjectFilePath();
void SetProjectFilePath(const CString& path);

// Both read "/" and "\\" as separators, so that paths stored by the
// program on another platform ("D:\\data\\a.zov") give their folder and file
// name; paths made here use "/".
CString GetFolderOfPath(const CString& path);
CString GetFileName(const CString& path, BOOL withExtension);

// TRUE when a file exists at path; otherwise, when the file of that name
// exists in the project folder, path becomes that file and the result is TRUE.
BOOL ResolvePath(CString& path);
// mode 0: the path after ResolvePath; 1: project folder + "[VELQ]" + file
// name; any other: the path's own folder + "[VELQ]" + file name.
CString MakeCompanionPath(const CString& path, int mode);

// TRUE when a directory entry (file, folder or link) exists at path.
BOOL FileExists(const CString& path);
// TRUE when the folder was created or already exists as a folder; its parent
// must exist. *created (when given) tells whether this call made it: a caller
// deletes with DeleteFolderTree only a folder that it created itself.
BOOL CreateFolder(const CString& path, BOOL* created = nullptr);
// Empties the folder and removes it; links inside are removed, never
// followed, and every entry is reached from its folder's handle, so that a
// link put in place of a folder while it is emptied leads nowhere. FALSE
// when the folder does not exist, is a link, or could not be removed.
BOOL DeleteFolderTree(const CString& folder);

// Copies the file, replacing an existing target unless failIfExists; the
// target is written beside itself and renamed into place. FALSE when the
// source cannot be read or the target not written (the target then stays as
// it was).
BOOL CopyFile(const char* source, const char* target, BOOL failIfExists);

// Reads "major.minor.patch build(build)"; every part not found is -1 (a
// missing piece of the first word reads as 0).
void ParseVersionString(const char* text, int& major, int& minor, int& patch, int& build);

// Posts WM_USER with the code and this process's id to the client window
// registered with the application's main window; 0 when none is set.
BOOL NotifyClient(int code);

// A case whose run failed, with what the program had to say about it.
struct CaseRunFailure {
  CString outputName;
  CString text;
};
// The run-failed notification: first each failed case to the client window
// (through the poster the application installs), then NOTIFY_RUN_FAILED.
BOOL NotifyClientRunFailed(const std::vector<CaseRunFailure>& failures);
using RunFailurePoster = std::function<void(LONG window, const CaseRunFailure& failure)>;
// Installs the poster of the failed cases (nullptr: none); any thread.
void SetRunFailurePoster(RunFailurePoster poster);

// The clipboard's text, empty when it holds none.
CString GetClipboardText();

// Index of the first entry equal to text (exact, case-sensitive), -1 when absent.
int FindStringInList(const CQxStringList& list, const char* text);
