// The spreadsheet driver where no spreadsheet is needed: the A1 addresses,
// and the FALSE (or empty) answers of every operation without the object it
// needs or with a row or column below 1. The operations against a running
// spreadsheet are in tests/excel.
#include <gtest/gtest.h>

#include "app/drivers/exceldriver.h"

namespace {

TEST(ExcelDriverAddress, A1Addresses) {
  const struct {
    int row, col;
    const char* address;
  } cases[] = {{5, 1, "A5"},     {7, 26, "Z7"},     {7, 27, "AA7"},    {160, 61, "BI160"},
               {1, 702, "ZZ1"},  {1, 52, "AZ1"},    {1, 53, "BA1"},    {32, 91, "CM32"}};
  for (const auto& c : cases) EXPECT_EQ(std::string(CExcelDriver::A1Address(c.row, c.col)), c.address) << c.row << "," << c.col;
}

TEST(ExcelDriverWithout, EveryOperationAnswersFalseWithoutItsObject) {
  CExcelDriver driver;
  EXPECT_FALSE(driver.HasApplication());
  EXPECT_FALSE(driver.OpenWorkbook(nullptr));
  EXPECT_FALSE(driver.OpenWorkbook("/tmp/none.xls"));
  EXPECT_FALSE(driver.CloseWorkbook(TRUE, "/tmp/none.xls"));
  EXPECT_FALSE(driver.Save(nullptr, 0));
  EXPECT_TRUE(driver.GetWorkbookName().IsEmpty());
  EXPECT_EQ(driver.GetSheetCount(), -1);
  EXPECT_EQ(driver.FindSheet("OUTPUT"), -1);
  EXPECT_FALSE(driver.SelectSheet(1));
  EXPECT_FALSE(driver.SetCell(1, 1, "x"));
  EXPECT_EQ(driver.GetRange(1, 1, 2, 2), nullptr);
  EXPECT_FALSE(driver.SetRangeColor(1, 1, 2, 2, 3));
  EXPECT_FALSE(driver.SetRangeBorder(1, 1, 2, 2, 7, 1, -4138, 3));
  EXPECT_FALSE(driver.InsertRowCopies(1, 2, 3));
  EXPECT_FALSE(driver.CopyRange(1, 1, 2, 2, 5, 5));
  EXPECT_FALSE(driver.SetChartSource("G_Density", 73, 62, 75, 66, 2));
  EXPECT_FALSE(driver.SetDisplayAlerts(FALSE));
  EXPECT_FALSE(driver.SetScreenUpdating(FALSE));
  EXPECT_FALSE(driver.Quit());
  EXPECT_FALSE(driver.ForceQuit());
  EXPECT_EQ(driver.GetMainWindow(), nullptr);
  EXPECT_EQ(driver.GetProcessId(), 0u);
}

TEST(ExcelDriverWithout, NoSpreadsheetToStartGivesFalse) {
  // No library of this program serves "Excel.Application".
  CExcelDriver driver;
  EXPECT_FALSE(driver.Start(FALSE));
  EXPECT_FALSE(driver.HasApplication());
}

}  // namespace
