/*
 * Exercises a function that holds two values per frequency band, one for each direction between
 * two subsystems. Direction 0 runs from subsystem 0 to subsystem 1, and direction 1 runs back. The
 * tests fill such a function band by band, then follow the values through table cells, clipboard
 * text, undo, the binary archive and text files. Values are compared after each way back, with NaN
 * and infinities included where the format has to carry them.
 */
#include <gtest/gtest.h>

#include "datacore/clffunc.h"
#include "datacore/stringlist.h"
#include "tests/datacore/band_test_util.h"

namespace {

using namespace band_test;

std::vector<double> Direction(const CQxClfFunc& f, unsigned d) {
  std::vector<double> values;
  for (unsigned b = 0; b < f.GetDataCount(); ++b) values.push_back(f.DataValue(b, d));
  return values;
}

// The band count comes from f, not from the vectors, so each vector needs at least GetDataCount()
// entries.
void Fill(CQxClfFunc& f, const std::vector<double>& centres, const std::vector<double>& forward,
          const std::vector<double>& backward) {
  for (unsigned b = 0; b < f.GetDataCount(); ++b) {
    f.DataIndex(b) = centres[b];
    f.DataValue(b, 0) = forward[b];
    f.DataValue(b, 1) = backward[b];
  }
}

TEST(ClfTest, NamesAndTableTexts) {
  CQxClfFunc f("CLF A-B", "A", "B", 2, nullptr, 7);
  // Row 0 and column 0 hold headings, so band b stands in row b + 1 and direction d in column d +
  // 1. Two bands thus give a 3 by 3 table.
  Fill(f, {100, 125}, {0.5, 0}, {-2, kNaN});
  EXPECT_EQ(f.GetTableDataType(), CQxTableData::kTypeClf);
  EXPECT_EQ(f.GetTableIndexCount(), 0u);
  EXPECT_EQ(f.GetTableFreqCount(), 0u);
  EXPECT_EQ(f.GetTableRowCount(0), 3u);
  EXPECT_EQ(f.GetTableColCount(0), 3u);
  EXPECT_EQ(f.GetIndex("A"), 0);
  EXPECT_EQ(f.GetIndex("B"), 1);
  EXPECT_EQ(f.GetIndex("C"), -1);
  // Only slots 0 and 1 exist: a name set in slot 2 is dropped and reads back empty.
  f.SetSubsystem(2, "X");
  EXPECT_EQ(f.GetSubsystem(2), "");

  EXPECT_EQ(f.GetTableCellData(0, 0, 0, 0), "CLF A-B");
  EXPECT_EQ(f.GetTableCellData(0, 1, 0, 0), "[A] -> [B]");
  EXPECT_EQ(f.GetTableCellData(0, 2, 0, 0), "[B] -> [A]");
  EXPECT_EQ(f.GetTableCellData(2, 0, 0, 0), "125");
  // The last argument 2 asks for two decimals; with 0, as in the next line, the text is as short
  // as the value permits.
  EXPECT_EQ(f.GetTableCellData(1, 1, 0, 2), "5.00e-01");
  EXPECT_EQ(f.GetTableCellData(2, 1, 0, 0), "0e+00");  // a loss factor of 0 in scientific form too
  EXPECT_EQ(f.GetTableCellData(2, 2, 0, 0), "nan");
  EXPECT_EQ(f.GetTableCellData(3, 1, 0, 0), "");
  EXPECT_EQ(f.GetTableCellData(1, 3, 0, 0), "");

  CQxSubsystemTable names;
  f.GetSelection(1, 2, 0, &names);
  ASSERT_EQ(names.GetCount(), 2);
  // The names come in slot order.
  EXPECT_EQ(names[0], "A");
  EXPECT_EQ(names[1], "B");

  EXPECT_EQ(Copy(f, TRUE), "Frequency [Hz]\tCLF[A->B]\tCLF[B->A]\r\n100\t5e-01\t-2e+00\r\n125\t0e+00\tnan\r\n");
  // Without headings the frequency column goes too, leaving bare values.
  EXPECT_EQ(Copy(f, FALSE), "5e-01\t-2e+00\r\n0e+00\tnan\r\n");
  // The rectangle's edges are inclusive: equal corners select the one cell in column 2, row 2. The
  // copy still adds its frequency and headings.
  CRect second(2, 2, 2, 2);
  EXPECT_EQ(Copy(f, TRUE, &second), "Frequency [Hz]\tCLF[B->A]\r\n125\tnan\r\n");
}

TEST(ClfTest, AssignmentTakesTheOthersBands) {
  CQxClfFunc big("Big", "A", "B", 10, nullptr, 1);
  for (unsigned b = 0; b < 10; ++b) {
    big.DataIndex(b) = 100 + b;
    big.DataValue(b, 0) = b;
    big.DataValue(b, 1) = -static_cast<double>(b);
  }
  CQxClfFunc small("Small", "X", "Y", 5, nullptr, 2);
  // Assignment resizes the target from 5 to 10 bands and takes centres, values and subsystem
  // names, but the target keeps its own name.
  small = big;
  EXPECT_EQ(small.GetDataCount(), 10u);
  EXPECT_EQ(small.GetName(), "Small");
  EXPECT_EQ(small.GetSubsystem(0), "A");
  EXPECT_EQ(small.DataIndex(9), 109);
  EXPECT_EQ(Direction(small, 1), Direction(big, 1));
  // Self-assignment must not drop the bands before they are copied.
  small = small;
  EXPECT_EQ(small.GetDataCount(), 10u);

  EXPECT_TRUE(small.ReplaceName("A", "Plate"));
  EXPECT_EQ(small.GetSubsystem(0), "Plate");
  // The function's own name is replaced as well, yet the answer is FALSE: TRUE reports a renamed
  // subsystem.
  EXPECT_FALSE(small.ReplaceName("Small", "Little"));
  EXPECT_EQ(small.GetName(), "Little");
}

TEST(ClfTest, ChangesPastesAndUndo) {
  CQxClfFunc f("F", "A", "B", 3, nullptr, 1);
  // The heading line and the frequency column are recognised and left out of the values. The cell
  // "x" is skipped, not stored as 0, so this paste records three undo steps.
  Paste(f, "Frequency\tCLF[A->B]\tCLF[B->A]\n100\t0.1\t0.2\n125\tx\t0.3\n", nullptr);
  EXPECT_EQ(Direction(f, 0), (std::vector<double>{0.1, 0, 0}));
  EXPECT_EQ(Direction(f, 1), (std::vector<double>{0.2, 0.3, 0}));
  // The point is column 2, row 3: direction 1 of band 2. The 0.8 would fall in column 3 and is
  // dropped, so the fourth undo step is the 0.9.
  CPoint second(2, 3);
  Paste(f, "0.9\t0.8\n", &second);  // one column left in the row
  EXPECT_EQ(f.DataValue(2, 1), 0.9);
  ASSERT_EQ(f.GetUndoBufferSize(), 4);
  const tagQXUNDODATA* last = f.GetUndoData(3);
  // Undo records count from the first value, without the heading row and column: table cell (3, 2)
  // is recorded as (2, 1).
  EXPECT_EQ(last->row, 2u);
  EXPECT_EQ(last->column, 1u);
  // UndoData takes back one step per call and answers ~0u once none is left, so the loop body
  // stays empty.
  while (f.UndoData() != ~0u) {
  }
  EXPECT_EQ(Direction(f, 0), std::vector<double>(3, 0.0));
  EXPECT_EQ(Direction(f, 1), std::vector<double>(3, 0.0));
  f.ChangeDataValue(0, 1, 2, 5, TRUE);
  f.ChangeDataValue(0, 3, 0, 5, TRUE);
  EXPECT_EQ(f.GetUndoBufferSize(), 0);
}

TEST(ClfArchiveTest, GoldenBytesAndRoundTrip) {
  CQxClfFunc f("C", "A", "B", 2, nullptr, 9);
  Fill(f, {100, 125}, {0.5, kNaN}, {0.25, -kInf});
  // Values are interleaved by band: forward then backward for 100 Hz, then the same pair for 125
  // Hz. The class's own part starts with a schema byte, followed by both subsystem names.
  const Bytes bytes = ByteWriter()
                          .NewClass("CQxClfFunc")
                          .TableData("C", 9)
                          .Bands({100, 125})
                          .Byte(101)
                          .String("A")
                          .String("B")
                          .Double(0.5)
                          .Double(0.25)
                          .Double(kNaN)
                          .Double(-kInf)
                          .bytes;
  EXPECT_EQ(StoreObject(&f), bytes);
  const auto loaded = LoadObject<CQxClfFunc>(bytes);
  EXPECT_EQ(loaded->GetSubsystem(1), "B");
  EXPECT_TRUE(SameValues(Direction(*loaded, 0), Direction(f, 0)));
  EXPECT_TRUE(SameValues(Direction(*loaded, 1), Direction(f, 1)));
  EXPECT_EQ(StoreObject(loaded.get()), bytes);

  ExpectEveryCutFails<CQxClfFunc>(bytes);
  ExpectEveryCorruptionFailsCleanly(bytes);
  // The count claims 16777216 bands with a single double behind it. Loading must end in an archive
  // exception, not in another exception type from a failed allocation.
  const Bytes tooMany =
      ByteWriter().NewClass("CQxClfFunc").TableData("C", 9).Byte(101).Long(0x01000000).Double(1).Byte(101).String("A").String("B").bytes;
  EXPECT_THROW(LoadObject<CQxClfFunc>(tooMany), CArchiveException);
  testing_support::TakeMessages();
}

TEST(ClfTextTest, ExportThenImportGivesBackEveryValue) {
  // The first eleven values are fixed whatever the seed; only the twelfth tells the two directions
  // apart.
  const std::vector<double> forward = Awkward(12, 1);
  const std::vector<double> backward = Awkward(12, 2);
  CQxClfFunc f("CLF Plate-Cav", "Plate~B", "Cav", 12, nullptr, 31);
  Fill(f, std::vector<double>(12, 100), forward, backward);
  TextFile file;
  ASSERT_TRUE(file.Export(f));
  const std::string text = file.Read();
  // Searching backwards from position 0 is a prefix test. The 17 digits of 0.1 are what lets every
  // double survive the text.
  EXPECT_EQ(text.rfind("[CLF Plate-Cav]\t31\nPlate~B\tCav\t0.10000000000000001\t", 0), 0u) << text;
  EXPECT_NE(text.find("\nCav\tPlate~B\t"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.substr(text.size() - 2), "\n\n");

  CQxClfFunc back("x", "y", "z", 12, nullptr, 1);
  ASSERT_TRUE(file.Import(back));
  EXPECT_EQ(back.GetName(), "CLF Plate-Cav");
  EXPECT_EQ(back.GetID(), 31);
  EXPECT_EQ(back.GetSubsystem(0), "Plate~B");
  EXPECT_EQ(back.GetSubsystem(1), "Cav");
  EXPECT_TRUE(SameValues(Direction(back, 0), forward));
  EXPECT_TRUE(SameValues(Direction(back, 1), backward));
}

TEST(ClfTextTest, ImportNeedsBothDirections) {
  struct Case {
    const char* what;
    const char* text;
    BOOL ok;
  };
  const std::vector<Case> cases = {
      {"both lines, fewer values", "[N]\t2\nP\tQ\t1\nQ\tP\t2\t3\n", TRUE},
      {"only one line", "[N]\t2\nP\tQ\t1\t1\n", FALSE},
      {"an empty second line", "[N]\t2\nP\tQ\t1\t1\n\nQ\tP\t2\t2\n", FALSE},
      {"no heading", "P\tQ\t1\t1\nQ\tP\t2\t2\n", FALSE},
  };
  TextFile file;
  for (const Case& c : cases) {
    file.Write(c.text);
    CQxClfFunc f("old", "A", "B", 2, nullptr, 1);
    // The 7 marks old values: a successful import puts 0 where a line has too few values, while a
    // failed one leaves every 7 in place.
    f.SetAllValues(7);
    EXPECT_EQ(file.Import(f), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(f.GetName(), "N");
      EXPECT_EQ(f.GetSubsystem(0), "P");
      EXPECT_EQ(Direction(f, 0), (std::vector<double>{1, 0}));
      EXPECT_EQ(Direction(f, 1), (std::vector<double>{2, 3}));
    } else {
      // A failed import changes nothing, not even the first direction.
      EXPECT_EQ(f.GetName(), "old") << c.what;
      EXPECT_EQ(f.GetSubsystem(0), "A") << c.what;
      EXPECT_EQ(Direction(f, 0), std::vector<double>(2, 7.0)) << c.what;
    }
  }
}

}  // namespace
