#pragma once
// The lock keys' indicator panes of a status bar. The state of the lock
// keys is the window system's (the keyboard's lights): X11 tells it to a
// program through its keyboard extension; other window systems (Wayland,
// the offscreen platform) do not, and there every key reads as off.
#include <initializer_list>

#include "platform/classlib/types.h"

class QStatusBar;

// Pane ids of the class library; each pane's text is the text of its id.
enum : UINT {
  ID_INDICATOR_CAPS = 0xE701,
  ID_INDICATOR_NUM = 0xE702,
  ID_INDICATOR_SCRL = 0xE703,
  ID_INDICATOR_KANA = 0xE706,
};

enum class LockKey { Caps, Num, Scroll };
// TRUE while the key's light is on; FALSE where the window system does not tell.
BOOL IsLockKeyOn(LockKey key);

// Adds the panes ids, in that order, at the right of bar (each a label named
// ControlName(id)): each shows its text while its lock key is on and
// nothing otherwise, kept up to date while the bar lives. The kana pane has
// no key here and stays empty.
void AddKeyIndicators(QStatusBar* bar, std::initializer_list<UINT> ids);
