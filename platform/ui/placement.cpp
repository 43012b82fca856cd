/*
 * KeepInsideScreen fits a window in two steps, first the size and then the position.
 * AvailableScreenArea gives the limits, and FrameMargins converts between the client size, which
 * resize takes, and the outer frame, which move places.
 */
#include "platform/ui/placement.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <algorithm>

QRect AvailableScreenArea(const QWidget* window) {
  QScreen* screen = window ? QGuiApplication::screenAt(window->frameGeometry().center()) : nullptr;
  if (!screen && window) screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

QMargins FrameMargins(const QWidget* window) {
  const QRect frame = window->frameGeometry(), inner = window->geometry();
  return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                  frame.bottom() - inner.bottom());
}

void KeepInsideScreen(QWidget* window) {
  if (!window || !window->isWindow()) return;
  const QRect area = AvailableScreenArea(window);
  if (!area.isValid()) return;
  // The least size its layout allows now, not one kept from an earlier layout.
  if (QLayout* layout = window->layout()) {
    layout->invalidate();
    layout->activate();
  }
  const QMargins margins = FrameMargins(window);
  const QSize room = area.size().shrunkBy(margins);
  // The minimum is applied last and so wins: with room for 800, a minimum of 900 and a width of
  // 1000, the result is 900.
  const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
  if (size != window->size()) window->resize(size);
  // The +1 below makes up for QRect::right() being left + width - 1: an area from 0 to 1919 and a
  // frame 600 wide allow a left edge up to 1320. std::max keeps the clamp's bounds in order when
  // the frame is wider than the area.
  const QSize frame = size.grownBy(margins);
  // A window larger than the area even at its minimum size keeps its top
  // left corner inside.
  const QPoint topLeft(std::clamp(window->frameGeometry().left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())),
                       std::clamp(window->frameGeometry().top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
  if (topLeft != window->frameGeometry().topLeft()) window->move(topLeft);
}
