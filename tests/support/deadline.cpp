/*
 * A detached thread sleeps on a condition variable until the current deadline and ends the process
 * with exit code 124 once it passes. A gtest listener arms it before each test, disarms it
 * afterwards and arms it once more for the end of the program. An empty name in the shared state
 * means disarmed, and one mutex guards that state. Extensions and cleanups given before the
 * installation are dropped.
 */
#include "tests/support/deadline.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

int DefaultSeconds() {
  // Text that atoi reads as zero or less, such as "abc" or "-5", falls through to 60.
  if (const char* text = std::getenv("VELQ_TEST_DEADLINE_SECONDS"))
    if (const int seconds = std::atoi(text); seconds > 0) return seconds;
  return 60;
}

// The watch: a thread that ends the program when what runs passes its
// deadline. It lives until the process ends (the thread may still wait when
// static objects go).
class Watch {
 public:
  Watch() : m_thread([this] { Run(); }) { m_thread.detach(); }

  void Extend(int seconds) {
    std::lock_guard lock(m_mutex);
    if (m_what.empty()) return;
    m_seconds = seconds;
    // Counted from now, not added to the old deadline. The thread needs no wake-up for a later
    // one: with 60 s and Extend(300) at 50 s, it wakes at 60, finds the deadline at 350 and waits
    // again.
    m_deadline = Clock::now() + std::chrono::seconds(seconds);
  }

  void AddCleanup(void (*cleanup)()) {
    std::lock_guard lock(m_mutex);
    m_cleanups.push_back(cleanup);
  }

  void Start(std::string what, int seconds) {
    std::lock_guard lock(m_mutex);
    m_what = std::move(what);
    m_seconds = seconds;
    m_deadline = Clock::now() + std::chrono::seconds(seconds);
    m_wake.notify_all();
  }

 private:
  [[noreturn]] void Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      if (m_what.empty()) {
        m_wake.wait(lock);
        continue;
      }
      // The name and clock are checked again because the test may have ended or been extended
      // before the wait got the mutex back.
      if (m_wake.wait_until(lock, m_deadline) == std::cv_status::timeout && !m_what.empty() &&
          Clock::now() >= m_deadline) {
        std::fprintf(stderr, "\n*** %s did not end within its deadline (%d s): the test program ends as failed ***\n",
                     m_what.c_str(), m_seconds);
        std::fflush(stderr);
        // Cleanups run with m_mutex held, so one that calls back into this watch would deadlock.
        for (void (*cleanup)() : m_cleanups) cleanup();
        std::_Exit(124);
      }
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::string m_what;
  int m_seconds = 0;
  Clock::time_point m_deadline;
  std::vector<void (*)()> m_cleanups;
  // Declared last so that the members Run uses are constructed before the thread starts.
  std::thread m_thread;
};

Watch* g_watch = nullptr;

// Tells the watch when each test starts and ends; gtest owns it.
class WatchListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& test) override {
    g_watch->Start(std::string(test.test_suite_name()) + "." + test.name(), DefaultSeconds());
  }
  void OnTestEnd(const ::testing::TestInfo&) override { g_watch->Start("", 0); }
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    g_watch->Start("the end of the test program", DefaultSeconds());
  }
};

}  // namespace

void InstallTestDeadline() {
  if (g_watch) return;
  g_watch = new Watch;
  ::testing::UnitTest::GetInstance()->listeners().Append(new WatchListener);
}

void ExtendTestDeadline(int seconds) {
  if (g_watch) g_watch->Extend(seconds);
}

void AtTestDeadline(void (*cleanup)()) {
  if (g_watch) g_watch->AddCleanup(cleanup);
}

}  // namespace testing_support
