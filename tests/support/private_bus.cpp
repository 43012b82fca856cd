#include "tests/support/private_bus.h"

#include "tests/support/deadline.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
      waitpid(pid, nullptr, 0);
    }
  }
};

}  // namespace

int StartTellingChild(const char* program, const std::function<std::vector<std::string>(int fd)>& argsFor,
                      std::string* line) {
  line->clear();
  int fds[2];
  if (pipe(fds) != 0) return 0;
  // Everything the child needs is made before the fork: after it, only calls
  // that are safe in a copy of a threaded process.
  std::vector<std::string> args = argsFor(fds[1]);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    close(fds[0]);
    execvp(program, argv.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return 0;
  }
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') *line += c;
  close(fds[0]);
  return pid;
}

// The daemon is this process's child and gets SIGTERM when this process
// ends in any way (a crash or a time-out's kill included), so that no bus
// outlives its test program.
int StartBusDaemon(std::string* address) {
  const int pid = StartTellingChild(
      "dbus-daemon",
      [](int fd) {
        return std::vector<std::string>{"--session", "--nofork", "--nopidfile", "--print-address=" + std::to_string(fd)};
      },
      address);
  if (pid && address->empty()) {
    KillProcess(pid);
    return 0;
  }
  return pid;
}

namespace {

std::string CommandLineOf(const std::filesystem::path& process) {
  std::ifstream file(process / "cmdline", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A test that passes its deadline leaves no program it started behind: a
// server started for it (and what that server started in turn, each named
// after its starter's process id) would otherwise run on and keep the test's
// output open.
void EndProgramsStartedHere() {
  std::vector<int> starters{getpid()};
  std::set<int> ended;
  while (!starters.empty()) {
    const std::string mark = ".Start.p" + std::to_string(starters.back()) + "_";
    starters.pop_back();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
      const int pid = std::stoi(name);
      if (ended.count(pid) || CommandLineOf(entry.path()).find(mark) == std::string::npos) continue;
      kill(pid, SIGKILL);
      ended.insert(pid);
      starters.push_back(pid);
    }
  }
}

}  // namespace

const std::string& PrivateBus() {
  static Daemon daemon = [] {
    Daemon d;
    d.pid = StartBusDaemon(&d.address);
    if (!d.address.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", d.address.c_str(), 1);
    AtTestDeadline(EndProgramsStartedHere);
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

std::set<int> ProcessesOf(const std::vector<std::string>& programs, const std::string& settingsFile) {
  std::set<int> found;
  const std::string setting = "VELQ_SETTINGS_FILE=" + settingsFile;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const std::string exe = std::filesystem::read_symlink(entry.path() / "exe", error).string();
    if (error || std::find(programs.begin(), programs.end(), exe) == programs.end()) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    for (std::string variable; std::getline(environ, variable, '\0');)
      if (variable == setting) found.insert(std::stoi(name));
  }
  return found;
}

}  // namespace testing_support
