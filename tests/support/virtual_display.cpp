#include "tests/support/virtual_display.h"

#include "tests/support/private_bus.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace testing_support {

namespace {

struct Server {
  std::string display;
  pid_t pid = 0;
  ~Server() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// The server is this process's child and gets SIGTERM when this process
// ends in any way. It tells its display number on a pipe (-displayfd), so a
// free one is chosen by the server itself; -noreset keeps its keyboard state
// when its last client goes.
Server StartServer() {
  Server server;
  std::string number;
  server.pid = StartTellingChild(
      "Xvfb",
      [](int fd) {
        return std::vector<std::string>{"-displayfd", std::to_string(fd), "-nolisten", "tcp", "-noreset",
                                        "-screen", "0", "1280x1024x24"};
      },
      &number);
  if (!number.empty()) server.display = ":" + number;
  return server;
}

}  // namespace

const std::string& VirtualDisplay() {
  static Server server = [] {
    Server s = StartServer();
    if (!s.display.empty()) setenv("DISPLAY", s.display.c_str(), 1);
    return s;
  }();
  EXPECT_FALSE(server.display.empty()) << "no virtual X display (Xvfb) could start";
  return server.display;
}

}  // namespace testing_support
