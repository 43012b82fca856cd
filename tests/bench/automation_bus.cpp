// One late-bound call across processes: a double property get with one
// index, by member name through CDispatch, on an object of a server program
// on a private bus (the member's DISPID cached by the proxy, as for repeated
// calls). For comparison, the same get without the name lookup.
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

extern char** environ;

namespace {

struct Setup {
  int daemon = 0;
  int server = 0;
  CDispatch sample;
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
    char* args[] = {const_cast<char*>(VELQ_SAMPLE_SERVER), const_cast<char*>("--name"),
                    const_cast<char*>("com.wendmoor.Bench.Server"), nullptr};
    posix_spawn(&server, VELQ_SAMPLE_SERVER, nullptr, nullptr, args, environ);
    for (int i = 0; i < 2000 && !AfxBusNameHasOwner("com.wendmoor.Bench.Server"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    IDispatch* object = nullptr;
    if (SUCCEEDED(AfxBusCreateObject("com.wendmoor.Bench.Server", "Test.Sample", &object)))
      sample.AttachDispatch(object, TRUE);
  }
  ~Setup() {
    sample.ReleaseDispatch();
    if (server > 0) kill(server, SIGKILL);
    if (daemon > 0) kill(daemon, SIGTERM);
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void BM_PropertyGetAcrossProcesses(benchmark::State& state) {
  CDispatch& sample = TheSetup().sample;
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
BENCHMARK(BM_PropertyGetAcrossProcesses)->ComputeStatistics("median", [](const std::vector<double>& v) {
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  return s[s.size() / 2];
})->Repetitions(5);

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

}  // namespace

BENCHMARK_MAIN();
