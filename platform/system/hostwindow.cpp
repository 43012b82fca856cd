/*
 * Keeps a main window pointer for each thread, one for the whole application, and the function
 * that carries messages to client windows.
 */
#include "platform/system/hostwindow.h"

#include <atomic>
#include <mutex>

namespace {
thread_local IHostWindow* t_mainWindow = nullptr;
std::atomic<IHostWindow*> g_appMainWindow{nullptr};
std::mutex g_posterMutex;
ClientMessagePoster g_poster;
}  // namespace

IHostWindow* GetThreadMainWindow() { return t_mainWindow; }
void SetThreadMainWindow(IHostWindow* window) { t_mainWindow = window; }

IHostWindow* GetAppMainWindow() { return g_appMainWindow.load(); }
void SetAppMainWindow(IHostWindow* window) { g_appMainWindow.store(window); }

void SetClientMessagePoster(ClientMessagePoster poster) {
  std::lock_guard lock(g_posterMutex);
  g_poster = std::move(poster);
}

BOOL PostClientMessage(LONG window, UINT message, WPARAM wParam, LPARAM lParam) {
  ClientMessagePoster poster;
  {
    // The poster is called as a copy, after the lock is released, so it may itself install another
    // poster without deadlocking on g_posterMutex.
    std::lock_guard lock(g_posterMutex);
    poster = g_poster;
  }
  if (window == 0 || !poster) return FALSE;
  return poster(window, message, wParam, lParam);
}
