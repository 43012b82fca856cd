#pragma once
// What the case dialogs share: text conversion between the class library
// and Qt, message boxes formatted from a text id, the open project, the
// refusal of edits while a run holds the cases, grids placed on template
// placeholders, icon buttons, and the number forms of the tables.
#include <QString>

#include "platform/classlib/cstring.h"
#include "platform/system/messages.h"

class CIconButton;
class CVELQProject;
class GridView;
class QWidget;

inline QString ToQ(const CString& text) { return QString::fromUtf8(text.GetString()); }
inline CString FromQ(const QString& text) { return CString(text.toUtf8().toStdString()); }

// Message box of text id formatted with printf arguments (the text keeps its id).
template <class... Args>
int ShowMessageF(UINT textId, UINT type, Args... args) {
  return AfxMessageBoxFormatted(textId, CString::Formatted(LoadText(textId).GetString(), args...), type);
}

// The project of the application's document; NULL when there is none.
CVELQProject* GetDocumentProject();

// TRUE when cases of the open project are queued for or held by a run: the
// message is shown and the caller must change nothing.
BOOL RefuseEditDuringRun();

// Puts a grid in place of the template's placeholder control id (same name,
// same place in its layout) and returns it; NULL when there is no such control.
GridView* AttachGrid(QWidget* root, int id);

// The mouse wheel scrolls the grid by one row per step, up for a turn away
// from the user and down otherwise.
void ScrollOneRowPerWheelStep(GridView* grid);

// The folder a file dialog of the case dialogs starts in for path: path
// itself when given, else the open project's folder.
CString StartPathForBrowsing(const CString& path);

// Makes the push button control id an icon button with icon iconId of the
// language library at 16 x 16 pixels and, when given, a tool tip; NULL when
// there is no such control. Called before the button's signals are connected.
CIconButton* MakeIconButton(QWidget* root, int id, UINT iconId, const QString& tip = QString());

// Text of a double as the tables show it ("%.2f", "%8.2e", "%.13g").
CString FormatNumber(const char* format, double value);

// The text as a number with a decimal point whatever the locale: leading and
// trailing blanks allowed, nothing else; FALSE for anything that is not wholly
// one finite number.
BOOL ParseNumber(const CString& text, double& value);
