#pragma once
// Ids of the shell: commands, window messages and resources of the language
// libraries that the program's windows use.
#include "platform/ui/resources.h"

// Commands.
enum : UINT {
  ID_LANGUAGE_ENGLISH = 0xA14,
  ID_LANGUAGE_JAPANESE = 0xA15,
  ID_CHECK_LAST_VERSION = 0x8003,
  ID_AUTO_CHECK_LAST_VERSION = 0x8004,
  ID_OPEN_VERSION_HISTORY = 0x8005,
};

// Window messages.
enum : UINT {
  WM_LANGUAGE_CHANGED = 0x6D3,
  WM_QUIT_REQUEST = 0x1400,
  WM_CLOSE = 0x0010,
};

// Resources.
enum : UINT {
  IDR_MAINFRAME = 128,  // menu, tool bar, icon, document string
  IDD_ABOUTBOX = 100,
  IDD_VELQ_FORM = 101,
  IDD_STARTUP = 109,
  IDD_BUSY = 2011,
  IDI_NEW = 143,
  IDI_OPEN = 144,
};

// Language ids of the setting Language.
enum : int { kLanguageEnglish = 9, kLanguageJapanese = 17 };
