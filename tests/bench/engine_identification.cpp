// One whole identification of a case against the stand-ins in-process: the
// sample pre/post project's fibre, foam and heavy layer, five parameters of
// each searched (Fm1Cyc 2, Fm1PS 10, Fm2Cyc 2) from values away from the
// model that made the targets. Counters: evaluations per run and the time of
// one evaluation.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/automation/activation.h"
#include "platform/automation/bus.h"
#include "platform/automation/factory.h"
#include "platform/system/settings.h"
#include "tests/bench/engine_cases.h"

namespace {

using enginebench::EngineBenchCases;

// The project of the cases, its file in the benchmark's folder.
std::filesystem::path WithProjectFile(std::filesystem::path folder) {
  SetProjectFilePath((folder / "bench.velq").string().c_str());
  return folder;
}

// The project, made before the cases that join it.
struct BenchProject {
  CVELQProject project;
};

class Bench : private BenchProject, public EngineBenchCases {
 public:
  Bench() : EngineBenchCases(WithProjectFile(enginebench::MakeBenchFolder()), project) {}
};

void BM_IdentifyCase(benchmark::State& state) {
  Bench bench;
  CVELQInputData* data = bench.AddCase("Case", bench.Start(), 2, 2);
  long evaluations = 0, runs = 0;
  for (auto _ : state) {
    const long restarts = CIdentificationEngine::GetRestartCount();
    CIdentificationEngine::SetEvaluationCount(0);
    CIdentificationEngine engine(data);
    if (!engine.Run()) state.SkipWithError("the run failed");
    evaluations += CIdentificationEngine::GetEvaluationCount() +
                   (CIdentificationEngine::GetRestartCount() - restarts) * (CIdentificationEngine::kEvaluationsPerInstance + 2);
    ++runs;
  }
  state.counters["evaluations"] = static_cast<double>(evaluations) / static_cast<double>(runs);
  state.counters["per_evaluation"] =
      benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  const int border = data->GetResultGroup()->GetFirstBorderColumn();
  state.counters["objective_dB"] = TextToDouble(data->GetResultGroup()->GetTable().GetCell(157, border));
}
BENCHMARK(BM_IdentifyCase)->Unit(benchmark::kSecond)->Iterations(3);

// The same identification with the modelling and pre/post programs as
// processes of their own (server programs on a private bus).
bool ServeByPrograms(const std::filesystem::path& dir) {
  static int daemon = 0;
  if (daemon == 0) {
    FILE* out = popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
    char line[512] = {};
    if (!out || !fgets(line, sizeof line, out)) return false;
    std::string address = line;
    while (!address.empty() && address.back() == '\n') address.pop_back();
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    if (fgets(line, sizeof line, out)) daemon = std::atoi(line);
    pclose(out);
    std::atexit([] { kill(daemon, SIGTERM); });
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
  if (!AfxBusConnect()) return false;
  // The class table lives in a settings file of the benchmark's own, which the programs read too.
  CSettingsStore::Instance().SetFilePath((dir / "settings.json").string());
  setenv("VELQ_SETTINGS_FILE", (dir / "settings.json").string().c_str(), 1);
  for (const auto& [progId, program] : {std::pair{"ZOV.Application", VELQ_ZOV_SERVER},
                                        std::pair{"ORVEL2.Application", VELQ_ORVEL_SERVER}}) {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(progId, &clsid)) || !AfxRegisterServerProgram(progId, clsid, program, "")) return false;
  }
  return true;
}

void BM_IdentifyCaseOutOfProcess(benchmark::State& state) {
  Bench bench;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velq-bench-bus-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  if (!ServeByPrograms(dir)) {
    state.SkipWithError("no private bus");
    return;
  }
  CVELQInputData* data = bench.AddCase("Case", bench.Start(), 2, 2);
  long evaluations = 0, runs = 0;
  for (auto _ : state) {
    CIdentificationEngine::SetEvaluationCount(0);
    CIdentificationEngine engine(data);
    if (!engine.Run()) state.SkipWithError("the run failed");
    evaluations += CIdentificationEngine::GetEvaluationCount();
    ++runs;
  }
  state.counters["evaluations"] = static_cast<double>(evaluations) / static_cast<double>(runs);
  state.counters["per_evaluation"] =
      benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  AfxSetOutOfProcess("ZOV.Application", FALSE);
  AfxSetOutOfProcess("ORVEL2.Application", FALSE);
  std::error_code error;
  std::filesystem::remove_all(dir, error);
}
BENCHMARK(BM_IdentifyCaseOutOfProcess)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
