/*
 * Checks the matrix function, which holds a page of rows by columns for each band and takes its
 * row and column names from two subsystem tables. CQxMatFunc borrows its tables, so the tests keep
 * those in smart pointers; CQxUnfixMatFunc owns them, so the tests hand over raw pointers and
 * never delete them. Values are set through DataValue and compared in bulk through AllValues, also
 * after a trip through the undo buffer, the clipboard text, the binary archive or the text file.
 * Archive tests compare with bytes written out by hand.
 */
#include <gtest/gtest.h>

#include "datacore/matfunc.h"
#include "datacore/stringlist.h"
#include "tests/datacore/band_test_util.h"

namespace {

using namespace band_test;

// Returns a table that the caller must either put in a smart pointer or give to a function that
// owns its tables.
CQxSubsystemTable* Table(std::initializer_list<const char*> names) {
  auto* table = new CQxSubsystemTable;
  for (const char* name : names) table->Add(name);
  return table;
}

// Reads rows times columns values from the page's first address, which relies on the page being
// one unbroken block.
std::vector<double> Page(const CQxMatFunc& m, unsigned band) {
  const double* page = m.GetDataPointer(band);
  return std::vector<double>(page, page + m.GetRowSubsystemCount() * m.GetColSubsystemCount());
}

// Every value, band after band, row after row.
std::vector<double> AllValues(const CQxMatFunc& m) {
  std::vector<double> values;
  for (unsigned b = 0; b < m.GetDataCount(); ++b)
    for (unsigned r = 0; r < m.GetRowSubsystemCount(); ++r)
      for (unsigned c = 0; c < m.GetColSubsystemCount(); ++c) values.push_back(m.DataValue(b, r, c));
  return values;
}

// The list needs at least as many centres as the function has bands.
void FillCentres(CQxFuncElement& f, const std::vector<double>& centres) {
  for (unsigned i = 0; i < f.GetDataCount(); ++i) f.DataIndex(i) = centres[i];
}

// A borrowed-table matrix with its tables kept by the fixture.
struct Matrix {
  // The tables are declared before the matrix, so they are built first and destroyed last, and the
  // borrowed pointers stay valid for the matrix's whole life.
  std::unique_ptr<CQxSubsystemTable> cols{Table({"a1", "a2"})};
  std::unique_ptr<CQxSubsystemTable> rows{Table({"b1", "b2", "b3"})};
  // The column table comes before the row table in the constructor, while DataValue takes band,
  // row, column.
  CQxMatFunc m{"Eta", cols.get(), rows.get(), 2, nullptr, 2};
  Matrix() { FillCentres(m, {1000, 1250}); }
};

TEST(MatrixTest, TablesPagesAndTexts) {
  Matrix fixture;
  CQxMatFunc& m = fixture.m;
  EXPECT_EQ(m.GetTableDataType(), CQxTableData::kTypeMatrix);
  EXPECT_EQ(m.GetColSubsystemCount(), 2u);
  EXPECT_EQ(m.GetRowSubsystemCount(), 3u);
  EXPECT_EQ(m.GetTableFreqCount(), 2u);
  EXPECT_EQ(m.GetTableIndexCount(), 2u);
  // Table rows and columns include the headings: 3 rows + 1 = 4, and 2 columns + 1 = 3.
  EXPECT_EQ(m.GetTableRowCount(1), 4u);
  EXPECT_EQ(m.GetTableColCount(1), 3u);
  EXPECT_EQ(m.GetRowIndex("b3"), 2);
  EXPECT_EQ(m.GetColIndex("b3"), -1);
  EXPECT_EQ(m.GetColSubsystem(2), "");

  // Each page lies row after row in one block.
  m.DataValue(1, 2, 1) = 0.25;
  m.DataValue(0, 1, 0) = -3;
  // Row 2, column 1 lies at 2 * 2 + 1 = 5 in its page; on the other page row 1, column 0 lies at 1
  // * 2 + 0 = 2.
  EXPECT_EQ(Page(m, 1), (std::vector<double>{0, 0, 0, 0, 0, 0.25}));
  EXPECT_EQ(Page(m, 0), (std::vector<double>{0, 0, -3, 0, 0, 0}));
  // The pages follow one another without a gap, 3 * 2 = 6 values apart.
  EXPECT_EQ(m.GetDataPointer(1), m.GetDataPointer(0) + 6);

  // Column table's names head the columns, the row table's the rows, the band the page.
  EXPECT_EQ(m.GetTableCellData(0, 0, 1, 0), "1250");
  EXPECT_EQ(m.GetFreqIndicator(1), "1250");
  EXPECT_EQ(m.GetFreqIndicator(2), "");
  EXPECT_EQ(m.GetTableCellData(0, 2, 0, 0), "a2");
  EXPECT_EQ(m.GetTableCellData(3, 0, 0, 0), "b3");
  // Table cell (3, 2) is row 2, column 1 of the values once the headings are taken off, so this is
  // the 0.25 set above, with three decimals. An exact zero is shown as a plain 0 whatever number
  // of decimals is asked for.
  EXPECT_EQ(m.GetTableCellData(3, 2, 1, 3), "2.500e-01");
  EXPECT_EQ(m.GetTableCellData(3, 1, 1, 3), "0");
  m.DataValue(1, 0, 0) = kNaN;
  EXPECT_EQ(m.GetTableCellData(1, 1, 1, 0), "nan");
  // One past the last row, then the last column, then the last page: each gives an empty text.
  EXPECT_EQ(m.GetTableCellData(4, 1, 1, 0), "");
  EXPECT_EQ(m.GetTableCellData(1, 3, 1, 0), "");
  EXPECT_EQ(m.GetTableCellData(1, 1, 2, 0), "");

  CQxSubsystemTable names;
  // Cell row 3, column 1 lies under column a1 and beside row b3; the column's name is added first.
  m.GetSelection(3, 1, 0, &names);
  ASSERT_EQ(names.GetCount(), 2);
  EXPECT_EQ(names[0], "a1");
  EXPECT_EQ(names[1], "b3");
}

TEST(MatrixTest, TablesGivenLaterKeepOrClearTheValues) {
  Matrix fixture;
  CQxMatFunc& m = fixture.m;
  m.SetAllValues(2);
  std::unique_ptr<CQxSubsystemTable> sameCount(Table({"x", "y", "z"}));
  // A table with the same number of names only renames the rows, so the 2 * 3 * 2 = 12 values
  // stay.
  m.SetRowSubsystemTable(sameCount.get());
  EXPECT_EQ(m.GetRowSubsystem(0), "x");
  EXPECT_EQ(AllValues(m), std::vector<double>(12, 2.0));
  // A null table is ignored and the former one stays in use.
  m.SetRowSubsystemTable(nullptr);
  EXPECT_EQ(m.GetRowSubsystemTable(), sameCount.get());
  std::unique_ptr<CQxSubsystemTable> four(Table({"p", "q", "r", "s"}));
  // Going from 2 to 4 columns changes the page size, so the values start again at zero: 2 * 3 * 4
  // = 24 of them.
  m.SetColSubsystemTable(four.get());
  EXPECT_EQ(m.GetColSubsystemCount(), 4u);
  EXPECT_EQ(AllValues(m), std::vector<double>(24, 0.0));
  // The borrowed tables outlive the function that borrowed them.
  { CQxMatFunc borrower("B", four.get(), four.get(), 1, nullptr, 1); }
  EXPECT_EQ(four->GetCount(), 4);
}

TEST(MatrixTest, OwnedTablesAreFreedOnceAndOnlyWhenUnused) {
  // One table for rows and columns: replacing the rows leaves it as the column table.
  CQxSubsystemTable* shared = Table({"a", "b"});
  {
    CQxUnfixMatFunc m("M", shared, shared, 1, nullptr, 1);
    m.SetRowSubsystemTable(Table({"c", "d"}));
    EXPECT_EQ(m.GetColSubsystemTable(), shared);
    EXPECT_EQ(m.GetColSubsystem(1), "b");
    // From here on the local pointer must not be used, since the rows no longer held that table
    // and the columns have just let go of it.
    m.SetColSubsystemTable(m.GetRowSubsystemTable());  // frees the old shared table
    EXPECT_EQ(m.GetColSubsystem(0), "c");
    m.SetRowSubsystemTable(Table({"e", "f", "g"}));  // the old row table is still the column table
    EXPECT_EQ(m.GetColSubsystem(1), "d");
    EXPECT_EQ(m.GetRowSubsystem(2), "g");
  }
  { CQxUnfixMatFunc empty; }
}

TEST(MatrixTest, AssignMergeAndReplaceName) {
  Matrix a;
  // Each value spells out its own position: 21 is band 0, row 2, column 1, and 100 is the first
  // cell of band 1.
  for (unsigned b = 0; b < 2; ++b)
    for (unsigned r = 0; r < 3; ++r)
      for (unsigned c = 0; c < 2; ++c) a.m.DataValue(b, r, c) = 100 * b + 10 * r + c;
  // A smaller function takes only what it has room for.
  std::unique_ptr<CQxSubsystemTable> one(Table({"only"}));
  CQxMatFunc small("S", one.get(), one.get(), 1, nullptr, 1);
  // Assignment keeps the receiver's own size: one band and one cell are taken over, here the
  // centre 1000 and the value 0.
  small = a.m;
  EXPECT_EQ(small.DataIndex(0), 1000);
  EXPECT_EQ(small.DataValue(0, 0, 0), 0);
  small.DataValue(0, 0, 0) = 7;
  // Overwrites just the cells the smaller matrix has, so (0, 0) becomes 7 while the 21 at row 2,
  // column 1 stays.
  a.m.MergeMatrix(&small, 0);
  EXPECT_EQ(a.m.DataValue(0, 0, 0), 7);
  EXPECT_EQ(a.m.DataValue(0, 2, 1), 21);
  a.m.MergeMatrix(&small, 1);  // small has no band 1
  EXPECT_EQ(a.m.DataValue(1, 0, 0), 100);
  // A null source is accepted and does nothing.
  a.m.MergeMatrix(nullptr, 0);

  Matrix b;
  b.m = a.m;
  EXPECT_EQ(AllValues(b.m), AllValues(a.m));
  b.m = b.m;

  // A table used for rows and columns is changed once.
  CQxUnfixMatFunc shared("Eta A", Table({"A", "B"}), nullptr, 1, nullptr, 1);
  shared.SetRowSubsystemTable(shared.GetColSubsystemTable());
  // Rows and columns refer to the same table object. Were it visited twice, the second pass could
  // turn AA into AAAA.
  EXPECT_TRUE(shared.ReplaceName("A", "AA"));
  EXPECT_EQ(shared.GetName(), "Eta AA");
  EXPECT_EQ(shared.GetRowSubsystem(0), "AA");
  // FALSE although the function's own name changes: no subsystem name contains Eta, whereas the
  // call before it changed one.
  EXPECT_FALSE(shared.ReplaceName("Eta", "Loss"));
  EXPECT_EQ(shared.GetName(), "Loss AA");
}

TEST(MatrixTest, ChangesAndPastesAreUndoneByPage) {
  std::unique_ptr<CQxSubsystemTable> names(Table({"a", "b"}));
  CQxMatFunc m("M", names.get(), names.get(), 6, nullptr, 1);
  m.DataValue(4, 1, 0) = 9;
  const std::string text = "x\ta\tb\nb\t0.5\t0.75\n";
  CMemFile file(reinterpret_cast<const BYTE*>(text.data()), text.size());
  CArchive ar(&file, CArchive::load);
  // The point is x = 1, y = 2 in table cells with headings, which is column 0 and row 1 of the
  // values. The pasted text has a heading line and a row name of its own, and neither is taken as
  // a value.
  CPoint topLeft(1, 2);
  m.PasteFromClipboard(ar, 4, &topLeft);
  EXPECT_EQ(m.DataValue(4, 1, 0), 0.5);
  EXPECT_EQ(m.DataValue(4, 1, 1), 0.75);
  EXPECT_EQ(m.DataValue(3, 1, 0), 0.0);
  // Two changed cells give two undo entries.
  ASSERT_EQ(m.GetUndoBufferSize(), 2);
  // UndoData takes back one cell and returns the band it belonged to, so two calls are needed to
  // bring back the 9 and the 0.
  EXPECT_EQ(m.UndoData(), 4u);
  EXPECT_EQ(m.UndoData(), 4u);
  EXPECT_EQ(m.DataValue(4, 1, 0), 9);
  EXPECT_EQ(m.DataValue(4, 1, 1), 0);
  // Bands run from 0 to 5 and rows from 0 to 1; a change outside them must not leave an undo entry
  // either.
  m.ChangeDataValue(6, 0, 0, 1, TRUE);  // outside: nothing
  m.ChangeDataValue(0, 2, 0, 1, TRUE);
  EXPECT_EQ(m.GetUndoBufferSize(), 0);
}

TEST(MatrixTest, CopyWritesOneBlockPerPage) {
  Matrix fixture;
  CQxMatFunc& m = fixture.m;
  m.DataValue(0, 0, 1) = 0.5;
  m.DataValue(1, 2, 0) = -1;
  // Without headings a page is bare numbers, tab between columns, and an empty line separates the
  // pages. Zeros are written as 0 and other values in exponent form.
  EXPECT_EQ(Copy(m, FALSE),
            "0\t5e-01\r\n0\t0\r\n0\t0\r\n"
            "\r\n"
            "0\t0\r\n0\t0\r\n-1e+00\t0\r\n");
  // With headings the band's centre stands in the corner cell, so each block tells which page it
  // is.
  EXPECT_EQ(Copy(m, TRUE),
            "1000\ta1\ta2\r\nb1\t0\t5e-01\r\nb2\t0\t0\r\nb3\t0\t0\r\n"
            "\r\n"
            "1250\ta1\ta2\r\nb1\t0\t0\r\nb2\t0\t0\r\nb3\t-1e+00\t0\r\n");
  // A selection copies only that page's rectangle.
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  // The corners are given in reverse order, bottom right first, and must be put in order. Row 0 is
  // the heading, so rows 2-3 are b2 and b3; the headings are written although the selection leaves
  // them out.
  CRect selection(2, 3, 1, 2);  // left, top, right, bottom: columns 1-2, rows 2-3
  m.CopyToClipboard(ar, TRUE, 1, &selection);
  ar.Close();
  const Bytes bytes = file.Contents();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "1250\ta1\ta2\r\nb2\t0\t0\r\nb3\t-1e+00\t0\r\n");

  std::unique_ptr<CQxSubsystemTable> names(Table({"a"}));
  // With no bands there is no page, so not even the names are written.
  CQxMatFunc noBands("N", names.get(), names.get(), 0, nullptr, 1);
  EXPECT_EQ(Copy(noBands, TRUE), "");
}

// ---- archive ----------------------------------------------------------------------------

TEST(MatrixArchiveTest, GoldenBytes) {
  // A 3 by 3 matrix with one non-zero cell, row 2 and column 0: one cell record.
  std::unique_ptr<CQxSubsystemTable> names(Table({"A", "B", "C"}));
  CQxMatFunc m("M", names.get(), names.get(), 2, nullptr, 2);
  FillCentres(m, {100, 125});
  m.DataValue(0, 2, 0) = 0.5;
  // NaN has to count as a value worth storing, next to the 0.5 that the same cell has in band 0.
  m.DataValue(1, 2, 0) = kNaN;
  // After the schema byte come the row and column counts, then one record for each cell that is
  // not zero: column, row, and a value for each band. Column 0 and row 2 are followed by 0.5 and
  // NaN, and a pair of 0xFFFFFFFF ends the list.
  const Bytes bytes = ByteWriter()
                          .NewClass("CQxMatFunc")
                          .TableData("M", 2)
                          .Bands({100, 125})
                          .Byte(101)
                          .Long(3)
                          .Long(3)
                          .Long(0)
                          .Long(2)
                          .Double(0.5)
                          .Double(kNaN)
                          .Long(0xFFFFFFFF)
                          .Long(0xFFFFFFFF)
                          .bytes;
  EXPECT_EQ(StoreObject(&m), bytes);
  const auto loaded = LoadObject<CQxMatFunc>(bytes);
  EXPECT_EQ(loaded->GetRowSubsystemCount(), 3u);
  // Borrowed tables are not stored with the matrix, so it comes back with its counts and values
  // but without names.
  EXPECT_EQ(loaded->GetRowSubsystemTable(), nullptr);
  EXPECT_EQ(loaded->GetRowSubsystem(0), "");
  // SameValues is needed because NaN never equals itself, which would make a plain comparison
  // fail.
  EXPECT_TRUE(SameValues(AllValues(*loaded), AllValues(m)));
  // Storing takes the counts from the matrix itself, so it gives the same bytes even though the
  // tables are gone.
  EXPECT_EQ(StoreObject(loaded.get()), bytes);

  // Rows and columns of their own: the cells run column by column.
  std::unique_ptr<CQxSubsystemTable> cols(Table({"x", "y"}));
  std::unique_ptr<CQxSubsystemTable> rows(Table({"p"}));
  CQxMatFunc wide("W", cols.get(), rows.get(), 1, nullptr, 3);
  // Column 1 is set first, yet the expected bytes begin with column 0: the order comes from the
  // walk through the matrix, not from the order of the changes.
  wide.DataValue(0, 0, 1) = 2;
  wide.DataValue(0, 0, 0) = 1;
  EXPECT_EQ(StoreObject(&wide), ByteWriter()
                                    .NewClass("CQxMatFunc")
                                    .TableData("W", 3)
                                    .Bands({0})
                                    .Byte(101)
                                    .Long(1)
                                    .Long(2)
                                    .Long(0)
                                    .Long(0)
                                    .Double(1)
                                    .Long(1)
                                    .Long(0)
                                    .Double(2)
                                    .Long(0xFFFFFFFF)
                                    .Long(0xFFFFFFFF)
                                    .bytes);
}

TEST(MatrixArchiveTest, OwnedTablesTravelWithTheValues) {
  // One table for rows and columns is stored once and comes back shared.
  CQxSubsystemTable* shared = Table({"A", "B"});
  CQxUnfixMatFunc m("U", shared, shared, 1, nullptr, 4);
  m.DataValue(0, 1, 1) = 3;
  // The owning class adds a part after the end marker: a schema byte, then 1 if rows and columns
  // share a table, then the table as an object of its own. A shared table is therefore written
  // once.
  const Bytes sharedBytes = ByteWriter()
                                .NewClass("CQxUnfixMatFunc")
                                .TableData("U", 4)
                                .Bands({0})
                                .Byte(101)
                                .Long(2)
                                .Long(2)
                                .Long(1)
                                .Long(1)
                                .Double(3)
                                .Long(0xFFFFFFFF)
                                .Long(0xFFFFFFFF)
                                .Byte(101)
                                .Long(1)
                                .NewClass("CQxSubsystemTable", 1)
                                .Long(2)
                                .String("A")
                                .String("B")
                                .bytes;
  EXPECT_EQ(StoreObject(&m), sharedBytes);
  const auto loaded = LoadObject<CQxUnfixMatFunc>(sharedBytes);
  // Compares addresses: the loaded matrix must have one table used twice, not two equal ones.
  EXPECT_EQ(loaded->GetRowSubsystemTable(), loaded->GetColSubsystemTable());
  EXPECT_EQ(loaded->GetColSubsystem(1), "B");
  EXPECT_EQ(loaded->DataValue(0, 1, 1), 3);

  // Two tables: the second one refers to the class by its index.
  CQxUnfixMatFunc two("T", Table({"c"}), Table({"r1", "r2"}), 1, nullptr, 5);
  // The values are zero throughout, so the end marker follows the counts directly. The flag is 0
  // and the row table comes before the column table. Index 1 is the matrix class, 2 the matrix and
  // 3 the table class, which makes 0x8003 the reference to the table class.
  const Bytes twoBytes = ByteWriter()
                             .NewClass("CQxUnfixMatFunc")
                             .TableData("T", 5)
                             .Bands({0})
                             .Byte(101)
                             .Long(2)
                             .Long(1)
                             .Long(0xFFFFFFFF)
                             .Long(0xFFFFFFFF)
                             .Byte(101)
                             .Long(0)
                             .NewClass("CQxSubsystemTable", 1)
                             .Long(2)
                             .String("r1")
                             .String("r2")
                             .Word(0x8003)
                             .Long(1)
                             .String("c")
                             .bytes;
  EXPECT_EQ(StoreObject(&two), twoBytes);
  const auto twoLoaded = LoadObject<CQxUnfixMatFunc>(twoBytes);
  EXPECT_NE(twoLoaded->GetRowSubsystemTable(), twoLoaded->GetColSubsystemTable());
  EXPECT_EQ(twoLoaded->GetRowSubsystem(1), "r2");
  EXPECT_EQ(twoLoaded->GetColSubsystem(0), "c");

  // Duplicate copies the tables too.
  const std::unique_ptr<CMElement> copy(m.Duplicate(nullptr));
  auto* dup = static_cast<CQxUnfixMatFunc*>(copy.get());
  // The original and the copy both free their tables, so they must not hold the same one. Within
  // the copy, rows and columns still share, as in the original.
  EXPECT_NE(dup->GetRowSubsystemTable(), m.GetRowSubsystemTable());
  EXPECT_EQ(dup->GetRowSubsystemTable(), dup->GetColSubsystemTable());
  EXPECT_EQ(AllValues(*dup), AllValues(m));
}

TEST(MatrixArchiveTest, DamagedArchivesFailCleanly) {
  // The matrix owns this table, so it is neither wrapped nor deleted here.
  CQxSubsystemTable* names = Table({"A", "B"});
  CQxUnfixMatFunc m("U", names, names, 2, nullptr, 4);
  m.SetAllValues(0.5);
  ExpectEveryCutFails<CQxUnfixMatFunc>(StoreObject(&m));
  ExpectEveryCorruptionFailsCleanly(StoreObject(&m));

  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Builds a fresh head on each call, with one band, so each case adds just its own counts and
  // cells.
  auto matrix = [] { return ByteWriter().NewClass("CQxMatFunc").TableData("M", 1).Bands({100}).Byte(101); };
  // The numbers after the head are rows, columns, then cell records with the column first. The
  // first two cases point outside a 2 by 2 matrix, at column 2 and at row 5. An end marker needs
  // both halves, so 0xFFFFFFFF followed by 0 is refused as a cell.
  std::vector<Case> cases = {
      {"column beyond the count", matrix().Long(2).Long(2).Long(2).Long(0).Double(1).Long(0xFFFFFFFF).Long(0xFFFFFFFF).bytes},
      {"row beyond the count", matrix().Long(2).Long(2).Long(0).Long(5).Double(1).Long(0xFFFFFFFF).Long(0xFFFFFFFF).bytes},
      {"half an end marker", matrix().Long(2).Long(2).Long(0xFFFFFFFF).Long(0).Double(1).Long(0xFFFFFFFF).Long(0xFFFFFFFF).bytes},
      {"more values than any writer held", matrix().Long(0x10000).Long(0x10000).Long(0xFFFFFFFF).Long(0xFFFFFFFF).bytes},
      {"no end marker", matrix().Long(0x4000).Long(0x4000).Long(0).Long(0).Double(1).bytes},
  };
  // 2^16 bands of 2^24 by 2^24 cells: 2^64 values, which a 64-bit product wraps to 0.
  ByteWriter wrapping = ByteWriter().NewClass("CQxMatFunc").TableData("M", 1).Bands(std::vector<double>(1 << 16, 100.0));
  // The one cell lies within the counts and comes with a value for each of the 65536 bands and a
  // proper end marker, so the refusal has to come from the size and not from short data.
  wrapping.Byte(101).Long(1 << 24).Long(1 << 24).Long(3).Long(5);
  for (int b = 0; b < (1 << 16); ++b) wrapping.Double(1);
  wrapping.Long(0xFFFFFFFF).Long(0xFFFFFFFF);
  cases.push_back({"a value count that passes 64 bits", wrapping.bytes});
  for (const Case& c : cases) EXPECT_THROW(LoadObject<CQxMatFunc>(c.bytes), CArchiveException) << c.what;
  testing_support::TakeMessages();

  // A matrix that failed to load keeps counts that fit its values.
  std::unique_ptr<CQxSubsystemTable> table(Table({"A", "B"}));
  // Starts with 3 bands and 2 by 2 cells, unlike the single band in the archive, so the failed
  // load stops after the shape may already have changed.
  CQxMatFunc target("T", table.get(), table.get(), 3, nullptr, 1);
  CMemFile file(cases[0].bytes.data(), cases[0].bytes.size());
  CArchive ar(&file, CArchive::load);
  UINT schema = 0;
  // Serialize is called on an existing object, so the class description must be read first and its
  // schema passed on by hand, steps that reading a whole object would include.
  ar.ReadClass(RUNTIME_CLASS(CQxMatFunc), &schema);
  ar.SetObjectSchema(schema);
  EXPECT_THROW(target.Serialize(ar), CArchiveException);
  // The walk itself matters here: AllValues reads each cell that the counts promise, so those
  // counts have to match the memory behind them.
  EXPECT_EQ(AllValues(target).size(), target.GetDataCount() * target.GetRowSubsystemCount() * target.GetColSubsystemCount());
  testing_support::TakeMessages();
}

// ---- text -------------------------------------------------------------------------------

TEST(MatrixTextTest, ExportThenImportGivesBackEveryValue) {
  Matrix source;
  // 2 bands * 3 rows * 2 columns need 12 values; k runs on through the three loops and uses each
  // one once.
  const std::vector<double> awkward = Awkward(12);
  for (unsigned b = 0, k = 0; b < 2; ++b)
    for (unsigned r = 0; r < 3; ++r)
      for (unsigned c = 0; c < 2; ++c) source.m.DataValue(b, r, c) = awkward[k++];
  // Both bands must be zero for the cell to be left out; a single other value would bring the
  // whole line back.
  source.m.DataValue(0, 1, 1) = source.m.DataValue(1, 1, 1) = 0;  // a cell of zeros is not written
  TextFile file;
  ASSERT_TRUE(file.Export(source.m));
  const std::string text = file.Read();
  // The heading holds the name and the ID. Each line then names the column before the row,
  // followed by one value per band. Seventeen significant digits are enough to read a double back
  // exactly.
  EXPECT_EQ(text.rfind("[Eta]\t2\na1\tb1\t0.10000000000000001\t", 0), 0u) << text;
  EXPECT_EQ(text.find("a2\tb2"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");

  Matrix target;
  target.m.SetName("old");
  // A fill that differs from the source, so a value the import fails to set would show up.
  target.m.SetAllValues(5);
  ASSERT_TRUE(file.Import(target.m));
  EXPECT_EQ(target.m.GetName(), "Eta");
  EXPECT_EQ(target.m.GetID(), 2);
  target.m.DataValue(0, 1, 1) = target.m.DataValue(1, 1, 1) = 0;  // not named in the text: kept at 5
  EXPECT_TRUE(SameValues(AllValues(target.m), AllValues(source.m)));
}

TEST(MatrixTextTest, ImportCases) {
  struct Case {
    const char* what;
    const char* text;
    BOOL ok;
    double a2b3;  // value[0][row b3][col a2]
  };
  // In the first case one field serves two bands, and the band without a field becomes 0. In the
  // second, b3 is no column and a2 no row, zz is unknown, and the last line has no row name, so
  // nothing is read into the cell. The last two cases are refused, and the old value 7 remains.
  const std::vector<Case> cases = {
      {"one cell, fewer fields", "[M]\t1\na2\tb3\t0.5\n\n", TRUE, 0.5},
      {"unknown names are passed over; cells not listed become 0", "[M]\t1\nb3\ta2\t9\nzz\tb3\t9\na2\n\n", TRUE, 0},
      {"end of file before the empty line", "[M]\t1\na2\tb3\t0.5\n", FALSE, 7},
      {"no heading", "a2\tb3\t0.5\n\n", FALSE, 7},
  };
  TextFile file;
  for (const Case& c : cases) {
    file.Write(c.text);
    Matrix target;
    // The 7 tells the outcomes apart: an accepted import leaves 0 where the text gives no value, a
    // refused one leaves the 7.
    target.m.SetAllValues(7);
    EXPECT_EQ(file.Import(target.m), c.ok) << c.what;
    EXPECT_EQ(target.m.DataValue(0, 2, 1), c.a2b3) << c.what;
    EXPECT_EQ(target.m.DataValue(1, 2, 1), c.ok ? 0 : 7) << c.what;
    // A refused import must not change the name either, even when its heading was readable.
    EXPECT_EQ(target.m.GetName(), c.ok ? "M" : "Eta") << c.what;
  }
  // Without tables there are no names to read into, and none to write.
  CQxMatFunc bare;
  file.Write("[M]\t1\n\n");
  EXPECT_FALSE(file.Import(bare));
  const Matrix source;
  const auto loaded = LoadObject<CQxMatFunc>(StoreObject(&source.m));
  EXPECT_TRUE(file.Export(*loaded));  // all zeros: nothing needs a name
  // One value that is not zero needs a line with a column and a row name. The loaded matrix has no
  // tables to take them from, so the export fails.
  loaded->DataValue(0, 0, 0) = 1;
  EXPECT_FALSE(file.Export(*loaded));
}

}  // namespace
