/*
 * Checks that functions holding one value per band and subsystem survive archiving, the clipboard
 * and text files, and that they treat their subsystem table correctly. Fill() and Values() move
 * whole value grids in and out as flat lists, band after band, so expected results can be written
 * as plain vectors. The archive tests compare against bytes put together by hand: storing has to
 * produce them, and loading followed by storing has to give them back. A plain CQxVecFunc borrows
 * its table, which must outlive it, while CQxUnfixVecFunc and the cavity classes own theirs; the
 * counting table makes that difference visible.
 */
#include <gtest/gtest.h>

#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "platform/system/clipboard.h"
#include "tests/datacore/band_test_util.h"

namespace {

using namespace band_test;

// A subsystem table that counts its destructions.
class CCountedTable : public CQxSubsystemTable {
 public:
  // destroyed may be left out, and then nothing is counted. The counter is not owned and has to
  // outlive the table, which is why the tests declare it first.
  explicit CCountedTable(std::initializer_list<const char*> names, int* destroyed = nullptr) : m_destroyed(destroyed) {
    for (const char* name : names) Add(name);
  }
  ~CCountedTable() override {
    if (m_destroyed) ++*m_destroyed;
  }

 private:
  int* m_destroyed;
};

// For functions that own their table; the caller must not free it. CCountedTable declares no
// runtime class of its own, so it is archived under the name CQxSubsystemTable, as the golden
// bytes expect.
CQxSubsystemTable* NewTable(std::initializer_list<const char*> names) { return new CCountedTable(names); }

// value[band][subsystem], band after band.
std::vector<double> Values(const CQxVecFunc& f) {
  std::vector<double> values;
  for (unsigned b = 0; b < f.GetDataCount(); ++b)
    for (unsigned s = 0; s < f.GetSubsystemCount(); ++s) values.push_back(f.DataValue(b, s));
  return values;
}

// Sets centres and values in one go, the reverse of Values(). centres needs an entry per band and
// values one per cell: with 3 subsystems, band 1 of subsystem 2 is read from 1 * 3 + 2 = 5.
// Shorter lists would be read past their end.
void Fill(CQxVecFunc& f, const std::vector<double>& centres, const std::vector<double>& values) {
  for (unsigned b = 0; b < f.GetDataCount(); ++b) {
    f.DataIndex(b) = centres[b];
    for (unsigned s = 0; s < f.GetSubsystemCount(); ++s) f.DataValue(b, s) = values[b * f.GetSubsystemCount() + s];
  }
}

std::vector<double> Centres(unsigned n) {
  std::vector<double> centres;
  // The argument goes up in steps of 4 from -60, so 20 bands end at 4 * 19 - 60 = 16.
  for (unsigned i = 0; i < n; ++i) centres.push_back(StandardBandFrequency(4 * static_cast<int>(i) - 60));
  return centres;
}

// 2 bands at 100 and 125 Hz; subsystems A, B, C with A = 1, 2; B all 0; C = NaN, 0.
const std::vector<double> kValues = {1, 0, kNaN, 2, 0, 0};

// The archive form goes column by column, unlike kValues: each column is its index followed by one
// value per band, so A takes entries 0 and 3 of kValues, which are 1 and 2.
ByteWriter VectorBytes(const std::string& className) {
  ByteWriter w;
  w.NewClass(className).TableData("V", 4).Bands({100, 125}).Byte(101).Long(3);
  w.Long(0).Double(1).Double(2);     // column A
  w.Long(2).Double(kNaN).Double(0);  // column C: NaN is a value; column B is all 0 and left out
  // The number of stored columns is written nowhere; this index, which no column can have, ends
  // them.
  w.Long(0xFFFFFFFF);
  return w;
}

// An owning class writes the same bytes as the plain one and then its table, so only the class
// name and the tail differ. The cavity classes add their names after this.
ByteWriter OwnTableBytes(const std::string& className) {
  ByteWriter w = VectorBytes(className);
  w.Byte(101).NewClass("CQxSubsystemTable", 1).Long(3).String("A").String("B").String("C");
  return w;
}

TEST(VecFuncArchiveTest, GoldenBytesOfEveryClass) {
  CQxSubsystemTable shared;
  for (const char* name : {"A", "B", "C"}) shared.Add(name);
  CQxVecFunc vec("V", &shared, 2, nullptr, 4);
  // The function needs its table before this call, since the table sets how many values there are
  // per band.
  Fill(vec, {100, 125}, kValues);
  const Bytes vecBytes = VectorBytes("CQxVecFunc").bytes;
  EXPECT_EQ(StoreObject(&vec), vecBytes);
  const auto loadedVec = LoadObject<CQxVecFunc>(vecBytes);
  EXPECT_EQ(loadedVec->GetSubsystemTable(), nullptr);  // the data set hands its table down
  EXPECT_EQ(loadedVec->GetSubsystemCount(), 3u);
  // SameValues and not ==, because kValues holds a NaN, which is unequal even to itself.
  EXPECT_TRUE(SameValues(Values(*loadedVec), kValues));
  // Storing the loaded function again catches anything that was read but not kept, or kept in
  // another form.
  EXPECT_EQ(StoreObject(loadedVec.get()), vecBytes);

  CQxUnfixVecFunc unfix("V", NewTable({"A", "B", "C"}), 2, nullptr, 4);
  Fill(unfix, {100, 125}, kValues);
  const Bytes unfixBytes = OwnTableBytes("CQxUnfixVecFunc").bytes;
  EXPECT_EQ(StoreObject(&unfix), unfixBytes);
  const auto loadedUnfix = LoadObject<CQxUnfixVecFunc>(unfixBytes);
  ASSERT_NE(loadedUnfix->GetSubsystemTable(), nullptr);
  // The last name is checked because its column index, 2, is the one that follows the gap left by
  // B.
  EXPECT_EQ(loadedUnfix->GetSubsystem(2), "C");
  EXPECT_TRUE(SameValues(Values(*loadedUnfix), kValues));
  EXPECT_EQ(StoreObject(loadedUnfix.get()), unfixBytes);

  CQxCavityFunc cavity("V", "Cav Lwr", NewTable({"A", "B", "C"}), 2, nullptr, 4);
  Fill(cavity, {100, 125}, kValues);
  // The cavity name comes after the table. With two cavities both names follow in the order of
  // their index.
  const Bytes cavityBytes = OwnTableBytes("CQxCavityFunc").String("Cav Lwr").bytes;
  EXPECT_EQ(StoreObject(&cavity), cavityBytes);
  const auto loadedCavity = LoadObject<CQxCavityFunc>(cavityBytes);
  EXPECT_EQ(loadedCavity->Cavity(), "Cav Lwr");
  EXPECT_EQ(loadedCavity->GetTableDataType(), 4);
  EXPECT_EQ(StoreObject(loadedCavity.get()), cavityBytes);

  CQxCavity2Func cavity2("V", "Cav 1", "Cav 2", NewTable({"A", "B", "C"}), 2, nullptr, 4);
  Fill(cavity2, {100, 125}, kValues);
  const Bytes cavity2Bytes = OwnTableBytes("CQxCavity2Func").String("Cav 1").String("Cav 2").bytes;
  EXPECT_EQ(StoreObject(&cavity2), cavity2Bytes);
  const auto loadedCavity2 = LoadObject<CQxCavity2Func>(cavity2Bytes);
  EXPECT_EQ(loadedCavity2->Cavity(0), "Cav 1");
  EXPECT_EQ(loadedCavity2->Cavity(1), "Cav 2");
  EXPECT_EQ(StoreObject(loadedCavity2.get()), cavity2Bytes);

  // An owning function made without a table stores the null reference.
  const Bytes empty = ByteWriter().NewClass("CQxUnfixVecFunc").TableData("", -1).Bands({}).Byte(101).Long(0).Long(0xFFFFFFFF).Byte(101).Word(0).bytes;
  // Made by the default constructor, it stores an empty name, the number -1, no bands and a count
  // of 0; the end mark follows at once. The closing zero word is the archive's tag for a null
  // object.
  EXPECT_EQ(StoreObject(std::make_unique<CQxUnfixVecFunc>().get()), empty);
  EXPECT_EQ(LoadObject<CQxUnfixVecFunc>(empty)->GetSubsystemTable(), nullptr);
}

TEST(VecFuncArchiveTest, DamagedArchivesFailCleanly) {
  const Bytes bytes = OwnTableBytes("CQxCavity2Func").String("Cav 1").String("Cav 2").bytes;
  // The longest of the layouts is used, with a table and two names at its end, so cuts and changed
  // bytes also fall into the parts that only derived classes read.
  ExpectEveryCutFails<CQxCavity2Func>(bytes);
  ExpectEveryCorruptionFailsCleanly(bytes);

  // Builds a plain function of 2 bands with one stored column, so the subsystem count and the
  // column index can be set against each other.
  auto withColumns = [](DWORD count, DWORD column) {
    ByteWriter w;
    w.NewClass("CQxVecFunc").TableData("V", 4).Bands({100, 125}).Byte(101).Long(count);
    return w.Long(column).Double(1).Double(2).Long(0xFFFFFFFF).bytes;
  };
  // Only the stored column gets values; the others are zero.
  const auto loaded = LoadObject<CQxVecFunc>(withColumns(3, 2));
  EXPECT_EQ(loaded->GetSubsystemCount(), 3u);
  EXPECT_EQ(loaded->GetDataCount(), 2u);
  EXPECT_EQ(loaded->DataIndex(1), 125.0);
  // Column 2 holds 1 and 2; band after band these are entries 2 and 5.
  EXPECT_EQ(Values(*loaded), (std::vector<double>{0, 0, 1, 0, 0, 2}));
  // With a count of 3 the valid indexes are 0 to 2, and with a count of 0 there are none, so even
  // column 0 has to be refused. Accepting either would write outside the values.
  EXPECT_THROW(LoadObject<CQxVecFunc>(withColumns(3, 3)), CArchiveException);           // index beyond the count
  EXPECT_THROW(LoadObject<CQxVecFunc>(withColumns(0, 0)), CArchiveException);
  EXPECT_THROW(LoadObject<CQxVecFunc>(withColumns(0xFFFFFFFE, 0)), CArchiveException);  // more values than may be loaded
  testing_support::TakeMessages();
}

TEST(VecFuncArchiveTest, AStoredTableOfAnotherCountKeepsTheValuesBothHave) {
  // Values of 3 subsystems stored with a table of 2 names, and of 4.
  for (const auto& [names, expected] : {std::pair<std::vector<std::string>, std::vector<double>>{{"A", "B"}, {1, 0, 2, 0}},
                                        {{"A", "B", "C", "D"}, {1, 0, kNaN, 0, 2, 0, 0, 0}}}) {
    // These bytes hold values for 3 subsystems; the table appended below has its own count and
    // disagrees with them.
    ByteWriter w = VectorBytes("CQxUnfixVecFunc");
    w.Byte(101).NewClass("CQxSubsystemTable", 1).Long(static_cast<DWORD>(names.size()));
    for (const std::string& name : names) w.String(name);
    const auto loaded = LoadObject<CQxUnfixVecFunc>(w.bytes);
    // The table's count wins. With two names the NaN column of C is dropped, leaving 1, 0 and 2,
    // 0; with four names D is added as zeros and the first three columns keep their values.
    EXPECT_EQ(loaded->GetSubsystemCount(), names.size());
    EXPECT_TRUE(SameValues(Values(*loaded), expected));
  }
}

TEST(VecFuncTest, AMissingTableAnswersSafely) {
  CQxSubsystemTable table;
  for (const char* name : {"A", "B", "C"}) table.Add(name);
  CQxVecFunc vec("V Plate", &table, 2, nullptr, 4);
  Fill(vec, {100, 125}, kValues);
  // There are two ways to a function that has values but no table: a duplicate of a borrowing
  // function, and one loaded from an archive. Both go through the same checks.
  const std::unique_ptr<CMElement> duplicate(vec.Duplicate(nullptr));
  const auto loaded = LoadObject<CQxVecFunc>(StoreObject(&vec));
  for (CQxVecFunc* f : {static_cast<CQxVecFunc*>(duplicate.get()), loaded.get()}) {
    ASSERT_EQ(f->GetSubsystemTable(), nullptr);
    // The count comes from the values, so it is still 3 although there are no names to count.
    EXPECT_EQ(f->GetSubsystemCount(), 3u);
    EXPECT_TRUE(SameValues(Values(*f), kValues));
    EXPECT_EQ(f->GetSubsystem(0), "");
    EXPECT_EQ(f->GetIndex("A"), -1);
    // Three subsystems and the column of band labels.
    EXPECT_EQ(f->GetTableColCount(0), 4u);
    EXPECT_EQ(f->GetTableCellData(0, 1, 0, 0), "");
    EXPECT_EQ(f->GetTableCellData(1, 1, 0, 0), "1e+00");
    EXPECT_EQ(Copy(*f, TRUE), "V Plate\t\t\t\r\n100\t1e+00\t0\tnan\r\n125\t2e+00\t0\t0\r\n");
    CQxSubsystemTable names;
    f->GetSelection(1, 1, 0, &names);
    // The selected column still adds one entry, even though no table can supply its name.
    EXPECT_EQ(names.GetCount(), 1);
    // The result speaks of the table's names only: it is FALSE here although the function's own
    // name does change from "V Plate" to "V Wall".
    EXPECT_FALSE(f->ReplaceName("Plate", "Wall"));
    EXPECT_EQ(f->GetName(), "V Wall");

    TextFile file;
    EXPECT_FALSE(file.Export(*f));  // columns without names: nothing is written
    EXPECT_EQ(file.Read(), "");
    // The text itself is well formed, but without a table no line can be matched to a column, so
    // the import has to fail before it touches the name or the values.
    file.Write("[V]\t4\nA\t5\t6\n\n");
    EXPECT_FALSE(file.Import(*f));
    EXPECT_EQ(f->GetName(), "V Wall");
    EXPECT_TRUE(SameValues(Values(*f), kValues));

    // The data set hands its table down: the values stay.
    f->SetSubsystemTable(&table);
    EXPECT_EQ(f->GetSubsystem(2), "C");
    EXPECT_TRUE(SameValues(Values(*f), kValues));
  }

  // A shared table that lost a name: the column without a name cannot be exported.
  table.Delete("C");
  EXPECT_EQ(vec.GetSubsystem(2), "");
  EXPECT_EQ(vec.GetIndex("C"), -1);
  TextFile file;
  EXPECT_FALSE(file.Export(vec));
  // D moves into index 2, the place C had, so each column has a name again and the export works. E
  // gets index 3, which is past the last column.
  table.Add("D");
  table.Add("E");  // a name beyond the function's subsystems is none of its own
  EXPECT_EQ(vec.GetIndex("E"), -1);
  EXPECT_TRUE(file.Export(vec));
}

TEST(VecFuncTest, SubsystemTableValuesAndOwnership) {
  int destroyed = 0;
  CCountedTable dataSetTable({"A", "B"}, &destroyed);
  CQxVecFunc vec("V", &dataSetTable, 2, nullptr, 1);
  // The function was made with 1 as its last argument, so the 4 is not taken from there; a
  // default-made function gives it too.
  EXPECT_EQ(vec.GetTableDataType(), 4);
  EXPECT_EQ(CQxVecFunc().GetTableDataType(), 4);
  vec.SetAllValues(3);
  CCountedTable sameCount({"X", "Y"}, &destroyed);
  // Swapping in a table with the same count only renames the columns, so the 3s stay.
  vec.SetSubsystemTable(&sameCount);
  EXPECT_EQ(Values(vec), std::vector<double>(4, 3.0));
  CCountedTable other({"X", "Y", "Z"}, &destroyed);
  // Another count changes the shape. No value is carried over, not even for the two columns both
  // tables have: 2 bands by 3 subsystems are all 0.
  vec.SetSubsystemTable(&other);
  EXPECT_EQ(Values(vec), std::vector<double>(6, 0.0));
  // A null table is ignored and the last one stays in place.
  vec.SetSubsystemTable(nullptr);
  EXPECT_EQ(vec.GetSubsystemTable(), &other);
  // Three tables have been in use and all are still alive here, being locals of this test. A
  // function that freed one would have raised the counter.
  EXPECT_EQ(destroyed, 0);  // a borrowed table is never freed

  int ownDestroyed = 0;
  {
    CQxUnfixVecFunc own("U", new CCountedTable({"A"}, &ownDestroyed), 1, nullptr, 1);
    auto* second = new CCountedTable({"B"}, &ownDestroyed);
    // Replacing an owned table frees the old one at once, so the counter is 1 before the block
    // ends.
    own.SetSubsystemTable(second);
    EXPECT_EQ(ownDestroyed, 1);
    // Freeing the old table without comparing the pointers would leave the function with a deleted
    // table here.
    own.SetSubsystemTable(second);  // the same table again stays
    EXPECT_EQ(ownDestroyed, 1);
  }
  // The end of the block destroys the function and with it the second table, exactly once.
  EXPECT_EQ(ownDestroyed, 2);

  // A Duplicate of an owning function owns a copy of the table.
  CQxCavityFunc cavity("C", "Cav", NewTable({"A", "B"}), 1, nullptr, 1);
  cavity.DataValue(0, 1) = 5;
  // Unlike a borrowing function, whose duplicate has no table, this one has to come back with
  // names.
  const std::unique_ptr<CMElement> copy(cavity.Duplicate(nullptr));
  auto* c = static_cast<CQxCavityFunc*>(copy.get());
  ASSERT_NE(c->GetSubsystemTable(), nullptr);
  // The addresses must differ, since each function frees its own table and a shared one would be
  // freed twice.
  EXPECT_NE(c->GetSubsystemTable(), cavity.GetSubsystemTable());
  EXPECT_EQ(c->GetIndex("B"), 1);
  EXPECT_EQ(c->DataValue(0, 1), 5);
  EXPECT_EQ(c->Cavity(), "Cav");
}

TEST(VecFuncTest, AssignmentSumsAndTotals) {
  CQxUnfixVecFunc big("big", NewTable({"A", "B", "C"}), 3, nullptr, 1);
  Fill(big, {1, 2, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  CQxUnfixVecFunc small("small", NewTable({"A", "B"}), 2, nullptr, 2);
  Fill(small, {10, 20}, {10, 20, 30, 40});

  CQxUnfixVecFunc target("t", NewTable({"A", "B", "C"}), 3, nullptr, 3);
  target = big;
  EXPECT_EQ(Values(target), Values(big));
  // Assignment never reshapes the left side. small covers bands 0 and 1 of A and B, so those four
  // cells become 10, 20, 30, 40, while column C and band 2 keep what big gave them.
  target = small;  // only the bands and subsystems both have
  EXPECT_EQ(Values(target), (std::vector<double>{10, 20, 3, 30, 40, 6, 7, 8, 9}));
  // Centres follow the same rule: band 1 takes 20 from small, and band 2, which small lacks, keeps
  // 3.
  EXPECT_EQ(target.DataIndex(1), 20);
  EXPECT_EQ(target.DataIndex(2), 3);
  // The other way round, the larger source is cut to 2 by 2: 1, 2 from band 0 and 4, 5 from band
  // 1.
  small = big;
  EXPECT_EQ(Values(small), (std::vector<double>{1, 2, 4, 5}));
  // Sums are limited to the common cells too: 10 + 1, 20 + 2, 30 + 4 and 40 + 5, with the rest
  // unchanged.
  target += small;
  EXPECT_EQ(Values(target), (std::vector<double>{11, 22, 3, 34, 45, 6, 7, 8, 9}));
  // Source and target are one object here; each value must be doubled once, so 9 becomes 18.
  target += target;
  EXPECT_EQ(target.DataValue(2, 2), 18);

  // The total of a band runs over its subsystems, 4 + 5 + 6 for band 1. Band 3 does not exist and
  // gives 0.
  EXPECT_EQ(big.GetTotal(1u), 15);
  EXPECT_EQ(big.GetTotal(3u), 0);
  double totals[3] = {-1, -1, -1};
  // The length 2 does not match the 3 bands, so the two entries it covers are set to 0 instead of
  // being given partial results, and the third keeps its -1.
  big.GetTotal(totals, 2);
  EXPECT_EQ(std::vector<double>(totals, totals + 3), (std::vector<double>{0, 0, -1}));
  big.GetTotal(totals, 3);
  EXPECT_EQ(std::vector<double>(totals, totals + 3), (std::vector<double>{6, 15, 24}));

  CQxCavity2Func a("a", "C1", "C2", NewTable({"A"}), 1, nullptr, 1);
  CQxCavity2Func b("b", "", "", NewTable({"A"}), 1, nullptr, 1);
  a.DataValue(0, 0) = 4;
  // Assignment carries the cavity names over along with the values.
  b = a;
  EXPECT_EQ(b.Cavity(0), "C1");
  EXPECT_EQ(b.Cavity(1), "C2");
  EXPECT_EQ(b.DataValue(0, 0), 4);
  b.Cavity(1) = "C3";
  EXPECT_EQ(b.Cavity(1), "C3");
  CQxCavityFunc c("c", "", NewTable({"A"}), 1, nullptr, 1);
  // The right side is a temporary that is gone after this statement, so the name read below has to
  // be a copy.
  c = CQxCavityFunc("d", "Cav", NewTable({"A"}), 1, nullptr, 1);
  EXPECT_EQ(c.Cavity(), "Cav");
}

TEST(VecFuncTest, ReplaceNameChangesTheSharedTable) {
  CQxSubsystemTable table;
  table.Add("Plate~B");
  table.Add("Cav");
  CQxVecFunc vec("Modal density", &table, 1, nullptr, 4);
  // Part of a name is enough for a match: "Plate~B" becomes "Wall~B". The change is made in the
  // borrowed table itself, so whoever else uses that table sees it.
  EXPECT_TRUE(vec.ReplaceName("Plate", "Wall"));
  EXPECT_EQ(table[0], "Wall~B");
  // No subsystem contains "density", so the result is FALSE, yet the function's own name is
  // changed.
  EXPECT_FALSE(vec.ReplaceName("density", "count"));
  EXPECT_EQ(vec.GetName(), "Modal count");
}

// ---- table interface ----------------------------------------------------------------------

TEST(VecFuncTest, TableTextsAndCopy) {
  CQxUnfixVecFunc vec("V", NewTable({"A", "B"}), 2, nullptr, 1);
  Fill(vec, {100, 125}, {0.5, 0, kNaN, -2});
  // One heading row or column is added to the 2 bands and 2 subsystems.
  EXPECT_EQ(vec.GetTableRowCount(0), 3u);
  EXPECT_EQ(vec.GetTableColCount(0), 3u);
  EXPECT_EQ(vec.GetTableIndexCount(), 1u);
  struct Cell {
    unsigned row, col, page;
    const char* text;
  };
  // Row 0 holds the function's name and the subsystems, column 0 the band labels. Row 3, column 3
  // and page 1 each lie just outside and give an empty text.
  const Cell cells[] = {
      {0, 0, 0, "V"},   {0, 1, 0, "A"},     {0, 2, 0, "B"},     {0, 3, 0, ""},    {1, 0, 0, "100"}, {3, 0, 0, ""},
      {1, 1, 0, "5e-01"}, {1, 2, 0, "0"},   {2, 1, 0, "nan"},   {2, 2, 0, "-2e+00"}, {1, 1, 1, ""},  {3, 1, 0, ""},
      {1, 3, 0, ""},
  };
  for (const Cell& c : cells) EXPECT_EQ(vec.GetTableCellData(c.row, c.col, c.page, 0), c.text) << c.row << "," << c.col;
  // The last argument is the number of digits after the point: 3 gives 5.000e-01 where 0 gives
  // 5e-01.
  EXPECT_EQ(vec.GetTableCellData(1, 1, 0, 3), "5.000e-01");

  EXPECT_EQ(Copy(vec, TRUE), "V\tA\tB\r\n100\t5e-01\t0\r\n125\tnan\t-2e+00\r\n");
  EXPECT_EQ(Copy(vec, FALSE), "5e-01\t0\r\nnan\t-2e+00\r\n");
  CRect selection(2, 2, 2, 1);  // column B, rows 1 and 2, upside down
  EXPECT_EQ(Copy(vec, TRUE, &selection), "V\tB\r\n100\t0\r\n125\t-2e+00\r\n");
  // The selection starts at row 0 and column 0, so the heading cells are copied as part of it even
  // though no headings are asked for.
  selection = CRect(0, 0, 9, 9);  // clipped to the table
  EXPECT_EQ(Copy(vec, FALSE, &selection), "V\tA\tB\r\n100\t5e-01\t0\r\n125\tnan\t-2e+00\r\n");

  CQxSubsystemTable names;
  // The arguments are row, then column; column 2 is the second subsystem because column 0 has the
  // band labels.
  vec.GetSelection(1, 2, 0, &names);
  ASSERT_EQ(names.GetCount(), 1);
  EXPECT_EQ(names[0], "B");

  // Here the indexes count bands and subsystems from 0, without headings, so this changes the -2
  // of B in band 1. The two calls after it miss the table and must leave no undo entry, or undoing
  // would act on a cell that was never changed.
  vec.ChangeDataValue(0, 1, 1, 7, TRUE);
  vec.ChangeDataValue(0, 1, 2, 7, TRUE);  // no such subsystem
  vec.ChangeDataValue(0, 2, 0, 7, TRUE);  // no such band
  ASSERT_EQ(vec.GetUndoBufferSize(), 1);
  EXPECT_EQ(vec.GetUndoData(0)->row, 1u);
  EXPECT_EQ(vec.GetUndoData(0)->column, 1u);
  EXPECT_EQ(vec.UndoData(), 0u);
  EXPECT_EQ(vec.DataValue(1, 1), -2);
}

TEST(VecFuncTest, PasteFillsConsecutiveSubsystems) {
  constexpr double X = 9.0;
  struct Case {
    const char* what;
    const char* text;
    CPoint topLeft;
    std::vector<double> expected;  // 2 bands x 3 subsystems
  };
  // The corner is column, then row, counting the headings. In the second case column 2 is
  // subsystem B, so 1 and 2 land in B and C, the 3 falls off the end, and the 4 goes to B of band
  // 1. CR LF, a lone LF and a lone CR all end a line.
  const std::vector<Case> cases = {
      {"heading line and column", "V\tA\tB\tC\r\n100\t1\t2\t3\r\n125\t4\t5\t6\r\n", {1, 1}, {1, 2, 3, 4, 5, 6}},
      {"from subsystem 1, cut at the last", "1\t2\t3\n4", {2, 1}, {X, 1, 2, X, 4, X}},
      {"a field that is not a number keeps its cell", "1\t2\t3\r-\t\t6", {1, 1}, {1, 2, 3, X, X, 6}},
      {"from band 1", "nan\tinf", {1, 2}, {X, X, X, kNaN, kInf, X}},
  };
  for (const Case& c : cases) {
    CQxCavityFunc f("V", "Cav", NewTable({"A", "B", "C"}), 2, nullptr, 1);
    f.SetAllValues(X);
    // A copy is needed because c is const while Paste() takes a pointer to a point it may change.
    CPoint topLeft = c.topLeft;
    Paste(f, c.text, &topLeft);
    EXPECT_TRUE(SameValues(Values(f), c.expected)) << c.what;
  }
}

TEST(VecFuncTest, CopyThenPasteGivesBackEveryValue) {
  // 20 bands of 3 subsystems need exactly 60 values.
  const std::vector<double> values = Awkward(60, 77);
  for (int bHeader : {TRUE, FALSE}) {
    CQxCavityFunc source("SPL", "Cav", NewTable({"A", "B", "C"}), 20, nullptr, 1);
    Fill(source, Centres(20), values);
    CQxCavityFunc target("SPL", "Cav", NewTable({"A", "B", "C"}), 20, nullptr, 1);
    // A cell the paste skips would keep this 7 and fail the comparison.
    target.SetAllValues(7.0);
    CPoint topLeft(1, 1);
    Paste(target, Copy(source, bHeader), &topLeft);
    EXPECT_TRUE(SameValues(Values(target), values)) << "header " << bHeader;
  }
  CQxSubsystemTable table;
  for (const char* name : {"A", "B", "C"}) table.Add(name);
  CQxVecFunc source("V", &table, 20, nullptr, 1);
  Fill(source, Centres(20), values);
  // The clipboard functions are called directly here, which also checks that the paste reports
  // success, and both functions borrow the same table.
  QfxCopyTableToClipboard(source, TRUE, 0, nullptr);
  CQxVecFunc target("V", &table, 20, nullptr, 1);
  CPoint topLeft(1, 1);
  ASSERT_TRUE(QfxPasteTableFromClipboard(target, 0, &topLeft));
  EXPECT_TRUE(SameValues(Values(target), values));
}

// ---- text export and import -----------------------------------------------------------------

TEST(VecFuncTextTest, ExportWritesEverySubsystemWithValues) {
  CQxUnfixVecFunc vec("V", NewTable({"A", "B", "C"}), 2, nullptr, 4);
  Fill(vec, {100, 125}, kValues);
  TextFile file;
  ASSERT_TRUE(file.Export(vec));
  // B has no line because all its values are 0, while C is written because a NaN counts as a
  // value. Name and number form the heading, and the empty line ends the text.
  EXPECT_EQ(file.Read(), "[V]\t4\nA\t1\t2\nC\tnan\t0\n\n");
  // Without a table and without columns there is nothing unnamed to refuse, so the heading and the
  // closing empty line are still written.
  ASSERT_TRUE(file.Export(CQxVecFunc()));
  EXPECT_EQ(file.Read(), "[]\t-1\n\n");
}

TEST(VecFuncTextTest, ExportThenImportGivesBackEveryValue) {
  const std::vector<double> values = Awkward(60, 99);
  CQxCavity2Func source("SPL", "Cav 1", "Cav 2", NewTable({"Cav 1", "Plate~B", "Cav 2"}), 20, nullptr, 8);
  Fill(source, Centres(20), values);
  CQxCavityFunc cavity("SPL", "Cav", NewTable({"Cav 1", "Plate~B", "Cav 2"}), 20, nullptr, 8);
  Fill(cavity, Centres(20), values);
  TextFile file;
  for (const CQxVecFunc* f : std::initializer_list<const CQxVecFunc*>{&source, &cavity}) {
    ASSERT_TRUE(file.Export(*f));
    // The columns must be matched by name: "Cav 1" is column 0 in the source but column 1 here, so
    // copying by position would mix them up.
    CQxUnfixVecFunc target("x", NewTable({"Cav 2", "Cav 1", "Plate~B"}), 20, nullptr, 1);  // another order
    ASSERT_TRUE(file.Import(target));
    EXPECT_EQ(target.GetName(), "SPL");
    EXPECT_EQ(target.GetID(), 8);
    for (unsigned b = 0; b < 20; ++b)
      for (unsigned s = 0; s < 3; ++s)
        EXPECT_TRUE(QfxSameValue(target.DataValue(b, static_cast<unsigned>(target.GetIndex(f->GetSubsystem(s)))),
                                 f->DataValue(b, s)));
  }
}

TEST(VecFuncTextTest, ImportReadsNamedLinesUpToTheEmptyLine) {
  constexpr double X = 9.0;
  struct Case {
    const char* what;
    const char* text;
    BOOL ok;
    std::vector<double> expected;  // 2 bands x 3 subsystems
  };
  // An accepted text starts every cell from 0 and then fills in the named lines: "C 5 6" and "A 1
  // 2" give 1, 0, 5 for band 0 and 2, 0, 6 for band 1. A refused one leaves the 9s, so the two
  // outcomes cannot be confused.
  const std::vector<Case> cases = {
      {"lines in any order; subsystems not named become 0", "[V]\t4\nC\t5\t6\nA\t1\t2\n\n", TRUE, {1, 0, 5, 2, 0, 6}},
      {"missing fields give 0, extra fields are passed over", "[V]\t4\nB\t5\nC\t1\t2\t3\n\n", TRUE, {0, 5, 1, 0, 0, 2}},
      {"an unknown name is passed over", "[V]\t4\nQ\t5\t6\nB\t1\t2\n\n", TRUE, {0, 1, 0, 0, 2, 0}},
      {"a name is matched exactly", "[V]\t4\na\t5\t6\nA \t1\t2\n\n", TRUE, {0, 0, 0, 0, 0, 0}},
      {"the empty line ends the import", "[V]\t4\n\nA\t1\t2\n", TRUE, {0, 0, 0, 0, 0, 0}},
      {"no empty line: nothing changes", "[V]\t4\nA\t1\t2\n", FALSE, {X, X, X, X, X, X}},
      {"no heading: nothing changes", "A\t1\t2\n\n", FALSE, {X, X, X, X, X, X}},
  };
  TextFile file;
  for (const Case& c : cases) {
    file.Write(c.text);
    CQxUnfixVecFunc f("old", NewTable({"A", "B", "C"}), 2, nullptr, 1);
    f.SetAllValues(X);
    EXPECT_EQ(file.Import(f), c.ok) << c.what;
    // The name is part of the same rule: it is taken from the heading only if the whole text is
    // accepted, even when the heading itself could be read.
    EXPECT_EQ(f.GetName(), c.ok ? "V" : "old") << c.what;
    EXPECT_TRUE(SameValues(Values(f), c.expected)) << c.what;
  }
}

}  // namespace
