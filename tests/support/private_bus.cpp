#include "tests/support/private_bus.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace testing_support {

namespace {

struct Daemon {
  std::string address;
  int pid = 0;
  ~Daemon() {
    if (pid > 0) kill(pid, SIGTERM);
  }
};

}  // namespace

const std::string& PrivateBus() {
  static Daemon daemon = [] {
    Daemon d;
    FILE* out = popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
    if (!out) return d;
    char line[512] = {};
    if (fgets(line, sizeof line, out)) {
      d.address = line;
      while (!d.address.empty() && (d.address.back() == '\n' || d.address.back() == '\r')) d.address.pop_back();
    }
    if (fgets(line, sizeof line, out)) d.pid = std::atoi(line);
    pclose(out);
    if (!d.address.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", d.address.c_str(), 1);
    return d;
  }();
  if (daemon.address.empty()) ADD_FAILURE() << "no private bus: dbus-daemon did not start";
  return daemon.address;
}

int StartProcess(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 0;
  return pid;
}

bool WaitForExit(int pid, int timeoutMs, int* status) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    int s = 0;
    const pid_t done = waitpid(pid, &s, WNOHANG);
    if (done == pid) {
      if (status) *status = s;
      return true;
    }
    if (done < 0) return true;  // not ours or gone already
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

void KillProcess(int pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  WaitForExit(pid, 5000);
}

}  // namespace testing_support
