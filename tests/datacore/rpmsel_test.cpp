/*
 * Exercises a list that pairs rotational speeds with tables and owns those tables. A table class
 * that counts its living instances makes ownership visible: removing entries, destroying the list
 * or failing to load must bring the count to the expected number. Archive tests write the list to
 * memory and read it back to check order, parents and shared tables. The counter is shared by the
 * tests, so each one has to release what it creates.
 */
#include <gtest/gtest.h>

#include <memory>

#include "datacore/rpmsel.h"
#include "tests/support/test_support.h"

// A table that counts how many of its kind are alive, to see deletions.
class CCountedTable : public CQxTableData {
  // Together with IMPLEMENT_SERIAL below, this lets an archive recreate the class by its stored
  // name; without the pair, loading could not produce counted tables.
  DECLARE_SERIAL(CCountedTable)
 public:
  static int alive;
  // Tables made while reading an archive come through this constructor as well, so they are
  // counted too.
  CCountedTable() { ++alive; }
  ~CCountedTable() override { --alive; }
};
int CCountedTable::alive = 0;
IMPLEMENT_SERIAL(CCountedTable, CQxTableData, VERSIONABLE_SCHEMA | 101)

namespace {

std::vector<BYTE> Store(const CObject* object) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  ar.WriteObject(object);
  // Closing flushes the archive's buffer into the memory file; reading the contents earlier could
  // miss bytes.
  ar.Close();
  return file.Contents();
}

// The caller owns the result. Damaged bytes make ReadObject throw CArchiveException, so no pointer
// is returned then.
CQxRpmSelFunc* Load(const std::vector<BYTE>& bytes) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  return static_cast<CQxRpmSelFunc*>(ar.ReadObject(RUNTIME_CLASS(CQxRpmSelFunc)));
}

}  // namespace

TEST(RpmSelectionTest, AddFindAndRemove) {
  {
    CQxRpmSelFunc rpm("Speeds", nullptr, 1);
    // An entry without a table is refused with -1 and leaves the list empty.
    EXPECT_EQ(rpm.AddRpmData(1500, nullptr), -1);
    EXPECT_EQ(rpm.GetRpmCount(), 0);
    auto* a = new CCountedTable;
    auto* b = new CCountedTable;
    auto* c = new CCountedTable;
    EXPECT_EQ(rpm.AddRpmData(1000, a), 0);
    EXPECT_EQ(rpm.AddRpmData(2000, b), 1);
    // A speed may occur twice: the new entry is appended at index 2 instead of replacing the
    // first.
    EXPECT_EQ(rpm.AddRpmData(1000, c), 2);
    EXPECT_EQ(a->GetParent(), &rpm);
    // A double argument looks up by speed, an int by position, hence the explicit 2000.0.
    EXPECT_EQ(rpm.GetRpmData(2000.0), b);
    EXPECT_EQ(rpm.GetRpmIndex(c), 2);
    EXPECT_EQ(rpm.GetRpmData(5), nullptr);
    EXPECT_EQ(rpm.GetRpmData(-1), nullptr);
    rpm.GetRpm(1) = 2500;
    EXPECT_EQ(rpm.GetRpmIndex(2500.0), 1);

    // Removes both entries at 1000 and deletes a and c, which leaves b as the one living table.
    rpm.RemoveRpmData(1000.0);
    EXPECT_EQ(rpm.GetRpmIndex(1000.0), -1);
    EXPECT_EQ(rpm.GetRpmCount(), 1);
    EXPECT_EQ(CCountedTable::alive, 1);

    auto* nan = new CCountedTable;
    rpm.AddRpmData(NAN, nan);
    // NaN differs from itself under ==, so the lookup has to treat two NaNs as the same speed.
    EXPECT_EQ(rpm.GetRpmData(NAN), nan);
    rpm.RemoveRpmData(static_cast<CQxTableData*>(b));
    EXPECT_EQ(CCountedTable::alive, 1);
  }
  // Checked after the block, when the list's destructor has deleted the table still listed under
  // NaN.
  EXPECT_EQ(CCountedTable::alive, 0);
}

TEST(RpmSelectionTest, ATableListedTwiceIsDeletedOnce) {
  {
    CQxRpmSelFunc rpm("Speeds", nullptr, 1);
    auto* shared = new CCountedTable;
    rpm.AddRpmData(1000, shared);
    rpm.AddRpmData(3000, shared);
    rpm.RemoveRpmData(1000.0);  // still listed under 3000: stays alive
    EXPECT_EQ(CCountedTable::alive, 1);
    EXPECT_EQ(rpm.GetRpmData(3000.0), shared);
    rpm.AddRpmData(4000, shared);
    // Archived twice, read back as one table in two entries.
    std::unique_ptr<CQxRpmSelFunc> copy(Load(Store(&rpm)));
    ASSERT_EQ(copy->GetRpmCount(), 2);
    // The archive stores an object once and refers back to it afterwards, so both entries must
    // point to the same table.
    EXPECT_EQ(copy->GetRpmData(0), copy->GetRpmData(1));
    // One original plus one loaded table; two separate loaded copies would give 3.
    EXPECT_EQ(CCountedTable::alive, 2);
    // Removing by table deletes the original a single time although it is listed under 3000 and
    // 4000. The table that remains belongs to the copy.
    rpm.RemoveRpmData(static_cast<CQxTableData*>(shared));
    EXPECT_EQ(CCountedTable::alive, 1);
  }
  EXPECT_EQ(CCountedTable::alive, 0);
}

TEST(RpmSelectionTest, ArchiveKeepsOrderAndParents) {
  CQxRpmSelFunc rpm("Speeds", nullptr, 1);
  // The speeds are out of order on purpose, so a list that sorted them would fail.
  for (double speed : {3000.0, 1000.0, 2000.0}) {
    auto* table = new CCountedTable;
    table->SetName(CString::Formatted("%g", speed));
    rpm.AddRpmData(speed, table);
  }
  const auto bytes = Store(&rpm);
  std::unique_ptr<CQxRpmSelFunc> copy(Load(bytes));
  ASSERT_EQ(copy->GetRpmCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(copy->GetRpm(i), rpm.GetRpm(i));
    EXPECT_EQ(copy->GetRpmData(i)->GetName(), rpm.GetRpmData(i)->GetName());
    EXPECT_EQ(copy->GetRpmData(i)->GetParent(), copy.get());
  }
  // Drops the copy's tables so that the count taken next covers just the three of rpm.
  copy.reset();
  // Every truncation fails cleanly and leaks nothing.
  const int before = CCountedTable::alive;
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_THROW(Load(std::vector<BYTE>(bytes.begin(), bytes.begin() + static_cast<long>(n))), CArchiveException) << n;
  // Tables already read before a cut must be deleted when the load fails, or the count would grow.
  EXPECT_EQ(CCountedTable::alive, before);
  testing_support::TakeMessages();
}

TEST(RpmSelectionTest, RefusesATableOwnedElsewhere) {
  // Two top-level objects: a table, then an rpm element listing that same table.
  CQxRpmSelFunc rpm("Speeds", nullptr, 1);
  auto* table = new CCountedTable;
  rpm.AddRpmData(1000, table);
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    // The table goes first, so the list's entry becomes a reference to an object that is already
    // loaded and held by someone else.
    ar.WriteObject(table);
    ar.WriteObject(&rpm);
    ar.Close();
  }
  file.SeekToBegin();
  CArchive ar(&file, CArchive::load);
  std::unique_ptr<CObject> first(ar.ReadObject(nullptr));
  // Accepting it would give the table two owners, first and the list, and so a double deletion.
  EXPECT_THROW(ar.ReadObject(nullptr), CArchiveException);
  testing_support::TakeMessages();
}

TEST(RpmSelectionTest, DestroyingClosesTheWindowFirst) {
  struct Frame : IQxFrameHook {
    // -1 means that CloseFrame has not been called.
    int tablesAliveAtClose = -1;
    void CloseFrame() override { tablesAliveAtClose = CCountedTable::alive; }
  } frame;
  {
    // The list lives in an inner block so that frame outlives it and can still be called from its
    // destructor.
    CQxRpmSelFunc rpm("Speeds", nullptr, 1);
    rpm.AddRpmData(1000, new CCountedTable);
    rpm.SetThisFrameWnd(&frame);
  }
  EXPECT_EQ(frame.tablesAliveAtClose, 1);
  EXPECT_EQ(CCountedTable::alive, 0);
}
