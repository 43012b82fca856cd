// Every driver operation against the spreadsheet stand-in with LibreOffice
// running (one for the whole program): cells and typed input, colours,
// borders, row copies and inserts, range copies, sheet lookup and
// selection, save, close, and the workbook read back from disk.
#include <gtest/gtest.h>

#include <filesystem>

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XText.hpp>

#include "outside/excel/standin.h"
#include "platform/system/clipboard.h"
#include "tests/excel/excel_support.h"

namespace exceltest {
namespace {

using namespace com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

class ExcelDriverTest : public ::testing::Test {
 protected:
  // A failed assertion here makes googletest skip the test body but still run TearDown. The last
  // call throws away log entries left by earlier users of the shared driver, so they are not
  // blamed on this test.
  void SetUp() override {
    driver = Shared();
    ASSERT_NE(driver, nullptr) << "the spreadsheet stand-in did not start";
    excel::TakeUnknownMembers();
  }
  void TearDown() override {
    // Closes without saving, so the next test starts with no workbook held. The null check covers
    // a SetUp that got no driver.
    if (driver && driver->HasWorkbook()) driver->CloseWorkbook(FALSE, nullptr);
    EXPECT_TRUE(excel::TakeUnknownMembers().empty());
  }
  // A copy of a workbook in the test folder, opened.
  std::string OpenCopy(const std::string& source, const std::string& name) {
    // Working on a copy keeps the source file unchanged when a test saves, and overwriting lets a
    // name be used again.
    const std::string path = Files().file(name);
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and so
    // cannot be used in a function that returns a string.
    EXPECT_TRUE(driver->OpenWorkbook(path.c_str()));
    return path;
  }
  // Borrowed from Shared() and not deleted here, since later tests go on using it.
  CExcelDriver* driver = nullptr;
};

TEST_F(ExcelDriverTest, CellsAreReadAsTypedInput) {
  ASSERT_TRUE(driver->OpenWorkbook(nullptr));
  // The value counts only where number is true; the other texts must come back unchanged. Spaces
  // around 42 are ignored, but a comma is no decimal sign and a trailing unit keeps the entry
  // text.
  const struct {
    const char* text;
    bool number;
    double value;
  } cases[] = {{"1.5", true, 1.5},     {"-2e3", true, -2000},    {" 42 ", true, 42}, {"0.000125", true, 0.000125},
               {"abc", false, 0},      {"1,5", false, 0},        {"12 kg", false, 0}, {"Iteration#3", false, 0}};
  // The cases fill column 2 from row 1 down, so 1.5 lands in B1, which the formula below relies
  // on.
  int row = 1;
  for (const auto& c : cases) {
    ASSERT_TRUE(driver->SetCell(row, 2, c.text));
    if (c.number)
      EXPECT_DOUBLE_EQ(CellNumber(*driver, row, 2), c.value) << c.text;
    else
      EXPECT_EQ(CellText(*driver, row, 2), c.text);
    ++row;
  }
  // A formula is typed input too; an empty text empties the cell.
  ASSERT_TRUE(driver->SetCell(20, 1, "=B1*2"));
  // B1 holds 1.5, and 1.5 * 2 = 3. This must be read before B1 is emptied below.
  EXPECT_DOUBLE_EQ(CellNumber(*driver, 20, 1), 3.0);
  ASSERT_TRUE(driver->SetCell(1, 2, ""));
  VARIANT empty = CellValue(*driver, 1, 2);
  // An emptied cell has no value at all, which is different from holding a string of length zero.
  EXPECT_EQ(empty.vt, VT_EMPTY);
  // Puts go out in blocks: the later of two puts to a cell wins, and a read
  // sees every put before it.
  for (int c = 1; c <= 5; ++c) ASSERT_TRUE(driver->SetCell(30, c, std::to_string(c).c_str()));
  ASSERT_TRUE(driver->SetCell(30, 3, "three"));
  ASSERT_TRUE(driver->SetCell(31, 1, "=SUM(A30:E30)"));
  EXPECT_EQ(CellText(*driver, 30, 3), "three");
  EXPECT_DOUBLE_EQ(CellNumber(*driver, 30, 5), 5);
  // The cells hold 1, 2, "three", 4 and 5, and SUM skips text: 1 + 2 + 4 + 5 = 12. Had the first
  // put to column 3 won, the sum would be 15.
  EXPECT_DOUBLE_EQ(CellNumber(*driver, 31, 1), 12);
  // Rows and columns below 1 change nothing.
  EXPECT_FALSE(driver->SetCell(0, 1, "x"));
  EXPECT_FALSE(driver->SetCell(1, 0, "x"));
}

TEST_F(ExcelDriverTest, AddressesReachTheCellsTheyName) {
  ASSERT_TRUE(driver->OpenWorkbook(nullptr));
  // The columns lie around the changes in lettering: 26 is Z, 27 is AA, 61 is BI (2 * 26 + 9) and
  // 702 is ZZ (26 * 26 + 26), the last with two letters.
  const struct {
    int row, col;
  } cells[] = {{5, 1}, {7, 26}, {7, 27}, {160, 61}, {1, 702}};
  for (const auto& c : cells) {
    const std::string text = "at " + std::string(CExcelDriver::A1Address(c.row, c.col));
    ASSERT_TRUE(driver->SetCell(c.row, c.col, text.c_str()));
    // With zeros for the second corner the range is the single cell. It is then asked for its own
    // position, a check that does not depend on the text written. Both results start at 0, which
    // no case uses, so a value that was not filled in shows up.
    CDispatch range(driver->GetRange(c.row, c.col, 0, 0), TRUE);
    LONG row = 0, col = 0;
    range.GetProperty(0x101, nullptr, VT_I4, &row);
    range.GetProperty(0xF0, nullptr, VT_I4, &col);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(col, c.col);
    EXPECT_EQ(CellText(*driver, c.row, c.col), text);
  }
}

TEST_F(ExcelDriverTest, ColoursMapToThePalette) {
  ASSERT_TRUE(driver->OpenWorkbook(nullptr));
  // The corners are given as row, column, row, column and both are included: rows 2 to 3, columns
  // 2 to 4. Cell (3, 4) is therefore coloured and (4, 4) is not; it reads -4142, the value for no
  // fill.
  ASSERT_TRUE(driver->SetRangeColor(2, 2, 3, 4, 38));
  EXPECT_EQ(InteriorColorIndex(*driver, 2, 2), 38);
  EXPECT_EQ(InteriorColorIndex(*driver, 3, 4), 38);
  EXPECT_EQ(InteriorColorIndex(*driver, 4, 4), -4142);
  ASSERT_TRUE(driver->SetRangeColor(3, 4, 3, 4, 6));
  EXPECT_EQ(InteriorColorIndex(*driver, 3, 4), 6);
  EXPECT_EQ(InteriorColorIndex(*driver, 2, 2), 38);
  EXPECT_FALSE(driver->SetRangeColor(0, 1, 2, 2, 3));
  // A bad position is refused with FALSE, but a colour outside the palette raises. Excel's palette
  // ends at index 56.
  EXPECT_THROW(driver->SetRangeColor(1, 1, 1, 1, 57), COleDispatchException);
}

TEST_F(ExcelDriverTest, BordersKeepTheirColourForMinusOne) {
  ASSERT_TRUE(driver->OpenWorkbook(nullptr));
  // The last three arguments are line style, weight and colour index, read back in that order
  // below.
  for (int edge : {7, 8, 9, 10}) ASSERT_TRUE(driver->SetRangeBorder(160, 12, 173, 12, edge, 1, -4138, 3));
  for (int edge : {7, 8, 9, 10}) {
    const BorderState b = Border(*driver, 160, 12, 173, 12, edge);
    EXPECT_EQ(b.lineStyle, 1) << edge;
    EXPECT_EQ(b.weight, -4138) << edge;
    EXPECT_EQ(b.colorIndex, 3) << edge;
  }
  // Colour -1: style and weight change, the colour stays.
  ASSERT_TRUE(driver->SetRangeBorder(160, 12, 173, 12, 7, -4115, 2, -1));
  const BorderState left = Border(*driver, 160, 12, 173, 12, 7);
  EXPECT_EQ(left.lineStyle, -4115);
  EXPECT_EQ(left.weight, 2);
  EXPECT_EQ(left.colorIndex, 3);
  // The other edges are untouched.
  EXPECT_EQ(Border(*driver, 160, 12, 173, 12, 10).weight, -4138);
  // A column below 1 draws nothing.
  EXPECT_FALSE(driver->SetRangeBorder(160, 0, 173, 0, 7, 1, -4138, 3));
  // The call above has its first column at 0; here only the second is, so both corners are
  // checked.
  EXPECT_FALSE(driver->SetRangeBorder(160, 1, 173, 0, 7, 1, -4138, 3));
}

TEST_F(ExcelDriverTest, RowCopiesAreInsertedWithoutTheClipboard) {
  ASSERT_TRUE(driver->OpenWorkbook(nullptr));
  // Column 3 holds ten times the row number, which later tells which row a copy came from. Column
  // 2 stays without text, so only its colour can travel.
  for (int r = 1; r <= 6; ++r) {
    const std::string text = "row " + std::to_string(r);
    ASSERT_TRUE(driver->SetCell(r, 1, text.c_str()));
    ASSERT_TRUE(driver->SetCell(r, 3, std::to_string(r * 10).c_str()));
  }
  ASSERT_TRUE(driver->SetRangeColor(2, 1, 2, 3, 38));
  // Placed before the three insertions and compared after the last, so a copy that went through
  // the clipboard at any point would show.
  WriteClipboardText("the user's copy");

  // Rows 1..2 copied before row 4: rows 4, 5 are the copies, old 4.. move down.
  ASSERT_TRUE(driver->InsertRowCopies(1, 2, 4));
  const char* expected[] = {"row 1", "row 2", "row 3", "row 1", "row 2", "row 4", "row 5", "row 6"};
  for (int r = 1; r <= 8; ++r) EXPECT_EQ(CellText(*driver, r, 1), expected[r - 1]) << r;
  // Row 5 is now the copy of row 2, hence 2 * 10 = 20.
  EXPECT_DOUBLE_EQ(CellNumber(*driver, 5, 3), 20);
  EXPECT_EQ(InteriorColorIndex(*driver, 5, 2), 38);  // formats come along

  // Rows 2..3 copied before row 3 (the insertion splits the source).
  ASSERT_TRUE(driver->InsertRowCopies(2, 3, 3));
  // The sheet began as row 1, row 2, row 3, row 1. Both copies must show the source as it was
  // before the insertion, although its second row has by then moved from 3 to 5. Reading rows 2
  // and 3 after the shift would pick up an inserted row instead.
  const char* split[] = {"row 1", "row 2", "row 2", "row 3", "row 3", "row 1"};
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(CellText(*driver, r, 1), split[r - 1]) << r;

  // Rows above the source: the source moves down before it is copied.
  ASSERT_TRUE(driver->InsertRowCopies(4, 4, 1));
  // Row 4 held "row 3" and moved to 5 when a row was inserted at the top. A copy still taken from
  // row 4 would have given "row 2".
  EXPECT_EQ(CellText(*driver, 1, 1), "row 3");
  EXPECT_EQ(CellText(*driver, 2, 1), "row 1");

  EXPECT_STREQ(ReadClipboardText(), "the user's copy");
  EXPECT_FALSE(driver->InsertRowCopies(0, 2, 4));
  // A last row before the first is refused, not swapped.
  EXPECT_FALSE(driver->InsertRowCopies(3, 2, 4));
}

TEST_F(ExcelDriverTest, RangesAreCopiedWithoutTheClipboard) {
  ASSERT_TRUE(driver->OpenWorkbook(nullptr));
  ASSERT_TRUE(driver->SetCell(3, 2, "a"));
  ASSERT_TRUE(driver->SetCell(3, 3, "1.25"));
  ASSERT_TRUE(driver->SetCell(4, 2, "c"));
  ASSERT_TRUE(driver->SetCell(4, 3, "=C3*2"));
  ASSERT_TRUE(driver->SetRangeColor(4, 2, 4, 2, 6));
  WriteClipboardText("keep me");
  // Only the top left corner of the target is given. The 2 by 2 block B3:C4 lands on E10:F11, 7
  // rows down and 3 columns right.
  ASSERT_TRUE(driver->CopyRange(3, 2, 4, 3, 10, 5));
  EXPECT_EQ(CellText(*driver, 10, 5), "a");
  EXPECT_DOUBLE_EQ(CellNumber(*driver, 10, 6), 1.25);
  EXPECT_EQ(CellText(*driver, 11, 5), "c");
  // C4 referred to the cell above it, so F11 refers to F10: 1.25 * 2 = 2.5.
  EXPECT_DOUBLE_EQ(CellNumber(*driver, 11, 6), 2.5);  // the formula moves relative
  EXPECT_EQ(InteriorColorIndex(*driver, 11, 5), 6);
  EXPECT_STREQ(ReadClipboardText(), "keep me");
  EXPECT_FALSE(driver->CopyRange(3, 2, 4, 3, 0, 5));
}

TEST_F(ExcelDriverTest, SheetsAreFoundByExactNameAndSelectedByIndex) {
  OpenCopy(FixturePath(), "sheets.xls");
  EXPECT_EQ(driver->GetSheetCount(), 3);
  EXPECT_EQ(driver->FindSheet("First"), 1);
  EXPECT_EQ(driver->FindSheet("OUTPUT"), 2);
  EXPECT_EQ(driver->FindSheet("Calc#1"), 3);
  // Case counts, so OUTPUT is not found under either of these spellings. A failed search gives -1,
  // which cannot be mistaken for a sheet, as they count from 1.
  EXPECT_EQ(driver->FindSheet("Output"), -1);
  EXPECT_EQ(driver->FindSheet("output"), -1);
  EXPECT_EQ(driver->FindSheet("Missing"), -1);

  ASSERT_TRUE(driver->SelectSheet(2));
  // The first cell of this sheet holds its own label in the fixture, so reading it tells which
  // sheet is selected.
  EXPECT_EQ(CellText(*driver, 1, 1), "sheet 2");
  EXPECT_FALSE(driver->SelectSheet(0));
  EXPECT_FALSE(driver->SelectSheet(4));
  EXPECT_EQ(CellText(*driver, 1, 1), "sheet 2");  // kept
  ASSERT_TRUE(driver->SelectSheet(3));
  ASSERT_TRUE(driver->SetCell(2, 1, "written on 3"));
  // No read comes between the put and this change of sheet. A put still waiting in a block must go
  // to sheet 3, where it was made, and leave sheet 1 empty.
  ASSERT_TRUE(driver->SelectSheet(1));
  EXPECT_TRUE(CellText(*driver, 2, 1).empty());
}

TEST_F(ExcelDriverTest, SavedWorkbookIsARealXlsThatReadsBack) {
  const std::string path = OpenCopy(FixturePath(), "saved.xls");
  EXPECT_EQ(std::string(driver->GetWorkbookName()), path);
  ASSERT_TRUE(driver->SelectSheet(2));
  ASSERT_TRUE(driver->SetCell(5, 3, "0.5"));
  ASSERT_TRUE(driver->SetCell(5, 4, "text"));
  ASSERT_TRUE(driver->SetRangeColor(5, 3, 5, 3, 38));
  // Save refuses this path, which is not the workbook's own. A null path, as in the next call,
  // writes to the file the workbook was opened from.
  EXPECT_FALSE(driver->Save("/tmp/elsewhere.xls", 56));
  ASSERT_TRUE(driver->Save(nullptr, 0));
  // Closed without saving, so whatever the file holds from here on was written by Save.
  ASSERT_TRUE(driver->CloseWorkbook(FALSE, nullptr));
  EXPECT_FALSE(driver->HasWorkbook());

  // An Excel 97-2003 file (compound document).
  const std::vector<unsigned char> bytes = testing_support::ReadFileBytes(path);
  // Stops the test before bytes are indexed in a file that is too short.
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes[0], 0xD0);
  EXPECT_EQ(bytes[1], 0xCF);
  EXPECT_EQ(bytes[2], 0x11);
  EXPECT_EQ(bytes[3], 0xE0);

  // Read back through the stand-in ...
  ASSERT_TRUE(driver->OpenWorkbook(path.c_str()));
  ASSERT_TRUE(driver->SelectSheet(driver->FindSheet("OUTPUT")));
  EXPECT_DOUBLE_EQ(CellNumber(*driver, 5, 3), 0.5);
  EXPECT_EQ(CellText(*driver, 5, 4), "text");
  EXPECT_EQ(InteriorColorIndex(*driver, 5, 3), 38);
  // Put after the reopening and not saved separately, so finding 7 in the new file shows that
  // closing wrote it.
  ASSERT_TRUE(driver->SetCell(6, 3, "7"));
  // ... and closed saving under a new name.
  const std::string other = Files().file("saved-as.xls");
  ASSERT_TRUE(driver->CloseWorkbook(TRUE, other.c_str()));

  // ... and by an independent reader.
  auto doc = ReadBack(other);
  Reference<container::XIndexAccess> sheets(doc->getSheets(), UNO_QUERY_THROW);
  // UNO counts from 0, so index 1 is the second sheet, OUTPUT. The query throws if the interface
  // is not there, instead of giving an empty reference.
  Reference<sheet::XSpreadsheet> sheet(sheets->getByIndex(1), UNO_QUERY_THROW);
  // getCellByPosition takes the column first and counts from 0: (2, 4) is row 5, column 3 for the
  // driver.
  EXPECT_DOUBLE_EQ(sheet->getCellByPosition(2, 4)->getValue(), 0.5);
  EXPECT_DOUBLE_EQ(sheet->getCellByPosition(2, 5)->getValue(), 7);
  Reference<text::XText> text(sheet->getCellByPosition(3, 4), UNO_QUERY_THROW);
  EXPECT_EQ(calc::FromU(text->getString()), "text");
  // TearDown closes only the driver's workbook, so this second document has to be closed here.
  CloseReadBack(doc);
}

TEST_F(ExcelDriverTest, MissingOrUnreadableWorkbooksDoNotOpen) {
  // Opened first so that the failed attempts have a workbook they could lose.
  ASSERT_TRUE(driver->OpenWorkbook(nullptr));
  EXPECT_FALSE(driver->OpenWorkbook(Files().file("missing.xls").c_str()));
  EXPECT_FALSE(driver->OpenWorkbook(Files().path().string().c_str()));  // a folder
  // A damaged workbook: the start of a real one.
  const std::string damaged = Files().file("damaged.xls");
  std::vector<unsigned char> bytes = testing_support::ReadFileBytes(TemplatePath());
  // Keeps the real beginning of the file, so a check of the first bytes alone would not notice the
  // damage.
  bytes.resize(1536);
  testing_support::WriteFileBytes(damaged, bytes);
  EXPECT_FALSE(driver->OpenWorkbook(damaged.c_str()));
  // The workbook held before stays.
  EXPECT_TRUE(driver->HasWorkbook());
  // Writing and reading show that the kept workbook still works, beyond merely being reported as
  // held.
  EXPECT_TRUE(driver->SetCell(1, 1, "still here"));
  EXPECT_EQ(CellText(*driver, 1, 1), "still here");
}

TEST_F(ExcelDriverTest, UnknownMembersAreLoggedAndAlertsAndUpdatingAreKept) {
  EXPECT_TRUE(driver->SetDisplayAlerts(FALSE));
  EXPECT_TRUE(driver->SetScreenUpdating(FALSE));
  EXPECT_TRUE(driver->Start(FALSE));  // already running: only Visible
  ASSERT_TRUE(driver->OpenWorkbook(nullptr));
  CDispatch range(driver->GetRange(1, 1, 0, 0), TRUE);
  EXPECT_EQ(range.GetDispID("Formula"), DISPID_UNKNOWN);
  // Taking the entry also clears it. Left in the log, this deliberate miss would fail the check in
  // TearDown.
  EXPECT_EQ(excel::TakeUnknownMembers(), std::vector<std::string>{"Range.Formula"});
  // Both settings go back to TRUE because the driver outlives this test and others share it.
  EXPECT_TRUE(driver->SetDisplayAlerts(TRUE));
  EXPECT_TRUE(driver->SetScreenUpdating(TRUE));
}

}  // namespace
}  // namespace exceltest
