// A vector function of 1000 subsystems over 31 bands (31,000 values):
// archive store and load, and the clipboard text copied and pasted back.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"

namespace {

constexpr unsigned kSubsystems = 1000;
constexpr unsigned kBands = 31;

// Values 1 / (1 + b + 7 s), raised by offset.
std::unique_ptr<CQxUnfixVecFunc> MakeFunction(double offset = 0.0) {
  auto* table = new CQxSubsystemTable;
  for (unsigned s = 0; s < kSubsystems; ++s) table->Add(CString::Formatted("Subsystem %u", s));
  auto f = std::make_unique<CQxUnfixVecFunc>("Energy", table, kBands, nullptr, 1);
  for (unsigned b = 0; b < kBands; ++b) {
    f->DataIndex(b) = 20.0 * (b + 1);
    for (unsigned s = 0; s < kSubsystems; ++s) f->DataValue(b, s) = offset + 1.0 / (1.0 + b + 7.0 * s);
  }
  return f;
}

void BM_VectorArchiveStoreLoad(benchmark::State& state) {
  const auto f = MakeFunction();
  for (auto _ : state) {
    CMemFile file;
    {
      CArchive ar(&file, CArchive::store);
      ar.WriteObject(f.get());
      ar.Close();
    }
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    std::unique_ptr<CObject> loaded(ar.ReadObject(RUNTIME_CLASS(CQxUnfixVecFunc)));
    benchmark::DoNotOptimize(loaded.get());
  }
  state.SetItemsProcessed(state.iterations() * kBands * kSubsystems);
}
BENCHMARK(BM_VectorArchiveStoreLoad)->Unit(benchmark::kMillisecond);

// Each paste goes into a function whose every value differs from the
// source's (made outside the timing), so that it changes all 31,000 values
// and records their undo.
void BM_VectorClipboardCopyPaste(benchmark::State& state) {
  const auto source = MakeFunction();
  std::unique_ptr<CQxUnfixVecFunc> target;
  for (auto _ : state) {
    state.PauseTiming();
    target = MakeFunction(1.0);
    state.ResumeTiming();
    CMemFile file;
    {
      CArchive ar(&file, CArchive::store);
      source->CopyToClipboard(ar, TRUE, 0, nullptr);
      ar.Close();
    }
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    CPoint topLeft(1, 1);
    target->PasteFromClipboard(ar, 0, &topLeft);
  }
  if (!target || target->GetUndoBufferSize() != static_cast<int>(kBands * kSubsystems) ||
      target->DataValue(kBands - 1, kSubsystems - 1) != source->DataValue(kBands - 1, kSubsystems - 1))
    state.SkipWithError("the paste did not change every value");
  state.SetItemsProcessed(state.iterations() * kBands * kSubsystems);
}
BENCHMARK(BM_VectorClipboardCopyPaste)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
