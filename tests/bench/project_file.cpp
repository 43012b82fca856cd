// Saves and loads a project of 50 cases whose result tables are all full
// (every cell of the OUTPUT sheet and of seven case sheets holds a number),
// through the document, as the program does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/drivers/zovcom.h"
#include "app/model/velqdoc.h"

namespace {

constexpr int kCases = 50;
// Also sets the size of the OUTPUT table and the number of coloured ranges, so a change here moves
// the file size and both timings.
constexpr int kMaterials = 5;
constexpr int kFittedPerMaterial = 2;
constexpr int kCaseSheets = 7;  // three grid-search, three bisection, one per-band case
constexpr int kBands = 21;

// Resizes first, since the loops then write every cell of rows * columns. The number depends on
// the position: row 2, column 3 gives 1.462 + 51.9, stored as "53.362000".
void FillTable(SheetTable& table, int rows, int columns) {
  table.Resize(rows, columns);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) table.SetCell(r, c, CString::Formatted("%f", r * 0.731 + c * 17.3));
}

void FillCase(CVELQInputData& data, int index) {
  const CString name = CString::Formatted("Case%02d", index);
  data.SetName(name);
  data.SetOutputName(name);
  data.SetORVELPath("/work/trims/p.orvel");
  for (int b = 0; b < kBands; ++b) {
    data.Exp(0).Add(0.1 + b * 0.03);
    data.Exp(1).Add(5.0 + b);
    data.TargetSPL(0).Add(80.0 - b * 0.5);
    data.TargetSPL(1).Add(78.0 - b * 0.5);
  }
  for (int m = 0; m < kMaterials; ++m) {
    CMaterialRecord record;
    LayerRowItems row;
    // For m = 2, item 3 becomes "2.3e+05". Items 16 and 18 are overwritten with text below, so
    // those two lines have to stay after this loop.
    for (int i = 0; i < kLayerRowItemCount; ++i) row[i] = CString::Formatted("%d.%de+05", m, i);
    row[16] = "Main";
    row[18] = CString::Formatted("%d Foam", m);
    CVELQInputData::MakeMaterialRecord(row, m, record);
    record.number = m + 1;
    // Bounds go to the first two parameters of each material, 10 per case, before the record is
    // inserted.
    for (int p = 0; p < kFittedPerMaterial; ++p) {
      record.param[p].upperBound = "200%";
      record.param[p].lowerBound = "50%";
    }
    data.InsertMaterialSorted(record);
  }
  CVELQResultDataGroup* results = data.GetResultGroup();
  // For five materials this is 70 + max(70, 38) + 203 = 343 rows and max(90, 90) + 1 = 91 columns,
  // or 31,213 cells.
  const int rows = 14 * kMaterials + std::max(14 * kMaterials, 38) + 203;
  const int columns = std::max(6 * kMaterials + 60, 90) + 1;
  FillTable(results->GetTable(), rows, columns);
  results->SetFirstBorderColumn(15);
  // Each range is 14 rows high, 160 to 173 and then 174 to 187, so neighbours adjoin without
  // overlapping.
  for (int m = 0; m < kMaterials; ++m) results->AddColouredRange({160 + 14 * m, 3, 173 + 14 * m, 15, 38});
  for (int s = 1; s <= kCaseSheets; ++s) {
    CVELQResultData* sheet = results->AddResultSheet(CString::Formatted("Calc#%d", s), data.CountFittedParams());
    // Passing the sheet's own counts keeps the size AddResultSheet gave it; only the cells change.
    FillTable(sheet->GetTable(), sheet->GetTable().GetRowCount(), sheet->GetTable().GetColumnCount(0));
  }
}

struct Fixture {
  std::string path = (std::filesystem::temp_directory_path() / ("velq-bench-project-" + std::to_string(getpid()) + ".velq")).string();
  CVELQDoc doc;

  Fixture() {
    doc.OnNewDocument();
    CVELQProject& project = *doc.GetProject();
    project.SetBaseModelPath("/opt/velq/VELQ_BASE_NI.zov");
    // One entry per band: FillCase adds kBands values to each curve, and a shorter list here would
    // leave zeros at the end.
    const double bands[kBands] = {100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000,
                                  1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000};
    for (double hz : bands) project.GetFrequencyLabels().AddTail(CZovCOM_Data::FormatFrequencyLabel(hz));
    for (int i = 0; i < kCases; ++i) FillCase(*project.GetInputDataGroup()->AddInputData("/models/a.zov"), i);
    project.SetProgress(CVELQProject::kProgressRunDone);
  }
  ~Fixture() { std::remove(path.c_str()); }
};

// Built on the first call, which both benchmarks make before their timed loop, and kept until the
// program ends, when the destructor deletes the file.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_SaveProject(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    if (!f.doc.OnSaveDocument(f.path.c_str())) state.SkipWithError("save failed");
  }
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(f.path)) / 1e6;
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond);

void BM_LoadProject(benchmark::State& state) {
  Fixture& f = Shared();
  // Lets the load benchmark run by itself, when no save has written the file; this save is not
  // timed.
  if (!std::filesystem::exists(f.path)) f.doc.OnSaveDocument(f.path.c_str());
  // One document serves all rounds, so from the second round on it is opened over the contents of
  // the round before.
  CVELQDoc loaded;
  for (auto _ : state) {
    if (!loaded.OnOpenDocument(f.path.c_str())) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
