// Writes the result workbook template that the result writer copies for
// each case: the "OUTPUT" sheet laid out for one material in the engine's
// layout (app/engine/outputlayout.h) with the labels and headers of its
// blocks, and the 13 named charts over their data blocks, stored as an .xls
// file through LibreOffice. The build runs it to make VELQ_Template.xls
// beside the program.
//
//   velq_result_template <output.xls>
#include <cstdio>
#include <string>

#include <com/sun/star/awt/Rectangle.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XTableCharts.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>

#include "app/engine/outputlayout.h"
#include "outside/excel/newworkbook.h"
#include "outside/excel/office.h"

using namespace com::sun::star;
using calc::ColumnName;
using calc::SheetWriter;
using calc::ToU;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;
namespace layout = outputlayout;

namespace {

// The template holds one material: its blocks stand where the engine puts
// those of a one-material case.
constexpr int kMaterials = 1;
const char* const kSeries[4] = {"Upper", "Initial", "Chosen", "Lower"};
const char* const kBlockHeader[10] = {"No.", "Database", "Key 1", "Material", "Key 3",
                                      "Key 5", "Parameter", "Value", "Upper", "Lower"};

void WriteLabels(SheetWriter& out) {
  out.Text(1, 2, "VELQ identification results");
  out.Text(3, 2, "One block per material: the parameter blocks from row 160, the summary blocks below them.");
  // The iteration list and the result spectra (one row per band from 7).
  out.Text(5, 56, "Iteration");
  out.Text(5, 57, "Objective");
  out.Text(5, 62, "Absorption (measured)");
  out.Text(5, 63, "Absorption (calculated)");
  out.Text(5, 65, "Difference");
  out.Text(5, 68, "IL (measured)");
  out.Text(5, 69, "IL (calculated)");
  out.Text(5, 71, "Difference");
  out.Text(28, 2, "Cavity");
  out.Text(29, 9, "Mean IL difference");
  out.Text(29, 14, "Mean absorption difference");

  // The chart data: the parameter of each row, and the heads of the first
  // materials' blocks (the writer copies the first for further materials).
  out.Text(layout::kChartHeaderRow, 60, "Parameter");
  for (int i = 0; i < 13; ++i) out.Text(layout::kChartRecordRow + i, 60, layout::kParamNames[layout::kChartParams[i]]);
  for (int k = 0; k < layout::kTemplateChartMaterials; ++k) {
    const int column = layout::ChartDataColumn(k);
    out.Text(layout::kChartHeaderRow, column, "No.");
    for (int j = 0; j < 4; ++j) out.Text(layout::kChartHeaderRow, column + 2 + j, kSeries[j]);
  }

  // The parameter block of material 0.
  out.Text(layout::kObjectiveRow, 2, "Objective");
  for (int i = 0; i < 10; ++i) out.Text(layout::kHeaderRow, 2 + i, kBlockHeader[i]);
  for (int p = 0; p < layout::kParamsPerMaterial; ++p)
    out.Text(layout::ParamRow(0, p), layout::kNameColumn, layout::kParamNames[p]);

  // The SPL block: its rows hold up to 23 bands; column 60 takes the chosen
  // iteration's column with its labels.
  const int spl = layout::SplFirstBandRow(kMaterials);
  out.Text(spl - 1, 57, "Target SPL 0");
  out.Text(spl - 1, 58, "Target SPL 1");
  out.Text(spl - 1, 59, "Base model SPL");
  out.Text(layout::SplTitleRow(kMaterials), 60, "Chosen SPL");

  // The summary: the settings beside their values, the target spectra (one
  // row per band, up to 23), and the block of material 0 under its header.
  const int s = layout::SummaryRow(kMaterials);
  out.Text(s - 1, 2, "Summary");
  out.Text(s, 1, "Output");
  out.Text(s + 4, 3, "Grid search: iterations, points");
  out.Text(s + 5, 3, "Bisection: iterations");
  out.Text(s + 6, 3, "Per band: iterations, points");
  out.Text(s + 10, 3, "Start frequency");
  out.Text(s + 11, 3, "End frequency");
  out.Text(s, layout::kTargetColumn0, "Target SPL 0");
  out.Text(s, layout::kTargetColumn1, "Target SPL 1");
  out.Text(s + 27, 2, "Pre/post project");
  const int block = layout::SummaryBlockRow(kMaterials, 0);
  for (int i = 0; i < 10; ++i) out.Text(block - 1, 2 + i, kBlockHeader[i]);
  out.Text(block - 1, 13, "Per band");
  out.Text(block - 1, 14, "Log grid");
  for (int p = 0; p < layout::kParamsPerMaterial; ++p)
    out.Text(block + p, layout::kNameColumn, layout::kParamNames[p]);
}

// Each chart's data block: a header row, then one row per material k read
// from its chart data: "#" and the record number, and the four values of
// the chart's parameter.
void WriteChartBlocks(SheetWriter& out) {
  for (const layout::Chart& chart : layout::kCharts) {
    out.Text(chart.row, chart.column, layout::kParamNames[chart.param]);
    for (int j = 0; j < 4; ++j) out.Text(chart.row, chart.column + 1 + j, kSeries[j]);
    const std::string dataRow = std::to_string(layout::ChartDataRow(chart.param));
    for (int k = 0; k < layout::kMaxChartRows; ++k) {
      const int column = layout::ChartDataColumn(k);
      out.Formula(chart.row + 1 + k, chart.column,
                  "=\"#\"&" + ColumnName(column) + std::to_string(layout::kChartRecordRow));
      for (int j = 0; j < 4; ++j)
        out.Formula(chart.row + 1 + k, chart.column + 1 + j, "=" + ColumnName(column + 2 + j) + dataRow);
    }
  }
}

// The named charts, four in a row in the empty columns left of the data,
// each plotting its block (series in columns) for one material. Chart names
// do not survive an .xls file: a workbook name of the same name on each
// chart's data keeps the name with the chart.
void AddCharts(const Reference<sheet::XSpreadsheetDocument>& doc, SheetWriter& out) {
  Reference<table::XTableChartsSupplier> supplier(out.Get(), UNO_QUERY_THROW);
  Reference<table::XTableCharts> charts = supplier->getCharts();
  Reference<beans::XPropertySet> docProps(doc, UNO_QUERY_THROW);
  Reference<sheet::XNamedRanges> names;
  docProps->getPropertyValue("NamedRanges") >>= names;
  for (int c = 0; c < layout::kChartCount; ++c) {
    const layout::Chart& chart = layout::kCharts[c];
    const int top = 5 + 18 * (c / 4);
    const int left = 17 + 9 * (c % 4);
    const awt::Point from = out.Position(top, left);
    const awt::Point to = out.Position(top + 16, left + 8);
    uno::Sequence<table::CellRangeAddress> ranges(1);
    ranges.getArray()[0] = table::CellRangeAddress(0, chart.column - 1, chart.row - 1, chart.column + 3, chart.row);
    charts->addNewByName(ToU(chart.name), awt::Rectangle(from.X, from.Y, to.X - from.X, to.Y - from.Y), ranges,
                         true, true);
    const std::string reference = "$'OUTPUT'.$" + ColumnName(chart.column) + "$" + std::to_string(chart.row) + ":$" +
                                  ColumnName(chart.column + 4) + "$" + std::to_string(chart.row + 1);
    names->addNewByName(ToU(chart.name), ToU(reference), table::CellAddress(0, 0, 0), 0);
  }
  // The drawing shapes carry the chart names too (kept by .ods files).
  Reference<drawing::XDrawPageSupplier> pages(out.Get(), UNO_QUERY_THROW);
  Reference<drawing::XDrawPage> page = pages->getDrawPage();
  for (sal_Int32 i = 0; i < page->getCount(); ++i) {
    Reference<beans::XPropertySet> shape(page->getByIndex(i), UNO_QUERY_THROW);
    rtl::OUString persist;
    shape->getPropertyValue("PersistName") >>= persist;
    Reference<container::XNamed>(shape, UNO_QUERY_THROW)->setName(persist);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.xls>\n", argv[0]);
    return 2;
  }
  return calc::WriteNewWorkbook(argv[0], argv[1], [](const Reference<sheet::XSpreadsheetDocument>& doc) {
    Reference<container::XIndexAccess> sheets(doc->getSheets(), UNO_QUERY_THROW);
    Reference<sheet::XSpreadsheet> first(sheets->getByIndex(0), UNO_QUERY_THROW);
    Reference<container::XNamed>(first, UNO_QUERY_THROW)->setName("OUTPUT");
    SheetWriter out(first);
    WriteLabels(out);
    WriteChartBlocks(out);
    AddCharts(doc, out);
  });
}
