#include "platform/system/windowlist.h"

#include <mutex>
#include <vector>

namespace {

struct Entry {
  HWND handle;
  WindowTitleReader title;
  DWORD processId;
};

std::mutex g_mutex;
std::vector<Entry> g_windows;
std::uintptr_t g_nextHandle = 0x10000;

}  // namespace

HWND AfxRegisterTopLevelWindow(WindowTitleReader title, DWORD processId) {
  std::lock_guard lock(g_mutex);
  HWND handle = reinterpret_cast<HWND>(g_nextHandle);
  g_nextHandle += 0x10;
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

HWND FindWindow(LPCSTR, LPCSTR windowName) {
  std::lock_guard lock(g_mutex);
  for (const Entry& e : g_windows) {
    if (!windowName) return e.handle;
    if (e.title && e.title() == windowName) return e.handle;
  }
  return nullptr;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
  DWORD id = 0;
  {
    std::lock_guard lock(g_mutex);
    for (const Entry& e : g_windows) {
      if (e.handle == window) {
        id = e.processId;
        break;
      }
    }
  }
  if (processId) *processId = id;
  return id;
}
