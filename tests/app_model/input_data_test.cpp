/*
 * Drives CVELQInputData and CVELQInputDataGroup through their public calls and compares what they
 * answer. Cases reach the tests in two ways: built by setters, or read by LoadCase from bytes that
 * ArchiveBytes lays out field by field, which also allows states the setters refuse. StoreCase is
 * the way back, so a stored case can be loaded and compared. The worker tests start a real thread
 * held by an atomic gate, which must be opened and the thread seen to end before the test leaves
 * its scope. The project path and the message list outlive a single test, so tests that use them
 * clear them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/drivers/zovcom.h"
#include "app/model/paths.h"
#include "platform/classlib/thread.h"
#include "tests/app_model/project_fixtures.h"
#include "tests/support/test_support.h"

using project_fixtures::ArchiveBytes;
using project_fixtures::MakeRecord;
using project_fixtures::WriteRecord;

namespace {

// The memory file and the archive end with this call and only the object read goes to the caller,
// who owns it. A CArchiveException is not caught, which the tests of refused files rely on.
std::unique_ptr<CVELQInputData> LoadCase(const std::vector<BYTE>& bytes) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  return std::unique_ptr<CVELQInputData>(static_cast<CVELQInputData*>(ar.ReadOwnedObject(RUNTIME_CLASS(CVELQInputData))));
}

// Close comes before Contents so that bytes the archive still buffers have reached the memory
// file.
std::vector<BYTE> StoreCase(const CVELQInputData& data) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  ar.WriteObject(&data);
  ar.Close();
  return file.Contents();
}

// The frequencies are texts, not numbers: " 100" carries a blank in front to be as wide as "5000".
// A new case already has a result group, and its peak memory is 0 as no worker was ever set.
TEST(InputDataTest, NewCaseHasTheDefaults) {
  CVELQInputData data;
  EXPECT_EQ(data.GetID(), 89);
  EXPECT_EQ(data.GetName(), "");
  EXPECT_EQ(data.GetFm1Cyc(), 3);
  EXPECT_EQ(data.GetFm1PS(), 8);
  EXPECT_EQ(data.GetFm2Cyc(), 3);
  EXPECT_EQ(data.GetYfCyc(), 1);
  EXPECT_EQ(data.GetYfPS(), 9);
  EXPECT_EQ(data.GetStartFreq(), " 100");
  EXPECT_EQ(data.GetEndFreq(), "5000");
  EXPECT_EQ(data.GetRunState(), CVELQInputData::kIdle);
  EXPECT_EQ(data.GetPeakMemory(), 0u);
  ASSERT_NE(data.GetResultGroup(), nullptr);
  EXPECT_EQ(data.GetResultGroup()->GetName(), "RUN_Project");
}

// Only a whole name of "." or ".." is refused for its dots, so "a..b" passes. Separators,
// wildcards, quotes and control characters up to 0x7F are refused wherever they stand. The
// Japanese name must pass, so bytes above 0x7F may not be taken for control characters.
TEST(InputDataTest, OutputNameMustBeASafeFileName) {
  struct Case {
    const char* name;
    bool safe;
  };
  const Case cases[] = {
      {"A1", true},        {"Case 2 (front)", true}, {"ケース", true},  {"a..b", true},
      {"", false},         {".", false},             {"..", false},   {"a/b", false},
      {"..\\x", false},    {"a\tb", false},          {"a\nb", false}, {"x\x7F", false},
      {"a:b", false},      {"a*", false},            {"q?", false},   {"<a>", false},
      {"\"q\"", false},    {"a|b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CVELQInputData::IsSafeOutputName(c.name), c.safe) << c.name;
    // A new case for each row: a refused name must leave it empty, and a name taken from an
    // earlier row would hide that.
    CVELQInputData data;
    EXPECT_EQ(data.SetOutputName(c.name), c.safe) << c.name;
    EXPECT_EQ(data.GetOutputName(), c.safe ? c.name : "") << c.name;
  }
}

TEST(InputDataTest, OutputNamesAreUniqueWithoutRegardToCase) {
  CVELQInputDataGroup group;
  CVELQInputData* a = group.AddInputData("/m/a.zov");
  CVELQInputData* b = group.AddInputData("/m/b.zov");
  ASSERT_TRUE(a->SetOutputName("Front"));
  EXPECT_FALSE(b->SetOutputName("FRONT"));
  EXPECT_TRUE(b->SetOutputName("Rear"));
  EXPECT_TRUE(a->SetOutputName("front"));  // its own name in another case
  // A copy not yet in the group still sees the names of its future siblings.
  std::unique_ptr<CMElement> copy(a->Duplicate(nullptr));
  // The source still holds its name in the group, so the copy may not use the same one. The copy
  // is declared after the group and is therefore destroyed before it.
  EXPECT_FALSE(static_cast<CVELQInputData*>(copy.get())->CanUseOutputName());
}

// The mode picks the folder. With the name "A1" and the stored path "/w/p.orvel", mode 2 gives
// "/w/[VELQ]A1.zov" and mode 1 puts the same kind of name into the project folder. Mode 0 uses no
// output name: it answers with the stored path, or for the workbook with a file in the module
// folder.
TEST(InputDataTest, WorkPathsAreBuiltOnlyFromAUsableName) {
  testing_support::TempDir dir;
  const CString project = CString(dir.path().string()) + "/";
  SetProjectFilePath(project + "p.velq");
  CVELQInputDataGroup group;
  CVELQInputData* data = group.AddInputData("/gone/model.zov");
  data->SetORVELPath("/w/p.orvel");
  EXPECT_EQ(data->GetZOVPath(2), "");  // no name yet
  ASSERT_TRUE(data->SetOutputName("A1"));
  EXPECT_EQ(data->GetWorkbookPath(2), "/w/[VELQ]A1.xls");
  EXPECT_EQ(data->GetZOVPath(2), "/w/[VELQ]A1.zov");
  EXPECT_EQ(data->GetORVELPath(1), project + "[VELQ]A1.orvel");
  EXPECT_EQ(data->GetORVELPath(0), "/w/p.orvel");
  EXPECT_EQ(data->GetWorkbookPath(0), GetModuleFolder() + LoadText(5084));
  // Mode 0 finds a moved model in the project folder.
  testing_support::WriteFileBytes(dir.file("model.zov"), {1});
  EXPECT_EQ(data->GetZOVPath(0), project + "model.zov");
  // The search answers with another path but leaves the stored one alone.
  EXPECT_EQ(data->GetZOVFilePath(), "/gone/model.zov");

  // Names from a file are checked again before any path is built.
  ArchiveBytes bytes;
  // The order of a schema-5 case: output name, the five cycle and PS numbers, start and end
  // frequency, the two stored paths, two integers, the result group as a nested object, four
  // arrays of doubles, the number of materials, and last the element's own name, ID and one more
  // number. A field left out or moved shifts the reading of all that follow.
  bytes.newClass(5, "CVELQInputData").str("../x").i32(3).i32(8).i32(3).i32(1).i32(9);
  bytes.str(" 100").str("5000").str("/w/p.orvel").str("/m/a.zov").i32(0).i32(0);
  bytes.newClass(2, "CVELQResultDataGroup").i32(-1).i32(0).i32(-1).count(0).u32(0).element("RUN_Project", 92, 0);
  bytes.count(0).count(0).count(0).count(0).i32(0).element("", 89, 0);
  const std::unique_ptr<CVELQInputData> loaded = LoadCase(bytes.bytes());
  // Loading keeps the name as the file has it, so the check has to sit in the path getters.
  // Otherwise "../x" could lead out of the work folder.
  EXPECT_EQ(loaded->GetOutputName(), "../x");
  EXPECT_EQ(loaded->GetZOVPath(1), "");
  EXPECT_EQ(loaded->GetORVELPath(2), "");
  EXPECT_EQ(loaded->GetWorkbookPath(2), "");
  // Two cases whose names differ only in case get no paths either.
  CVELQInputData* other = group.AddInputData("/m/b.zov");
  other->SetORVELPath("/w/p.orvel");
  ArchiveBytes twin;  // a file may hold such twins
  twin.newClass(5, "CVELQInputData").str("a1").i32(3).i32(8).i32(3).i32(1).i32(9);
  twin.str(" 100").str("5000").str("/w/p.orvel").str("/m/a.zov").i32(0).i32(0);
  twin.newClass(2, "CVELQResultDataGroup").i32(-1).i32(0).i32(-1).count(0).u32(0).element("RUN_Project", 92, 0);
  twin.count(0).count(0).count(0).count(0).i32(0).element("a1", 89, 0);
  // SetOutputName would refuse "a1" beside "A1". Loading the twin and adding it as a child goes
  // round that check and leaves the clash for the getters to notice.
  CVELQInputData* loadedTwin = LoadCase(twin.bytes()).release();
  loadedTwin->SetParent(&group);
  group.AddChild(loadedTwin);
  // This same call gave "/w/[VELQ]A1.zov" above: whether a name is usable is judged at each call,
  // against the siblings of that moment, and both twins lose their paths.
  EXPECT_EQ(data->GetZOVPath(2), "");
  EXPECT_EQ(loadedTwin->GetZOVPath(2), "");
  // The project path is global and would go on naming the temporary folder in later tests.
  SetProjectFilePath("");
}

TEST(InputDataTest, FrequencyLabelsAreFoundByValue) {
  CStringList labels;
  for (double hz : {100.0, 125.0, 5000.0}) labels.AddTail(CZovCOM_Data::FormatFrequencyLabel(hz));
  // A label written with other blanks (as older projects wrote them) is
  // found by value too, and given back as it stands.
  labels.AddTail(" 6300");
  // The last two rows show that nothing is rounded: 99.9 and 4999.5 lie next to 100 and 5000, yet
  // find no label. An empty text means not found.
  const struct {
    double hz;
    const char* label;
  } cases[] = {{100.0, " 100"}, {125.0, " 125"}, {5000.0, "5000"}, {6300.0, " 6300"}, {99.9, ""}, {4999.5, ""}};
  for (const auto& c : cases) EXPECT_EQ(FindFrequencyLabel(labels, c.hz), c.label) << c.hz;
  EXPECT_EQ(FindFrequencyLabel(CStringList(), 100.0), "");
}

// Each item holds its own index as text ("i0", "i1" and so on), so a value in the record tells
// which column it came from. The parameters do not follow the column order: parameter 0 takes item
// 2, parameter 1 item 8 and parameter 14 item 0.
TEST(InputDataTest, MaterialRecordsFromLayerRows) {
  LayerRowItems row;
  for (int i = 0; i < kLayerRowItemCount; ++i) row[i] = CString::Formatted("i%d", i);
  CMaterialRecord record;
  // Set beforehand so that the 0 expected at the end proves that the mark is reset and not merely
  // left alone.
  record.mark = 2;
  CVELQInputData::MakeMaterialRecord(row, 4, record);
  const char* texts[] = {"i16", "i17", "i18", "i19", "i20", "i1"};
  for (int t = 0; t < 6; ++t) EXPECT_EQ(record.text[t], texts[t]);
  struct Expected {
    const char* value;
    int perBand, logGrid;
  };
  const Expected params[] = {{"i2", -1, 0},  {"i8", -1, 0},  {"i3", 0, 1},   {"i4", -1, 0},   {"i5", -1, 0},
                             {"i6", -1, 0},  {"i7", -1, 0},  {"i23", -1, 0}, {"i9", -1, 0},   {"i10", -1, 0},
                             {"i11", -1, 0}, {"i12", -1, 1}, {"i21", -1, 0}, {"i22", -1, 0},  {"i0", -1, -1},
                             {"i13", -1, -1}, {"i14", -1, -1}, {"i15", -1, -1}};
  for (int p = 0; p < CMaterialRecord::kParamCount; ++p) {
    EXPECT_EQ(record.param[p].value, params[p].value) << p;
    EXPECT_EQ(record.param[p].perBandFlag, params[p].perBand) << p;
    EXPECT_EQ(record.param[p].logGridFlag, params[p].logGrid) << p;
    // A row fills in values but no bounds, so no parameter counts as fitted yet.
    EXPECT_FALSE(record.param[p].IsFitted());
  }
  EXPECT_EQ(record.tableIndex, 4);
  EXPECT_EQ(record.mark, 0);

  CVELQInputData data;
  EXPECT_EQ(data.FindMaterialForRow(row), -1);
  data.InsertMaterialSorted(record);
  EXPECT_EQ(data.FindMaterialForRow(row), 0);
  row[17] = "other";  // only items 16 and 18 identify the material
  EXPECT_EQ(data.FindMaterialForRow(row), 0);
  // The comparison is exact: "I18" does not match the stored "i18", and -1 reports that no record
  // was found.
  row[18] = "I18";
  EXPECT_EQ(data.FindMaterialForRow(row), -1);
}

// Sorted as text, "12 Felt" would come before "3 Foam"; by number it comes last. A name without a
// number goes to the front, and equal numbers keep the order of insertion, so "3 Foam" stays
// before the later "3 Fibre".
TEST(InputDataTest, MaterialsAreSortedByTheNumberInTheirName) {
  CVELQInputData data;
  data.InsertMaterialSorted(MakeRecord(1, "db", "12 Felt"));
  data.InsertMaterialSorted(MakeRecord(2, "db", "3 Foam"));
  data.InsertMaterialSorted(MakeRecord(3, "db", "Glass"));
  data.InsertMaterialSorted(MakeRecord(4, "db", "3 Fibre"));
  const char* order[] = {"Glass", "3 Foam", "3 Fibre", "12 Felt"};
  ASSERT_EQ(data.GetMaterialCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(data.GetMaterial(i).text[2], order[i]);
  // Four records have the indexes 0 to 3. Index 4 is refused and does not append.
  EXPECT_FALSE(data.SetMaterial(4, MakeRecord(5, "db", "x")));
}

TEST(InputDataTest, MaterialListEditing) {
  CVELQInputData data;
  data.InsertMaterialSorted(MakeRecord(1, "Main", "1 Foam"));
  data.InsertMaterialSorted(MakeRecord(2, "Main", "2 Felt"));
  data.InsertMaterialSorted(MakeRecord(3, "Other", "3 Foam"));
  const auto marks = [&] {
    std::vector<int> m;
    for (int i = 0; i < data.GetMaterialCount(); ++i) m.push_back(data.GetMaterial(i).mark);
    return m;
  };
  // A first argument of 1 sets the mark 2 on the matching records, and an empty name matches any
  // name within the database. The record of "Other" keeps its 0.
  data.MarkMaterialsByKeys(1, "Main", "");  // every record of the database
  EXPECT_EQ(marks(), (std::vector<int>{2, 2, 0}));
  data.MarkMaterialsByName(1, "Main");  // a chosen record keeps its 2
  data.MarkMaterialsByName(1, "Other");
  EXPECT_EQ(marks(), (std::vector<int>{2, 2, 1}));
  // With 0 the matching record gets the mark 1, even if it had 2 before. Only "2 Felt" matches
  // both keys, so the first record keeps its 2.
  data.MarkMaterialsByKeys(0, "Main", "2 Felt");
  EXPECT_EQ(marks(), (std::vector<int>{2, 1, 1}));
  data.MarkMaterialsByName(0, "");  // 0 and no text clear every mark
  EXPECT_EQ(marks(), (std::vector<int>{0, 0, 0}));
  // Two empty keys match every record. Unlike MarkMaterialsByName with 0 and no text, this call
  // sets the marks to 1 and does not clear them.
  data.MarkMaterialsByKeys(0, "", "");
  EXPECT_EQ(marks(), (std::vector<int>{1, 1, 1}));

  EXPECT_TRUE(data.HasMaterial("Main", "2 Felt"));
  EXPECT_FALSE(data.HasMaterial("main", "2 Felt"));
  // Inserting does not refuse a second record with the same keys. It sorts in behind the first "1
  // Foam", at index 1, and ReplaceMaterial then overwrites both, number included. Without a match
  // it changes nothing and answers FALSE.
  data.InsertMaterialSorted(MakeRecord(4, "Main", "1 Foam"));
  CMaterialRecord replacement = MakeRecord(9, "Main", "1 Foam");
  replacement.param[0].upperBound = "7";
  EXPECT_TRUE(data.ReplaceMaterial(replacement));
  EXPECT_EQ(data.GetMaterial(0), replacement);
  EXPECT_EQ(data.GetMaterial(1), replacement);
  EXPECT_FALSE(data.ReplaceMaterial(MakeRecord(9, "None", "1 Foam")));
}

// Row j belongs to parameter j - 7, so 7 to 20 reach the parameters 0 to 13 and the rows 6 and 21
// read as empty. In the columns k, 2 is the lower bound and 4 and 5 are the two flags; -1 and 6
// lie outside.
TEST(InputDataTest, ParameterFieldsAsText) {
  CMaterialRecord record = MakeRecord(1, "db", "m");
  struct Read {
    int j, k;
    const char* text;
  };
  const Read reads[] = {{7, 0, "1.0"}, {8, 1, "10"}, {8, 2, "1"}, {8, 3, "5"}, {9, 4, "0"},
                        {9, 5, "1"},   {6, 0, ""},   {21, 0, ""}, {7, 6, ""},  {7, -1, ""}};
  for (const Read& r : reads) EXPECT_EQ(CVELQInputData::GetMaterialParamText(record, r.j, r.k), r.text) << r.j << "," << r.k;

  // A flag takes the number at the start of the text: "1st" gives 1, and "none", having no number,
  // gives 0.
  CVELQInputData::SetMaterialParamText(record, 9, 4, "1st");
  EXPECT_EQ(record.param[2].perBandFlag, 1);
  CVELQInputData::SetMaterialParamText(record, 9, 5, "none");
  EXPECT_EQ(record.param[2].logGridFlag, 0);
  const CMaterialRecord before = record;
  // Column 0 can be read but not written, and rows outside 7 to 20 are ignored, so the record must
  // still equal its copy.
  CVELQInputData::SetMaterialParamText(record, 7, 0, "changed");
  CVELQInputData::SetMaterialParamText(record, 21, 1, "changed");
  CVELQInputData::SetMaterialParamText(record, 6, 1, "changed");
  EXPECT_EQ(record, before);
  CVELQInputData::SetMaterialParamText(record, 20, 2, "0.5");
  EXPECT_EQ(record.param[13].lowerBound, "0.5");
}

TEST(InputDataTest, FittedParametersNeedBothBounds) {
  CVELQInputData data;
  EXPECT_FALSE(data.HasFittedParams());
  CMaterialRecord record = MakeRecord(1, "db", "m");  // parameters 1, 5, 9, 13 and 17 fitted
  data.InsertMaterialSorted(record);
  record.param[0].upperBound = "3";  // an upper bound alone does not count
  data.InsertMaterialSorted(record);
  // Two records with the parameters 1, 5, 9 and 13 counted in each make 8. Counting parameter 17
  // would give 10, and counting the lone upper bound 9.
  EXPECT_EQ(data.CountFittedParams(), 8);  // parameter 17 is not shown and not fitted
  EXPECT_TRUE(data.HasFittedParams());
}

TEST(InputDataTest, CaseRoundTripsAndResetsMarks) {
  CVELQInputDataGroup group;
  CVELQInputData& data = *group.AddInputData("/m/a.zov");
  data.SetName("A1");
  ASSERT_TRUE(data.SetOutputName("A1"));
  data.SetFm1Cyc(4);
  data.SetYfPS(11);
  data.SetCalcMethod(2);
  data.Exp(1).Add(3.5);
  CMaterialRecord record = MakeRecord(1, "db", "m");
  record.mark = 2;
  data.InsertMaterialSorted(record);
  data.GetResultGroup()->AddResultSheet("Calc#1", 1);
  const std::unique_ptr<CVELQInputData> loaded = LoadCase(StoreCase(data));
  EXPECT_EQ(loaded->GetOutputName(), "A1");
  EXPECT_EQ(loaded->GetFm1Cyc(), 4);
  EXPECT_EQ(loaded->GetYfPS(), 11);
  EXPECT_EQ(loaded->GetCalcMethod(), 2);
  ASSERT_EQ(loaded->Exp(1).GetSize(), 1);
  EXPECT_EQ(loaded->Exp(1)[0], 3.5);
  // The mark belongs to the session and loads as 0, so the expected record is adjusted before the
  // whole records are compared.
  record.mark = 0;
  EXPECT_EQ(loaded->GetMaterial(0), record);
  EXPECT_EQ(loaded->GetResultGroup()->GetItemCount(), 1);
  // The result group must point to the loaded case, not to the one it was stored from.
  EXPECT_EQ(loaded->GetResultGroup()->GetParent(), loaded.get());
}

TEST(InputDataTest, SchemaOneCaseLoadsWithoutLaterFields) {
  ArchiveBytes bytes;
  // Schema 1 lacks the two integers and the result group that later schemas put before the arrays.
  // The numbers differ from a new case's defaults (4 where YfPS starts as 9), so a field that was
  // not read would show.
  bytes.newClass(1, "CVELQInputData").str("Old").i32(2).i32(5).i32(1).i32(0).i32(4);
  bytes.str(" 125").str("4000").str("/w/p.orvel").str("/m/a.zov");
  bytes.count(1).f64(0.25).count(0).count(0).count(0);
  bytes.i32(1);
  CMaterialRecord record = MakeRecord(6, "db", "m");
  // A schema-1 record has no table index.
  bytes.i32(record.number);
  for (const CString& text : record.text) bytes.str(text.str());
  for (const CMaterialParam& param : record.param)
    bytes.str(param.value.str()).str(param.upperBound.str()).str(param.lowerBound.str()).str(param.step.str())
        .i32(param.perBandFlag).i32(param.logGridFlag);
  bytes.element("Old", 89, 0);
  const std::unique_ptr<CVELQInputData> loaded = LoadCase(bytes.bytes());
  EXPECT_EQ(loaded->GetOutputName(), "Old");
  EXPECT_EQ(loaded->GetYfPS(), 4);
  EXPECT_EQ(loaded->GetCalcMethod(), 0);
  EXPECT_EQ(loaded->GetResultMark(), 0);
  // A case whose file holds no result group still has one, and it is empty.
  EXPECT_EQ(loaded->GetResultGroup()->GetItemCount(), 0);
  EXPECT_EQ(loaded->Exp(0)[0], 0.25);
  ASSERT_EQ(loaded->GetMaterialCount(), 1);
  // -1 is the table index of a record whose file has none.
  record.tableIndex = -1;
  EXPECT_EQ(loaded->GetMaterial(0), record);
}

TEST(InputDataTest, MaterialCountBeyondTheFileIsRefused) {
  ArchiveBytes bytes;
  bytes.newClass(5, "CVELQInputData").str("A").i32(3).i32(8).i32(3).i32(1).i32(9);
  bytes.str("").str("").str("").str("").i32(0).i32(0);
  bytes.newClass(2, "CVELQResultDataGroup").i32(-1).i32(0).i32(-1).count(0).u32(0).element("RUN_Project", 92, 0);
  // The word 0xFFFF announces that the count follows in 32 bits. 100000000 doubles would need 800
  // million bytes, so the count has to be checked against what is left in the file.
  bytes.count(0).count(0).count(0).u16(0xFFFF).u32(100000000);  // a double array beyond the file
  EXPECT_THROW(LoadCase(bytes.bytes()), CArchiveException);
  ArchiveBytes records;
  records.newClass(5, "CVELQInputData").str("A").i32(3).i32(8).i32(3).i32(1).i32(9);
  records.str("").str("").str("").str("").i32(0).i32(0);
  records.newClass(2, "CVELQResultDataGroup").i32(-1).i32(0).i32(-1).count(0).u32(0).element("RUN_Project", 92, 0);
  // The count promises 1000 records and only one follows.
  records.count(0).count(0).count(0).count(0).i32(1000);
  WriteRecord(records, MakeRecord(1, "db", "m"));
  EXPECT_THROW(LoadCase(records.bytes()), CArchiveException);
  testing_support::TakeMessages();
}

// Keeps the worker alive until the test opens the gate. The gate lives on the test's stack, so the
// thread must have ended before the test returns.
UINT WaitForGate(void* param) {
  auto* gate = static_cast<std::atomic<bool>*>(param);
  while (!gate->load()) usleep(1000);
  return 0;
}

TEST(InputDataTest, WorkerThreadIsDeletedOnceItEnded) {
  CVELQInputData data;
  EXPECT_FALSE(data.IsWorkerRunning());
  std::atomic<bool> gate{false};
  // Started suspended so that the automatic deletion can be switched off and the case given the
  // pointer before the thread runs. Otherwise the thread object could delete itself while the case
  // still held it.
  CWinThread* thread = AfxBeginThread(WaitForGate, &gate, THREAD_PRIORITY_HIGHEST, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  thread->m_bAutoDelete = FALSE;
  data.SetWorkerThread(thread);
  thread->ResumeThread();
  EXPECT_TRUE(data.IsWorkerRunning());
  // Measured while a worker is set: the peak of the whole process, in bytes.
  const ULONGLONG peak = data.GetPeakMemory();
  EXPECT_GT(peak, 1024u * 1024u);
  // The worker looks at the gate about once a millisecond, so its end is waited for and not
  // assumed.
  gate = true;
  while (data.IsWorkerRunning()) usleep(1000);
  EXPECT_FALSE(data.IsWorkerRunning());
  EXPECT_EQ(data.GetPeakMemory(), peak);  // kept once the worker is gone
}

// A figure of this process from /proc/self/status ("VmHWM" the peak resident
// memory, "VmRSS" the current one), in bytes; 0 when it cannot be read.
ULONGLONG ProcessStatusBytes(const char* key) {
  // The file is opened anew at each call, so every figure is that of the moment.
  std::ifstream status("/proc/self/status");
  std::string line;
  // With the colon the whole key must match, not just the start of a longer one. stoull skips the
  // blanks and stops before "kB": 1234 kB gives 1263616 bytes.
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size())) * 1024u;  // "  1234 kB"
  return 0;
}

// The peak memory a case records while its worker runs is the process's peak
// (checked against the kernel's own figure), a later larger peak replaces
// it, and the group answers the largest over its cases.
TEST(InputDataTest, PeakMemoryFollowsTheProcessPeak) {
  CVELQInputDataGroup group;
  group.AddInputData("");
  // The case with the worker stands between two without one, so the group's maximum cannot come
  // from looking at the first or last case alone.
  CVELQInputData& data = *group.AddInputData("");
  group.AddInputData("");
  std::atomic<bool> gate{false};
  CWinThread* thread = AfxBeginThread(WaitForGate, &gate, THREAD_PRIORITY_HIGHEST, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  thread->m_bAutoDelete = FALSE;
  data.SetWorkerThread(thread);
  thread->ResumeThread();

  // The process may grow at any time, so exact equality cannot be asked for. A peak never falls,
  // so the case's figure must lie between one kernel reading before it and one after it.
  const ULONGLONG before = ProcessStatusBytes("VmHWM");
  ASSERT_GT(before, 0u);
  const ULONGLONG peak = data.GetPeakMemory();
  EXPECT_GE(peak, before);
  EXPECT_LE(peak, ProcessStatusBytes("VmHWM"));
  // The cases without a worker keep their 0; the group's largest is this one.
  EXPECT_EQ(group.GetItem(0)->GetPeakMemory(), 0u);
  const ULONGLONG largest = group.GetMaxPeakMemory();  // measured again: the process may have grown
  EXPECT_GE(largest, peak);
  EXPECT_LE(largest, ProcessStatusBytes("VmHWM"));

  // A new peak, 32 MiB above the last one, replaces the stored peak; it is
  // kept once the memory is given back.
  {
    // Current memory may lie below the peak, and that gap has to be filled before the peak moves.
    // With a peak of 100 MiB and 80 MiB in use, the block is 52 MiB and the new peak about 132
    // MiB.
    const size_t size = static_cast<size_t>(ProcessStatusBytes("VmHWM") - ProcessStatusBytes("VmRSS")) + (32u << 20);
    std::unique_ptr<char[]> block(new char[size]);
    // Fresh memory counts as resident only once it is written to. The volatile read below keeps
    // the fill from being optimised away.
    std::memset(block.get(), 1, size);
    const volatile char* touched = block.get();
    ASSERT_EQ(touched[size - 1], 1);
    // Half of the 32 MiB is asked for, which leaves room for inexact figures.
    ASSERT_GT(ProcessStatusBytes("VmHWM"), peak + (16u << 20));
  }
  const ULONGLONG raised = data.GetPeakMemory();
  EXPECT_GT(raised, peak + (16u << 20));
  EXPECT_GE(group.GetMaxPeakMemory(), raised);

  gate = true;
  while (data.IsWorkerRunning()) usleep(1000);
  const ULONGLONG kept = data.GetPeakMemory();  // kept once the worker is gone
  // The peak may be measured once more before the worker's end is noticed, so it may exceed the
  // last value. From here on it must stand still.
  EXPECT_GE(kept, raised);
  EXPECT_EQ(data.GetPeakMemory(), kept);
  EXPECT_EQ(group.GetMaxPeakMemory(), kept);
}

// Only a queued case can be taken, and taking it changes its state, so a second call fails and the
// same case is not started twice. An idle case is refused too.
TEST(InputDataTest, RunStateTakesAQueuedCaseOnce) {
  CVELQInputData data;
  EXPECT_FALSE(data.TakeIfQueued());
  data.SetRunState(CVELQInputData::kQueued);
  EXPECT_TRUE(data.TakeIfQueued());
  EXPECT_EQ(data.GetRunState(), CVELQInputData::kTaken);
  EXPECT_FALSE(data.TakeIfQueued());
}

TEST(InputDataTest, OperationsOfTheOutsideProgramsFailClearlyAndChangeNothing) {
  // Empties the list first, so that the two messages counted below come from the two failing
  // calls, one each.
  testing_support::TakeMessages();
  CVELQInputData data;
  data.InsertMaterialSorted(MakeRecord(1, "db", "m"));
  data.TargetSPL(0).Add(80.0);
  EXPECT_FALSE(data.LoadMaterialList("/w/p.orvel"));
  EXPECT_FALSE(data.CalcSplFromAlphaIL("/m/a.zov", "/w/p.orvel", 0));
  EXPECT_EQ(data.GetMaterialCount(), 1);
  EXPECT_EQ(data.TargetSPL(0).GetSize(), 1);
  const std::vector<MessageBoxRequest> messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].text.Find("/w/p.orvel"), -1);
}

}  // namespace
