#include "platform/system/hostwindow.h"

namespace {
thread_local IHostWindow* t_mainWindow = nullptr;
}

IHostWindow* GetThreadMainWindow() { return t_mainWindow; }
void SetThreadMainWindow(IHostWindow* window) { t_mainWindow = window; }
