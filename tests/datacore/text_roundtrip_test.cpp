// Text export then import gives back exactly what was exported, or export
// refuses (writing nothing) what the text form cannot hold; import refuses,
// changing nothing, what it cannot read exactly. The clipboard's own copy
// with headings pastes back into the same cells.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "datacore/clffunc.h"
#include "datacore/func.h"
#include "datacore/matfunc.h"
#include "datacore/seadata.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "tests/datacore/band_test_util.h"

namespace {

using namespace band_test;

// The table comes back as a bare pointer that needs an owner: a CQxUnfixVecFunc frees the table it
// was given, while DataSet() frees its own through a unique_ptr.
CQxSubsystemTable* Table(const std::vector<std::string>& names) {
  auto* table = new CQxSubsystemTable;
  for (const std::string& name : names) {
    // The entry goes in empty and is then overwritten in place, because a CString built from
    // pointer and length keeps a NUL that would end a plain C string.
    table->Add("");
    table->At(table->GetCount() - 1) = CString(name.data(), static_cast<int>(name.size()));  // NULs too
  }
  return table;
}

// The NUL is appended as a char, since a literal holding it would be cut there on its way into
// std::string. WithNul("S", "T") is 3 characters long, the length one case below passes on.
std::string WithNul(const char* before, const char* after) { return std::string(before) + '\0' + after; }

// Gives band b the centre 100 * (b + 1), so 100, 200, 300. The text form of a function holds no
// centres, so source and target both need this call before their stored bytes can be equal.
void SetCentres(CQxFuncElement& f) {
  for (unsigned b = 0; b < f.GetDataCount(); ++b) f.DataIndex(b) = 100.0 * (b + 1);
}

// Does for a whole data set what TextFile does for one function. dir has to stay declared before
// path, whose initializer uses it.
struct DataFile {
  testing_support::TempDir dir;
  std::string path = dir.file("data.txt");
  std::string Read() const {
    const Bytes bytes = testing_support::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }
  void Write(const std::string& text) const { testing_support::WriteFileBytes(path, Bytes(text.begin(), text.end())); }
  // modeCreate empties the file on every export, so an empty Read() after a refusal shows that
  // this very export wrote nothing. The file closes on return, before the test reads it.
  BOOL Export(const CQxData& data) const {
    CStdioFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
    return data.Export(file);
  }
  BOOL Import(CQxData& data) const {
    CStdioFile file(path.c_str(), CFile::modeRead | CFile::typeText);
    return data.Import(file);
  }
};

// The table is freed when this returns, yet callers read the names afterwards, so the data set
// must not depend on the table passed to SetSubsystemTable().
std::unique_ptr<CQxData> DataSet(const std::vector<std::string>& names) {
  auto data = std::make_unique<CQxData>("SEA", nullptr, 1, kDomainOctave, 125, 1000);
  std::unique_ptr<CQxSubsystemTable> table(Table(names));
  data->SetSubsystemTable(table.get());
  return data;
}

TEST(TextRoundTripTest, ExportRefusesANameItCannotWriteBack) {
  struct Case {
    const char* what;
    // A factory rather than a finished function: the elements of an initializer list are copied
    // into the vector, which a unique_ptr member would not allow.
    std::function<std::unique_ptr<CQxFuncElement>()> make;
  };
  auto vec = [](std::vector<std::string> names) {
    // The names are captured by value because the inner lambda is called long after the outer one
    // has returned.
    return [names] {
      auto f = std::make_unique<CQxUnfixVecFunc>("V", Table(names), 2, nullptr, 1);
      // Columns of zeros are left out of the text, so without a value in each column a bad name
      // might never have to be written and the export could rightly succeed.
      f->SetAllValues(1);
      return std::unique_ptr<CQxFuncElement>(std::move(f));
    };
  };
  auto mat = [](std::vector<std::string> names) {
    return [names] {
      auto f = std::make_unique<CQxUnfixMatFunc>("M", Table(names), Table(names), 2, nullptr, 1);
      f->SetAllValues(1);
      return std::unique_ptr<CQxFuncElement>(std::move(f));
    };
  };
  // Each name would break the line it is written to. With values of 1, "B<tab>C" would give the
  // line B, C, 1, 1, which reads back as a subsystem B whose first value is the text C. Without
  // bands the damping line is the name alone, so a CR at its end stands right before the line end.
  const std::vector<Case> cases = {
      {"vector: a name with a tab (cut at the tab)", vec({"A", "B\tC"})},
      {"vector: a name with a NUL (cut at the NUL)", vec({"A", WithNul("B", "C")})},
      {"vector: a name with a line end", vec({"A", "B\nC"})},
      {"vector: two subsystems of one name (the second read into the first)", vec({"A", "A"})},
      {"matrix: a name with a tab", mat({"A", "B\tC"})},
      {"matrix: two subsystems of one name", mat({"A", "A"})},
      {"damping: a subsystem with a tab", [] { return std::unique_ptr<CQxFuncElement>(std::make_unique<CQxDlfFunc>("D", "a\tb", 2, nullptr, 1)); }},
      {"damping of no bands: a subsystem ending in CR (reading drops it)",
       [] { return std::unique_ptr<CQxFuncElement>(std::make_unique<CQxDlfFunc>("D", "a\r", 0, nullptr, 1)); }},
      {"damping of no bands: no subsystem (an empty line ends nothing)",
       [] { return std::unique_ptr<CQxFuncElement>(std::make_unique<CQxDlfFunc>("D", "", 0, nullptr, 1)); }},
      {"coupling: a subsystem with a tab", [] { return std::unique_ptr<CQxFuncElement>(std::make_unique<CQxClfFunc>("C", "a", "b\tc", 2, nullptr, 1)); }},
      {"any function: a name with a line end", [] { return std::unique_ptr<CQxFuncElement>(std::make_unique<CQxFunc>("S\nT", 2, nullptr, 1)); }},
      {"any function: a name with a NUL", [] { return std::unique_ptr<CQxFuncElement>(std::make_unique<CQxFunc>(CString(WithNul("S", "T").data(), 3), 2, nullptr, 1)); }},
  };
  TextFile file;
  for (const Case& c : cases) {
    const std::unique_ptr<CQxFuncElement> f = c.make();
    EXPECT_FALSE(file.Export(*f)) << c.what;
    EXPECT_EQ(file.Read(), "") << c.what;
  }

  DataFile data;
  // In a data set each name fills a line of its own and an empty line ends the list: of A, "", B
  // only A would come back. A CR at the end of a name is also at the end of its line.
  const std::vector<std::pair<const char*, std::vector<std::string>>> dataCases = {
      {"data set: an empty name (the empty line ends the list)", {"A", "", "B"}},
      {"data set: a name with a tab (it could read as a band)", {"A", "1\t2\t3"}},
      {"data set: a name ending in CR", {"A\r"}},
      {"data set: a name with a NUL", {WithNul("A", "B")}},
  };
  for (const auto& [what, names] : dataCases) {
    EXPECT_FALSE(data.Export(*DataSet(names))) << what;
    EXPECT_EQ(data.Read(), "") << what;
  }
  // Inside a line a CR is text like any other.
  const std::unique_ptr<CQxData> inner = DataSet({"A\rB"});
  ASSERT_TRUE(data.Export(*inner));
  // This data set starts with another name and no table, so the subsystem found after the import
  // can only come from the file.
  CQxData back("x", nullptr, 1, kDomainOctave, 125, 1000);
  ASSERT_TRUE(data.Import(back));
  EXPECT_EQ(back.GetSubsystem(0), "A\rB");
}

TEST(TextRoundTripTest, ColumnsOfZerosComeBackAsZeros) {
  // Export leaves out the columns of zeros; import kept what the importing
  // function held in them.
  CQxUnfixVecFunc source("V", Table({"A", "B", "C"}), 2, nullptr, 1);
  SetCentres(source);
  // Only A in band 0 and C in band 1 get a value, so B is all zero and has no line in the file.
  source.DataValue(0, 0) = 1;
  source.DataValue(1, 2) = 3;
  TextFile file;
  ASSERT_TRUE(file.Export(source));
  CQxUnfixVecFunc target("T", Table({"A", "B", "C"}), 2, nullptr, 1);
  SetCentres(target);
  // The 7s would show up in any column that the import fails to reset.
  target.SetAllValues(7);
  ASSERT_TRUE(file.Import(target));
  // Comparing the stored bytes covers the name, which has to change from T to V, as well as
  // centres, table and values.
  EXPECT_EQ(StoreObject(&target), StoreObject(&source));

  CQxUnfixMatFunc matrix("M", Table({"A", "B"}), Table({"A", "B"}), 2, nullptr, 1);
  SetCentres(matrix);
  // The one value is in band 1, row 0, column 1; everything else, the whole of band 0 included,
  // has to come back as 0 over the 7s.
  matrix.DataValue(1, 0, 1) = 0.5;
  ASSERT_TRUE(file.Export(matrix));
  CQxUnfixMatFunc matrixTarget("M", Table({"A", "B"}), Table({"A", "B"}), 2, nullptr, 1);
  SetCentres(matrixTarget);
  matrixTarget.SetAllValues(7);
  ASSERT_TRUE(file.Import(matrixTarget));
  EXPECT_EQ(StoreObject(&matrixTarget), StoreObject(&matrix));
}

TEST(TextRoundTripTest, NumbersBeyondTheRangeOfADoubleAreRefused) {
  TextFile file;
  // Read as infinity, then exported as a text the data set refuses.
  const std::vector<std::pair<const char*, std::string>> functionTexts = {
      {"damping", "[D]\t1\nA\t1e999\t2\n"},
      {"vector", "[V]\t1\nA\t1\t-1e400\n\n"},
      {"matrix", "[M]\t1\nA\tB\t1e309\t0\n\n"},
      {"coupling", "[C]\t1\nA\tB\t1\t2\nB\tA\t1e999x\t1\n"},
  };
  // The largest double is about 1.8e308, so 1e309 is already out of range. In the coupling text
  // the first line is good and the bad number comes in the second, so values already read must not
  // reach the function either.
  for (const auto& [what, text] : functionTexts) {
    file.Write(text);
    std::unique_ptr<CQxFuncElement> f;
    // The label of a case also selects the class to import into. A new case needs a label tested
    // here, as f would otherwise stay null and be dereferenced just below.
    if (std::string(what) == "damping") f = std::make_unique<CQxDlfFunc>("old", "Z", 2, nullptr, 5);
    if (std::string(what) == "vector") f = std::make_unique<CQxUnfixVecFunc>("old", Table({"A"}), 2, nullptr, 5);
    if (std::string(what) == "matrix") f = std::make_unique<CQxUnfixMatFunc>("old", Table({"A"}), Table({"B"}), 2, nullptr, 5);
    if (std::string(what) == "coupling") f = std::make_unique<CQxClfFunc>("old", "Z", "Y", 2, nullptr, 5);
    f->SetAllValues(4);
    // Taken after the 4s are set, so the comparison covers the old name and number as well as the
    // values.
    const Bytes before = StoreObject(f.get());
    EXPECT_FALSE(file.Import(*f)) << what;
    EXPECT_EQ(StoreObject(f.get()), before) << what;
  }
  // The words of the infinite values still read as such.
  file.Write("[D]\t1\nA\tinf\t-inf\n");
  CQxDlfFunc words("old", "Z", 2, nullptr, 5);
  ASSERT_TRUE(file.Import(words));
  EXPECT_EQ(words.DataValue(0), kInf);
  EXPECT_EQ(words.DataValue(1), -kInf);

  DataFile data;
  // The first text has the bad number in a frequency line ahead of the names, the second in the
  // last field of a band line, after lines that read well.
  for (const char* text : {"[N]\nOCTAVE_FREQUENCY_DOMAIN\n1e999\n1000\nA\n\n",
                           "[N]\nUSER_DEFINED_FREQUENCY_DOMAIN\n100\n200\n100\t90\t1e400\nA\n\n"}) {
    data.Write(text);
    const std::unique_ptr<CQxData> set = DataSet({"X"});
    EXPECT_FALSE(data.Import(*set)) << text;
    // Neither the name N nor the subsystem A, both readable in the text, may have replaced the old
    // ones.
    EXPECT_EQ(set->GetName(), "SEA") << text;
    EXPECT_EQ(set->GetSubsystem(0), "X") << text;
  }
}

TEST(TextRoundTripTest, ALineWithANulIsRefused) {
  // The name was cut at the NUL: "A<NUL>x" was read as A, "<NUL>y" as an empty name.
  TextFile file;
  file.Write(std::string("[V]\t1\nA") + '\0' + "x\t5\t6\n\n");
  // The target has a subsystem A on purpose: a name cut at the NUL would match it and overwrite
  // its 4s with 5 and 6.
  CQxUnfixVecFunc vec("old", Table({"A"}), 2, nullptr, 5);
  vec.SetAllValues(4);
  const Bytes before = StoreObject(&vec);
  EXPECT_FALSE(file.Import(vec));
  EXPECT_EQ(StoreObject(&vec), before);

  DataFile data;
  // Here the NUL is the first character of the name line; cut there, the line would look like the
  // empty one that ends the list.
  data.Write(std::string("[N]\nOCTAVE_FREQUENCY_DOMAIN\n125\n1000\n") + '\0' + "y\n\n");
  const std::unique_ptr<CQxData> set = DataSet({"X"});
  EXPECT_FALSE(data.Import(*set));
  EXPECT_EQ(set->GetSubsystem(0), "X");
}

TEST(TextRoundTripTest, ARepeatedBandCentreKeepsTheBandList) {
  // The list ended at the first band whose centre is the end frequency.
  CQxData data("SEA", nullptr, 1, kDomainUserDefined, 0, 0);
  // Bands can be added one by one only through COctaveManagerEx, so the test stops here if the
  // user-defined domain has another manager.
  auto* bands = dynamic_cast<COctaveManagerEx*>(data.GetOctaveManager());
  ASSERT_NE(bands, nullptr);
  for (const auto& [centre, lower, upper] : std::vector<std::tuple<double, double, double>>{
           {200, 180, 220}, {100, 90, 110}, {200, 190, 210}}) {
    // Centre 200 occurs twice, with the limits 180 to 220 and 190 to 210, so a centre alone cannot
    // tell where the list ends.
    const CFreqInfo band(centre, lower, upper, kDomainUserDefined);
    bands->AddFreqInfo(&band);
  }
  std::unique_ptr<CQxSubsystemTable> names(Table({"Plate", "Cav"}));
  data.SetSubsystemTable(names.get());
  DataFile file;
  ASSERT_TRUE(file.Export(data));
  const std::string text = file.Read();
  CQxData back("x", nullptr, 1, kDomainOctave, 125, 1000);
  ASSERT_TRUE(file.Import(back)) << text;
  ASSERT_EQ(back.GetFreqCount(), 3u) << text;
  for (unsigned i = 0; i < 3; ++i) {
    // Bands are compared by index with those of the source, not with the numbers above, so the
    // test does not fix the order in which the manager keeps them.
    EXPECT_EQ(back.GetOctaveManager()->GetFreq(i), data.GetOctaveManager()->GetFreq(i));
    EXPECT_EQ(back.GetOctaveManager()->GetUpperFreq(i), data.GetOctaveManager()->GetUpperFreq(i));
  }
  EXPECT_EQ(back.GetSubsystemCount(), 2u);
  // Exporting the imported set again must give the same text, which also covers the subsystem
  // names and the frequency lines.
  ASSERT_TRUE(file.Export(back));
  EXPECT_EQ(file.Read(), text);
}

TEST(ClipboardRoundTripTest, TheOwnCopyWithHeadingsPastesBackIntoTheSameCells) {
  // Names that read as numbers (or are empty) made the heading line a row of values.
  CQxUnfixVecFunc vec("7", Table({"1", "2.5", ""}), 3, nullptr, 1);
  SetCentres(vec);
  // Every cell gets a value of its own, 21.25 for band 2 and subsystem 1, so a paste shifted by a
  // row or a column cannot pass.
  for (unsigned b = 0; b < 3; ++b)
    for (unsigned s = 0; s < 3; ++s) vec.DataValue(b, s) = 10.0 * b + s + 0.25;
  CQxUnfixVecFunc vecTarget("7", Table({"1", "2.5", ""}), 3, nullptr, 1);
  SetCentres(vecTarget);
  // A point is column, then row. Row 0 and column 0 hold the headings, so (1, 1) is band 0 of
  // subsystem 0.
  CPoint first(1, 1);
  Paste(vecTarget, Copy(vec, TRUE), &first);
  EXPECT_EQ(StoreObject(&vecTarget), StoreObject(&vec));
  // A selection of columns 2 and 3 goes back to them too.
  CQxUnfixVecFunc part("7", Table({"1", "2.5", ""}), 3, nullptr, 1);
  SetCentres(part);
  // Left, top, right, bottom with both ends included: columns 2 and 3 are subsystems 1 and 2, rows
  // 1 to 3 are all three bands. Subsystem 0 is not selected and has to stay 0.
  CRect columns(2, 1, 3, 3);
  CPoint second(2, 1);
  Paste(part, Copy(vec, TRUE, &columns), &second);
  for (unsigned b = 0; b < 3; ++b) {
    EXPECT_EQ(part.DataValue(b, 0), 0);
    EXPECT_EQ(part.DataValue(b, 1), vec.DataValue(b, 1));
    EXPECT_EQ(part.DataValue(b, 2), vec.DataValue(b, 2));
  }

  // A matrix page heading starts with the band label, a number.
  CQxUnfixMatFunc mat("M", Table({"1", "2"}), Table({"1", "2"}), 2, nullptr, 1);
  SetCentres(mat);
  // Only band 0 is filled, with 1, 2 in the first row and 3, 4 in the second. Copy takes a single
  // page, so the objects can be equal only if band 1 is 0 in both.
  for (unsigned r = 0; r < 2; ++r)
    for (unsigned c = 0; c < 2; ++c) mat.DataValue(0, r, c) = r * 2.0 + c + 1;
  CQxUnfixMatFunc matTarget("M", Table({"1", "2"}), Table({"1", "2"}), 2, nullptr, 1);
  SetCentres(matTarget);
  CRect page(1, 1, 2, 2);
  Paste(matTarget, Copy(mat, TRUE, &page), &first);
  EXPECT_EQ(StoreObject(&matTarget), StoreObject(&mat));
  // Without headings the lines are values from the first line on.
  CQxUnfixMatFunc plain("M", Table({"1", "2"}), Table({"1", "2"}), 2, nullptr, 1);
  SetCentres(plain);
  // The first line holds the values 1 and 2, the same numbers as the column names, and must still
  // be pasted as values and not dropped as a heading.
  Paste(plain, Copy(mat, FALSE, &page), &first);
  EXPECT_EQ(StoreObject(&plain), StoreObject(&mat));
}

}  // namespace
