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
#include <memory>
#include <string>

#include "platform/automation/activation.h"
#include "platform/automation/bus.h"
#include "platform/automation/factory.h"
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

// Identifies the case once per iteration; counters: evaluations per run and
// the time of one evaluation.
void Identify(benchmark::State& state, CVELQInputData* data) {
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

void BM_IdentifyCase(benchmark::State& state) {
  Bench bench;
  Identify(state, bench.AddCase("Case", bench.Start(), 2, 2));
}
BENCHMARK(BM_IdentifyCase)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// A case's set-up, which the run controller waits for before it starts the
// next case: the engine made, the case checked, its workbook opened, its
// model and pre/post project copied and the model opened for its subsystem
// names, as Run makes them. Ending the engine's programs is not counted.
void BM_CaseSetUp(benchmark::State& state) {
  Bench bench;
  CVELQInputData* data = bench.AddCase("Case", bench.Start(), 2, 2);
  for (auto _ : state) {
    auto engine = std::make_unique<CIdentificationEngine>(data);
    engine->Prepare();
    if (!engine->CheckCase() || !engine->CopyModelFiles()) state.SkipWithError("the set-up failed");
    engine->ReadSubsystemNames(data->GetZOVPath(1));
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CaseSetUp)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

// The same identification with the modelling and pre/post programs as
// processes of their own (server programs on a private bus).
bool ServeByPrograms() {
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
  // The class table of the benchmark's own settings file (support/private_settings.cpp).
  for (const auto& [progId, program] : {std::pair{"ZOV.Application", VELQ_ZOV_SERVER},
                                        std::pair{"ORVEL2.Application", VELQ_ORVEL_SERVER}}) {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(progId, &clsid)) || !AfxRegisterServerProgram(progId, clsid, program, "")) return false;
  }
  return true;
}

void BM_IdentifyCaseOutOfProcess(benchmark::State& state) {
  Bench bench;
  if (!ServeByPrograms()) {
    state.SkipWithError("no private bus");
    return;
  }
  Identify(state, bench.AddCase("Case", bench.Start(), 2, 2));
  AfxSetOutOfProcess("ZOV.Application", FALSE);
  AfxSetOutOfProcess("ORVEL2.Application", FALSE);
}
BENCHMARK(BM_IdentifyCaseOutOfProcess)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
