/*
 * Splits and rebuilds paths at their last separator, finds files beside the current project, and
 * creates, copies and empties files and folders on disk. The project file path is shared state
 * behind a mutex; ResolvePath and MakeCompanionPath reach it through GetProjectFolder, so their
 * results depend on SetProjectFilePath having been called. The notification functions look up the
 * client window anew for each call and post to it.
 */
#include "app/model/paths.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "datacore/stringlist.h"
#include "platform/system/clipboard.h"
#include "platform/system/hostwindow.h"

namespace {

std::mutex g_projectPathMutex;
CString g_projectFilePath;

// Leading decimal digits as a number (0 when none), like atoi.
int LeadingInt(const std::string& text) { return TextToInt(text.c_str()); }

// stat follows links, so a link to a folder passes here, and CreateFolder then accepts it as an
// existing folder.
bool IsFolder(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Empties the folder open at fd (and closes it): a sub-folder, opened from
// its parent without following links, is emptied and removed; every other
// entry, a link included, is unlinked. Single failures leave the entry.
void EmptyFolderAt(int fd) {
  // From here the stream owns fd and closedir closes it; only when fdopendir fails must fd be
  // closed by hand.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // The open doubles as the type test: O_DIRECTORY refuses a plain file and O_NOFOLLOW a link,
    // and both then go to the plain unlink. A folder that cannot be opened also goes there and
    // stays, because unlinkat removes a folder only with AT_REMOVEDIR.
    const int child = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) {
      EmptyFolderAt(child);
      ::unlinkat(dirFd, name, AT_REMOVEDIR);
    } else {
      ::unlinkat(dirFd, name, 0);
    }
  }
  ::closedir(dir);
}

}  // namespace

CString GetModuleFolder() {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so the length n is passed on to the string explicitly.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return CString("./");
  return GetFolderOfPath(CString(buffer, static_cast<int>(n)));
}

CString GetProjectFilePath() {
  std::lock_guard lock(g_projectPathMutex);
  return g_projectFilePath;
}

void SetProjectFilePath(const CString& path) {
  std::lock_guard lock(g_projectPathMutex);
  g_projectFilePath = path;
}

CString GetProjectFolder() {
  // The path is fetched once, so the empty test and the split see the same value even if another
  // thread sets a new path.
  const CString path = GetProjectFilePath();
  return path.IsEmpty() ? CString() : GetFolderOfPath(path);
}

namespace {
// The later of the two separators wins, and -1 means neither occurs. "D:\data\a.zov" gives 7, so
// the folder is the first 8 characters, "D:\data\", and the name starts at 8.
int LastSeparator(const CString& path) { return std::max(path.ReverseFind('/'), path.ReverseFind('\\')); }
}  // namespace

CString GetFolderOfPath(const CString& path) {
  const int slash = LastSeparator(path);
  return slash < 0 ? CString() : path.Left(slash + 1);
}

CString GetFileName(const CString& path, BOOL withExtension) {
  CString name = path.Mid(LastSeparator(path) + 1);
  if (!withExtension) {
    const int dot = name.ReverseFind('.');
    // Only a dot after the first character starts an extension: "a.b.zov" becomes "a.b", while
    // ".zov" stays whole.
    if (dot > 0) name = name.Left(dot);
  }
  return name;
}

BOOL ResolvePath(CString& path) {
  if (path.IsEmpty()) return FALSE;
  if (FileExists(path)) return TRUE;
  // Without a project the folder is empty, so the bare file name is looked up in the working
  // directory. The caller's path is changed only once the candidate is known to exist.
  const CString candidate = GetProjectFolder() + GetFileName(path, TRUE);
  if (!FileExists(candidate)) return FALSE;
  path = candidate;
  return TRUE;
}

CString MakeCompanionPath(const CString& path, int mode) {
  switch (mode) {
    case 0: {
      CString resolved = path;
      // The result is not needed: when nothing is found, resolved still holds the given path,
      // which is returned unchanged.
      ResolvePath(resolved);
      return resolved;
    }
    case 1: return GetProjectFolder() + kCompanionTag + GetFileName(path, TRUE);
    default: return GetFolderOfPath(path) + kCompanionTag + GetFileName(path, TRUE);
  }
}

BOOL FileExists(const CString& path) {
  struct stat info {};
  // lstat examines the entry itself, so a link whose target is gone still counts as existing.
  return !path.IsEmpty() && ::lstat(path, &info) == 0;
}

BOOL CreateFolder(const CString& path, BOOL* created) {
  if (created) *created = FALSE;
  if (::mkdir(path, 0777) == 0) {
    if (created) *created = TRUE;
    return TRUE;
  }
  // An existing folder counts as success; an existing file does not.
  return errno == EEXIST && IsFolder(path);
}

BOOL DeleteFolderTree(const CString& folder) {
  // Trailing slashes are cut because with one the system would resolve a link before O_NOFOLLOW
  // applies: "/a/b//" becomes "/a/b". A lone "/" is kept.
  CString base = folder;
  while (base.GetLength() > 1 && base.Right(1) == "/") base = base.Left(base.GetLength() - 1);
  // Only a real folder is emptied: a link to a folder is not followed.
  const int fd = ::open(base, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return FALSE;
  EmptyFolderAt(fd);
  // rmdir fails on a folder that still has entries, which is how single failures inside
  // EmptyFolderAt reach the caller.
  return ::rmdir(base) == 0;
}

BOOL CopyFile(const char* source, const char* target, BOOL failIfExists) {
  if (!source || !target || !*source || !*target) return FALSE;
  if (failIfExists && FileExists(target)) return FALSE;
  // The temporary file lies in the target's folder, so the rename stays within one file system and
  // readers of the target see either the old file or the complete new one.
  const std::string temp = std::string(target) + ".copying";
  std::error_code error;
  std::filesystem::copy_file(source, temp, std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    std::filesystem::remove(temp, error);
    return FALSE;
  }
  std::filesystem::rename(temp, target, error);
  if (error) {
    std::filesystem::remove(temp, error);
    return FALSE;
  }
  return TRUE;
}

// Example: "3.10 build(27)" gives major 3, minor 10, patch 0 and build 27. Empty or blank text
// leaves all four at -1.
void ParseVersionString(const char* text, int& major, int& minor, int& patch, int& build) {
  major = minor = patch = build = -1;
  const std::string all(text ? text : "");
  size_t start = all.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return;
  const size_t end = all.find_first_of(" \t\r\n", start);
  const std::string first = all.substr(start, end == std::string::npos ? std::string::npos : end - start);

  const size_t buildAt = end == std::string::npos ? std::string::npos : all.find_first_not_of(" \t\r\n", end);
  if (buildAt != std::string::npos && all.compare(buildAt, 6, "build(") == 0) {
    std::string second = all.substr(buildAt + 6);
    second = second.substr(0, second.find_first_of(" \t\r\n"));
    while (!second.empty() && second.back() == ')') second.pop_back();
    build = LeadingInt(second);
  }

  int* parts[] = {&major, &minor, &patch};
  // A start beyond the end of the word marks it as used up. For "3.10" it runs 0, 2, 5, and 5
  // exceeds the length 4, so patch becomes 0.
  size_t from = 0;
  for (int* part : parts) {
    if (from > first.size()) {
      *part = 0;
      continue;
    }
    const size_t dot = first.find('.', from);
    *part = LeadingInt(first.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    from = dot == std::string::npos ? first.size() + 1 : dot + 1;
  }
}

namespace {

LONG ClientWindow() {
  const IHostWindow* mainWindow = GetAppMainWindow();
  return mainWindow ? mainWindow->GetClientHWnd() : 0;
}

std::mutex g_failurePosterMutex;
RunFailurePoster g_failurePoster;

}  // namespace

BOOL NotifyClient(int code) {
  const LONG client = ClientWindow();
  if (client == 0) return FALSE;
  return PostClientMessage(client, WM_USER, static_cast<WPARAM>(code), static_cast<LPARAM>(::getpid()));
}

void SetRunFailurePoster(RunFailurePoster poster) {
  std::lock_guard lock(g_failurePosterMutex);
  g_failurePoster = std::move(poster);
}

BOOL NotifyClientRunFailed(const std::vector<CaseRunFailure>& failures) {
  RunFailurePoster poster;
  {
    std::lock_guard lock(g_failurePosterMutex);
    // The poster is copied under the lock and called after its release, so it may itself call
    // SetRunFailurePoster without a deadlock.
    poster = g_failurePoster;
  }
  if (const LONG client = ClientWindow(); client != 0 && poster)
    for (const CaseRunFailure& failure : failures) poster(client, failure);
  // This code goes out even when no poster is installed or the list is empty, and it alone decides
  // the result.
  return NotifyClient(NOTIFY_RUN_FAILED);
}

CString GetClipboardText() { return ReadClipboardText(); }

int FindStringInList(const CQxStringList& list, const char* text) { return list.GetIndex(CString(text)); }
