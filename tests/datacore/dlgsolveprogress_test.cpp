/*
 * Drives the solve progress dialog in a running Qt application and checks what a user and a solver
 * loop would see of it. The dialog takes any widget as owner, attaches itself to that widget's
 * top-level window and is modal to it until destroyed. Band and position go in through
 * SetProgress, while a cancel click comes back through PumpMessages, which also runs pending
 * events.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <thread>

#include "datacore/dlgsolveprogress.h"
#include "tests/support/qt_app.h"

TEST(SolveProgressDialogTest, ShowsTheBandAndProgressOverItsOwner) {
  testing_support::TestApplication();
  QMainWindow owner;
  auto* child = new QLineEdit(&owner);
  owner.show();
  {
    CDlgSolveProgress dialog(21, child, TRUE);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.parentWidget(), &owner);
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
    EXPECT_TRUE(dialog.GetCancelButton()->isEnabled());
    EXPECT_EQ(dialog.GetPosition(), 0);
    auto* bar = dialog.findChild<QProgressBar*>(QString::number(CDlgSolveProgress::IDC_PROGRESS));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 21);
    dialog.SetProgress(3, 1000.0);
    EXPECT_EQ(dialog.GetBandText(), QStringLiteral("1000 Hz"));
    EXPECT_EQ(dialog.GetPosition(), 3);
    // This is 10 to the power 1.5, the exact band centre; the label shows the nominal 31.5
    // instead.
    dialog.SetProgress(4, 31.622776601683793);
    EXPECT_EQ(dialog.GetBandText(), QStringLiteral("31.5 Hz"));
  }
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(SolveProgressDialogTest, CancelIsReportedOnceByPumpMessages) {
  testing_support::TestApplication();
  QMainWindow owner;
  owner.show();
  CDlgSolveProgress dialog(5, &owner, TRUE);
  EXPECT_FALSE(dialog.PumpMessages());

  bool delivered = false;
  QTimer::singleShot(0, [&] { delivered = true; });
  // Queued, so the click is still pending when PumpMessages starts and must be handled inside it.
  QMetaObject::invokeMethod(dialog.GetCancelButton(), "click", Qt::QueuedConnection);
  EXPECT_TRUE(dialog.PumpMessages());
  EXPECT_TRUE(delivered);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(dialog.PumpMessages());
}

TEST(SolveProgressDialogTest, WithoutOwnerOrCancel) {
  testing_support::TestApplication();
  CDlgSolveProgress hidden(3, nullptr, FALSE);
  EXPECT_FALSE(hidden.isVisible());
  EXPECT_FALSE(hidden.GetCancelButton()->isEnabled());
  EXPECT_FALSE(hidden.PumpMessages());
}

TEST(SolveProgressDialogTest, MadeOnlyOnTheApplicationThread) {
  testing_support::TestApplication();
  EXPECT_TRUE(CDlgSolveProgress::CanCreate());
  // Starts as true, so the test passes only if the worker really stored FALSE.
  bool onWorker = true;
  std::thread([&] { onWorker = CDlgSolveProgress::CanCreate(); }).join();
  EXPECT_FALSE(onWorker);
}
