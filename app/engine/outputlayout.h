#pragma once
// The OUTPUT sheet's layout: where the engine writes a case's results, where
// the result workbook writer copies the template's blocks for further
// materials, and where the template (app/run/template) puts its labels and
// charts. One place, so that the three cannot drift apart. Rows and columns
// from 1.
//
// The template is laid out for one material; every block below the
// parameter blocks moves down 14 rows per further material (BlockOffset).
namespace outputlayout {

inline constexpr int kParamsPerMaterial = 14;
inline constexpr int kRowsPerMaterial = 14;
// Bands the sheets have room for.
inline constexpr int kMaxBands = 23;

// ---- parameter blocks ----
// Material m's block: its first row holds the record number and texts
// (columns 2..7); row ParamRow(m, p) holds parameter p: its name (column 8,
// the template's), value, upper and lower bound, then one value column per
// iteration. Row 159 heads the columns, row 157 holds the objectives.
inline constexpr int kObjectiveRow = 157;
inline constexpr int kHeaderRow = 159;
inline constexpr int kFirstParamRow = 160;
inline constexpr int kNameColumn = 8;
inline constexpr int kValueColumn = 9;
inline constexpr int kUpperColumn = 10;
inline constexpr int kLowerColumn = 11;
constexpr int ParamRow(int material, int param = 0) {
  return kFirstParamRow + kRowsPerMaterial * material + param;
}

// The parameters in the engine's order, as the workbook names them.
inline constexpr const char* kParamNames[kParamsPerMaterial] = {
    "Density",     "Area density", "Young's modulus", "Poisson ratio", "Porosity", "Tortuosity",       "Loss factor",
    "Mass loss factor", "DR",      "AFR A",           "AFR B",         "Flow resistivity", "VCL", "TCL",
};

// ---- blocks below the parameter blocks ----
// R: how far they stand below their place in the one-material template.
constexpr int BlockOffset(int materials) { return kRowsPerMaterial * (materials - 1); }
// The SPL block: its title, the iterations' labels, one row per band from
// R + 186; the differences to the target from R + 210, labelled in R + 209.
constexpr int SplTitleRow(int materials) { return BlockOffset(materials) + 183; }
constexpr int SplFirstBandRow(int materials) { return BlockOffset(materials) + 186; }
// The summary: the output name in its first row S, the settings below it,
// the target spectra in columns 7 and 8 from row S + 1 (one row per band),
// the pre/post project at S + 27; material m's block of value, bounds and
// flags (columns 2..14) from S + 32 + 14m.
constexpr int SummaryRow(int materials) { return BlockOffset(materials) + 185; }
constexpr int SummaryBlockRow(int materials, int material) {
  return SummaryRow(materials) + 32 + kRowsPerMaterial * material;
}
inline constexpr int kSummaryFirstColumn = 2;
inline constexpr int kSummaryLastColumn = 14;
inline constexpr int kTargetColumn0 = 7;
inline constexpr int kTargetColumn1 = 8;
// The delta rows' titles and first band row.
constexpr int DeltaTitleRow(int materials) { return BlockOffset(materials) + 232; }
constexpr int DeltaFirstBandRow(int materials) { return BlockOffset(materials) + 234; }

// ---- chart data ----
// Material m's chart data stands in columns ChartDataColumn(m) ..
// ChartDataColumn(m) + 5 under the header row 32: the record number in row
// 33 of its first column, and one row per charted parameter (ChartDataRow)
// with its upper bound, initial value, chosen value and lower bound in
// columns + 2 .. + 5. The template heads the blocks of its first five
// materials; the writer copies the first block's header for the others.
inline constexpr int kChartHeaderRow = 32;
inline constexpr int kChartRecordRow = 33;
inline constexpr int kTemplateChartMaterials = 5;
constexpr int ChartDataColumn(int material) { return 61 + 6 * material; }
// The parameter of each chart-data row from 33 (DR is not charted).
inline constexpr int kChartParams[13] = {0, 1, 3, 4, 5, 10, 2, 6, 7, 9, 11, 12, 13};
constexpr int ChartDataRow(int param) {
  for (int i = 0; i < 13; ++i)
    if (kChartParams[i] == param) return kChartRecordRow + i;
  return -1;
}

// The 13 named charts: the top left cell of the data each plots (a header
// row, then one row per material, at most 12) and the parameter it shows.
struct Chart {
  const char* name;
  int row;
  int column;
  int param;
};
inline constexpr int kChartCount = 13;
inline constexpr int kMaxChartRows = 12;
inline constexpr Chart kCharts[kChartCount] = {
    {"G_Density", 73, 62, 0},   {"G_AreaDensity", 73, 68, 1}, {"G_AFR", 90, 62, 11},       {"G_AFR_A", 90, 68, 9},
    {"G_AFR_B", 90, 74, 10},    {"G_Porosity", 107, 62, 4},   {"G_Tortuosity", 107, 68, 5}, {"G_VCL", 124, 62, 12},
    {"G_TCL", 124, 68, 13},     {"G_E", 141, 62, 2},          {"G_PR", 141, 68, 3},         {"G_LF", 141, 74, 6},
    {"G_LF_M", 141, 80, 7},
};

}  // namespace outputlayout
