#pragma once
// The result workbook template's layout: the 13 named charts with the top
// left cell of their data blocks, and the 14 parameter names of a parameter
// block (column 8 of its rows).
namespace resulttemplate {

// The template's file name, beside the program.
inline constexpr const char* kFileName = "VELQ_Template.xls";

struct Chart {
  const char* name;
  int row;     // 1-based top left cell of the data block (its header row)
  int column;
  const char* parameter;
};

inline constexpr int kChartCount = 13;
// Material rows a chart can plot.
inline constexpr int kMaxChartRows = 12;

inline constexpr Chart kCharts[kChartCount] = {
    {"G_Density", 73, 62, "Density"},         {"G_AreaDensity", 73, 68, "Area density"},
    {"G_AFR", 90, 62, "Flow resistivity"},    {"G_AFR_A", 90, 68, "AFR A"},
    {"G_AFR_B", 90, 74, "AFR B"},             {"G_Porosity", 107, 62, "Porosity"},
    {"G_Tortuosity", 107, 68, "Tortuosity"},  {"G_VCL", 124, 62, "VCL"},
    {"G_TCL", 124, 68, "TCL"},                {"G_E", 141, 62, "Young's modulus"},
    {"G_PR", 141, 68, "Poisson ratio"},       {"G_LF", 141, 74, "Loss factor"},
    {"G_LF_M", 141, 80, "Mass loss factor"},
};

inline constexpr int kParameterCount = 14;
inline constexpr const char* kParameters[kParameterCount] = {
    "Thickness",  "Density", "Area density", "Flow resistivity", "AFR A",        "AFR B",       "Porosity",
    "Tortuosity", "VCL",     "TCL",          "Young's modulus",  "Poisson ratio", "Loss factor", "Mass loss factor",
};

}  // namespace resulttemplate
