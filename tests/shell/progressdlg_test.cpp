// The progress window as a user and the run controller drive it: lines,
// range and steps, the time estimate in its title, Cancel reported once,
// Escape swallowed, steps from worker threads, and its picture in both
// languages.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/shell/progressdlg.h"
#include "platform/system/language.h"
#include "tests/support/pictures.h"
#include "tests/app_run/run_support.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_support.h"

namespace {

// Each test gets language 9, an empty message list and a clock that moves only when the test
// changes m_now, so elapsed times and titles are exact rather than dependent on how fast the test
// runs.
class ProgressDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::TestApplication();
    runsupport::UseLanguage(9);
    // Taking the messages empties the list, so one left by an earlier test cannot upset the counts
    // made here.
    testing_support::TakeMessages();
    CProgressDlg::SetClock([this] { return m_now; });
  }
  // The clock lambda holds this fixture's address, so it has to be taken out before the fixture is
  // destroyed. The window is closed first because it is shared through static calls and would
  // otherwise carry over into the next test.
  void TearDown() override {
    CProgressDlg::Close();
    CProgressDlg::SetClock(nullptr);
  }
  // Counted in seconds; the tests rely on differences from it, not on the starting value.
  long long m_now = 1'000'000;
};

TEST_F(ProgressDlgTest, IsOneWindowThatClosesOnceAndLeavesNoPointer) {
  QWidget parent;
  CProgressDlg* window = CProgressDlg::Show(&parent);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(CProgressDlg::Show(nullptr), window);
  EXPECT_EQ(CProgressDlg::Get(), window);
  CProgressDlg::Close();
  EXPECT_EQ(CProgressDlg::Get(), nullptr);
  CProgressDlg::Close();  // nothing to close
  // Destroyed with its parent: the pointer goes too.
  {
    QWidget owner;
    CProgressDlg::Show(&owner);
    ASSERT_TRUE(CProgressDlg::Get());
  }
  // QWidget deletes its children, so the window went without a call to Close. A pointer kept here
  // would dangle, and the Close in TearDown would then use it.
  EXPECT_EQ(CProgressDlg::Get(), nullptr);
}

TEST_F(ProgressDlgTest, ShortLinesKeepSixtyBytesOfWholeCharacters) {
  CProgressDlg* window = CProgressDlg::Show(nullptr);
  const std::string eighty(80, 'x');
  window->SetLine1(eighty.c_str(), TRUE);
  window->SetLine3(eighty.c_str(), TRUE);
  EXPECT_EQ(window->GetLine(1).GetLength(), 60);
  EXPECT_EQ(window->GetLine(3).GetLength(), 80);
  // 59 single bytes and a three-byte character: the character is not cut in half.
  const std::string mixed = std::string(59, 'a') + "\xE5\xAE\x9F" + "bbb";
  // The text is 62 bytes long and the 60-byte limit falls after the first byte of the character,
  // so the whole character is dropped and 59 bytes remain.
  window->SetLine2(mixed.c_str(), TRUE);
  EXPECT_EQ(window->GetLine(2), CString(std::string(59, 'a')));
  // Without update nothing is shown yet.
  window->SetLine1("later", FALSE);
  EXPECT_EQ(window->GetLine(1).GetLength(), 60);
  window->SetLine3("now", TRUE);
  EXPECT_EQ(window->GetLine(1), CString("later"));
}

TEST_F(ProgressDlgTest, TitleEstimatesTimeLeftFromTheStepsDone) {
  struct Case {
    int steps;
    long long seconds;
    const char* title;
  };
  // Time left is rounded to the nearest minute while elapsed time is cut off: in the last case
  // both are 17850 s, or 4 h 57.5 min, shown as 58 left and 57 elapsed. Only the elapsed hours
  // lose their days, 25 h becoming 1 h, while 225 h left stays whole.
  const Case cases[] = {
      {4, 100, "VELQ Running... 0 h 3 min left (elapsed 0 h 1 min)"},  // 25 s a step, 150 s left
      {3, 10, "VELQ Running... 0 h 0 min left (elapsed 0 h 0 min)"},   // 3 s a step (10/3), 21 s left
      {1, 3600 * 25 + 120, "VELQ Running... 225 h 18 min left (elapsed 1 h 2 min)"},  // days dropped
      {5, 5 * 3570, "VELQ Running... 4 h 58 min left (elapsed 4 h 57 min)"},
  };
  for (const Case& c : cases) {
    CProgressDlg* window = CProgressDlg::Show(nullptr);
    window->setWindowTitle("VELQ");
    window->SetRange(0, 10, 1);
    window->UpdateTimeEstimate();
    EXPECT_EQ(window->windowTitle(), "VELQ") << "nothing done yet: no estimate";
    // The clock moves before the steps, so the last StepIt sees the full time together with the
    // final step count, and its title is the one compared.
    m_now += c.seconds;
    for (int i = 0; i < c.steps; ++i) window->StepIt();
    EXPECT_EQ(window->GetElapsedTime(), c.seconds);
    EXPECT_EQ(window->windowTitle().toStdString(), c.title);
    m_now -= c.seconds;
    CProgressDlg::Close();
  }
}

TEST_F(ProgressDlgTest, CancelIsReportedOnceAndKeepsItsTitle) {
  QWidget parent;
  CProgressDlg* window = CProgressDlg::Show(&parent);
  window->SetRange(0, 10, 1);
  EXPECT_FALSE(window->PumpMessages());
  auto* cancel = window->Item<QPushButton>(2);
  ASSERT_TRUE(cancel);
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_TRUE(window->isVisible()) << "Cancel does not close the window";
  EXPECT_EQ(window->windowTitle(), "Cancelling...");
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  // This call collects the pending cancel: it returns true and raises the message, and the next
  // call finds nothing left.
  EXPECT_TRUE(window->PumpMessages());
  const auto messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].textId, CProgressDlg::IDS_CANCELLED);
  EXPECT_FALSE(window->PumpMessages());
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  m_now += 50;
  // Without the cancel, one step of ten in 50 s would put an estimate in the title.
  window->StepIt();
  EXPECT_EQ(window->GetPosition(), 1);
  EXPECT_EQ(window->windowTitle(), "Cancelling...") << "the estimate stays away after a cancel";
  // The close box is a Cancel too.
  window->close();
  EXPECT_EQ(CProgressDlg::Get(), window);
  // The earlier cancel was already collected, so this true comes from the close request alone.
  EXPECT_TRUE(window->PumpMessages());
}

TEST_F(ProgressDlgTest, EscapeNeitherClosesNorCancels) {
  CProgressDlg* window = CProgressDlg::Show(nullptr);
  window->activateWindow();
  QTest::keyClick(window, Qt::Key_Escape);
  // The key also goes straight to the Cancel button, since a focused child receives keys before
  // its window does.
  QTest::keyClick(window->Item<QPushButton>(2), Qt::Key_Escape);
  EXPECT_EQ(CProgressDlg::Get(), window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->PumpMessages());
}

TEST_F(ProgressDlgTest, StepsFromWorkerThreadsArriveOnTheWindowThread) {
  CProgressDlg* window = CProgressDlg::Show(nullptr);
  window->SetRange(0, 400, 1);
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([] {
      for (int i = 0; i < 100; ++i) CProgressDlg::Get()->StepIt();
    });
  for (std::thread& worker : workers) worker.join();
  // The workers have finished, but their steps wait in this thread's event queue until
  // PumpMessages runs it.
  EXPECT_EQ(window->GetPosition(), 0) << "nothing touched from the workers";
  window->PumpMessages();
  EXPECT_EQ(window->GetPosition(), 400);
  // Steps posted to a window that closes before they arrive are dropped.
  std::thread([window] { window->StepIt(); }).join();
  CProgressDlg::Close();
  // Runs the event loop after the close, when a step still queued for the destroyed window would
  // be delivered.
  testing_support::TestApplication().processEvents();
  std::thread([window] {
    // The window has gone: Get gives nothing to step.
    EXPECT_EQ(CProgressDlg::Get(), nullptr);
  }).join();
}

TEST_F(ProgressDlgTest, PictureInBothLanguages) {
  for (int language : {9, 17}) {
    // Set before Show and LoadText so that both work in this language; the Close ending each pass
    // makes the next Show build a new window.
    runsupport::UseLanguage(language);
    CProgressDlg* window = CProgressDlg::Show(nullptr);
    window->SetRange(0, 5, 1);
    window->SetLine1(language == 9 ? "VELQ Running..." : "VELQ 実行中...", FALSE);
    window->SetLine2("/home/user/projects/[VELQ]Front door panel.xls", FALSE);
    window->SetLine3(CString::Formatted(LoadText(7019).GetString(), 13, "--", 115343360ull, 1441792ull), TRUE);
    QApplication::processEvents();
    // Each line shows whole, on one line: nothing wrapped, nothing clipped.
    for (int id : {1001, 1002, 1003}) {
      QLabel* label = window->Item<QLabel>(id);
      ASSERT_TRUE(label);
      const QFontMetrics metrics(label->font());
      EXPECT_GE(label->width(), metrics.horizontalAdvance(label->text())) << id;
      EXPECT_GE(label->height(), metrics.height()) << id;
      // Wrapped text would need at least two line heights at this width.
      EXPECT_LT(label->heightForWidth(label->width()), 2 * metrics.height()) << id << " wraps";
      EXPECT_TRUE(window->rect().contains(label->mapTo(window, label->rect().bottomRight()))) << id;
    }
    m_now += 1000;
    // Two of five steps in 1000 s leave three at 500 s each, so the picture is taken with an
    // estimate of 1500 s.
    window->StepIt();
    window->StepIt();
    window->adjustSize();
    ASSERT_TRUE(testing_support::SavePicture(window, language == 9 ? "progress_eng.png" : "progress_jpn.png"));
    const QString title = window->windowTitle();
    EXPECT_FALSE(title.contains('#')) << title.toStdString();
    EXPECT_TRUE(window->GetLine(3).Find("--") >= 0);
    CProgressDlg::Close();
  }
  runsupport::UseLanguage(9);
}

}  // namespace
