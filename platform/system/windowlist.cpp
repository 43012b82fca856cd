/*
 * Gives out handles for windows registered in this process and for windows found in others, and
 * answers which process owns one. FindWindow tries the own list first and then the installed
 * finder, whose result HandleOfForeign turns into a local handle. Both lists, the finder and the
 * handle counter are guarded by g_mutex.
 */
#include "platform/system/windowlist.h"

#include <mutex>
#include <vector>

namespace {

struct Entry {
  HWND handle;
  WindowTitleReader title;
  DWORD processId;
};

struct Foreign {
  HWND handle;
  ForeignWindow window;
};

std::mutex g_mutex;
std::vector<Entry> g_windows;
std::vector<Foreign> g_foreign;
WindowFinder g_finder;
// Own and foreign windows draw from this one counter, so no two share a handle: 0x10000, then
// 0x10010.
std::uintptr_t g_nextHandle = 0x10000;
// Foreign windows kept at most; beyond, the one found least recently goes
// (its handle then answers nothing, as a stale handle does).
constexpr std::size_t kMaxForeign = 64;

HWND NewHandle() {
  HWND handle = reinterpret_cast<HWND>(g_nextHandle);
  g_nextHandle += 0x10;
  return handle;
}

// The handle here of a window found elsewhere: the same one each time.
// The list is kept in the order of the last finding, the latest last.
HWND HandleOfForeign(const ForeignWindow& window) {
  std::lock_guard lock(g_mutex);
  Foreign entry{nullptr, window};
  for (auto it = g_foreign.begin(); it != g_foreign.end(); ++it) {
    if (it->window.source == window.source && it->window.handle == window.handle) {
      entry.handle = it->handle;
      g_foreign.erase(it);
      break;
    }
  }
  if (!entry.handle) entry.handle = NewHandle();
  // A window found again was taken out above, so refreshing one in a full list of 64 pushes out no
  // other.
  if (g_foreign.size() >= kMaxForeign) g_foreign.erase(g_foreign.begin());
  g_foreign.push_back(entry);
  return entry.handle;
}

}  // namespace

HWND AfxRegisterTopLevelWindow(WindowTitleReader title, DWORD processId) {
  std::lock_guard lock(g_mutex);
  HWND handle = NewHandle();
  g_windows.push_back({handle, std::move(title), processId});
  return handle;
}

void AfxUnregisterTopLevelWindow(HWND window) {
  std::lock_guard lock(g_mutex);
  for (auto it = g_windows.begin(); it != g_windows.end(); ++it) {
    if (it->handle == window) {
      g_windows.erase(it);
      return;
    }
  }
}

HWND AfxFindOwnWindow(LPCSTR windowName) {
  std::lock_guard lock(g_mutex);
  for (const Entry& e : g_windows) {
    if (!windowName) return e.handle;
    // The reader runs under g_mutex, which is not recursive: a reader that called a lookup here
    // would deadlock.
    if (e.title && e.title() == windowName) return e.handle;
  }
  return nullptr;
}

HWND FindWindow(LPCSTR, LPCSTR windowName) {
  if (HWND own = AfxFindOwnWindow(windowName)) return own;
  if (!windowName) return nullptr;
  WindowFinder finder;
  {
    std::lock_guard lock(g_mutex);
    // The lock must be released before HandleOfForeign, which takes it again.
    finder = g_finder;
  }
  ForeignWindow found;
  if (!finder || !finder(windowName, &found)) return nullptr;
  return HandleOfForeign(found);
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
  DWORD id = 0;
  {
    std::lock_guard lock(g_mutex);
    for (const Entry& e : g_windows) {
      if (e.handle == window) id = e.processId;
    }
    for (const Foreign& f : g_foreign) {
      if (f.handle == window) id = f.window.processId;
    }
  }
  if (processId) *processId = id;
  return id;
}

void AfxSetWindowFinder(WindowFinder finder) {
  std::lock_guard lock(g_mutex);
  g_finder = std::move(finder);
}

void AfxForgetWindowsOf(const std::string& source) {
  std::lock_guard lock(g_mutex);
  // The counter is not set back, so a window found again after this gets a new handle.
  std::erase_if(g_foreign, [&](const Foreign& f) { return f.window.source == source; });
}
