// The deadline every test has: a test that hangs ends its program as failed,
// naming the test, well before ctest would give up.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// Run only by the test below, in a program of its own.
TEST(DeadlineTest, DISABLED_HangsForEver) {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST(DeadlineTest, AHangingTestEndsItsProgramAsFailedAndIsNamed) {
  const std::string command =
      "VELQ_TEST_DEADLINE_SECONDS=1 /proc/" + std::to_string(getpid()) +
      "/exe --gtest_also_run_disabled_tests --gtest_filter=DeadlineTest.DISABLED_HangsForEver 2>&1";
  const auto start = std::chrono::steady_clock::now();
  FILE* child = popen(command.c_str(), "r");
  ASSERT_TRUE(child);
  std::string output;
  std::array<char, 256> buffer;
  while (fgets(buffer.data(), buffer.size(), child)) output += buffer.data();
  const int status = pclose(child);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 124);
  EXPECT_NE(output.find("DeadlineTest.DISABLED_HangsForEver did not end within its deadline (1 s)"),
            std::string::npos)
      << output;
  EXPECT_LT(seconds.count(), 20);
}

}  // namespace
