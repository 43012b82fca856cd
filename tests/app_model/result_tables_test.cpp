/*
 * Checks the result group of a case: its sheets, its cell table, its border columns and coloured
 * ranges, and how all of these survive the archive. Groups are either built through their methods
 * and stored, or loaded from bytes written by hand, which allows row shapes, an older schema and
 * damaged counts to be tried. DropProvisionalSheet carries state between calls, so the order of
 * drops and added sheets matters in the tests that use it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/model/resulttables.h"
#include "tests/app_model/project_fixtures.h"
#include "tests/support/test_support.h"

using project_fixtures::ArchiveBytes;

namespace {

using testing_support::StoreObject;

// Reads one group from archive bytes and hands its ownership to the caller. The class passed to
// ReadOwnedObject is what justifies the static_cast. Archive exceptions pass through, which the
// damaged-table test depends on.
std::unique_ptr<CVELQResultDataGroup> LoadGroup(const std::vector<BYTE>& bytes) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  return std::unique_ptr<CVELQResultDataGroup>(
      static_cast<CVELQResultDataGroup*>(ar.ReadOwnedObject(RUNTIME_CLASS(CVELQResultDataGroup))));
}

TEST(ResultTablesTest, CaseSheetsHaveABlockPerFittedParameter) {
  CVELQResultDataGroup group;
  EXPECT_EQ(group.GetName(), "RUN_Project");
  EXPECT_EQ(group.GetID(), 92);
  EXPECT_EQ(group.GetFirstBorderColumn(), -1);
  EXPECT_EQ(group.GetSecondBorderColumn(), -1);
  EXPECT_FALSE(group.IsRecalculated());
  const CVELQResultData* none = group.AddResultSheet("Calc#1", 0);
  const CVELQResultData* three = group.AddResultSheet("Calc#2", 3);
  EXPECT_EQ(none->GetTable().GetRowCount(), 14);
  // Three parameters add 159 rows to the 14 of a sheet without any, which is 53 rows for each: 14
  // + 3 * 53 = 173. Row 172 is thus the last one.
  EXPECT_EQ(three->GetTable().GetRowCount(), 173);
  EXPECT_EQ(three->GetTable().GetColumnCount(172), 13);
  EXPECT_EQ(three->GetID(), 93);
  EXPECT_EQ(three->GetParent(), &group);
  EXPECT_EQ(group.GetItem(1), three);
  // An index outside the group gives null instead of throwing, on both sides of the range.
  EXPECT_EQ(group.GetItem(-1), nullptr);
  EXPECT_EQ(group.GetItem(2), nullptr);
}

TEST(ResultTablesTest, CellsOutsideTheTableAreEmptyAndNotWritable) {
  SheetTable table;
  table.Resize(2, 3);
  EXPECT_TRUE(table.SetCell(1, 2, "x"));
  EXPECT_EQ(table.GetCell(1, 2), "x");
  // Valid rows are 0 to 1 and columns 0 to 2. A write beyond them returns false and does not grow
  // the table, while a read gives an empty text.
  EXPECT_FALSE(table.SetCell(2, 0, "y"));
  EXPECT_FALSE(table.SetCell(0, 3, "y"));
  EXPECT_FALSE(table.SetCell(-1, 0, "y"));
  EXPECT_EQ(table.GetCell(5, 5), "");
  EXPECT_EQ(table.GetColumnCount(2), 0);
}

// The recalculation sheet dropped is the one the previous recalculation
// added, never a sheet of the run.
TEST(ResultTablesTest, DropProvisionalSheetDropsOnlyTheRecordedSheet) {
  CVELQResultDataGroup group;
  for (int n = 1; n <= 3; ++n) group.AddResultSheet(CString::Formatted("Calc#%d", n), 1);
  group.DropProvisionalSheet();  // first recalculation: nothing to drop yet
  EXPECT_EQ(group.GetItemCount(), 3);
  EXPECT_TRUE(group.IsRecalculated());
  // Added after a drop, so this sheet counts as provisional. The group goes from 3 to 4 sheets,
  // and the next drop takes it back to 3 with Calc#3 last.
  group.AddResultSheet("Calc#4", 1);
  group.DropProvisionalSheet();  // the second drops the first one's sheet
  EXPECT_EQ(group.GetItemCount(), 3);
  EXPECT_EQ(group.GetItem(2)->GetName(), "Calc#3");
  // A recalculation that failed before adding its sheet: the next drop keeps the run's sheets.
  group.DropProvisionalSheet();
  EXPECT_EQ(group.GetItemCount(), 3);
  // A provisional sheet removed by other means is forgotten.
  CVELQResultData* sheet = group.AddResultSheet("Calc#4", 1);
  // Deletes the sheet while the group still has it recorded as provisional. The group must forget
  // it, or a later drop would work on a deleted object; RemoveAll below puts the same demand on
  // the sheet added next.
  group.DeleteChild(sheet, TRUE);
  group.AddResultSheet("Calc#4", 1);
  group.RemoveAll(TRUE);
  group.DropProvisionalSheet();
  EXPECT_EQ(group.GetItemCount(), 0);
}

TEST(ResultTablesTest, GroupRoundTripsWithRaggedRows) {
  CVELQResultDataGroup group;
  group.SetFirstBorderColumn(15);
  // Called for the recalculated flag it sets, since the group has no sheets to drop yet.
  group.DropProvisionalSheet();
  group.SetSecondBorderColumn(17);
  group.AddColouredRange({1, 2, 3, 4, 38});
  group.AddColouredRange({5, 6, 7, 8, 6});
  group.GetTable().Resize(1, 2);
  CVELQResultData* sheet = group.AddResultSheet("Calc#1", 0);
  sheet->GetTable().Resize(0, 0);
  // Rows of lengths 2, 0 and 3, through the archive form.
  ArchiveBytes ragged;
  // The table form is a row count, then for each row its cell count and texts. The 300-character
  // text exceeds the one-byte length, so the longer length form is read as well.
  ragged.u32(3).u32(2).str("a").str("b").u32(0).u32(3).str("").str("c").str(std::string(300, 'x'));
  CMemFile raggedFile(ragged.bytes().data(), ragged.bytes().size());
  {
    CArchive ar(&raggedFile, CArchive::load);
    ASSERT_NO_THROW(group.GetTable().Serialize(ar));
  }
  const std::unique_ptr<CVELQResultDataGroup> loaded = LoadGroup(StoreObject(&group));
  EXPECT_EQ(loaded->GetFirstBorderColumn(), 15);
  EXPECT_EQ(loaded->GetSecondBorderColumn(), 17);
  EXPECT_TRUE(loaded->IsRecalculated());
  EXPECT_EQ(loaded->GetColouredRanges(), group.GetColouredRanges());
  EXPECT_EQ(loaded->GetTable(), group.GetTable());
  EXPECT_EQ(loaded->GetTable().GetColumnCount(1), 0);
  EXPECT_EQ(loaded->GetTable().GetCell(2, 2).GetLength(), 300);
  ASSERT_EQ(loaded->GetItemCount(), 1);
  // The parent link must lead to the loaded group, not to the one that was stored.
  EXPECT_EQ(loaded->GetItem(0)->GetParent(), loaded.get());
  EXPECT_EQ(loaded->GetItem(0)->GetName(), "Calc#1");
}

TEST(ResultTablesTest, SchemaOneGroupLoadsWithoutFlagAndSecondBorder) {
  ArchiveBytes bytes;
  // Schema 1 goes straight from the first border to the coloured ranges. Schema 2 has the flag and
  // second border between them, so here both must take their defaults, FALSE and -1.
  bytes.newClass(1, "CVELQResultDataGroup").i32(12).count(0).u32(0).element("RUN_Project", 92, 0);
  const std::unique_ptr<CVELQResultDataGroup> loaded = LoadGroup(bytes.bytes());
  EXPECT_EQ(loaded->GetFirstBorderColumn(), 12);
  EXPECT_FALSE(loaded->IsRecalculated());
  EXPECT_EQ(loaded->GetSecondBorderColumn(), -1);
}

TEST(ResultTablesTest, DamagedTablesAreRefused) {
  struct Case {
    const char* what;
    ArchiveBytes bytes;
  };
  // The entries are filled by index below, so their order must match those assignments.
  Case cases[] = {
      {"rows beyond the file", {}},
      {"cells beyond the file", {}},
      {"seven coloured values", {}},
      {"a child that is not a sheet", {}},
  };
  cases[0].bytes.newClass(2, "CVELQResultDataGroup").i32(-1).i32(0).i32(-1).count(0).u32(0x7FFFFFFF);
  // One row claims 1000 cells, but only one text follows.
  cases[1].bytes.newClass(2, "CVELQResultDataGroup").i32(-1).i32(0).i32(-1).count(0).u32(1).u32(1000).str("a");
  // A coloured range takes five values, so seven make one range with two left over.
  cases[2].bytes.newClass(2, "CVELQResultDataGroup").i32(-1).i32(0).i32(-1).count(7);
  for (int i = 0; i < 7; ++i) cases[2].bytes.i32(i);
  // The element part announces one child, and the object that follows is a CMElement where a
  // CVELQResultData is required.
  cases[3].bytes.newClass(2, "CVELQResultDataGroup").i32(-1).i32(0).i32(-1).count(0).u32(0).element("RUN_Project", 92, 1);
  cases[3].bytes.newClass(101, "CMElement").u8(101).element("stray", 1, 0);
  for (const Case& c : cases) {
    EXPECT_THROW(LoadGroup(c.bytes.bytes()), CArchiveException) << c.what;
  }
  // Empties the queue so that nothing left by the refused loads reaches tests that count messages.
  testing_support::TakeMessages();
}

}  // namespace
