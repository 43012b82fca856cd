/*
 * Checks how dB spectra turn their values into table text and carry them through archives and text
 * files. The tests fill a function through DataIndex and DataValue and then read cells by row,
 * column, page and precision, where row 0 and column 0 hold the headings and band b stands in row
 * b + 1. The missing mark and NaN must show as dashes, while 0 dB and very low levels remain
 * numbers. Where a function is written out, another object reads it back and must show the same
 * values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/model/dbfunc.h"
#include "datacore/stringlist.h"
#include "platform/bands/gfxutil.h"
#include "platform/classlib/file.h"
#include "tests/support/test_support.h"

namespace {

CString Sci(double value, int precision) {
  CString text;
  CGfxUtil::SciFormat(text, value, precision);
  return text;
}

// The table is created with new and no test deletes it; each caller hands it straight to the
// function that uses it.
CQxSubsystemTable* Columns(std::initializer_list<const char*> names) {
  auto* table = new CQxSubsystemTable;
  for (const char* name : names) table->Add(name);
  return table;
}

TEST(DBFuncTest, MissingValuesShowAsDashes) {
  CQxFunc values("v", 6, nullptr, 1);
  // -307.5 and -306.9 are extremely low but real values, so they must be printed and not taken for
  // the missing mark.
  const double data[] = {kMissingDBValue, -307.5, -306.9, 0.0, NAN, 12.5};
  for (unsigned b = 0; b < 6; ++b) {
    values.DataIndex(b) = 100.0 * (b + 1);
    values.DataValue(b) = data[b];
  }
  // A dB spectrum is made with no bands and reads a spectrum's archive.
  CDBFunc full;
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    values.Serialize(ar);
    ar.Close();
  }
  // The storing archive was closed first, which flushes its buffer into the file. Rewinding then
  // lets the loading archive start at the first byte.
  file.SeekToBegin();
  {
    CArchive ar(&file, CArchive::load);
    full.Serialize(ar);
  }
  // A nullptr stands for a value that must be printed as a number, compared with the text from
  // Sci.
  const char* expected[] = {"---", nullptr, nullptr, nullptr, "---", nullptr};
  for (unsigned b = 0; b < 6; ++b) {
    const CString text = full.GetTableCellData(b + 1, 1, 0, 3);
    if (expected[b])
      EXPECT_EQ(text, expected[b]) << b;
    else
      EXPECT_EQ(text, Sci(data[b], 3)) << b;
  }
  EXPECT_NE(full.GetTableCellData(4, 1, 0, 3), "0");  // 0 in scientific notation
  EXPECT_EQ(full.GetTableCellData(0, 1, 0, 3), "Spectrum");
  EXPECT_EQ(full.GetTableCellData(1, 0, 0, 3), CGfxUtil::GetManipulatedFrequencyString(100.0));
  // With 6 bands the last row is 6, and with one spectrum the last column is 1. Cells beyond
  // either are empty text, not dashes.
  EXPECT_EQ(full.GetTableCellData(7, 1, 0, 3), "");
  EXPECT_EQ(full.GetTableCellData(1, 2, 0, 3), "");
}

TEST(DBFuncTest, NewMultiSpectrumIsAllMissing) {
  CMultiDBFunc curves("IL", Columns({"Exp.", "VELQ", "Mod."}), 4, nullptr, 0);
  for (unsigned b = 0; b < 4; ++b) curves.DataIndex(b) = 1000.0 * (b + 1);
  // Three spectra and the frequency column make 4.
  EXPECT_EQ(curves.GetTableColCount(0), 4u);
  // No value has been written yet, so the dashes show that the constructor fills every cell with
  // the missing mark.
  for (unsigned r = 1; r <= 4; ++r)
    for (unsigned c = 1; c <= 3; ++c) EXPECT_EQ(curves.GetTableCellData(r, c, 0, 2), "---") << r << "," << c;
  EXPECT_EQ(curves.GetTableCellData(0, 0, 0, 2), "IL");
  EXPECT_EQ(curves.GetTableCellData(0, 2, 0, 2), "VELQ");
  EXPECT_EQ(curves.GetTableCellData(2, 0, 0, 2), CGfxUtil::GetManipulatedFrequencyString(2000.0));
  // Band 1 of column 2, both counted from 0, shows in row 2, column 3. Writing 0 turns the dashes
  // into a number.
  curves.DataValue(1, 2) = 0.0;
  EXPECT_EQ(curves.GetTableCellData(2, 3, 0, 2), Sci(0.0, 2));
  // Cells of another page or beyond the last column or row are empty.
  EXPECT_EQ(curves.GetTableCellData(2, 3, 1, 2), "");
  EXPECT_EQ(curves.GetTableCellData(2, 4, 0, 2), "");
  EXPECT_EQ(curves.GetTableCellData(5, 1, 0, 2), "");
}

TEST(DBFuncTest, CavitySpectrumAndArchives) {
  CCavityDBFunc cavity;
  cavity.SetSubsystemTable(Columns({"Cabin"}));
  // The heading comes from the table alone; the function has no bands at this point.
  EXPECT_EQ(cavity.GetTableCellData(0, 1, 0, 2), "Cabin");

  // A cavity dB spectrum reads a cavity function's archive and shows its
  // missing values as dashes, in every column.
  const double data[] = {kMissingDBValue, 55.5, NAN, 0.0, -307.5, kMissingDBValue};
  CQxCavityFunc source("SPL", "Cabin", Columns({"Exp.", "VELQ"}), 3, nullptr, 2);
  for (unsigned b = 0; b < 3; ++b) {
    source.DataIndex(b) = 100.0 * (b + 1);
    // Values lie band by band: band 1 takes data[2] and data[3], NaN and 0.0. Each of the two
    // columns thus gets a missing value as well as real ones.
    for (unsigned s = 0; s < 2; ++s) source.DataValue(b, s) = data[2 * b + s];
  }
  CMemFile cavityFile;
  {
    CArchive ar(&cavityFile, CArchive::store);
    source.Serialize(ar);
    ar.Close();
  }
  cavityFile.SeekToBegin();
  {
    CArchive ar(&cavityFile, CArchive::load);
    cavity.Serialize(ar);
  }
  const char* expectedTexts[] = {"---", nullptr, "---", nullptr, nullptr, "---"};
  for (unsigned b = 0; b < 3; ++b)
    for (unsigned s = 0; s < 2; ++s) {
      const unsigned i = 2 * b + s;
      EXPECT_EQ(cavity.GetTableCellData(b + 1, s + 1, 0, 2), expectedTexts[i] ? CString(expectedTexts[i]) : Sci(data[i], 2))
          << b << "," << s;
    }
  EXPECT_EQ(cavity.GetTableCellData(0, 2, 0, 2), "VELQ");
  EXPECT_EQ(cavity.GetTableCellData(1, 0, 0, 2), CGfxUtil::GetManipulatedFrequencyString(100.0));
  EXPECT_EQ(cavity.GetTableCellData(4, 1, 0, 2), "");
  EXPECT_EQ(cavity.GetTableCellData(1, 3, 0, 2), "");
  EXPECT_EQ(cavity.GetTableCellData(1, 1, 1, 2), "");

  CMultiDBFunc curves("A", Columns({"Exp.", "VELQ"}), 2, nullptr, 3);
  curves.DataValue(0, 1) = 0.42;
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    // WriteObject stores the class along with the data, so the loader can ask for the base class
    // and still receive a CMultiDBFunc.
    ar.WriteObject(&curves);
    ar.Close();
  }
  file.SeekToBegin();
  CArchive ar(&file, CArchive::load);
  std::unique_ptr<CObject> loaded(ar.ReadOwnedObject(RUNTIME_CLASS(CQxUnfixVecFunc)));
  // Must hold before the static_cast below, which does not check the type itself.
  ASSERT_TRUE(loaded->IsKindOf(RUNTIME_CLASS(CMultiDBFunc)));
  const auto& copy = static_cast<const CMultiDBFunc&>(*loaded);
  // This value was never set, so the missing mark has to survive the archive too.
  EXPECT_EQ(copy.GetTableCellData(1, 1, 0, 2), "---");
  EXPECT_EQ(copy.GetTableCellData(1, 2, 0, 2), Sci(0.42, 2));
  EXPECT_EQ(copy.GetTableCellData(0, 2, 0, 2), "VELQ");
}

TEST(DBFuncTest, AZeroDecibelColumnComesBackAsZero) {
  // Export leaves a column of 0 dB out; importing into a new multi-spectrum,
  // whose values start missing, gave the missing mark back.
  auto* table = new CQxSubsystemTable;
  table->Add("IL");
  table->Add("Absorption");
  CMultiDBFunc source("Curves", table, 2, nullptr, 3);
  for (unsigned b = 0; b < 2; ++b) {
    source.DataIndex(b) = 1000.0 * (b + 1);
    source.DataValue(b, 0) = 0.0;
    source.DataValue(b, 1) = 12.5;
  }
  testing_support::TempDir dir;
  const std::string path = dir.file("curves.txt");
  {
    CStdioFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
    ASSERT_TRUE(source.Export(file));
  }
  auto* otherTable = new CQxSubsystemTable;
  otherTable->Add("IL");
  otherTable->Add("Absorption");
  // Given another name and left without values, so zeros found after the import must come from
  // reading the file and not from the starting state.
  CMultiDBFunc back("x", otherTable, 2, nullptr, 3);
  CStdioFile file(path.c_str(), CFile::modeRead | CFile::typeText);
  ASSERT_TRUE(back.Import(file));
  for (unsigned b = 0; b < 2; ++b) {
    EXPECT_EQ(back.DataValue(b, 0), 0.0);
    EXPECT_EQ(back.DataValue(b, 1), 12.5);
    EXPECT_NE(back.GetTableCellData(b + 1, 1, 0, 3), "---");
  }
}

}  // namespace
