// One late-bound call across processes: a double property get with one
// index, by member name through CDispatch, on an object of a server program
// on a private bus (the member's DISPID cached by the proxy, as for repeated
// calls), through the bus daemon and on a direct connection. For comparison,
// the same get without the name lookup, and the yardstick of the direct
// connection: a bare round trip of messages of the same sizes on a unix
// socket between two processes. And the window lookup by title that reaches
// the servers whose objects are held.
//
// Where the processes run decides much of a round trip's time (two
// processes on one core hand over without waking another core):
// VELQ_BENCH_CPUS=a,b runs the caller on core a and every process it calls
// on core b, the same for the yardstick and the calls.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "datacore/dispatch.h"
#include "platform/automation/bus.h"
#include "platform/system/windowlist.h"

extern char** environ;

namespace {

// Pins process (0: this one) to the core VELQ_BENCH_CPUS names for it (the
// first for the caller, the second for the called).
void Place(pid_t process, bool called) {
  const char* cpus = std::getenv("VELQ_BENCH_CPUS");
  int caller = -1, callee = -1;
  if (!cpus || std::sscanf(cpus, "%d,%d", &caller, &callee) != 2) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(called ? callee : caller, &set);
  sched_setaffinity(process, sizeof set, &set);
}

int StartServer(const char* name) {
  int pid = 0;
  char* args[] = {const_cast<char*>(VELQ_SAMPLE_SERVER), const_cast<char*>("--name"), const_cast<char*>(name), nullptr};
  posix_spawn(&pid, VELQ_SAMPLE_SERVER, nullptr, nullptr, args, environ);
  Place(pid, true);
  for (int i = 0; i < 2000 && !AfxBusNameHasOwner(name); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return pid;
}

constexpr const char* kWindowTitle = "bench window";

struct Setup {
  int daemon = 0;
  int server = 0;
  int directServer = 0;
  CDispatch sample;  // through the bus daemon
  CDispatch direct;  // on a direct connection
  CDispatch probe;   // on the direct connection, with a window titled kWindowTitle
  Setup() {
    FILE* out = popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
    char line[512] = {};
    if (out && fgets(line, sizeof line, out)) {
      std::string address = line;
      while (!address.empty() && address.back() == '\n') address.pop_back();
      setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
      if (fgets(line, sizeof line, out)) daemon = std::atoi(line);
    }
    if (out) pclose(out);
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    Place(0, false);
    if (!AfxBusConnect()) return;
    server = StartServer("com.wendmoor.Bench.Server");
    directServer = StartServer("com.wendmoor.Bench.Direct");
    IDispatch* object = nullptr;
    if (SUCCEEDED(AfxBusCreateObject("com.wendmoor.Bench.Server", "Test.Sample", &object)))
      sample.AttachDispatch(object, TRUE);
    if (AfxBusConnectPeer("com.wendmoor.Bench.Direct") &&
        SUCCEEDED(AfxBusCreateObject("com.wendmoor.Bench.Direct", "Test.Sample", &object)))
      direct.AttachDispatch(object, TRUE);
    if (direct.GetDispatchPtr() &&
        SUCCEEDED(AfxBusCreateObject("com.wendmoor.Bench.Direct", "Test.BusProbe", &object))) {
      probe.AttachDispatch(object, TRUE);
      CDispParams params(2);
      params.SetString(0, kWindowTitle);
      params.SetLong(1, 4321);
      probe.CallMethod("OpenWindow", &params);
    }
  }
  ~Setup() {
    sample.ReleaseDispatch();
    direct.ReleaseDispatch();
    probe.ReleaseDispatch();
    if (server > 0) kill(server, SIGKILL);
    if (directServer > 0) kill(directServer, SIGKILL);
    if (daemon > 0) kill(daemon, SIGTERM);
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void PropertyGet(benchmark::State& state, CDispatch& sample) {
  if (!sample.GetDispatchPtr()) {
    state.SkipWithError("no server");
    return;
  }
  CDispParams params(1);
  params.SetLong(0, 2);
  double sum = 0;
  for (auto _ : state) sum += sample.GetDoubleProperty("Value", &params);
  benchmark::DoNotOptimize(sum);
}

double Median(const std::vector<double>& v) {
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  return s[s.size() / 2];
}

void BM_PropertyGetAcrossProcesses(benchmark::State& state) { PropertyGet(state, TheSetup().sample); }
BENCHMARK(BM_PropertyGetAcrossProcesses)->ComputeStatistics("median", Median)->Repetitions(5);

void BM_PropertyGetOnADirectConnection(benchmark::State& state) { PropertyGet(state, TheSetup().direct); }
BENCHMARK(BM_PropertyGetOnADirectConnection)->ComputeStatistics("median", Median)->Repetitions(5);

// The sizes of the direct connection's messages for the get: the call
// (header with path, interface, member and signature, then the DISPID, the
// flags and the index) and its answer (the tagged double and an empty list).
constexpr size_t kCallBytes = 140;
constexpr size_t kAnswerBytes = 60;

bool Transfer(int fd, char* buffer, size_t size, bool write) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = write ? ::write(fd, buffer + done, size - done) : ::read(fd, buffer + done, size - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A process that answers each call on its socket once its wait (poll, as an
// event loop waits) has seen it arrive: nothing but the two transfers.
int StartEchoProcess() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    char buffer[kCallBytes];
    for (;;) {
      pollfd wait{fds[1], POLLIN, 0};
      if (poll(&wait, 1, -1) < 0 || !Transfer(fds[1], buffer, kCallBytes, false) ||
          !Transfer(fds[1], buffer, kAnswerBytes, true))
        _exit(0);
    }
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  Place(pid, true);
  return fds[0];
}

void BM_UnixSocketRoundTrip(benchmark::State& state) {
  static const int fd = StartEchoProcess();
  if (fd < 0) {
    state.SkipWithError("no socket");
    return;
  }
  char buffer[kCallBytes] = {};
  for (auto _ : state) {
    pollfd wait{fd, POLLIN, 0};
    if (!Transfer(fd, buffer, kCallBytes, true) || poll(&wait, 1, -1) < 0 || !Transfer(fd, buffer, kAnswerBytes, false)) {
      state.SkipWithError("the echo process has gone");
      return;
    }
  }
}
BENCHMARK(BM_UnixSocketRoundTrip)->ComputeStatistics("median", Median)->Repetitions(5);

void BM_PropertyGetByDispIdAcrossProcesses(benchmark::State& state) {
  CDispatch& sample = TheSetup().sample;
  if (!sample.GetDispatchPtr()) {
    state.SkipWithError("no server");
    return;
  }
  const DISPID id = sample.GetDispID("Value");
  CDispParams params(1);
  params.SetLong(0, 2);
  double sum = 0;
  for (auto _ : state) {
    double value = 0;
    sample.GetProperty(id, &params, VT_R8, &value);
    sum += value;
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PropertyGetByDispIdAcrossProcesses);

// Both servers are asked at once; the window is the direct one's.
void FindWindowAcrossProcesses(benchmark::State& state, const char* title, bool expected) {
  if (!TheSetup().probe.GetDispatchPtr()) {
    state.SkipWithError("no server");
    return;
  }
  for (auto _ : state) {
    if ((FindWindow(nullptr, title) != nullptr) != expected) {
      state.SkipWithError("wrong answer");
      return;
    }
  }
}

void BM_FindWindowAcrossProcesses(benchmark::State& state) { FindWindowAcrossProcesses(state, kWindowTitle, true); }
BENCHMARK(BM_FindWindowAcrossProcesses)->ComputeStatistics("median", Median)->Repetitions(5);

void BM_FindWindowThatNoProcessHas(benchmark::State& state) { FindWindowAcrossProcesses(state, "no such window", false); }
BENCHMARK(BM_FindWindowThatNoProcessHas)->ComputeStatistics("median", Median)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
