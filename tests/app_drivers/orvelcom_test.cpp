// The pre/post program's records: the scan with its access code, the
// default layer databases, a material read and written back; the calls in
// order with their argument types, and the failures the caller is told of.
#include <gtest/gtest.h>

#include <QTimer>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/drivers/comapplication.h"
#include "app/drivers/orvelcom.h"
#include "tests/app_drivers/fake_programs.h"
#include "tests/app_drivers/programs_support.h"
#include "tests/support/qt_app.h"

namespace enginetest {
namespace {

using Calls = std::vector<std::string>;
using Json = nlohmann::ordered_json;

// Add answers in two ways: a new name gives its position (0 for Main, 1 for Other), a known name
// the value it holds. The third Add therefore gives 1 because Main was stored with 1, and the 0
// passed with it is dropped.
TEST(NameIndexTableTest, FindsExactNamesAndKeepsTheFirstValue) {
  CNameIndexTable table;
  EXPECT_EQ(table.Find("Main"), -1);
  EXPECT_EQ(table.Add("Main", 1), 0);
  EXPECT_EQ(table.Add("Other", 3), 1);
  EXPECT_EQ(table.Add("Main", 0), 1);  // present: its value, nothing added
  EXPECT_EQ(table.GetCount(), 2);
  EXPECT_EQ(table.Find("Main"), 1);
  EXPECT_EQ(table.Find("Other"), 3);
  // Names are compared with their case, so this is a different name and gives -1, as any missing
  // one does.
  EXPECT_EQ(table.Find("main"), -1);
  table.RemoveAll();
  EXPECT_EQ(table.Find("Main"), -1);
  EXPECT_EQ(table.GetCount(), 0);
}

// The first A has no areas and its replacement has one, so the area count tells which record is
// held. B keeps position 1, and the lower-case shell counts as a new one, which makes three.
TEST(ScanSubsystemArrayTest, ALaterRecordOfAKnownShellReplacesItInPlace) {
  CScanSubsystemArray list;
  CScanSubsystemRecord a{"A", {}}, b{"B", {}}, a2{"A", {CScanAreaRecord{}}}, lower{"a", {}};
  list.Add(a);
  list.Add(b);
  list.Add(a2);
  list.Add(lower);
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list[0].shell, "A");
  EXPECT_EQ(list[0].areas.size(), 1u);
  EXPECT_EQ(list[1].shell, "B");
  EXPECT_EQ(list[2].shell, "a");
}

// Frequencies and values belong together by index, so one count sizes both lists. Points added
// this way start as empty strings.
TEST(LayerMaterialRecordTest, PointCountsResizeBothListsOfAKind) {
  CLayerMaterialRecord record;
  record.SetYoungsFreqCount(3);
  record.SetLossFreqCount(1);
  EXPECT_EQ(record.youngsFreq.GetSize(), 3);
  EXPECT_EQ(record.youngsValue.GetSize(), 3);
  EXPECT_EQ(record.lossFreq.GetSize(), 1);
  EXPECT_EQ(record.lossValue.GetSize(), 1);
  EXPECT_TRUE(record.youngsValue[2].IsEmpty());
}

// The program is started by Open or by the test itself, not by SetUp, so that a test can put a
// FakeProgram in place first.
class OrvelComTest : public OutsideProgramTest {
 protected:
  void SetUp() override {
    OutsideProgramTest::SetUp();
    m_path = CopyOfData("samples/sample.orvel");
  }
  void TearDown() override {
    m_orvel.Quit();
    OutsideProgramTest::TearDown();
  }
  void Open(const std::string& path) {
    ASSERT_TRUE(m_orvel.Create());
    ASSERT_TRUE(m_orvel.OpenProjectFile(path.c_str()));
    // Drops the calls made by starting and opening, so that a test's first TakeCalls begins with
    // its own.
    TakeCalls();
  }
  // The sample project with a change.
  std::string EditedSample(const std::function<void(Json&)>& edit) {
    // Reads the test's copy and writes the result under another name. The output stream is closed
    // at the end of its statement, so the returned path can be opened at once.
    Json document = Json::parse(std::ifstream(m_path));
    edit(document);
    const std::string path = File("edited.orvel");
    std::ofstream(path) << document.dump(1);
    return path;
  }
  // Takes the waiting messages and expects exactly one. Because they are taken, a later call
  // counts new ones from zero. The check does not stop the test, hence the empty text when there
  // was none.
  static std::string OnlyMessage() {
    const std::vector<MessageBoxRequest> messages = testing_support::TakeMessages();
    EXPECT_EQ(messages.size(), 1u);
    return messages.empty() ? std::string() : messages[0].text.str();
  }

  COrvelApplication m_orvel;
  std::string m_path;
};

TEST_F(OrvelComTest, TheScanOfTheSampleInOrder) {
  Open(m_path);
  CScanSubsystemArray list;
  ASSERT_TRUE(m_orvel.ReadScanSubsystems(0, &list));
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list[0].shell, "Cav Lwr");
  EXPECT_EQ(list[2].shell, "Cav Upr");
  const CScanSubsystemRecord& plate = list[1];
  EXPECT_EQ(plate.shell, "Plate");
  ASSERT_EQ(plate.areas.size(), 4u);
  ASSERT_EQ(plate.areas[2].frontItems.size(), 2u);
  const CScanPropertyItem& heavy = plate.areas[2].frontItems[1];
  EXPECT_EQ(heavy.layerNo, 3);
  EXPECT_EQ(heavy.lockNumber, 0);
  EXPECT_EQ(heavy.items[16], "Heavy layers");
  EXPECT_EQ(heavy.items[18], "30 EPDM heavy layer 4");
  EXPECT_EQ(heavy.items[1], "Heavy layers");

  const Calls calls = TakeCalls();
  const std::string code = std::string("BSTR \"") + kAccessCode + "\"";
  // The first subsystem has no areas, so its AreasCount is followed directly by the request for
  // the second. The access code goes with each GetScanSubsystem, not with DoScanSubsystem.
  const Calls head = {"put WorksheetIndex(I4 0)", "method DoScanSubsystem(I4 1)", "get ScanSubsystemCount()",
                      "method GetScanSubsystem(I4 0, " + code + ")", "get Shell()", "get AreasCount()",
                      "method GetScanSubsystem(I4 1, " + code + ")", "get Shell()", "get AreasCount()",
                      "method GetAreas(I4 0)", "get FProps1Count()", "method GetFProps1(I4 0)", "get LayerNo()",
                      "method Item(I4 0)", "method Item(I4 1)"};
  ASSERT_GT(calls.size(), head.size());
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + static_cast<long>(head.size())), head);
  // The head ends with Item 1, so the call at head.size() is Item 2 and the one 21 further is Item
  // 23, the last of 24. The lock number is read after them.
  EXPECT_EQ(calls[head.size() + 21], "method Item(I4 23)");
  EXPECT_EQ(calls[head.size() + 22], "get LockNumber()");
  // One Item 0 is read per property item, so the scan holds six. They are all the plate's, since
  // both cavities are without areas.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "method Item(I4 0)"), 6);
  // The scan is released once, after the last subsystem has been read.
  EXPECT_EQ((Calls{calls.end() - 4, calls.end()}),
            (Calls{"method GetScanSubsystem(I4 2, " + code + ")", "get Shell()", "get AreasCount()",
                   "method ReleaseScanSubsystem()"}));
  EXPECT_TRUE(testing_support::TakeMessages().empty());
}

TEST_F(OrvelComTest, AScanWithoutAUsableAccessCodeFailsAndSaysWhichSettingToSet) {
  Open(m_path);
  struct Case {
    const char* name;
    const char* systemCode;  // nullptr: not set
    bool sent;               // the scan is attempted
  };
  // The first three are turned down by their form before any call goes out: none, seven digits,
  // and a letter O among the digits. The last has eight digits, so it is sent and the program
  // itself refuses it.
  const Case cases[] = {
      {"missing", nullptr, false},
      {"too short", "1234567", false},
      {"not digits", "2025O117", false},
      {"refused", "87654321", true},
  };
  for (const Case& c : cases) {
    SetSystemAccessCode(c.systemCode);
    CScanSubsystemArray list;
    EXPECT_FALSE(m_orvel.ReadScanSubsystems(0, &list)) << c.name;
    EXPECT_EQ(list.GetCount(), 0) << c.name;
    const std::string message = OnlyMessage();
    if (c.sent) {
      EXPECT_NE(message.find("access code"), std::string::npos) << message;
      // The scan and the count are answered without a code, so the refusal first shows at
      // subsystem 0. Nothing is released after it.
      EXPECT_EQ(TakeCalls(), (Calls{"put WorksheetIndex(I4 0)", "method DoScanSubsystem(I4 1)",
                                    "get ScanSubsystemCount()",
                                    "method GetScanSubsystem(I4 0, BSTR \"" + std::string(c.systemCode) + "\")"}))
          << c.name;
    } else {
      EXPECT_NE(message.find("OrvelAccessCode"), std::string::npos) << message;
      EXPECT_NE(message.find("Software\\Wendmoor\\VELQ3\\Settings"), std::string::npos) << message;
      EXPECT_EQ(TakeCalls(), Calls{}) << c.name;
    }
    // The code itself is never shown.
    if (c.systemCode) {
      EXPECT_EQ(message.find(c.systemCode), std::string::npos) << c.name;
    }
    EXPECT_EQ(message.find(kAccessCode), std::string::npos) << c.name;
  }
}

TEST_F(OrvelComTest, AWorksheetThatCannotBeScannedIsAnErrorAndTheListStays) {
  Open(m_path);
  CScanSubsystemArray list;
  list.Add(CScanSubsystemRecord{"Kept", {}});
  EXPECT_FALSE(m_orvel.ReadScanSubsystems(5, &list));
  // A scan answered with FALSE ends the reading: the subsystem count is not even asked for.
  EXPECT_EQ(TakeCalls(), (Calls{"put WorksheetIndex(I4 5)", "method DoScanSubsystem(I4 1)"}));
  EXPECT_NE(OnlyMessage().find("worksheet 5"), std::string::npos);
  ASSERT_EQ(list.GetCount(), 1);
  // Records are added to what the list holds.
  EXPECT_TRUE(m_orvel.ReadScanSubsystems(0, &list));
  // The kept record plus the three of the sample.
  EXPECT_EQ(list.GetCount(), 4);
  EXPECT_EQ(list[0].shell, "Kept");
  EXPECT_FALSE(m_orvel.ReadScanSubsystems(0, nullptr));
}

TEST_F(OrvelComTest, ScansWithRepeatedShellsMissingAreasAndErrors) {
  FakeProgram fake("ORVEL2.Application");
  // Lets the fake give a project without an open, as this test goes straight from Create to the
  // scan.
  Script().projectBeforeOpen = true;
  Script().shells = {"A", "B", "A"};
  Script().areaWithoutObject = 0;
  ASSERT_TRUE(m_orvel.Create());
  CScanSubsystemArray list;
  ASSERT_TRUE(m_orvel.ReadScanSubsystems(0, &list));
  // Subsystems 0 and 2 are both A. The later one takes the place of the first, so two records
  // remain, with A still ahead of B.
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list[0].shell, "A");
  EXPECT_EQ(list[1].shell, "B");
  // The first position, the second's data; the missing area is read empty.
  ASSERT_EQ(list[0].areas.size(), 2u);
  EXPECT_TRUE(list[0].areas[0].frontItems.empty());
  ASSERT_EQ(list[0].areas[1].frontItems.size(), 1u);
  EXPECT_EQ(list[0].areas[1].frontItems[0].layerNo, 2);
  // The text names subsystem 2, which shows that A now holds the data of the later record.
  EXPECT_EQ(list[0].areas[1].frontItems[0].items[23], "s2 t23");

  // An error of the program: shown, the records before it kept, the scan not released.
  Script().subsystemRaising = 1;
  CScanSubsystemArray partial;
  // Drops the calls of the good scan. The fake reads its script when a member is called, so the
  // running program follows the change without a restart.
  TakeCalls();
  EXPECT_FALSE(m_orvel.ReadScanSubsystems(0, &partial));
  EXPECT_EQ(OnlyMessage(), "FAKE:scan broken");
  // Subsystem 0 was read before subsystem 1 raised, so one record is there although the scan
  // failed.
  EXPECT_EQ(partial.GetCount(), 1);
  EXPECT_EQ(TakeCalls().back(), "method GetScanSubsystem(I4 1, BSTR \"20250117\")");

  // A subsystem the program gives no data for fails the scan too.
  Script().subsystemRaising = -1;
  // Raising is switched off first, or the scan would stop at subsystem 1 and not get this far. A
  // and B are read before the gap, which leaves two records.
  Script().subsystemWithoutObject = 2;
  CScanSubsystemArray short_;
  EXPECT_FALSE(m_orvel.ReadScanSubsystems(0, &short_));
  EXPECT_NE(OnlyMessage().find("Subsystem 2"), std::string::npos);
  EXPECT_EQ(short_.GetCount(), 2);
  // The fake is a local and is gone before TearDown runs, so the program is ended here while its
  // fake still lives.
  m_orvel.Quit();
}

TEST_F(OrvelComTest, AScanStartedWhileTheScanIsReadIsRefused) {
  testing_support::TestApplication();
  Open(m_path);
  // Starts as TRUE so that a timer that does not fire during the outer scan fails the test instead
  // of passing for a refusal.
  BOOL nested = TRUE;
  CScanSubsystemArray inner;
  // The timer waits for events to be processed, which happens while the outer scan is reading. The
  // inner call then finds that scan under way.
  QTimer::singleShot(0, [&] { nested = m_orvel.ReadScanSubsystems(0, &inner); });
  CScanSubsystemArray outer;
  EXPECT_TRUE(m_orvel.ReadScanSubsystems(0, &outer));
  EXPECT_FALSE(nested);
  EXPECT_EQ(inner.GetCount(), 0);
  EXPECT_EQ(outer.GetCount(), 3);
  // There is exactly one message, that of the refused scan; the outer one finishes without any.
  EXPECT_NE(OnlyMessage().find("being read"), std::string::npos);
}

TEST_F(OrvelComTest, DefaultLayerDatabasesByKeyword) {
  const std::string path = EditedSample([](Json& document) {
    document["configuration"] = Json::array({Json{{"keyword", "LDB_DEFAULT_FOAM"}, {"value", "Main"}},
                                             Json{{"keyword", "LDB_DEFAULT_FIBER"}, {"value", "Main"}},
                                             Json{{"keyword", "LDB_DEFAULT_GAP"}, {"value", "Gaps"}},
                                             Json{{"keyword", "UNITS"}, {"value", "SI"}},
                                             Json{{"keyword", "ldb_default_plate"}, {"value", "Heavy"}},
                                             Json{{"keyword", "LDB_DEFAULT_DAMPING"}, {"value", "Damping"}}});
  });
  Open(path);
  CNameIndexTable table;
  // An entry from before, to show that the table is emptied before it is filled.
  table.Add("Stale", 9);
  m_orvel.ReadDefaultLayerDatabases(&table);
  // Six settings give three names. Foam and fiber both name Main, which keeps the 1 that foam gave
  // it; UNITS is not a layer database, and the lower-case plate keyword does not match.
  ASSERT_EQ(table.GetCount(), 3);
  EXPECT_EQ(table.Find("Main"), 1);
  EXPECT_EQ(table.Find("Gaps"), 2);
  EXPECT_EQ(table.Find("Damping"), 4);
  EXPECT_EQ(table.Find("Heavy"), -1);
  EXPECT_EQ(table.Find("Stale"), -1);
  const Calls calls = TakeCalls();
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 5),
            (Calls{"get ConfigCount()", "method GetConfig(I4 0)", "get Keyword()", "get Value()",
                   "method GetConfig(I4 1)"}));
  // Values are read for matching keywords alone: foam, fiber, gap and damping.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "get Value()"), 4);
  m_orvel.ReadDefaultLayerDatabases(nullptr);
  EXPECT_EQ(TakeCalls(), Calls{});
}

TEST_F(OrvelComTest, AMaterialIsReadItemByItem) {
  Open(m_path);
  CLayerMaterialRecord record;
  ASSERT_TRUE(m_orvel.GetLayerMaterial("Foams", "20 PU foam 30", &record));
  EXPECT_EQ(record.item[3], "0.02");
  EXPECT_EQ(record.item[4], "30");
  EXPECT_EQ(record.item[1], "PU30");
  // The flag does not decide what is read: it is FALSE here, and the four points are read all the
  // same.
  EXPECT_FALSE(record.isYoungsFreq);
  ASSERT_EQ(record.youngsFreq.GetSize(), 4);
  EXPECT_EQ(record.youngsFreq[3], "5000");
  EXPECT_EQ(record.youngsValue[1], "150000");
  ASSERT_EQ(record.lossFreq.GetSize(), 4);
  EXPECT_EQ(record.lossValue[3], "0.2");
  const Calls calls = TakeCalls();
  // Two lookups, then 18 items with two reads each, then for Young's modulus and for loss a flag,
  // a count and four points of two reads. That makes 58.
  ASSERT_EQ(calls.size(), 2u + 36u + 2u + 8u + 2u + 8u);
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 4),
            (Calls{"method GetLayerDatabase(BSTR \"Foams\")", "method GetMaterial(BSTR \"20 PU foam 30\")",
                   "get DBLayerMaterialItem(I4 0)", "get DBLayerMaterialItemEq(I4 0)"}));
  // The items end at 2 + 36 = 38, where the Young's modulus flag is read. Its 10 calls put the
  // loss flag at 48, and the range stops after two of the four loss points.
  EXPECT_EQ(Calls(calls.begin() + 38, calls.begin() + 54),
            (Calls{"get IsYoungsFreq()", "get YoungsFreqCount()", "get YoungsFreq(I4 0)",
                   "get YoungsFreqValue(I4 0)", "get YoungsFreq(I4 1)", "get YoungsFreqValue(I4 1)",
                   "get YoungsFreq(I4 2)", "get YoungsFreqValue(I4 2)", "get YoungsFreq(I4 3)",
                   "get YoungsFreqValue(I4 3)", "get IsLossFreq()", "get LossFreqCount()", "get LossFreq(I4 0)",
                   "get LossFreqValue(I4 0)", "get LossFreq(I4 1)", "get LossFreqValue(I4 1)"}));

  // Missing database or material, or no record: FALSE, silently, the record unchanged.
  CLayerMaterialRecord kept = record;
  EXPECT_FALSE(m_orvel.GetLayerMaterial("Nothing", "20 PU foam 30", &record));
  EXPECT_FALSE(m_orvel.GetLayerMaterial("Foams", "Nothing", &record));
  TakeCalls();
  // Without a record the answer is FALSE before the database is looked up, as the empty call list
  // shows.
  EXPECT_FALSE(m_orvel.GetLayerMaterial("Foams", "20 PU foam 30", nullptr));
  EXPECT_EQ(TakeCalls(), Calls{});
  EXPECT_EQ(record.item[4], kept.item[4]);
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  COrvelCOM_LayerDatabase database;
  EXPECT_FALSE(m_orvel.GetLayerDatabase("Foams", nullptr));
  EXPECT_TRUE(m_orvel.GetLayerDatabase("Foams", &database));
  EXPECT_FALSE(database.GetMaterial("20 PU foam 30", nullptr));
}

TEST_F(OrvelComTest, WritingBackSendsOnlyChangedItemsFromFourOnAndTheLists) {
  Open(m_path);
  CLayerMaterialRecord record;
  ASSERT_TRUE(m_orvel.GetLayerMaterial("Foams", "20 PU foam 30", &record));
  TakeCalls();
  // Before writing, the material's current items 4 to 17 are read to find what differs. With the
  // two lookups that is 2 + 14 * 2 = 30 calls, which come first in both writes below.
  const Calls reads = [] {
    Calls calls = {"method GetLayerDatabase(BSTR \"Foams\")", "method GetMaterial(BSTR \"20 PU foam 30\")"};
    for (int i = 4; i < 18; ++i) {
      calls.push_back("get DBLayerMaterialItem(I4 " + std::to_string(i) + ")");
      calls.push_back("get DBLayerMaterialItemEq(I4 " + std::to_string(i) + ")");
    }
    return calls;
  }();
  auto withReads = [&](Calls tail) {
    Calls calls = reads;
    calls.insert(calls.end(), tail.begin(), tail.end());
    return calls;
  };

  // Unchanged: only the two flags.
  EXPECT_TRUE(m_orvel.PutLayerMaterial("Foams", "20 PU foam 30", record));
  // The flags are sent even when nothing changed. The lists go out only with a flag that is TRUE,
  // so the points read earlier are not sent back.
  EXPECT_EQ(TakeCalls(), withReads({"method SetYoungsFreq(BOOL 0)", "method SetLossFreq(BOOL 0)"}));

  CLayerMaterialRecord changed = record;
  changed.item[0] = "a new comment";  // items 0 to 3 are never written
  changed.item[3] = "0.5";
  changed.item[5] = "160000";
  changed.itemEq[14] = "A*DENSITY";
  changed.isYoungsFreq = TRUE;
  changed.SetYoungsFreqCount(2);
  changed.youngsFreq[0] = "100";
  changed.youngsFreq[1] = "200";
  changed.youngsValue[0] = "1e6";
  changed.youngsValue[1] = "2e6";
  changed.isLossFreq = TRUE;
  // Cuts the four points that were read down to the first, so the list sent below is that point,
  // 100 with 0.12, though the test sets neither.
  changed.SetLossFreqCount(1);
  EXPECT_TRUE(m_orvel.PutLayerMaterial("Foams", "20 PU foam 30", changed));
  // Items come in index order, then each flag ahead of its list. A list travels as one
  // comma-separated text, and TRUE as -1. The changes to items 0 and 3 appear nowhere.
  EXPECT_EQ(TakeCalls(), withReads({"put DBLayerMaterialItem(I4 5, BSTR \"160000\")",
                                    "put DBLayerMaterialItemEq(I4 14, BSTR \"A*DENSITY\")",
                                    "method SetYoungsFreq(BOOL -1)",
                                    "method SetYoungsFreqList(BSTR \"100,200\", BSTR \"1e6,2e6\")",
                                    "method SetLossFreq(BOOL -1)", "method SetLossFreqList(BSTR \"100\", BSTR \"0.12\")"}));
  // Reading again shows what the program really holds: items 0 and 3 are as before, the rest as
  // sent.
  CLayerMaterialRecord back;
  ASSERT_TRUE(m_orvel.GetLayerMaterial("Foams", "20 PU foam 30", &back));
  EXPECT_EQ(back.item[0], record.item[0]);
  EXPECT_EQ(back.item[3], record.item[3]);
  EXPECT_EQ(back.item[5], "160000");
  EXPECT_EQ(back.itemEq[14], "A*DENSITY");
  EXPECT_TRUE(back.isYoungsFreq);
  ASSERT_EQ(back.youngsFreq.GetSize(), 2);
  EXPECT_EQ(back.youngsValue[1], "2e6");
  EXPECT_TRUE(testing_support::TakeMessages().empty());
}

TEST_F(OrvelComTest, WriteBackFailuresAreReported) {
  Open(m_path);
  CLayerMaterialRecord record;
  ASSERT_TRUE(m_orvel.GetLayerMaterial("Foams", "20 PU foam 30", &record));
  TakeCalls();

  // A material that is not there: FALSE, no message.
  EXPECT_FALSE(m_orvel.PutLayerMaterial("Foams", "Nothing", record));
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  // A database that is not there.
  EXPECT_FALSE(m_orvel.PutLayerMaterial("Nothing", "20 PU foam 30", record));
  EXPECT_EQ(OnlyMessage(), "ORVEL_COM:GetMatDB");
  // The program refuses an item: its text is shown.
  CLayerMaterialRecord bad = record;
  bad.item[4] = "16 kg";
  EXPECT_FALSE(m_orvel.PutLayerMaterial("Foams", "20 PU foam 30", bad));
  EXPECT_NE(OnlyMessage().find("16 kg"), std::string::npos);
  // The program refuses a list: reported, not taken for written.
  CLayerMaterialRecord list = record;
  // The flag has to be TRUE for the list to be sent. One unusable value among the four makes the
  // program refuse it, and the write as a whole then counts as failed.
  list.isYoungsFreq = TRUE;
  list.youngsValue[0] = "soft";
  EXPECT_FALSE(m_orvel.PutLayerMaterial("Foams", "20 PU foam 30", list));
  EXPECT_NE(OnlyMessage().find("Young's modulus"), std::string::npos);
  TakeCalls();
}

TEST_F(OrvelComTest, WorksheetsAreBaredBeforeAnImport) {
  Open(m_path);
  COrvelCOM_Worksheet worksheet;
  ASSERT_TRUE(m_orvel.GetWorksheet(0, worksheet));
  worksheet.BareAllSubsystems(TRUE);
  EXPECT_EQ(TakeCalls(), (Calls{"method GetWorksheet(I4 0)", "method BareAllSubsystems(BOOL -1)"}));
  // A worksheet that is not there: the program's error is shown.
  EXPECT_FALSE(m_orvel.GetWorksheet(3, worksheet));
  EXPECT_FALSE(OnlyMessage().empty());
  TakeCalls();
}

}  // namespace
}  // namespace enginetest
