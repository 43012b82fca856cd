#pragma once
// Where top-level windows open: inside the available geometry of their
// screen (the work area without panels and docks), moved and, where a window
// is larger than the area, shrunk to it (never below its minimum size).
#include <QMargins>
#include <QRect>

class QWidget;

// The available geometry of the screen that the window's frame stands on
// (the screen under its centre), else of the window's own screen.
QRect AvailableScreenArea(const QWidget* window);
// The window frame's widths around the window's client area (none before
// the window system has framed it).
QMargins FrameMargins(const QWidget* window);
// Moves the window, and shrinks it where it is larger than the area, so that
// its frame lies inside the available geometry of its screen.
void KeepInsideScreen(QWidget* window);
