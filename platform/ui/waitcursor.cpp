/*
 * Pushes Qt's wait cursor for an object's lifetime; m_shown lets the destructor pop only what its
 * own constructor pushed.
 */
#include "platform/ui/waitcursor.h"

#include <QApplication>
#include <QThread>

CWaitCursor::CWaitCursor() {
  auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!application || QThread::currentThread() != application->thread()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_shown = true;
}

CWaitCursor::~CWaitCursor() {
  if (m_shown) QApplication::restoreOverrideCursor();
}
