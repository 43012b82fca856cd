// A run of all cases of a project through the run controller: 14 cases of the
// engine benchmark's size (the sample pre/post project's fibre, foam and
// heavy layer, five parameters of each searched, Fm1Cyc 2, Fm1PS 10, Fm2Cyc
// 2), each with its own outside-program instances, on one worker and on as
// many workers as the start rule allows. The worker limit is set through the
// memory figures: memory reads as short while the given number of workers
// runs. The progress window is shown offscreen. Counters: start_interval_ms,
// the mean time from one case's start to the next one's; cores_used, the
// process's CPU time over the run's wall time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include "app/model/velqdoc.h"
#include "app/run/runcontroller.h"
#include "app/shell/shellwindows.h"
#include "platform/system/language.h"
#include "platform/system/messages.h"
#include "tests/bench/engine_cases.h"

namespace {

using enginebench::EngineBenchCases;

// The project's document, saved in the benchmark's folder.
class BenchDocument {
 protected:
  explicit BenchDocument(const std::filesystem::path& folder) {
    m_doc.OnNewDocument();
    m_doc.DoSave((folder / "bench.vlq").string().c_str());
  }
  CVELQDoc m_doc;
};

class Bench : private BenchDocument, public EngineBenchCases {
 public:
  Bench() : Bench(enginebench::MakeBenchFolder()) {}
  CVELQProject& Project() const { return *m_doc.GetProject(); }
  CVELQDoc& Document() { return m_doc; }

 private:
  explicit Bench(const std::filesystem::path& folder)
      : BenchDocument(folder), EngineBenchCases(folder, *m_doc.GetProject()) {}
};

// The start rule with the limit set by the memory figures; it notes when
// each case's worker takes it.
class LimitedController : public CRunController {
 public:
  LimitedController(CVELQDoc* document, int workers) : CRunController(document), m_workers(workers) {}
  void GetMemoryFigures(ULONGLONG& availableKB, ULONGLONG& requiredKB) override {
    requiredKB = 1000;
    availableKB = m_project->GetInputDataGroup()->CountRunning() < m_workers ? 1ull << 40 : 0;
  }
  BOOL RunOne(int index) override {
    {
      std::lock_guard lock(m_mutex);
      m_starts.push_back(std::chrono::steady_clock::now());
    }
    return CRunController::RunOne(index);
  }
  // The mean time from one case's start to the next one's, in milliseconds.
  double StartIntervalMs() {
    std::lock_guard lock(m_mutex);
    if (m_starts.size() < 2) return 0;
    const std::chrono::duration<double, std::milli> all = m_starts.back() - m_starts.front();
    return all.count() / static_cast<double>(m_starts.size() - 1);
  }

 private:
  int m_workers;
  std::mutex m_mutex;
  std::vector<std::chrono::steady_clock::time_point> m_starts;
};

// The CPU time of the whole process so far, all threads.
double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_RunAll(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  static auto library = AfxSetResourceLibrary(CLanguageLibrary::Load(9));
  // The program's windows: the progress window, offscreen.
  static CShellRunWindows windows;
  SetRunWindows(&windows);
  SetMessageBoxSink([](const MessageBoxRequest& request) {
    std::fprintf(stderr, "[message] %s\n", request.text.GetString());
    return DefaultMessageBoxAnswer(request.type);
  });
  Bench bench;
  const int cases = 14;
  for (int i = 0; i < cases; ++i) bench.AddCase(CString::Formatted("Case%d", i + 1), bench.Start(), 2, 2);
  // The case that made the targets is not run again.
  bench.Project().GetInputDataGroup()->DeleteChild(bench.Project().GetInputDataGroup()->GetItem(0), TRUE);
  const int workers = static_cast<int>(state.range(0));
  double startInterval = 0, coresUsed = 0;
  for (auto _ : state) {
    LimitedController controller(&bench.Document(), workers);
    const double cpu = ProcessCpuSeconds();
    const auto wall = std::chrono::steady_clock::now();
    if (!controller.RunAll()) state.SkipWithError("the run failed");
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - wall;
    coresUsed = (ProcessCpuSeconds() - cpu) / elapsed.count();
    startInterval = controller.StartIntervalMs();
  }
  state.counters["cases"] = bench.Project().GetInputDataGroup()->GetItemCount();
  state.counters["workers"] = workers;
  // With as many workers as cases: what the start rule costs each case, and
  // how many cores the run had on average (what the machine's other load left).
  state.counters["start_interval_ms"] = startInterval;
  state.counters["cores_used"] = coresUsed;
}
BENCHMARK(BM_RunAll)->Arg(1)->Arg(15)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
