// The result workbook template: its OUTPUT sheet, the 13 charts found by
// name, and a chart's new data range kept in the saved file.
#include <gtest/gtest.h>

#include <filesystem>

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/table/XTableChart.hpp>
#include <com/sun/star/table/XTableCharts.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>

#include "app/engine/outputlayout.h"
#include "tests/excel/excel_support.h"

namespace exceltest {
namespace {

using namespace com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

class ResultTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver = Shared();
    ASSERT_NE(driver, nullptr);
    path = Files().file("[VELQ]template-test.xls");
    std::filesystem::copy_file(TemplatePath(), path, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(driver->OpenWorkbook(path.c_str()));
    const int output = driver->FindSheet("OUTPUT");
    ASSERT_GE(output, 1);
    ASSERT_TRUE(driver->SelectSheet(output));
  }
  void TearDown() override {
    if (driver && driver->HasWorkbook()) driver->CloseWorkbook(FALSE, nullptr);
  }
  CExcelDriver* driver = nullptr;
  std::string path;
};

TEST_F(ResultTemplateTest, OutputSheetHoldsTheBlocksForOneMaterial) {
  EXPECT_EQ(driver->GetSheetCount(), 1);
  // The parameter names in the engine's order, in the parameter block and
  // in the summary block where the engine writes a one-material case's.
  const char* names[14] = {"Density",     "Area density", "Young's modulus", "Poisson ratio", "Porosity",
                           "Tortuosity",  "Loss factor",  "Mass loss factor", "DR",           "AFR A",
                           "AFR B",       "Flow resistivity", "VCL",         "TCL"};
  for (int p = 0; p < 14; ++p) {
    EXPECT_EQ(CellText(*driver, 160 + p, 8), names[p]);
    EXPECT_EQ(CellText(*driver, 217 + p, 8), names[p]);
  }
  // A chart block follows its parameter's chart data of each material: the
  // chosen flow resistivity (chart-data row 43) of materials 0 and 1 in G_AFR.
  ASSERT_TRUE(driver->SetCell(33, 61, "7"));
  ASSERT_TRUE(driver->SetCell(43, 65, "15250.5"));
  ASSERT_TRUE(driver->SetCell(43, 71, "8000"));
  EXPECT_EQ(CellText(*driver, 91, 62), "#7");
  EXPECT_DOUBLE_EQ(CellNumber(*driver, 91, 65), 15250.5);
  EXPECT_DOUBLE_EQ(CellNumber(*driver, 92, 65), 8000);
}

TEST_F(ResultTemplateTest, ChartsAreFoundByNameAndTheirNewRangeIsSaved) {
  for (const outputlayout::Chart& chart : outputlayout::kCharts)
    EXPECT_TRUE(driver->SetChartSource(chart.name, chart.row, chart.column, chart.row + 1, chart.column + 4, 2))
        << chart.name;
  EXPECT_FALSE(driver->SetChartSource("G_Missing", 73, 62, 74, 66, 2));

  // G_E gets eight data rows; the file keeps it, and finds it again by name.
  ASSERT_TRUE(driver->SetChartSource("G_E", 141, 62, 149, 66, 2));
  ASSERT_TRUE(driver->Save(nullptr, 0));
  ASSERT_TRUE(driver->CloseWorkbook(FALSE, nullptr));
  ASSERT_TRUE(driver->OpenWorkbook(path.c_str()));
  ASSERT_TRUE(driver->SelectSheet(1));
  EXPECT_TRUE(driver->SetChartSource("G_E", 141, 62, 149, 66, 2));
  EXPECT_TRUE(driver->SetChartSource("G_Density", 73, 62, 74, 66, 2));
  ASSERT_TRUE(driver->CloseWorkbook(FALSE, nullptr));

  auto doc = ReadBack(path);
  Reference<container::XIndexAccess> sheets(doc->getSheets(), UNO_QUERY_THROW);
  Reference<table::XTableChartsSupplier> supplier(sheets->getByIndex(0), UNO_QUERY_THROW);
  Reference<container::XNameAccess> charts(supplier->getCharts(), UNO_QUERY_THROW);
  EXPECT_EQ(charts->getElementNames().getLength(), outputlayout::kChartCount);
  int matched = 0;
  for (const rtl::OUString& name : charts->getElementNames()) {
    Reference<table::XTableChart> chart(charts->getByName(name), UNO_QUERY_THROW);
    const auto ranges = chart->getRanges();
    ASSERT_EQ(ranges.getLength(), 1);
    if (ranges[0].StartRow == 140 && ranges[0].StartColumn == 61) {
      EXPECT_EQ(ranges[0].EndRow, 148);
      EXPECT_EQ(ranges[0].EndColumn, 65);
      ++matched;
    } else {
      EXPECT_EQ(ranges[0].EndRow - ranges[0].StartRow, 1) << calc::FromU(name);
    }
  }
  EXPECT_EQ(matched, 1);
  CloseReadBack(doc);
}

}  // namespace
}  // namespace exceltest
