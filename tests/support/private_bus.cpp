#include "tests/support/private_bus.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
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
    if (pid > 0) {
      kill(pid, SIGTERM);
      for (int i = 0; i < 400 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(5000);
      if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  }
};

}  // namespace

int StartBusDaemon(std::string* address) {
  address->clear();
  // The daemon is this process's child and ends with the calling thread
  // (however the program ends), so that it never outlives a test program; it
  // holds none of the program's output.
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return 0;
  char program[] = "dbus-daemon";
  char session[] = "--session";
  char nofork[] = "--nofork";
  char nopidfile[] = "--nopidfile";
  char print[] = "--print-address=1";
  char* argv[] = {program, session, nofork, nopidfile, print, nullptr};
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(null, 2);
    execvp(program, argv);
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return 0;
  }
  FILE* in = fdopen(out[0], "r");
  char line[512] = {};
  if (in && fgets(line, sizeof line, in)) {
    *address = line;
    while (!address->empty() && (address->back() == '\n' || address->back() == '\r')) address->pop_back();
  }
  if (in)
    fclose(in);
  else
    close(out[0]);
  if (address->empty()) {
    KillProcess(pid);
    return 0;
  }
  return pid;
}

const std::string& PrivateBus() {
  static Daemon daemon = [] {
    Daemon d;
    d.pid = StartBusDaemon(&d.address);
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
