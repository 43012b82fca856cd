/*
 * Each wait is a repeating timer that polls for a new active modal window, so WhenModal returns at
 * once and the action runs later, inside the event loop of the window it handles. The list of
 * pending timers is shared: a wait leaves it when its window opens or its time runs out, and
 * cancelling deletes those still in it.
 */
#include "tests/support/modal_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace testing_support {
namespace {

std::vector<QTimer*>& Pending() {
  static std::vector<QTimer*> pending;
  return pending;
}

void Forget(QTimer* timer) {
  timer->stop();
  std::erase(Pending(), timer);
  // Deferred because this runs inside the timer's own timeout handler, whose captures must outlive
  // the call.
  timer->deleteLater();
}

}  // namespace

void WhenModal(std::function<void(QWidget*)> act, int timeoutMs) {
  // QPointer turns null when a window is destroyed, so a new window at the same address is not
  // taken for an old one.
  std::vector<QPointer<QWidget>> shown;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->isModal()) shown.emplace_back(window);
  auto* timer = new QTimer(QCoreApplication::instance());
  Pending().push_back(timer);
  QElapsedTimer clock;
  clock.start();
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act), shown, clock, timeoutMs] {
    QPointer<QWidget> modal = QApplication::activeModalWidget();
    const bool opened = modal && modal->isVisible() && std::find(shown.begin(), shown.end(), modal) == shown.end();
    if (!opened) {
      if (clock.elapsed() <= timeoutMs) return;
      Forget(timer);
      ADD_FAILURE() << "no modal window opened within " << timeoutMs << " ms";
      return;
    }
    // Done before act, whose own event loops would otherwise let this timer fire again for the
    // same window.
    Forget(timer);
    modal->activateWindow();
    QApplication::setActiveWindow(modal);
    (void)QTest::qWaitForWindowActive(modal);
    act(modal);
    if (!modal || !modal->isVisible()) return;
    ADD_FAILURE() << "the modal window " << modal->metaObject()->className() << " \""
                  << modal->windowTitle().toStdString() << "\" stayed open";
    // Ended whatever its own Cancel does.
    if (auto* dialog = qobject_cast<QDialog*>(modal.data()))
      dialog->QDialog::done(QDialog::Rejected);
    else
      modal->hide();
  });
  timer->start(10);
}

int CancelPendingModals() {
  const int count = static_cast<int>(Pending().size());
  for (QTimer* timer : Pending()) delete timer;
  Pending().clear();
  return count;
}

}  // namespace testing_support
