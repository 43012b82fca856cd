// The window sink of message boxes: a box that a worker thread asks for is
// shown on the window thread while that thread goes on with its own loop
// (as a run's polling loop does), and the worker gets the user's answer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/system/messages.h"
#include "platform/ui/messagesink.h"
#include "tests/support/qt_app.h"

namespace {

QMessageBox* OpenBox() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
  return nullptr;
}

TEST(WindowMessageBoxSink, AWorkersBoxLeavesTheWindowThreadsLoopRunning) {
  testing_support::TestApplication();
  MessageBoxSink previous = SetMessageBoxSink(nullptr);
  InstallWindowMessageBoxSink();
  std::atomic<int> answer{-1};
  std::thread worker([&] { answer = AfxMessageBox("Failed to run VELQ [A].", MB_YESNO); });
  // A box that held the window thread inside it (a nested loop) is answered
  // Yes after a while, so that such a sink fails here instead of hanging.
  QTimer rescue;
  rescue.setSingleShot(true);
  QObject::connect(&rescue, &QTimer::timeout, [] {
    if (QMessageBox* box = OpenBox()) box->button(QMessageBox::Yes)->click();
  });
  rescue.start(3000);
  // The window thread's own loop: it must keep turning while the box is open.
  int turnsWithBoxOpen = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (answer == -1 && std::chrono::steady_clock::now() < until) {
    QApplication::processEvents();
    if (QMessageBox* box = OpenBox()) {
      EXPECT_EQ(box->text(), "Failed to run VELQ [A].");
      if (++turnsWithBoxOpen == 3) box->button(QMessageBox::No)->click();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Whatever happened above, no box is left for the worker to wait on.
  for (int i = 0; i < 100 && answer == -1; ++i) {
    if (QMessageBox* box = OpenBox()) box->close();
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  worker.join();
  EXPECT_GE(turnsWithBoxOpen, 3);
  EXPECT_EQ(answer, IDNO);
  // A box closed without a button gives its default answer.
  answer = -1;
  std::thread second([&] { answer = AfxMessageBox("Closed.", MB_OK); });
  while (answer == -1 && std::chrono::steady_clock::now() < until) {
    QApplication::processEvents();
    if (QMessageBox* box = OpenBox()) box->close();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (int i = 0; i < 100 && answer == -1; ++i) {
    if (QMessageBox* box = OpenBox()) box->close();
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  second.join();
  EXPECT_EQ(answer, IDOK);
  SetMessageBoxSink(previous);
}

}  // namespace
