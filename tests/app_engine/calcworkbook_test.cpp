// The calculation workbook over a case's result tables.
#include <gtest/gtest.h>

#include "app/engine/calcworkbook.h"
#include "app/model/inputdata.h"

namespace {

// The number in text[2] makes the records differ. A parameter counts as fitted through its bounds,
// so count times fittedPerMaterial is the number of fitted parameters, on which the size of the
// case sheets depends.
CVELQInputData* CaseWithMaterials(CVELQInputData& data, int count, int fittedPerMaterial) {
  for (int i = 0; i < count; ++i) {
    CMaterialRecord record;
    record.text[2].Format("%d", i);
    for (int p = 0; p < fittedPerMaterial; ++p) {
      record.param[p].upperBound = "2";
      record.param[p].lowerBound = "1";
    }
    data.InsertMaterialSorted(record);
  }
  return &data;
}

TEST(CalcWorkbookTest, OpenMakesTheOutputTableForTheMaterials) {
  // One and five materials share the width of 91 columns; the sixth adds 6 columns and 28 rows.
  const struct {
    int materials, rows, columns;
  } cases[] = {{1, 255, 91}, {5, 343, 91}, {6, 371, 97}};
  for (const auto& c : cases) {
    CVELQInputData data;
    CaseWithMaterials(data, c.materials, 0);
    // Kept for the comparison only: Open gives the case a new group, so this pointer must not be
    // followed afterwards.
    CVELQResultDataGroup* old = data.GetResultGroup();
    CCalcWorkbook workbook;
    workbook.SetCase(&data);
    ASSERT_TRUE(workbook.Open(FALSE));
    EXPECT_NE(data.GetResultGroup(), old);
    const SheetTable& table = data.GetResultGroup()->GetTable();
    EXPECT_EQ(table.GetRowCount(), c.rows) << c.materials;
    EXPECT_EQ(table.GetColumnCount(0), c.columns) << c.materials;
    // The first and the last row are both measured, since each row has a column count of its own.
    EXPECT_EQ(table.GetColumnCount(c.rows - 1), c.columns) << c.materials;
  }
  // A case that needs more gets more, never less than the formula.
  CVELQInputData data;
  CaseWithMaterials(data, 1, 0);
  CCalcWorkbook workbook;
  workbook.SetCase(&data);
  // Rows and columns are decided separately, each by the larger number: 300 exceeds the 255 rows
  // of one material and is used, while 50 is below 91 columns and has no effect.
  workbook.SetMinimumOutputSize(300, 50);
  ASSERT_TRUE(workbook.Open(FALSE));
  EXPECT_EQ(data.GetResultGroup()->GetTable().GetRowCount(), 300);
  EXPECT_EQ(data.GetResultGroup()->GetTable().GetColumnCount(0), 91);
  CCalcWorkbook without;
  // Without a case there is nothing to hold the table, and Open returns FALSE.
  EXPECT_FALSE(without.Open(FALSE));
}

TEST(CalcWorkbookTest, SheetsByNameAndCaseSheets) {
  CVELQInputData data;
  // Two materials with three fitted parameters each give the 6 used in the sheet size below.
  CaseWithMaterials(data, 2, 3);
  CCalcWorkbook workbook;
  workbook.SetCase(&data);
  ASSERT_TRUE(workbook.Open(FALSE));
  // Both names lead to sheet 0, the output table.
  EXPECT_EQ(workbook.FindSheet("OUTPUT"), 0);
  EXPECT_EQ(workbook.FindSheet("Calc(Org)"), 0);
  EXPECT_EQ(workbook.FindSheet("Calc#1"), -1);
  ASSERT_TRUE(workbook.AddSheet("Calc#1", 0, 0));
  ASSERT_TRUE(workbook.AddSheet("Calc#2", 0, 0));
  EXPECT_EQ(workbook.FindSheet("Calc#2"), 2);
  EXPECT_EQ(workbook.FindSheet("Calc#3"), -1);
  // A case sheet holds 53 rows per fitted parameter (6 here) and 14 more, 13 columns.
  EXPECT_EQ(workbook.GetSheetTable(2)->GetRowCount(), 53 * 6 + 14);
  EXPECT_EQ(workbook.GetSheetTable(2)->GetColumnCount(0), 13);
  ASSERT_TRUE(workbook.SetSheetCell(2, 5, 4, "x"));
  // Sheet 0 is the group's own table, so case sheet i of the workbook is item i - 1 of the group.
  EXPECT_EQ(data.GetResultGroup()->GetItem(1)->GetTable().GetCell(5, 4), "x");
  // GetCell and SetCell work on the selected sheet; SetSheetCell and GetSheetCell take the sheet
  // as an argument and need no selection.
  workbook.SelectSheet(2);
  EXPECT_EQ(workbook.GetCell(5, 4), "x");
  // Nothing is written outside a table.
  EXPECT_FALSE(workbook.SetCell(53 * 6 + 14, 1, "outside"));
  // The output and two case sheets have the indexes 0 to 2, so 3 is the first that does not exist.
  EXPECT_FALSE(workbook.SetSheetCell(3, 1, 1, "no sheet"));
  EXPECT_EQ(workbook.GetSheetCell(3, 1, 1), "");
}

TEST(CalcWorkbookTest, ACaseSheetIsFoundByItsNameAndNoOtherSheetForOneNotFound) {
  CVELQInputData data;
  CaseWithMaterials(data, 1, 1);
  CCalcWorkbook workbook;
  workbook.SetCase(&data);
  ASSERT_TRUE(workbook.Open(FALSE));
  // A run that converged at iteration 1 of 4, then recalculated: sheets
  // "Calc#1" and "Calc#5".
  ASSERT_TRUE(workbook.AddSheet("Calc#1", 0, 0));
  ASSERT_TRUE(workbook.AddSheet("Calc#5", 0, 0));
  EXPECT_EQ(workbook.FindSheet("Calc#1"), 1);
  // The number in the name is not the position: "Calc#5" was added second and is sheet 2.
  EXPECT_EQ(workbook.FindSheet("Calc#5"), 2);
  for (const char* missing : {"Calc#2", "Calc#3", "Calc#6", "Calc#0", "Calc#", "nonsense"})
    EXPECT_EQ(workbook.FindSheet(missing), -1) << missing;
  // A sheet not found is refused: nothing is read from or written to any sheet.
  workbook.SelectSheet(0);
  // A copy and not a reference, or the comparison below would set the table against itself.
  const SheetTable output = data.GetResultGroup()->GetTable();
  // The -1 of a failed search goes straight in as the sheet index, so it must be refused and not
  // fall back to the selected sheet 0.
  EXPECT_FALSE(workbook.SetSheetCell(workbook.FindSheet("Calc#2"), 1, 1, "lost"));
  EXPECT_EQ(workbook.GetSheetCell(-1, 1, 1), "");
  for (int r = 0; r < output.GetRowCount(); ++r)
    for (int c = 0; c < output.GetColumnCount(r); ++c)
      ASSERT_EQ(data.GetResultGroup()->GetTable().GetCell(r, c), output.GetCell(r, c)) << r << " " << c;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(data.GetResultGroup()->GetItem(i)->GetTable().GetCell(1, 1), "");
}

TEST(CalcWorkbookTest, CopyColoursAndBorders) {
  CVELQInputData data;
  CaseWithMaterials(data, 1, 1);
  CCalcWorkbook workbook;
  workbook.SetCase(&data);
  ASSERT_TRUE(workbook.Open(FALSE));
  workbook.SetCell(3, 2, "a");
  workbook.SetCell(3, 3, "b");
  workbook.SetCell(4, 2, "c");
  workbook.SetCell(4, 3, "d");
  // The arguments are the first and last cell of the source, row before column, then the top left
  // cell of the target. The block of two by two lands on rows 10 and 11, columns 5 and 6.
  workbook.CopyRange(3, 2, 4, 3, 10, 5);
  EXPECT_EQ(workbook.GetCell(10, 5), "a");
  EXPECT_EQ(workbook.GetCell(10, 6), "b");
  EXPECT_EQ(workbook.GetCell(11, 5), "c");
  EXPECT_EQ(workbook.GetCell(11, 6), "d");

  CVELQResultDataGroup* group = data.GetResultGroup();
  workbook.AddSheet("Calc#1", 0, 0);
  workbook.SelectSheet(1);
  // The group records colours and borders of the output sheet only; on a case sheet the same calls
  // leave its list empty and its border column at -1.
  workbook.SetRangeColor(1, 1, 1, 1, 38);
  workbook.SetRangeBorder(1, 7, 2, 7, 7, 1, -4138, 3);
  EXPECT_TRUE(group->GetColouredRanges().empty());
  EXPECT_EQ(group->GetFirstBorderColumn(), -1);
  workbook.SelectSheet(0);
  workbook.SetRangeColor(160, 12, 160, 12, 38);
  ASSERT_EQ(group->GetColouredRanges().size(), 1u);
  EXPECT_EQ(group->GetColouredRanges()[0], (ColouredRange{160, 12, 160, 12, 38}));
  workbook.SetRangeBorder(160, 14, 173, 14, 7, 1, -4138, 3);
  EXPECT_EQ(group->GetFirstBorderColumn(), 14);
  // From here on a border is recorded as the second one: column 16 goes there, and the first keeps
  // its 14.
  group->DropProvisionalSheet();
  workbook.SetRangeBorder(160, 16, 173, 16, 7, 1, -4138, 3);
  EXPECT_EQ(group->GetFirstBorderColumn(), 14);
  EXPECT_EQ(group->GetSecondBorderColumn(), 16);
}

}  // namespace
