#pragma once
// Windows, menus, tool bars and icons made from the current language
// library's resources (platform/system/language.h).
//
// A control of a template is found by its id: its object name is "id"
// followed by the decimal id ("id1011"; IDOK is "id1", IDCANCEL "id2").
#include <QCursor>
#include <QIcon>
#include <QString>
#include <functional>
#include <map>

#include "platform/classlib/types.h"

class QAction;
class QMenuBar;
class QToolBar;
class QWidget;

// "id1011"
QString ControlName(int id);
// The path of a resource of the current library (":/VELQ_eng/ui/101.ui");
// empty when no library is loaded.
QString ResourcePath(const char* kind, UINT id, const char* extension);

// A new widget made from template id with the given parent; nullptr when
// the current library holds no such template.
QWidget* LoadTemplateWidget(UINT templateId, QWidget* parent);

// Icon id of the current library; a null icon when there is none.
QIcon LoadResourceIcon(UINT iconId);

// Cursor id of the current library (11301 dragging, 11302 dragging with
// Shift, 11303 no drop here; hot spot top left, 11303 centred); the arrow
// cursor when there is none.
QCursor LoadResourceCursor(UINT cursorId);

// The control of that id below root, nullptr when there is none.
QWidget* FindControl(const QWidget* root, int id);
template <class T>
T* FindControlAs(const QWidget* root, int id) {
  return dynamic_cast<T*>(FindControl(root, id));
}

// Button styles a template gives a push button: its dynamic property
// "buttonStyle", style names joined by "|" ("BS_MULTILINE|BS_CENTER|BS_VCENTER").
enum : DWORD {
  BS_LEFT = 0x0100,
  BS_RIGHT = 0x0200,
  BS_CENTER = 0x0300,
  BS_TOP = 0x0400,
  BS_BOTTOM = 0x0800,
  BS_VCENTER = 0x0C00,
  BS_MULTILINE = 0x2000,
};
inline constexpr const char* kButtonStyleProperty = "buttonStyle";
// The styles of a control; 0 when it has none. Unknown names count for nothing.
DWORD GetButtonStyle(const QWidget* control);

// Puts replacement in the place of control id below root (same parent,
// layout position or geometry, object name, text, tool tip, enabled state,
// size limits and policy, and the template's dynamic properties such as
// the button styles) and deletes the control; how a window gives a
// template's control a class of its own (a placeholder becomes a grid, a
// push button an owner-drawn button). nullptr, and replacement deleted,
// when there is no such control.
QWidget* ReplaceControl(QWidget* root, int id, QWidget* replacement);
template <class T>
T* SubclassControl(QWidget* root, int id) {
  return static_cast<T*>(ReplaceControl(root, id, new T));
}

// Command ids of the class library that the menus and tool bars use.
enum : UINT {
  ID_FILE_NEW = 0xE100,
  ID_FILE_OPEN = 0xE101,
  ID_FILE_CLOSE = 0xE102,
  ID_FILE_SAVE = 0xE103,
  ID_FILE_SAVE_AS = 0xE104,
  ID_FILE_MRU_FILE1 = 0xE110,
  ID_APP_ABOUT = 0xE140,
  ID_APP_EXIT = 0xE141,
  ID_VIEW_TOOLBAR = 0xE800,
  ID_VIEW_STATUS_BAR = 0xE801,
};
// Entries of the recent-file list that a menu offers.
constexpr int kRecentFileMenuEntries = 5;

// The actions of a built menu bar or tool bar by command id.
using CommandActions = std::multimap<UINT, QAction*>;

// Fills bar with menu menuId of the current library (replacing what it
// held: the previous menus and their actions are destroyed). Every command is an action whose data is its id; a "recent" entry
// becomes kRecentFileMenuEntries hidden actions ID_FILE_MRU_FILE1 + i.
// FALSE when the library has no such menu.
BOOL BuildMenuBar(QMenuBar* bar, UINT menuId, CommandActions* actions);
// Fills bar with tool bar barId of the current library (replacing what it
// held: the previous actions are destroyed); icons at the bar's icon size.
BOOL BuildToolBar(QToolBar* bar, UINT barId, CommandActions* actions);
