#pragma once
// Every test has a deadline of its own: a test still running after it (60 s
// by default, VELQ_TEST_DEADLINE_SECONDS to change it for a slower build)
// ends the test program with a failure that names the test, instead of
// hanging until ctest gives up. The end of the program (after the last test)
// has the same deadline.
#include <gtest/gtest.h>

namespace testing_support {

// Installs the watch over every test of the program (test_main does).
void InstallTestDeadline();
// Gives the running test this many seconds from now, for a test that is
// known to take longer than the default.
void ExtendTestDeadline(int seconds);
// Runs cleanup just before a passed deadline ends the program, so that the
// programs started for the test do not outlive it and hold the test's output
// open. It runs on the watch's own thread.
void AtTestDeadline(void (*cleanup)());

}  // namespace testing_support
