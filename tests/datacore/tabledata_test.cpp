/*
 * Checks CQxTableData through a small in-memory table, CGridTable, which supplies cells and passes
 * edits and pastes on to the base class. Changes run through ChangeDataValue, which may leave an
 * undo record, and a paste takes the same path cell by cell, so undoing takes it back. Further
 * tests cover the clipboard text, the archive form with its schema byte and typed values, damaged
 * input, and the order of steps when a table is destroyed. Cell coordinates count the heading row
 * and column, while data coordinates start at the first value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "datacore/tabledata.h"
#include "platform/classlib/file.h"
#include "platform/system/clipboard.h"
#include "tests/support/test_support.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<BYTE> FromHex(const std::string& hex) {
  std::vector<BYTE> bytes;
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) bytes.push_back(static_cast<BYTE>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

using testing_support::StoreObject;

// The caller owns the table. Exceptions from a damaged archive are passed on, which the cut-off
// tests depend on.
std::unique_ptr<CQxTableData> LoadTable(const std::vector<BYTE>& bytes) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  return std::unique_ptr<CQxTableData>(static_cast<CQxTableData*>(ar.ReadObject(RUNTIME_CLASS(CQxTableData))));
}

// A table of pages x rows x columns of values with the data coordinates
// (page, row, column), headings "Rr" and "Cc", and cells written with full
// precision, the way the band functions lay theirs out.
class CGridTable : public CQxTableData {
 public:
  // Each cell starts with the same value, so a test can tell the cells that were written from the
  // rest.
  CGridTable(unsigned pages, unsigned rows, unsigned cols, double initial)
      : CQxTableData("grid", nullptr, 1), m_pages(pages), m_rows(rows), m_cols(cols), m_values(pages * rows * cols, initial) {}

  // Takes data coordinates from 0, with pages outermost and columns innermost. In a table of 2 x 2
  // pages, At(1, 0, 0) is element (1 * 2 + 0) * 2 + 0 = 4.
  double& At(unsigned page, unsigned row, unsigned col) { return m_values[(page * m_rows + row) * m_cols + col]; }
  const std::vector<double>& Values() const { return m_values; }

  unsigned GetTableFreqCount() const override { return m_pages; }
  CString GetFreqIndicator(unsigned page) const override { return CString::Formatted("page %u", page); }
  // One more than the data rows, for the heading line; the column count does the same for the row
  // headings.
  unsigned GetTableRowCount(unsigned) const override { return m_rows + 1; }
  unsigned GetTableColCount(unsigned) const override { return m_cols + 1; }
  // Row and column include the headings, so data cell (0, 0) is asked for as (1, 1) and both are
  // lowered by one for the index. The 17 significant digits are enough to read the same double
  // back.
  CString GetTableCellData(unsigned row, unsigned col, unsigned page, unsigned) const override {
    if (row == 0 && col == 0) return GetName();
    if (row == 0) return CString::Formatted("C%u", col);
    if (col == 0) return CString::Formatted("R%u", row);
    return CString::Formatted("%.17g", m_values[(page * m_rows + row - 1) * m_cols + col - 1]);
  }
  // Hands over the cell by reference together with its coordinates, because an undo record names
  // its cell by index, row and column.
  void ChangeDataValue(unsigned i, unsigned j, unsigned k, double value, int bUndo) override {
    ChangeStoredValue(At(i, j, k), i, j, k, value, bUndo);
  }
  void CopyToClipboard(CArchive& ar, int bHeader, unsigned page, CRect*) const override {
    // With headings both loops start at 0, without them at 1, which drops the heading line and the
    // first column.
    for (unsigned r = bHeader ? 0 : 1; r <= m_rows; ++r) {
      CString line;
      for (unsigned c = bHeader ? 0 : 1; c <= m_cols; ++c) {
        // Puts a tab before each field but the first, so no line ends in a tab.
        if (c > (bHeader ? 0u : 1u)) line += "\t";
        line += GetTableCellData(r, c, page, 0);
      }
      ar.WriteString(line + "\r\n");
    }
  }
  // The limits include the heading row and column because topLeft counts them too: (1, 1) is the
  // first data cell.
  void PasteFromClipboard(CArchive& ar, unsigned page, CPoint* topLeft) override {
    PasteValues(ar, page, topLeft, GetTableRowCount(page), GetTableColCount(page));
  }

 private:
  unsigned m_pages, m_rows, m_cols;
  std::vector<double> m_values;
};

// The text is passed by its length, without a terminating zero.
void Paste(CQxTableData& table, const std::string& text, CPoint* topLeft, unsigned page = 0) {
  CMemFile file(reinterpret_cast<const BYTE*>(text.data()), text.size());
  CArchive ar(&file, CArchive::load);
  table.PasteFromClipboard(ar, page, topLeft);
}

std::string Copy(const CQxTableData& table, int bHeader) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  table.CopyToClipboard(ar, bHeader, 0, nullptr);
  // Flushes the archive's buffer, so Contents below returns the whole text.
  ar.Close();
  const std::vector<BYTE> bytes = file.Contents();
  return std::string(bytes.begin(), bytes.end());
}

// The base class has no cells, so its queries answer with zero or empty text, and changing a value
// records nothing.
TEST(TableDataTest, BaseTableInterfaceAnswersEmpty) {
  CQxTableData table("t", nullptr, 3);
  EXPECT_EQ(table.GetTableDataType(), 0);
  EXPECT_EQ(table.GetTableRowCount(0), 0u);
  EXPECT_EQ(table.GetTableColCount(0), 0u);
  EXPECT_EQ(table.GetTableFreqCount(), 0u);
  EXPECT_EQ(table.GetTableIndexCount(), 0u);
  EXPECT_EQ(table.GetTableCellData(0, 0, 0, 0), "");
  EXPECT_EQ(table.GetTableCellColor(1, 1, 0), 0u);
  EXPECT_FALSE(table.CanChangeValues());
  table.CanChangeCalues(TRUE);
  EXPECT_FALSE(table.CanChangeValues());
  EXPECT_EQ(Copy(table, TRUE), "");
  table.ChangeDataValue(0, 0, 0, 1.0, TRUE);
  EXPECT_EQ(table.GetUndoBufferSize(), 0);
  // 0xFFFFFFFF means that there was nothing to undo. Otherwise the result is the page of the
  // change taken back.
  EXPECT_EQ(table.UndoData(), 0xFFFFFFFFu);
  EXPECT_EQ(table.GetUndoData(0), nullptr);

  CGridTable grid(3, 1, 1, 0);
  // Without overrides of their own, the index count and texts follow the table's pages.
  EXPECT_EQ(grid.GetTableIndexCount(), 3u);
  EXPECT_EQ(grid.GetTableIndexText(2), "page 2");
}

TEST(TableDataTest, UndoTakesBackChangesNewestFirst) {
  CGridTable grid(2, 3, 2, 1.0);
  // Each record keeps the value before the change: 1.0 for this one, 5.0 for the next. Undoing
  // therefore goes 6.0, 5.0, 1.0.
  grid.ChangeDataValue(1, 2, 1, 5.0, TRUE);
  grid.ChangeDataValue(1, 2, 1, 6.0, TRUE);
  grid.ChangeDataValue(0, 0, 0, 1.0, TRUE);  // the same value: nothing recorded
  grid.ChangeDataValue(0, 1, 0, 9.0, FALSE);  // not recorded, but stored
  EXPECT_EQ(grid.At(0, 1, 0), 9.0);
  ASSERT_EQ(grid.GetUndoBufferSize(), 2);
  const tagQXUNDODATA* oldest = grid.GetUndoData(0);
  ASSERT_NE(oldest, nullptr);
  EXPECT_EQ(oldest->index, 1u);
  EXPECT_EQ(oldest->row, 2u);
  EXPECT_EQ(oldest->column, 1u);
  EXPECT_EQ(oldest->value, 1.0);
  EXPECT_EQ(grid.GetUndoData(1)->value, 5.0);
  // An index outside the buffer gives nullptr, on either side.
  EXPECT_EQ(grid.GetUndoData(-1), nullptr);
  EXPECT_EQ(grid.GetUndoData(2), nullptr);

  EXPECT_EQ(grid.UndoData(), 1u);
  EXPECT_EQ(grid.At(1, 2, 1), 5.0);
  EXPECT_EQ(grid.UndoData(), 1u);
  EXPECT_EQ(grid.At(1, 2, 1), 1.0);
  EXPECT_EQ(grid.GetUndoBufferSize(), 0);
  EXPECT_EQ(grid.UndoData(), 0xFFFFFFFFu);
}

// NaN does not equal itself under ==, so a plain comparison would record a change when NaN
// replaces NaN. QfxSameValue treats two NaNs as the same value.
TEST(TableDataTest, NaNIsAValueOfItsOwn) {
  struct Case {
    double before, after;
    bool changes;
  };
  const Case cases[] = {
      {kNaN, kNaN, false}, {1.0, kNaN, true}, {kNaN, 1.0, true}, {0.0, kNaN, true}, {kNaN, 0.0, true}, {2.0, 2.0, false},
  };
  for (const Case& c : cases) {
    CGridTable grid(1, 1, 1, c.before);
    grid.ChangeDataValue(0, 0, 0, c.after, TRUE);
    EXPECT_EQ(grid.GetUndoBufferSize(), c.changes ? 1 : 0) << c.before << " -> " << c.after;
    EXPECT_TRUE(QfxSameValue(grid.At(0, 0, 0), c.after));
    // Where nothing was recorded this call does nothing, and the check below still holds because
    // before and after are the same.
    grid.UndoData();
    EXPECT_TRUE(QfxSameValue(grid.At(0, 0, 0), c.before));
  }
  // The sign of a NaN makes no difference.
  EXPECT_TRUE(QfxSameValue(kNaN, -kNaN));
  EXPECT_FALSE(QfxSameValue(kNaN, 0.0));
  EXPECT_FALSE(QfxSameValue(0.0, kNaN));
}

TEST(TableDataTest, PasteFillsCellsFieldByField) {
  // No text below pastes a 9 into a cell, so a 9 in the result means that the cell was left alone.
  constexpr double X = 9.0;  // the value before the paste
  struct Case {
    const char* what;
    std::string text;
    // x is the column and y the row: {1, 4} starts below the three data rows, {4, 1} to the right
    // of the three columns.
    CPoint topLeft;
    std::vector<double> expected;  // 3 rows x 3 columns
  };
  // When the text has a heading line, that line and the first field of each following line are
  // skipped, so 100 and 200 are not stored. A field has to be a number as a whole: "1,5", "1.5abc"
  // and "0x10" leave their cells alone but still take up a column.
  const std::vector<Case> cases = {
      {"CR LF", "1\t2\t3\r\n4\t5\t6\r\n", {1, 1}, {1, 2, 3, 4, 5, 6, X, X, X}},
      {"LF", "1\t2\n4\t5\n", {1, 1}, {1, 2, X, 4, 5, X, X, X, X}},
      {"CR, last line without an end", "1\r2\r3", {1, 1}, {1, X, X, 2, X, X, 3, X, X}},
      {"mixed ends, rows beyond the table", "1\r\n2\n3\r4\r\n", {1, 1}, {1, X, X, 2, X, X, 3, X, X}},
      {"heading line and column", "Freq\tA\tB\r\n100\t1\t2\r\n200\t3\t4", {1, 1}, {1, 2, X, 3, 4, X, X, X, X}},
      {"a field that is not a number keeps its cell", "1\t2\t3\r\n4\tx\t6\r\n1,5\t1.5abc\t0x10", {1, 1},
       {1, 2, 3, 4, X, 6, X, X, X}},
      {"an empty field keeps its cell", "1\t\t3\r\n\t \t7", {1, 1}, {1, X, 3, X, X, 7, X, X, X}},
      {"blanks around a number", " 2.5 \t-1e-3", {1, 1}, {2.5, -1e-3, X, X, X, X, X, X, X}},
      {"from the middle, columns beyond the table", "5\t6\r\n7\t8", {2, 2}, {X, X, X, X, 5, 6, X, 7, 8}},
      {"start below 1 counts as 1", "5", {0, -4}, {5, X, X, X, X, X, X, X, X}},
      {"start row beyond the table", "5", {1, 4}, {X, X, X, X, X, X, X, X, X}},
      {"start column beyond the table", "5", {4, 1}, {X, X, X, X, X, X, X, X, X}},
      {"empty first line", "\r\n1\t2", {1, 1}, {X, X, X, X, X, X, X, X, X}},
      {"heading line only", "Freq\tA", {1, 1}, {X, X, X, X, X, X, X, X, X}},
      {"nothing", "", {1, 1}, {X, X, X, X, X, X, X, X, X}},
  };
  for (const Case& c : cases) {
    CGridTable grid(1, 3, 3, X);
    CPoint topLeft = c.topLeft;
    Paste(grid, c.text, &topLeft);
    EXPECT_EQ(grid.Values(), c.expected) << c.what;
    int changed = 0;
    for (double v : c.expected) changed += v != X;
    // One record per cell changed; a field that was skipped must not leave one.
    EXPECT_EQ(grid.GetUndoBufferSize(), changed) << c.what;
    // Takes back the whole paste, up to the value that reports an empty buffer.
    while (grid.UndoData() != 0xFFFFFFFFu) {
    }
    EXPECT_EQ(grid.Values(), std::vector<double>(9, X)) << c.what;
  }
}

TEST(TableDataTest, PasteGoesToTheGivenPage) {
  CGridTable grid(3, 2, 2, 0.0);
  CPoint topLeft(1, 1);
  Paste(grid, "1\t2\r\n3\t4", &topLeft, 2);
  EXPECT_EQ(grid.At(2, 0, 0), 1.0);
  EXPECT_EQ(grid.At(2, 1, 1), 4.0);
  EXPECT_EQ(grid.At(0, 0, 0), 0.0);
  // Reports page 2, the page that was pasted into.
  EXPECT_EQ(grid.UndoData(), 2u);

  CGridTable other(1, 2, 2, 0.0);
  // Without a start point the paste begins at the first data cell, so the second field lands in
  // column 1.
  Paste(other, "1\t2", nullptr);
  EXPECT_EQ(other.At(0, 0, 1), 2.0);
}

// Values that only a full-precision text gives back.
std::vector<double> Awkward(size_t n) {
  // A fixed seed gives the same values in each run, so a failure can be repeated.
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  // These are powers of two, so the random values stay below 2^300, about 2e90. The extremes of
  // double come from the fixed list.
  std::uniform_int_distribution<int> exponent(-320, 300);
  std::vector<double> values = {0.1, 1.0 / 3, -2.0 / 3, 1e-300, 4.9406564584124654e-324, 2.2250738585072014e-308,
                                1.7976931348623157e308, -1.7976931348623157e308, 123456789012345678.0, 0.0};
  while (values.size() < n) values.push_back(std::ldexp(mantissa(random), exponent(random)));
  // Cuts the list when fewer values are wanted than the fixed ones.
  values.resize(n);
  return values;
}

TEST(TableDataTest, CopyThenPasteGivesBackEveryValue) {
  for (int bHeader : {TRUE, FALSE}) {
    CGridTable source(1, 12, 5, 0.0);
    const std::vector<double> values = Awkward(60);
    // Five columns per row: value 7 goes to row 1, column 2.
    for (unsigned i = 0; i < values.size(); ++i) source.At(0, i / 5, i % 5) = values[i];
    // Starts with another value than the source, so a cell the paste missed is noticed.
    CGridTable target(1, 12, 5, 7.0);
    CPoint topLeft(1, 1);
    Paste(target, Copy(source, bHeader), &topLeft);
    // Exact comparison without a tolerance; it works because the values contain no NaN.
    EXPECT_EQ(target.Values(), source.Values()) << "header " << bHeader;
  }
}

class CRecordingClipboard : public IClipboard {
 public:
  CString GetText() override {
    ++reads;
    return text;
  }
  void SetText(const CString& value) override {
    ++writes;
    text = value;
  }
  CString text;
  // The counts show whether a call reached this clipboard and not the in-process one.
  int reads = 0, writes = 0;
};

TEST(TableDataTest, ClipboardCarriesTheTableText) {
  CGridTable source(1, 2, 2, 0.0);
  source.At(0, 0, 0) = 0.1;
  source.At(0, 1, 1) = -3e-7;

  // The in-process clipboard.
  QfxCopyTableToClipboard(source, TRUE, 0, nullptr);
  EXPECT_EQ(ReadClipboardText(), Copy(source, TRUE));
  CGridTable target(1, 2, 2, 5.0);
  CPoint topLeft(1, 1);
  EXPECT_TRUE(QfxPasteTableFromClipboard(target, 0, &topLeft));
  EXPECT_EQ(target.Values(), source.Values());

  // An installed clipboard takes over.
  CRecordingClipboard clipboard;
  // Returns the clipboard installed before; nullptr stands for the in-process one.
  EXPECT_EQ(SetClipboard(&clipboard), nullptr);
  QfxCopyTableToClipboard(source, FALSE, 0, nullptr);
  EXPECT_EQ(clipboard.writes, 1);
  EXPECT_EQ(clipboard.text, "0.10000000000000001\t0\r\n0\t-2.9999999999999999e-07\r\n");
  clipboard.text = "";
  // An empty text counts as nothing to paste and gives FALSE, although the clipboard was read.
  EXPECT_FALSE(QfxPasteTableFromClipboard(target, 0, &topLeft));
  EXPECT_EQ(clipboard.reads, 1);
  // Has to come before the local clipboard goes out of scope, or later calls would use a destroyed
  // object.
  EXPECT_EQ(SetClipboard(nullptr), &clipboard);
}

// "T", ID 7, no children, flags 0; can-change flag 1; one typed value.
const char kTableHex[] =
    "FFFF 6500 0C00 435178546162 6C6544617461"  // CQxTableData, schema 101
    "65 01 54 07000000 00000000 00000000 00000000"    // element part
    "65 01000000"                                     // schema byte, can-change flag
    "00 01000000 FFFF 0000 0D00 43517853746449 6E7444617461 04000000 09000000";  // CQxStdIntData 4 = 9

TEST(TableDataTest, ArchivesTheElementWithItsTypedValues) {
  const std::vector<BYTE> bytes = FromHex(kTableHex);
  const std::unique_ptr<CQxTableData> table = LoadTable(bytes);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->GetName(), "T");
  EXPECT_EQ(table->GetID(), 7);
  EXPECT_TRUE(table->CanChangeValues());
  ASSERT_EQ(table->GetQxStdDataList()->GetSize(), 1);
  int value = 0;
  table->GetQxStdDataList()->GetData(4)->GetValue(value);
  EXPECT_EQ(value, 9);
  // Storing what was loaded gives the same bytes, so each field of the archive was kept.
  EXPECT_EQ(StoreObject(table.get()), bytes);

  // A duplicate keeps them too.
  const std::unique_ptr<CMElement> copy(table->Duplicate(nullptr));
  ASSERT_TRUE(copy->IsKindOf(RUNTIME_CLASS(CQxTableData)));
  EXPECT_EQ(static_cast<CQxTableData*>(copy.get())->GetQxStdDataList()->GetSize(), 1);
}

// The typed values are archived just when a schema accompanies the object. The test stores and
// loads both ways, into a table that already holds a typed value.
TEST(TableDataTest, TypedValuesTravelOnlyWithTheSchemaByte) {
  CQxTableData table("T", nullptr, 7);
  table.GetQxStdDataList()->Add(new CQxStdIntData(4, 9));

  // A direct Serialize writes no schema bytes and so no typed values.
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    table.Serialize(ar);
    ar.Close();
  }
  EXPECT_EQ(file.Contents(), FromHex("01 54 07000000 00000000 00000000 00000000 00000000"));
  // The same file is read back, so its position has to return to the start.
  file.SeekToBegin();
  CQxTableData loaded;
  loaded.GetQxStdDataList()->Add(new CQxStdIntData(1, 1));
  {
    CArchive ar(&file, CArchive::load);
    // No object schema was set on this archive, so loading stops after the element part and leaves
    // the typed value with ID 1 in place.
    loaded.Serialize(ar);
  }
  EXPECT_EQ(loaded.GetName(), "T");
  ASSERT_EQ(loaded.GetQxStdDataList()->GetSize(), 1);  // kept
  EXPECT_EQ(loaded.GetQxStdDataList()->GetAt(0)->GetID(), 1);

  // Loading with the byte replaces the typed values.
  const std::vector<BYTE> bytes = StoreObject(&table);
  CMemFile objectFile(bytes.data(), bytes.size());
  CArchive ar(&objectFile, CArchive::load);
  UINT schema = 0;
  // Does by hand what ReadObject does for a new object: read the class header and pass its schema
  // to the archive. That way an existing table can be loaded and seen to lose its old typed value.
  ar.ReadClass(RUNTIME_CLASS(CQxTableData), &schema);
  ar.SetObjectSchema(schema);
  loaded.Serialize(ar);
  ASSERT_EQ(loaded.GetQxStdDataList()->GetSize(), 1);
  EXPECT_EQ(loaded.GetQxStdDataList()->GetAt(0)->GetID(), 4);

  // A stored byte below 101 means no typed values follow.
  std::string hex(kTableHex);
  // Cuts the archive at the table's own schema byte and puts 0x64, which is 100, in its place. The
  // can-change flag still follows and is read.
  hex = hex.substr(0, hex.find("65 01000000")) + "64 01000000";
  const std::unique_ptr<CQxTableData> older = LoadTable(FromHex(hex));
  EXPECT_EQ(older->GetQxStdDataList()->GetSize(), 0);
  EXPECT_TRUE(older->CanChangeValues());
}

TEST(TableDataTest, DamagedArchivesFailCleanly) {
  const std::vector<BYTE> bytes = FromHex(kTableHex);
  // Tries each length short of the full one; the complete archive is left out because it loads.
  for (size_t n = 0; n < bytes.size(); ++n) {
    const std::vector<BYTE> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    EXPECT_THROW(LoadTable(cut), CArchiveException) << "cut at " << n;
  }
  std::string hex(kTableHex);
  // Replaces the 11 characters "00 01000000", the version byte and the count, and keeps the rest.
  // The count becomes 0x7FFFFFFF with a single value behind it.
  hex.replace(hex.find("00 01000000 FFFF"), 11, "00 FFFFFF7F");
  EXPECT_THROW(LoadTable(FromHex(hex)), CArchiveException);
  testing_support::TakeMessages();
}

class CRecordingFrame : public IQxFrameHook {
 public:
  // Called while the table is being destroyed, and reads its typed values, so those must still
  // exist at that moment.
  void CloseFrame() override {
    ++closes;
    typedValuesAtClose = table->GetQxStdDataList()->GetSize();
  }
  CQxTableData* table = nullptr;
  int closes = 0;
  // -1 cannot be a list size, so it tells a frame that was not closed from a list that was already
  // empty.
  int typedValuesAtClose = -1;
};

TEST(TableDataTest, DestroyingTheElementClosesItsWindowFirst) {
  CRecordingFrame frame;
  auto* table = new CQxTableData("t", nullptr, 1);
  table->GetQxStdDataList()->Add(new CQxStdIntData(1, 1));
  // The frame is a local object: the table may close it but must not delete it.
  table->SetThisFrameWnd(&frame);
  EXPECT_EQ(table->GetThisFrameWnd(), &frame);
  frame.table = table;
  delete table;
  EXPECT_EQ(frame.closes, 1);
  // The one typed value was still in the list, so the frame was closed before the list was
  // emptied.
  EXPECT_EQ(frame.typedValuesAtClose, 1);
}

}  // namespace
