/*
 * Checks CQxSubsystemTable and CQxStringList: editing, searching, sorting, the string list's read
 * cursor, and archiving. Store and Load pass either class through a memory file, and Entries
 * copies a table into a vector for comparison. Both classes archive a four-byte count followed by
 * length-prefixed texts. The cursor is separate from the entries: editing, assigning and loading
 * leave it where it was, even beyond the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "datacore/stringlist.h"

namespace {

std::vector<std::string> Entries(CQxSubsystemTable& t) {
  std::vector<std::string> out;
  for (int i = 0; i < t.GetCount(); ++i) out.push_back(t[i].str());
  return out;
}

template <typename T>
std::vector<BYTE> Store(T& object) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  object.Serialize(ar);
  ar.Close();
  return file.Contents();
}

template <typename T>
void Load(T& object, const std::vector<BYTE>& bytes) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  object.Serialize(ar);
}

}  // namespace

TEST(SubsystemTableTest, EntriesSearchDeleteAndSort) {
  CQxSubsystemTable t;
  t.Add(nullptr);
  EXPECT_EQ(t.GetCount(), 0);
  t.Add("A");
  t.Add("a");
  // The search respects case, so "A" at index 0 is passed over.
  EXPECT_EQ(t.GetIndex("a"), 1);
  EXPECT_EQ(t["zz"], -1);
  t.Clear();
  t.Add("b");
  t.Add("x");
  t.Add("b");
  // Removes just the first match; the later "b" stays.
  t.Delete("b");
  EXPECT_EQ(Entries(t), (std::vector<std::string>{"x", "b"}));
  // An index outside the table is ignored.
  t.Delete(5);
  t.Delete(-1);
  EXPECT_EQ(t.GetCount(), 2);

  CQxSubsystemTable s;
  s.Add("b");
  s.Add("B");
  s.Add("a");
  // Sorts by character code, so "B" (0x42) comes before "a" (0x61).
  s.Sort();
  EXPECT_EQ(Entries(s), (std::vector<std::string>{"B", "a", "b"}));
  s.Swap(0, 2);
  EXPECT_EQ(s.GetDataPointer()[0], "b");

  s = s;  // self-assignment keeps the entries
  EXPECT_EQ(s.GetCount(), 3);
  s.Append(s);  // appending a table to itself doubles it once
  EXPECT_EQ(s.GetCount(), 6);
  t = s;
  EXPECT_EQ(Entries(t), Entries(s));
}

TEST(SubsystemTableTest, ArchiveReplacesEntries) {
  CQxSubsystemTable t;
  t.Add("Cav Lwr");
  t.Add("");
  const std::vector<BYTE> bytes = Store(t);
  // Count 2, then length 7 with its text, then a lone 0 for the empty entry.
  EXPECT_EQ(bytes, (std::vector<BYTE>{2, 0, 0, 0, 7, 'C', 'a', 'v', ' ', 'L', 'w', 'r', 0}));
  CQxSubsystemTable target;
  target.Add("old");
  Load(target, bytes);
  EXPECT_EQ(Entries(target), (std::vector<std::string>{"Cav Lwr", ""}));

  // A failed load keeps what the table held.
  std::vector<BYTE> cut(bytes.begin(), bytes.end() - 3);
  EXPECT_THROW(Load(target, cut), CArchiveException);
  EXPECT_EQ(target.GetCount(), 2);
  // A count of 0x7FFFFFFF with one byte of data behind it has to end in an exception.
  std::vector<BYTE> huge = {0xFF, 0xFF, 0xFF, 0x7F, 0};
  EXPECT_THROW(Load(target, huge), CArchiveException);
  std::vector<BYTE> negative = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_THROW(Load(target, negative), CArchiveException);
}

TEST(StringListTest, CursorReadsAndSeeks) {
  CQxStringList list;
  list.Add("ab");
  list.Add("xy");
  list.Add("zx");
  CString out;
  EXPECT_TRUE(list.GetString(out));
  EXPECT_TRUE(list.GetString(out));
  EXPECT_TRUE(list.GetString(out));
  EXPECT_EQ(out, "zx");
  // At the end the read fails and leaves both the cursor and the output string unchanged.
  EXPECT_FALSE(list.GetString(out));
  EXPECT_EQ(list.GetCurPos(), 3u);
  EXPECT_EQ(out, "zx");

  list.SeekToBegin();
  EXPECT_EQ(list.Seek(CString("x")), 1);
  EXPECT_TRUE(list.GetString(out));
  EXPECT_EQ(out, "xy");
  // A failed search moves the cursor from 2 to the end.
  EXPECT_EQ(list.Seek(CString("q")), -1);
  EXPECT_EQ(list.GetCurPos(), 3u);

  list.Seek(7u);  // unchecked
  EXPECT_FALSE(list.GetString(out));
  EXPECT_EQ(list.GetCurPos(), 3u);
}

TEST(StringListTest, EditingKeepsTheCursor) {
  CQxStringList list(5);
  EXPECT_EQ(list.GetCount(), 5u);
  list.Delete(5u);
  EXPECT_EQ(list.GetCount(), 5u);
  list.At(0) = "first";
  list.Seek(2u);
  list.Delete(CString("first"));
  EXPECT_EQ(list.GetCurPos(), 2u);
  EXPECT_EQ(list.GetIndex(CString("")), 0);
  list.SetCount(1);
  CQxStringList copy;
  copy.Seek(1u);
  // Copies the entries but not the cursor: list stands at 2 and copy stays at 1.
  copy = list;
  EXPECT_EQ(copy.GetCurPos(), 1u);
  EXPECT_EQ(copy.GetCount(), 1u);
  copy = copy;
  EXPECT_EQ(copy.GetCount(), 1u);
  list.Clear();
  EXPECT_EQ(list.GetCurPos(), 2u);

  // Loading neither writes nor resets the cursor.
  CQxStringList source;
  source.Add("one");
  source.Seek(1u);
  const std::vector<BYTE> bytes = Store(source);
  EXPECT_EQ(bytes, (std::vector<BYTE>{1, 0, 0, 0, 3, 'o', 'n', 'e'}));
  CQxStringList target;
  target.Seek(4u);
  Load(target, bytes);
  EXPECT_EQ(target.GetCurPos(), 4u);
  EXPECT_EQ(target[0u], "one");
}
