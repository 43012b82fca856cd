#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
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
  int fds[2];
  if (pipe(fds) != 0) return server;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x1024x24",
           nullptr);
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return server;
  }
  server.pid = pid;
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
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
