// One late-bound call across processes: a double property get with one
// index, by member name through CDispatch, on an object of a server program
// on a private bus (the member's DISPID cached by the proxy, as for repeated
// calls). For comparison, the same get without the name lookup. And the
// window lookup by title that reaches the servers whose objects are held.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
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

int StartServer(const char* name) {
  int pid = 0;
  char* args[] = {const_cast<char*>(VELQ_SAMPLE_SERVER), const_cast<char*>("--name"), const_cast<char*>(name), nullptr};
  posix_spawn(&pid, VELQ_SAMPLE_SERVER, nullptr, nullptr, args, environ);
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
