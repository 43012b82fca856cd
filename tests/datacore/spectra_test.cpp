/*
 * Tests the spectrum classes: CQxFuncElement, which has band centres but no values, CQxFunc, which
 * adds a value for each band, and CQxDlfFunc and CQxPowerFunc, which add a subsystem name. The
 * tests go from construction, assignment and renaming to the table view with undo, copy and paste,
 * then to the binary archive and the text export. Objects are mostly written and read back through
 * the helpers of band_test, with stored bytes and texts also compared literally. Values are
 * compared with SameValues where NaN may occur, because NaN is unequal to itself under ==.
 */
#include <gtest/gtest.h>

#include "datacore/func.h"
#include "datacore/stringlist.h"
#include "platform/system/clipboard.h"
#include "platform/system/messages.h"
#include "tests/datacore/band_test_util.h"

namespace {

using namespace band_test;

// The vector is a copy, so a test can compare it after the function has changed.
std::vector<double> Values(const CQxFunc& f) {
  std::vector<double> values;
  for (unsigned i = 0; i < f.GetDataCount(); ++i) values.push_back(f.DataValue(i));
  return values;
}

std::vector<double> Centres(const CQxFuncElement& f) {
  std::vector<double> centres;
  for (unsigned i = 0; i < f.GetDataCount(); ++i) centres.push_back(f.DataIndex(i));
  return centres;
}

// A function of the class with the given centres and values.
template <typename T>
void Fill(T& f, const std::vector<double>& centres, const std::vector<double>& values) {
  // The function's band count sets the length, and the vectors are indexed unchecked: both need at
  // least that many entries.
  for (unsigned i = 0; i < f.GetDataCount(); ++i) {
    f.DataIndex(i) = centres[i];
    f.DataValue(i) = values[i];
  }
}

// Bands 0.1 Hz to 1 MHz of the one-third-octave grid, then any centres.
std::vector<double> ThirdOctaves(size_t n) {
  std::vector<double> centres;
  // Grid step 0 is 1000 Hz and 40 steps make a decade, so i = 0 gives step -160 or 0.1 Hz, i = 20
  // gives 10 Hz and i = 40 gives 1000 Hz. From i = 70 the centres repeat.
  for (size_t i = 0; i < n; ++i) centres.push_back(StandardBandFrequency(4 * static_cast<int>(i % 70) - 160));
  return centres;
}

TEST(SpectraTest, ConstructionAndBands) {
  CQxFunc f("S", 3, nullptr, 7);
  EXPECT_EQ(f.GetDataCount(), 3u);
  EXPECT_EQ(Values(f), std::vector<double>(3, 0.0));
  EXPECT_EQ(f.GetTableDataType(), 3);
  EXPECT_EQ(CQxFunc().GetTableDataType(), 3);
  EXPECT_EQ(CQxDlfFunc().GetTableDataType(), 3);
  // The base without values reports another table data type than the three classes above.
  EXPECT_EQ(CQxFuncElement("E", 2, nullptr, 1).GetTableDataType(), 0);
  EXPECT_EQ(CQxPowerFunc().GetDataCount(), 0u);
  EXPECT_EQ(CQxPowerFunc().GetID(), -1);

  f.DataIndex(0) = 100;
  f.DataIndex(1) = 125;
  f.DataIndex(2) = 160;
  // The lookup allows for rounding in a centre: 1e-7 Hz off still finds the band, 1e-3 Hz off does
  // not. NaN matches no band, and a function without bands gives -1 for any frequency.
  EXPECT_EQ(f.GetDataIndex(125 + 1e-7), 1);
  EXPECT_EQ(f.GetDataIndex(125 - 1e-7), 1);
  EXPECT_EQ(f.GetDataIndex(125 + 1e-3), -1);
  EXPECT_EQ(f.GetDataIndex(kNaN), -1);
  EXPECT_EQ(CQxFunc().GetDataIndex(0.0), -1);

  f.SetAllValues(2.5);
  EXPECT_EQ(Values(f), std::vector<double>(3, 2.5));
  f.Empty();
  EXPECT_EQ(Values(f), std::vector<double>(3, 0.0));
  // The base has no values: filling them leaves its bands as they are.
  CQxFuncElement element("E", 2, nullptr, 1);
  element.DataIndex(0) = 100;
  element.DataIndex(1) = 125;
  element.SetAllValues(1.0);
  element.Empty();
  EXPECT_EQ(element.GetDataCount(), 2u);
  EXPECT_EQ(element.DataIndex(0), 100.0);
  EXPECT_EQ(element.DataIndex(1), 125.0);
  // Empty fills with 0 through the virtual, so that every derived kind empties its own values.
  struct Recording : CQxFuncElement {
    Recording() : CQxFuncElement("R", 1, nullptr, 1) {}
    void SetAllValues(double value) override { filled.push_back(value); }
    std::vector<double> filled;
  } recording;
  recording.Empty();
  // One single call with 0.0 is expected; the override only records it.
  EXPECT_EQ(recording.filled, std::vector<double>{0.0});
}

TEST(SpectraTest, AssignmentCopiesOnlyTheBandsBothHave) {
  CQxDlfFunc source("src", "Plate", 2, nullptr, 1);
  Fill(source, {100, 125}, {0.1, kNaN});
  CQxDlfFunc target("dst", "Cav", 3, nullptr, 2);
  Fill(target, {1, 2, 3}, {7, 8, 9});
  target = source;  // a smaller source: band 2 keeps its own
  // The source's two centres replace 1 and 2, and the third band keeps its 3. The subsystem goes
  // over as well, but name and ID stay those of the target.
  EXPECT_EQ(Centres(target), (std::vector<double>{100, 125, 3}));
  EXPECT_TRUE(SameValues(Values(target), {0.1, kNaN, 9}));
  EXPECT_EQ(target.GetSubsystem(), "Plate");
  EXPECT_EQ(target.GetName(), "dst");
  EXPECT_EQ(target.GetID(), 2);

  CQxFunc small("small", 1, nullptr, 3);
  // Seen as a plain CQxFunc, the source hands over its centre and value for the one band that
  // fits.
  small = static_cast<const CQxFunc&>(target);  // a larger source: its first band
  EXPECT_EQ(small.DataIndex(0), 100);
  EXPECT_EQ(small.DataValue(0), 0.1);
  // Assignment to itself must leave the value in place.
  small = small;
  EXPECT_EQ(small.DataValue(0), 0.1);

  CQxPowerFunc power("P", "Cav", 1, nullptr, 4);
  CQxPowerFunc other("Q", "Room", 1, nullptr, 5);
  other.DataValue(0) = 3;
  power = other;
  EXPECT_EQ(power.GetSubsystem(), "Room");
  EXPECT_EQ(power.DataValue(0), 3);
}

TEST(SpectraTest, ReplaceNameReportsTheSubsystem) {
  CQxDlfFunc dlf("DLF Plate", "Plate", 1, nullptr, 1);
  // The result tells whether the subsystem changed, not whether the text was found. Here name and
  // subsystem both contain "Plate", so both change and the result is TRUE.
  EXPECT_TRUE(dlf.ReplaceName("Plate", "Wall"));
  EXPECT_EQ(dlf.GetName(), "DLF Wall");
  EXPECT_EQ(dlf.GetSubsystem(), "Wall");
  EXPECT_FALSE(dlf.ReplaceName("DLF", "Loss"));  // only the element name changes
  EXPECT_EQ(dlf.GetName(), "Loss Wall");
  CQxPowerFunc power("Power", "Cav", 1, nullptr, 1);
  // The name "Power" does not contain "Cav"; the match in the subsystem alone is enough for TRUE.
  EXPECT_TRUE(power.ReplaceName("Cav", "Room"));
  EXPECT_EQ(power.GetSubsystem(), "Room");
  power.SetSubsystem("Box");
  EXPECT_EQ(power.GetSubsystem(), "Box");
}

TEST(SpectraTest, TableTexts) {
  CQxFunc f("S", 3, nullptr, 1);
  // The first centre is stored as about 316.23 Hz and shown by its nominal 315. 1122.02 is not a
  // one-third-octave centre and is shown as stored.
  Fill(f, {StandardBandFrequency(-20), 1000, 1122.02}, {0.0, 1250.5, kNaN});
  // A heading row and three bands, with the centre in column 0 and the value in column 1.
  EXPECT_EQ(f.GetTableRowCount(0), 4u);
  EXPECT_EQ(f.GetTableColCount(0), 2u);
  EXPECT_EQ(f.GetTableFreqCount(), 1u);
  EXPECT_EQ(f.GetTableIndexCount(), 1u);
  EXPECT_EQ(f.GetTableIndexText(0), "");
  EXPECT_EQ(f.GetTableCellColor(1, 1, 0), 0u);
  struct Cell {
    unsigned row, col, precision;
    const char* text;
  };
  // Precision 0 does not mean no decimals: 1250.5 keeps its digits as 1.2505e+03, while precision
  // 2 rounds it to 1.25e+03. Row 4 and column 2 lie just outside the table and give empty text.
  const Cell cells[] = {
      {0, 0, 0, "S"},      {0, 1, 0, "Spectrum"},   {1, 0, 0, "315"},          {2, 0, 0, "1000"},
      {3, 0, 0, "1122.02"}, {1, 1, 0, "0"},         {2, 1, 0, "1.2505e+03"},   {2, 1, 2, "1.25e+03"},
      {3, 1, 0, "nan"},     {4, 0, 0, ""},          {4, 1, 0, ""},             {0, 2, 0, ""},
      {1, 2, 0, ""},
  };
  for (const Cell& c : cells) EXPECT_EQ(f.GetTableCellData(c.row, c.col, 0, c.precision), c.text) << c.row << "," << c.col;

  // Zero is "0" in a spectrum and an input power, scientific in a loss factor.
  CQxPowerFunc power("P", "Cav", 1, nullptr, 1);
  EXPECT_EQ(power.GetTableCellData(1, 1, 0, 0), "0");
  CQxDlfFunc dlf("D", "Plate", 1, nullptr, 1);
  // The same stored 0 as above, but this class formats it like other numbers, so the precision
  // shows too.
  EXPECT_EQ(dlf.GetTableCellData(1, 1, 0, 0), "0e+00");
  EXPECT_EQ(dlf.GetTableCellData(1, 1, 0, 3), "0.000e+00");
  EXPECT_EQ(dlf.GetTableCellData(0, 1, 0, 0), "Spectrum");

  CQxSubsystemTable names;
  // Whatever cell is picked in this table, the selection stands for the function, so its name is
  // what gets added.
  f.GetSelection(2, 1, 0, &names);
  ASSERT_EQ(names.GetCount(), 1);
  EXPECT_EQ(names[0], "S");
}

TEST(SpectraTest, ChangeWithUndo) {
  CQxFunc f("S", 2, nullptr, 1);
  f.DataValue(1) = kNaN;
  // Row 0 is band 0, which holds 0.0 from construction, so there is no change to record.
  f.ChangeDataValue(5, 0, 9, 0.0, TRUE);  // the value already stored
  // NaN over NaN also counts as no change; a plain != would see a difference here and leave a
  // useless undo record.
  f.ChangeDataValue(0, 1, 0, kNaN, TRUE);
  EXPECT_EQ(f.GetUndoBufferSize(), 0);
  f.ChangeDataValue(5, 1, 9, 2.0, TRUE);  // NaN differs from a number
  // Changes the value but leaves no record, so the undo below must not bring the old 0 back.
  f.ChangeDataValue(0, 0, 0, 3.0, FALSE);
  f.ChangeDataValue(0, 7, 0, 3.0, TRUE);  // no such band
  ASSERT_EQ(f.GetUndoBufferSize(), 1);
  const tagQXUNDODATA* record = f.GetUndoData(0);
  // The call passed 5 and 9 for the positions besides the row. A spectrum has only one of each,
  // and the record holds 0 for both.
  EXPECT_EQ(record->index, 0u);
  EXPECT_EQ(record->row, 1u);
  EXPECT_EQ(record->column, 0u);
  EXPECT_EQ(f.UndoData(), 0u);
  // Undo puts the NaN back in band 1. Band 0 keeps its 3, since that change was made without undo.
  EXPECT_TRUE(SameValues(Values(f), {3.0, kNaN}));
}

TEST(SpectraTest, CopyWritesTheRowsAsText) {
  CQxFunc f("S", 3, nullptr, 1);
  Fill(f, {100, 125, 160}, {0.5, 0.0, -1e-3});
  // Without a header only the value column is written; with one, the next line expects the centres
  // in front and a heading line.
  EXPECT_EQ(Copy(f, FALSE), "5e-01\r\n0\r\n-1e-03\r\n");
  EXPECT_EQ(Copy(f, TRUE), "Frequency [Hz]\tS\r\n100\t5e-01\r\n125\t0\r\n160\t-1e-03\r\n");
  struct Case {
    CRect selection;
    const char* text;
  };
  // The rectangles are left, top, right, bottom in table cells, with row 0 the heading. {1, 3, 1,
  // 2} is turned round to rows 2 to 3, which are bands 1 and 2, and both ends are included.
  const Case cases[] = {
      {{1, 3, 1, 2}, "0\r\n-1e-03\r\n"},           // upside down: normalised; columns do not matter
      {{0, 0, 0, 1}, "Spectrum\r\n5e-01\r\n"},     // the heading row is a row too
      {{1, 2, 1, 99}, "0\r\n-1e-03\r\n"},          // rows beyond the table are left out
      {{1, 5, 1, 9}, ""},
  };
  for (const Case& c : cases) {
    CRect selection = c.selection;
    EXPECT_EQ(Copy(f, FALSE, &selection), c.text);
  }
  CRect selection(0, 3, 0, 3);
  // The rectangle covers column 0 only, yet the whole line with its value is written, and the
  // header line comes on top although row 0 is not selected.
  EXPECT_EQ(Copy(f, TRUE, &selection), "Frequency [Hz]\tS\r\n160\t-1e-03\r\n");
  // A function without bands still gives its heading line.
  EXPECT_EQ(Copy(CQxFunc("E", 0, nullptr, 1), TRUE), "Frequency [Hz]\tE\r\n");
}

TEST(SpectraTest, PasteFillsBandsLineByLine) {
  // Fills the bands beforehand, so an X in an expected list means that the paste left this band
  // alone.
  constexpr double X = 9.0;
  struct Case {
    const char* what;
    const char* text;
    CPoint topLeft;
    std::vector<double> expected;
  };
  // The point is column, then row, so {1, 1} is the value cell of band 0 and {1, 2} that of band
  // 1. In "x\t2" the x uses up column 1 and the 2 falls in column 2, outside the table, so band 1
  // stays as it was. A lone CR or LF ends a line just as CR LF does.
  const std::vector<Case> cases = {
      {"heading line and frequency column", "Frequency\tValue\r\n100\t0.5\r\n200\t0.7", {1, 1}, {0.5, 0.7, X}},
      {"from band 1, stops at the last band", "0.5\n0.7\n0.9\n1.1", {1, 2}, {X, 0.5, 0.7}},
      {"one value per line", "1\t2\r3\t4", {1, 1}, {1, 3, X}},
      {"a field that is not a number moves the column too", "1\r\nx\t2\r\n3", {1, 1}, {1, X, 3}},
      {"values written for NaN and infinity", "nan\r\n-inf\r\n", {1, 1}, {kNaN, -kInf, X}},
      {"start row beyond the bands", "1", {1, 4}, {X, X, X}},
      {"start column beyond the table", "1", {2, 1}, {X, X, X}},
  };
  for (const Case& c : cases) {
    CQxFunc f("S", 3, nullptr, 1);
    f.SetAllValues(X);
    CPoint topLeft = c.topLeft;
    Paste(f, c.text, &topLeft);
    EXPECT_TRUE(SameValues(Values(f), c.expected)) << c.what;
    // UndoData gives 0xFFFFFFFF once there is nothing left to take back; the loop needs no body
    // because the call itself does the work.
    while (f.UndoData() != 0xFFFFFFFFu) {
    }
    // After the last undo the bands must hold X again, so each value the paste changed has to have
    // left a record. Cases that paste nothing pass through with no undo step.
    EXPECT_EQ(Values(f), std::vector<double>(3, X)) << c.what;
  }
}

TEST(SpectraTest, CopyThenPasteGivesBackEveryValue) {
  const std::vector<double> values = Awkward(40);
  for (int bHeader : {TRUE, FALSE}) {
    CQxDlfFunc source("D", "Plate", 40, nullptr, 1);
    Fill(source, ThirdOctaves(40), values);
    CQxDlfFunc target("D", "Plate", 40, nullptr, 1);
    // 7 differs from the target's initial 0, so a band that the paste missed is not mistaken for a
    // pasted zero.
    target.SetAllValues(7.0);
    CPoint topLeft(1, 1);
    // The target's centres are not filled in: values are placed by row and not by frequency. With
    // the header, the paste has to drop the heading line and the frequency column again.
    Paste(target, Copy(source, bHeader), &topLeft);
    EXPECT_TRUE(SameValues(Values(target), values)) << "header " << bHeader;
  }
  // And through the clipboard, for a spectrum that writes 0 as "0".
  CQxFunc source("S", 40, nullptr, 1);
  Fill(source, ThirdOctaves(40), values);
  // The null selection means the whole table.
  QfxCopyTableToClipboard(source, TRUE, 0, nullptr);
  CQxFunc target("S", 40, nullptr, 1);
  target.SetAllValues(7.0);
  CPoint topLeft(1, 1);
  ASSERT_TRUE(QfxPasteTableFromClipboard(target, 0, &topLeft));
  EXPECT_TRUE(SameValues(Values(target), values));
}

// ---- archive ----------------------------------------------------------------------------

TEST(SpectraArchiveTest, GoldenBytesOfEveryClass) {
  // An input power spectrum of one band, byte by byte.
  const Bytes powerBytes = {
      0xFF, 0xFF, 0x65, 0x00, 0x0C, 0x00, 'C', 'Q', 'x', 'P', 'o', 'w', 'e', 'r', 'F', 'u', 'n', 'c',  // new class
      0x65, 0x01, 'P', 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // element: name, ID 2, no children, flags
      0x65, 0, 0, 0, 0, 0x00, 0, 0, 0, 0,                                  // table data: flag, empty typed values
      0x65, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x8F, 0x40,                // one band at 1000 Hz
      0x65, 0, 0, 0, 0, 0, 0, 0, 0,                                        // value 0
      0x65, 0x03, 'C', 'a', 'v',                                           // subsystem
  };
  // 1000 is 0x408F400000000000 as a double, stored with the low byte first, which gives the 0x40,
  // 0x8F, 0x40 at the end of the band line. The 0x65 that opens each part is the 101 written
  // through ByteWriter further down.
  CQxPowerFunc power("P", "Cav", 1, nullptr, 2);
  power.DataIndex(0) = 1000;
  EXPECT_EQ(StoreObject(&power), powerBytes);
  const auto loadedPower = LoadObject<CQxPowerFunc>(powerBytes);
  EXPECT_EQ(loadedPower->GetSubsystem(), "Cav");
  EXPECT_EQ(Centres(*loadedPower), std::vector<double>{1000});

  // A NaN value is stored as it is.
  CQxFunc func("S", 2, nullptr, 3);
  Fill(func, {100, 125}, {0.5, kNaN});
  // The values follow their opening byte without a count of their own, so the reader has to go by
  // the number of bands read before them.
  const Bytes funcBytes = ByteWriter().NewClass("CQxFunc").TableData("S", 3).Bands({100, 125}).Byte(101).Double(0.5).Double(kNaN).bytes;
  EXPECT_EQ(StoreObject(&func), funcBytes);
  const auto loadedFunc = LoadObject<CQxFunc>(funcBytes);
  EXPECT_EQ(loadedFunc->GetName(), "S");
  EXPECT_EQ(loadedFunc->GetID(), 3);
  EXPECT_TRUE(SameValues(Values(*loadedFunc), {0.5, kNaN}));
  // Storing the loaded object again must give the same bytes, which would also reveal a field that
  // was read but not kept.
  EXPECT_EQ(StoreObject(loadedFunc.get()), funcBytes);

  // An ID of -1 and a name with a special character have to pass through unchanged. The subsystem
  // comes last, after the part written for CQxFunc.
  CQxDlfFunc dlf("D", "Plate~B", 1, nullptr, -1);
  Fill(dlf, {31.5}, {0.01});
  const Bytes dlfBytes =
      ByteWriter().NewClass("CQxDlfFunc").TableData("D", -1).Bands({31.5}).Byte(101).Double(0.01).Byte(101).String("Plate~B").bytes;
  EXPECT_EQ(StoreObject(&dlf), dlfBytes);
  const auto loadedDlf = LoadObject<CQxDlfFunc>(dlfBytes);
  EXPECT_EQ(loadedDlf->GetSubsystem(), "Plate~B");
  EXPECT_EQ(Values(*loadedDlf), std::vector<double>{0.01});
  EXPECT_EQ(StoreObject(loadedDlf.get()), dlfBytes);

  CQxFuncElement element("E", 2, nullptr, 4);
  element.DataIndex(0) = 50;
  element.DataIndex(1) = 63;
  // The base class ends after its bands, with no value part.
  const Bytes elementBytes = ByteWriter().NewClass("CQxFuncElement").TableData("E", 4).Bands({50, 63}).bytes;
  EXPECT_EQ(StoreObject(&element), elementBytes);
  EXPECT_EQ(Centres(*LoadObject<CQxFuncElement>(elementBytes)), (std::vector<double>{50, 63}));
}

TEST(SpectraArchiveTest, DuplicateKeepsEverything) {
  CMElement root("root", nullptr, 1);
  CQxDlfFunc dlf("D", "Plate", 3, &root, 5);
  Fill(dlf, {100, 125, 160}, {0.1, kNaN, -kInf});
  // Given a null parent, the duplicate takes over the original's parent, as checked below. The
  // pointer owns the copy and, being declared after root, deletes it before root goes.
  const std::unique_ptr<CMElement> copy(dlf.Duplicate(nullptr));
  // Has to be an ASSERT: the static_cast that follows is valid only if the copy really is of this
  // class.
  ASSERT_TRUE(copy->IsKindOf(RUNTIME_CLASS(CQxDlfFunc)));
  auto* d = static_cast<CQxDlfFunc*>(copy.get());
  EXPECT_EQ(d->GetParent(), &root);
  EXPECT_EQ(d->GetSubsystem(), "Plate");
  EXPECT_EQ(Centres(*d), Centres(dlf));
  EXPECT_TRUE(SameValues(Values(*d), Values(dlf)));
}

TEST(SpectraArchiveTest, DamagedArchivesFailCleanly) {
  CQxDlfFunc dlf("D", "Plate", 2, nullptr, 1);
  Fill(dlf, {100, 125}, {0.1, 0.2});
  ExpectEveryCutFails<CQxDlfFunc>(StoreObject(&dlf));
  ExpectEveryCorruptionFailsCleanly(StoreObject(&dlf));

  // A band count beyond the bytes that follow is refused before anything is made.
  for (DWORD count : {3u, 0x10000000u, 0xFFFFFFFFu}) {
    // 33 bytes follow the count. Three bands would take 24 for the centres and then lack room for
    // the values; the larger counts, times 8 bytes, no longer fit a signed 32-bit size, and
    // 0xFFFFFFFF wraps even an unsigned one.
    const Bytes bytes =
        ByteWriter().NewClass("CQxFunc").TableData("S", 1).Byte(101).Long(count).Double(1).Double(2).Byte(101).Double(3).Double(4).bytes;
    EXPECT_THROW(LoadObject<CQxFunc>(bytes), CArchiveException) << count;
  }
}

// ---- text export and import ---------------------------------------------------------------

TEST(SpectraTextTest, HeadingLine) {
  TextFile file;
  // The brackets inside the name test that reading goes from the first [ to the last ], which
  // gives "Input [a]" back from "[Input [a]]".
  CQxFunc f("Input [a]", 2, nullptr, 12);
  ASSERT_TRUE(file.Export(f));
  EXPECT_EQ(file.Read(), "[Input [a]]\t12\n");  // a spectrum writes only its heading
  CQxFunc g("other", 2, nullptr, 3);
  g.DataValue(0) = 5;
  ASSERT_TRUE(file.Import(g));
  EXPECT_EQ(g.GetName(), "Input [a]");
  EXPECT_EQ(g.GetID(), 12);
  // The import of a spectrum reads its heading only, so the value set before stays.
  EXPECT_EQ(g.DataValue(0), 5);

  struct Case {
    const char* text;
    BOOL ok;
    const char* name;
    int id;
  };
  // Text before the first [ is skipped and an empty name is allowed. A line fails when it has no [
  // followed by a later ], and then both name and ID stay as they were.
  const Case cases[] = {
      {"[a]b]\t7\n", TRUE, "a]b", 7},
      {"x[name]\t0\n", TRUE, "name", 3},   // an ID of 0 or below keeps the ID
      {"[name]\t-4\n", TRUE, "name", 3},
      {"[name]\n", TRUE, "name", 3},
      {"[]\t8\n", TRUE, "", 8},
      {"name\t7\n", FALSE, "old", 3},
      {"]name[\t7\n", FALSE, "old", 3},
      {"[name\t7\n", FALSE, "old", 3},
      {"\n[name]\t7\n", FALSE, "old", 3},  // an empty line
      {"", FALSE, "old", 3},
  };
  for (const Case& c : cases) {
    file.Write(c.text);
    CQxFuncElement element("old", 1, nullptr, 3);
    EXPECT_EQ(file.Import(element), c.ok) << c.text;
    EXPECT_EQ(element.GetName(), c.name) << c.text;
    EXPECT_EQ(element.GetID(), c.id) << c.text;
  }
}

TEST(SpectraTextTest, ExportThenImportGivesBackEveryValue) {
  const std::vector<double> values = Awkward(30);
  CQxDlfFunc dlf("DLF Plate", "Plate~B", 30, nullptr, 21);
  Fill(dlf, ThirdOctaves(30), values);
  CQxPowerFunc power("Input", "Cav Lwr", 30, nullptr, 0);
  Fill(power, ThirdOctaves(30), values);
  TextFile file;

  ASSERT_TRUE(file.Export(dlf));
  // The file holds neither centres nor a band count, so the receiving function must already be
  // made with the right number of bands.
  CQxDlfFunc dlfBack("x", "y", 30, nullptr, 2);
  ASSERT_TRUE(file.Import(dlfBack));
  EXPECT_EQ(dlfBack.GetName(), "DLF Plate");
  EXPECT_EQ(dlfBack.GetID(), 21);
  EXPECT_EQ(dlfBack.GetSubsystem(), "Plate~B");
  EXPECT_TRUE(SameValues(Values(dlfBack), values));

  ASSERT_TRUE(file.Export(power));
  CQxPowerFunc powerBack("x", "y", 30, nullptr, 2);
  ASSERT_TRUE(file.Import(powerBack));
  EXPECT_EQ(powerBack.GetID(), 2);  // ID 0 is not taken over
  EXPECT_EQ(powerBack.GetSubsystem(), "Cav Lwr");
  EXPECT_TRUE(SameValues(Values(powerBack), values));
}

TEST(SpectraTextTest, ValueLineFormat) {
  CQxDlfFunc dlf("D", "Plate", 3, nullptr, 4);
  Fill(dlf, {100, 125, 160}, {0.1, kNaN, -2.5});
  TextFile file;
  ASSERT_TRUE(file.Export(dlf));
  // 17 significant digits are enough to give back each double exactly, hence 0.10000000000000001
  // for 0.1. Each value brings its own leading tab, which separates it from the subsystem or the
  // value before it.
  EXPECT_EQ(file.Read(), "[D]\t4\nPlate\t0.10000000000000001\tnan\t-2.5\n");

  // The language library's format, when it has one that formats a value.
  CTextTable::Set(11616, "\t%.3e");
  ASSERT_TRUE(file.Export(dlf));
  EXPECT_EQ(file.Read(), "[D]\t4\nPlate\t1.000e-01\tnan\t-2.500e+00\n");
  // Formats that do not suit exactly one double after a tab fall back to the built-in one: %s, %d
  // and %Lf take other argument types, "\t%g %g" wants two values, %n writes through a pointer,
  // and a bare %g would run the fields together.
  for (const char* unusable : {"%s", "\t%d", "\t%g %g", "%g", "\t%.3Lf", "\t%n"}) {
    CTextTable::Set(11616, unusable);
    ASSERT_TRUE(file.Export(dlf));
    EXPECT_EQ(file.Read(), "[D]\t4\nPlate\t0.10000000000000001\tnan\t-2.5\n") << unusable;
  }
  // %% takes no argument, so this format still has a single value and is accepted.
  CTextTable::Set(11616, "\t%g%%");
  ASSERT_TRUE(file.Export(dlf));
  EXPECT_EQ(file.Read(), "[D]\t4\nPlate\t0.1%\tnan%\t-2.5%\n");
  // The text table is shared, so the format would otherwise stay in force for the tests that
  // follow.
  CTextTable::Clear();
}

TEST(SpectraTextTest, ImportReadsTheValueLine) {
  struct Case {
    const char* what;
    const char* text;
    BOOL ok;
    const char* subsystem;
    std::vector<double> values;
  };
  // "1.5abc" counts as 1.5 and "x", which starts with no number, as 0; neither makes the import
  // fail. Surplus fields are dropped.
  const std::vector<Case> cases = {
      {"fewer fields: the other bands are 0", "[D]\t4\nWall\t0.5\n", TRUE, "Wall", {0.5, 0, 0}},
      {"more fields than bands", "[D]\t4\nWall\t1\t2\t3\t4\t5\n", TRUE, "Wall", {1, 2, 3}},
      {"a field read as the number it starts with", "[D]\t4\nWall\t1.5abc\tx\t-inf\n", TRUE, "Wall", {1.5, 0, -kInf}},
      {"a line ending in CR LF", "[D]\t4\r\nWall\t1\t2\t3\r\n", TRUE, "Wall", {1, 2, 3}},
      {"no value line: nothing changes", "[D]\t4\n", FALSE, "Plate", {7, 7, 7}},
      {"an empty value line: nothing changes", "[D]\t4\n\n", FALSE, "Plate", {7, 7, 7}},
      {"no heading: nothing changes", "Wall\t1\t2\t3\n", FALSE, "Plate", {7, 7, 7}},
  };
  TextFile file;
  for (const Case& c : cases) {
    file.Write(c.text);
    CQxDlfFunc dlf("old", "Plate", 3, nullptr, 1);
    dlf.SetAllValues(7);
    EXPECT_EQ(file.Import(dlf), c.ok) << c.what;
    EXPECT_EQ(dlf.GetSubsystem(), c.subsystem) << c.what;
    // The name stays "old" even where the heading "[D]" was good but the value line is missing.
    // The import may change the object only after both lines have been read.
    EXPECT_EQ(dlf.GetName(), c.ok ? "D" : "old") << c.what;
    EXPECT_TRUE(SameValues(Values(dlf), c.values)) << c.what;
  }
}

TEST(SpectraTextTest, FileErrorsGiveFalse) {
  TextFile file;
  file.Write("[D]\t4\nWall\t1\n");
  CQxDlfFunc dlf("D", "Plate", 1, nullptr, 1);
  // The file was written just above, so opening it for reading succeeds and only the later write
  // fails.
  CStdioFile readOnly(file.path().c_str(), CFile::modeRead | CFile::typeText);
  // The failed write must come back as FALSE; an exception leaving Export would fail the test. The
  // base class is tried as well, since its heading is a write of its own.
  EXPECT_FALSE(dlf.Export(readOnly));
  EXPECT_FALSE(CQxFuncElement("E", 1, nullptr, 1).Export(readOnly));
}

}  // namespace
