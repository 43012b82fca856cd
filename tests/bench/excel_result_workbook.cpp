// Writing the result workbook of a three-material case as the result
// writer does: LibreOffice started, the template copied and opened, the
// material blocks inserted and copied, every non-empty cell of the OUTPUT
// table put one by one, the 13 chart ranges set, the workbook saved as .xls
// and the spreadsheet ended.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/drivers/exceldriver.h"
#include "app/engine/outputlayout.h"

namespace {

// The OUTPUT table of a case with m materials (rows and columns as the
// calculation workbook makes it), filled where the engine writes: the
// iteration list and result spectra, the chart data, the material blocks
// with their iteration columns, the SPL and delta blocks and the summary,
// for 20 iterations over 23 bands.
std::vector<std::vector<std::string>> OutputTable(int m) {
  const int rows = 14 * m + std::max(14 * m, 38) + 203;
  const int cols = std::max(6 * m + 60, 90) + 1;
  const int r0 = 14 * (m - 1);
  std::vector<std::vector<std::string>> table(rows, std::vector<std::string>(cols));
  char text[32];
  auto fill = [&](int row1, int col1, int row2, int col2) {
    for (int r = row1; r <= row2 && r < rows; ++r)
      for (int c = col1; c <= col2 && c < cols; ++c) {
        std::snprintf(text, sizeof text, "%f", r * 0.01 + c * 1.5);
        table[r][c] = text;
      }
  };
  fill(6, 56, 26, 57);                    // iteration list
  fill(7, 62, 29, 71);                    // result spectra
  fill(33, 61, 45, 60 + 6 * m);           // chart data
  fill(157, 9, 159 + 14 * m, 40);         // material blocks and iteration columns
  fill(r0 + 186, 57, r0 + 208, 82);       // SPL block
  fill(r0 + 210, 57, r0 + 232, 82);       // SPL differences
  fill(r0 + 234, 57, r0 + 256, 82);       // delta block
  fill(203 + r0, 2, 216 + r0 + 14 * (m - 1), 14);  // summary
  return table;
}

void BM_ResultWorkbookThreeMaterials(benchmark::State& state) {
  const int n = 3;
  const auto table = OutputTable(n);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "velq-bench-excel";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "[VELQ]bench.xls").string();
  long cells = 0;
  for (auto _ : state) {
    std::filesystem::copy_file(VELQ_RESULT_TEMPLATE, path, std::filesystem::copy_options::overwrite_existing);
    CExcelDriver excel;
    if (!excel.Start(FALSE) || !excel.OpenWorkbook(path.c_str())) {
      state.SkipWithError("the spreadsheet did not start");
      break;
    }
    excel.SetDisplayAlerts(FALSE);
    excel.SetScreenUpdating(FALSE);
    excel.SelectSheet(excel.FindSheet("OUTPUT"));
    for (int k = 1; k <= n - 1; ++k) excel.InsertRowCopies(146 + 14 * k, 159 + 14 * k, 160 + 14 * k);
    excel.CopyRange(159, 10, 159 + 14 * n, 11, 159, 20 + 12);
    excel.SetRangeColor(160, 32, 165, 32, 38);
    for (int edge : {7, 8, 9, 10}) excel.SetRangeBorder(160, 32, 159 + 14 * n, 32, edge, 1, -4138, 3);
    for (int k = 1; k <= n - 1; ++k)
      excel.CopyRange(189 + 14 * n + 14 * k, 2, 202 + 14 * n + 14 * k, 14, 203 + 14 * n + 14 * k, 2);
    cells = 0;
    for (size_t r = 1; r < table.size(); ++r)
      for (size_t c = 1; c < table[r].size(); ++c)
        if (!table[r][c].empty()) {
          excel.SetCell(static_cast<int>(r), static_cast<int>(c), table[r][c].c_str());
          ++cells;
        }
    for (const outputlayout::Chart& chart : outputlayout::kCharts)
      excel.SetChartSource(chart.name, chart.row, chart.column, chart.row + n, chart.column + 4, 2);
    excel.Save(nullptr, 0);
    excel.ForceQuit();
  }
  state.counters["cells"] = static_cast<double>(cells);
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_ResultWorkbookThreeMaterials)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
