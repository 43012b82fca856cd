// The result workbook writer: the block copies, row inserts, colours,
// border, cells and chart ranges it asks of the spreadsheet for cases of 1,
// 7 and 15 materials, and the failures that must leave an earlier workbook
// as it was. (Written through the spreadsheet's stand-in into real files in
// resultworkbook_files_test.cpp.)
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/drivers/exceldriver.h"
#include "app/model/paths.h"
#include "app/model/velqdoc.h"
#include "app/run/runcontroller.h"
#include "app/shell/busydlg.h"
#include "app/shell/progressdlg.h"
#include "app/shell/velqapp.h"
#include "platform/automation/factory.h"
#include "platform/system/settings.h"
#include "tests/app_engine/engine_fixture.h"
#include "tests/app_run/run_support.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_support.h"

namespace {


// The writing steps' calls as texts, in order; nothing is started.
class RecordingDriver : public CExcelDriver {
 public:
  BOOL SetCell(int row, int col, const char* text) override { return Add("cell", {row, col}, text); }
  BOOL SetRangeColor(int r1, int c1, int r2, int c2, int colour) override {
    return Add("colour", {r1, c1, r2, c2, colour});
  }
  BOOL SetRangeBorder(int r1, int c1, int r2, int c2, int edge, int style, int weight, int colour) override {
    return Add("border", {r1, c1, r2, c2, edge, style, weight, colour});
  }
  BOOL InsertRowCopies(int first, int last, int row) override { return Add("insert", {first, last, row}); }
  BOOL CopyRange(int r1, int c1, int r2, int c2, int row, int col) override {
    return Add("copy", {r1, c1, r2, c2, row, col});
  }
  BOOL SetChartSource(const char* name, int r1, int c1, int r2, int c2, int plotBy) override {
    return Add(std::string("chart ") + name, {r1, c1, r2, c2, plotBy});
  }
  // The calls of one kind.
  std::vector<std::string> Of(const std::string& kind) const {
    std::vector<std::string> out;
    for (const std::string& call : calls)
      if (call.compare(0, kind.size() + 1, kind + " ") == 0) out.push_back(call);
    return out;
  }
  std::vector<std::string> calls;

 private:
  BOOL Add(const std::string& kind, std::initializer_list<int> values, const char* text = nullptr) {
    std::string call = kind;
    for (int v : values) call += " " + std::to_string(v);
    if (text) call += " \"" + std::string(text) + "\"";
    calls.push_back(call);
    return TRUE;
  }
};

using enginetest::CFakeSpreadsheet;

std::string Call(const std::string& kind, std::initializer_list<int> values) {
  std::string call = kind;
  for (int v : values) call += " " + std::to_string(v);
  return call;
}

class ResultWorkbookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::TestApplication();
    runsupport::UseLanguage(9);
    testing_support::TakeMessages();
    CSettingsStore::Instance().WriteDword("Software\\Wendmoor\\VELQ3\\Settings", "OpenResultWorkbooks", 0);
    ASSERT_TRUE(m_document.OnNewDocument());
    ASSERT_TRUE(m_document.DoSave(m_dir.file("project.vlq").c_str()));
  }

  // A case of n materials whose OUTPUT table has a few cells, a coloured range and a border column.
  CVELQInputData* Case(const char* name, int n) {
    CVELQInputData* data = m_document.GetProject()->GetInputDataGroup()->AddInputData(m_dir.file("m.zov").c_str());
    data->SetOutputName(name);
    data->SetORVELPath(m_dir.file("p.orvel").c_str());
    data->SetFm1Cyc(2);
    for (int i = 0; i < n; ++i) {
      CMaterialRecord record;
      record.number = i + 1;
      record.text[2] = CString::Formatted("%d", i + 1);
      data->InsertMaterialSorted(record);
    }
    auto* group = new CVELQResultDataGroup;
    group->GetTable().Resize(10, 6);
    group->GetTable().SetCell(0, 3, "heading row");  // row 0 and column 0 are not written
    group->GetTable().SetCell(4, 0, "heading column");
    group->GetTable().SetCell(1, 1, "VELQ");
    group->GetTable().SetCell(9, 5, "0.125");
    group->AddColouredRange({160, 12, 173, 12, 6});
    group->SetFirstBorderColumn(14);
    group->SetSecondBorderColumn(15);
    data->SetResultGroup(group);
    return data;
  }

  runsupport::ProgramWindows m_windows;
  testing_support::TempDir m_dir;
  CVELQDoc m_document;
};

TEST_F(ResultWorkbookTest, BlocksRowsAndChartsFollowTheNumberOfMaterials) {
  struct Expect {
    int n;
    std::vector<std::string> columnCopies;
    std::vector<std::string> inserts;
    std::vector<std::string> summaryCopies;
    int chartRows;
    int lastParameterRow;  // of the last material's 14 rows from 160
  };
  const Expect cases[] = {
      {1, {}, {}, {}, 1, 173},
      {7,
       {Call("copy", {32, 61, 44, 66, 32, 91}), Call("copy", {32, 61, 44, 66, 32, 97})},
       {Call("insert", {160, 173, 174}), Call("insert", {174, 187, 188}), Call("insert", {188, 201, 202}),
        Call("insert", {202, 215, 216}), Call("insert", {216, 229, 230}), Call("insert", {230, 243, 244})},
       // Summary blocks of materials 0 .. 6 at 301, 315, ..., 385 (203 + 14n + 14k, where the
       // engine writes them): each a copy of the one before.
       {Call("copy", {301, 2, 314, 14, 315, 2}), Call("copy", {315, 2, 328, 14, 329, 2}),
        Call("copy", {329, 2, 342, 14, 343, 2}), Call("copy", {343, 2, 356, 14, 357, 2}),
        Call("copy", {357, 2, 370, 14, 371, 2}), Call("copy", {371, 2, 384, 14, 385, 2})},
       7, 257},
      {15,
       // The chart columns of materials 6 .. 15 (the sixth on): 91, 97, ..., 145.
       {Call("copy", {32, 61, 44, 66, 32, 91}), Call("copy", {32, 61, 44, 66, 32, 97}),
        Call("copy", {32, 61, 44, 66, 32, 103}), Call("copy", {32, 61, 44, 66, 32, 109}),
        Call("copy", {32, 61, 44, 66, 32, 115}), Call("copy", {32, 61, 44, 66, 32, 121}),
        Call("copy", {32, 61, 44, 66, 32, 127}), Call("copy", {32, 61, 44, 66, 32, 133}),
        Call("copy", {32, 61, 44, 66, 32, 139}), Call("copy", {32, 61, 44, 66, 32, 145})},
       // Parameter blocks 1 .. 14, each a copy of the one above it.
       {Call("insert", {160, 173, 174}), Call("insert", {174, 187, 188}), Call("insert", {188, 201, 202}),
        Call("insert", {202, 215, 216}), Call("insert", {216, 229, 230}), Call("insert", {230, 243, 244}),
        Call("insert", {244, 257, 258}), Call("insert", {258, 271, 272}), Call("insert", {272, 285, 286}),
        Call("insert", {286, 299, 300}), Call("insert", {300, 313, 314}), Call("insert", {314, 327, 328}),
        Call("insert", {328, 341, 342}), Call("insert", {342, 355, 356})},
       // Summary blocks of materials 0 .. 14 at 413, 427, ..., 609.
       {Call("copy", {413, 2, 426, 14, 427, 2}), Call("copy", {427, 2, 440, 14, 441, 2}),
        Call("copy", {441, 2, 454, 14, 455, 2}), Call("copy", {455, 2, 468, 14, 469, 2}),
        Call("copy", {469, 2, 482, 14, 483, 2}), Call("copy", {483, 2, 496, 14, 497, 2}),
        Call("copy", {497, 2, 510, 14, 511, 2}), Call("copy", {511, 2, 524, 14, 525, 2}),
        Call("copy", {525, 2, 538, 14, 539, 2}), Call("copy", {539, 2, 552, 14, 553, 2}),
        Call("copy", {553, 2, 566, 14, 567, 2}), Call("copy", {567, 2, 580, 14, 581, 2}),
        Call("copy", {581, 2, 594, 14, 595, 2}), Call("copy", {595, 2, 608, 14, 609, 2})},
       12, 369},
  };
  for (const Expect& c : cases) {
    CVELQInputData* data = Case(CString::Formatted("Case%d", c.n), c.n);
    RecordingDriver driver;
    CRunController controller(&m_document);
    controller.UseSpreadsheet(&driver);
    controller.CopyChartColumns(data);
    const std::vector<std::string> columnCopies = driver.Of("copy");
    driver.calls.clear();
    controller.InsertMaterialBlocks(data);
    const int n = c.n;
    std::vector<std::string> expected = c.inserts;
    expected.push_back(Call("copy", {159, 10, c.lastParameterRow, 11, 159, 14}));  // Fm1Cyc 2 + 12
    expected.push_back(Call("colour", {160, 12, 173, 12, 6}));
    for (int edge = 7; edge <= 10; ++edge) expected.push_back(Call("border", {160, 14, c.lastParameterRow, 14, edge, 1, -4138, 3}));
    EXPECT_EQ(driver.calls, expected) << n;
    driver.calls.clear();
    controller.CopySummaryBlocks(data);
    EXPECT_EQ(driver.calls, c.summaryCopies) << n;
    EXPECT_EQ(columnCopies, c.columnCopies) << n;
    driver.calls.clear();
    controller.SetAllChartSources(data);
    ASSERT_EQ(driver.calls.size(), 13u);
    EXPECT_EQ(driver.calls[0], Call("chart G_Density", {73, 62, 73 + c.chartRows, 66, 2})) << n;
    EXPECT_EQ(driver.calls[12], Call("chart G_LF_M", {141, 80, 141 + c.chartRows, 84, 2})) << n;
  }
}

TEST_F(ResultWorkbookTest, BorderOfTheRecalculationAndNoBorderWhenNeverSet) {
  CVELQInputData* data = Case("Border", 2);
  RecordingDriver driver;
  CRunController controller(&m_document);
  controller.UseSpreadsheet(&driver);
  data->GetResultGroup()->DropProvisionalSheet();  // a recalculation: the second border column
  controller.InsertMaterialBlocks(data);
  EXPECT_EQ(driver.Of("border").front(), Call("border", {160, 15, 187, 15, 7, 1, -4138, 3}));
  driver.calls.clear();
  auto* fresh = new CVELQResultDataGroup;
  data->SetResultGroup(fresh);
  controller.InsertMaterialBlocks(data);
  EXPECT_TRUE(driver.Of("border").empty());
  EXPECT_EQ(driver.Of("insert").size(), 1u) << "the rest is written";
}

TEST_F(ResultWorkbookTest, OnlyNonEmptyCellsOfTheTableAreWritten) {
  CVELQInputData* data = Case("Cells", 1);
  RecordingDriver driver;
  CRunController controller(&m_document);
  controller.UseSpreadsheet(&driver);
  controller.WriteOutputTable(data);
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"cell 1 1 \"VELQ\"", "cell 9 5 \"0.125\""}));
  driver.calls.clear();
  data->GetResultGroup()->GetTable().Resize(1, 6);
  data->GetResultGroup()->GetTable().SetCell(0, 1, "only headings");
  controller.WriteOutputTable(data);
  EXPECT_TRUE(driver.calls.empty());
}

TEST_F(ResultWorkbookTest, AFailedWritingLeavesTheEarlierWorkbookAndNoHalfWrittenOne) {
  CVELQInputData* data = Case("Kept", 1);
  const std::string output = data->GetWorkbookPath(1).GetString();
  std::ofstream(output) << "the workbook of an earlier writing";
  // The template is beside the program; no spreadsheet is registered in this
  // test program, so the writing fails when it starts one.
  ASSERT_TRUE(FileExists(data->GetWorkbookPath(0)));
  CRunController controller(&m_document);
  EXPECT_FALSE(controller.WriteResultWorkbook(data, TRUE));
  const auto messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].textId, static_cast<UINT>(CRunController::IDS_EXCEL_START_FAILED));
  EXPECT_EQ(testing_support::ReadFileBytes(output).size(), std::string("the workbook of an earlier writing").size());
  EXPECT_EQ(testing_support::NamesContaining(m_dir.path(), ".writing"), "");
  // The whole step: the progress window closes and the progress stays below 1060.
  m_document.GetProject()->SetProgress(CVELQProject::kProgressRunDone);
  EXPECT_FALSE(controller.WriteAllResults());
  EXPECT_EQ(m_document.GetProject()->GetProgress(), CVELQProject::kProgressRunDone);
  EXPECT_EQ(CProgressDlg::Get(), nullptr);
}

TEST_F(ResultWorkbookTest, ASpreadsheetThatCannotOpenTheWorkbookIsEndedAtOnce) {
  // A spreadsheet that starts and quits but gives no workbooks.
  constexpr CLSID kClassId = {0x7a1e0004, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x04}};
  COleObjectFactory factory(kClassId, RUNTIME_CLASS(CFakeSpreadsheet), TRUE, "Excel.Application");
  // The controller's own spreadsheet, and the application's.
  for (const bool withApplication : {false, true}) {
    SCOPED_TRACE(withApplication ? "the application's spreadsheet" : "the controller's own spreadsheet");
    std::unique_ptr<CVELQApp> app;
    if (withApplication) {
      app = std::make_unique<CVELQApp>();
      ASSERT_TRUE(app->CQxWinApp::InitInstance());
      ASSERT_EQ(CVELQApp::Get(), app.get());
    }
    CVELQInputData* data = Case(withApplication ? "RefusedInApp" : "Refused", 1);
    ASSERT_TRUE(FileExists(data->GetWorkbookPath(0))) << "the template beside the program";
    CFakeSpreadsheet::visiblePuts = CFakeSpreadsheet::quits = 0;
    CRunController controller(&m_document);
    EXPECT_FALSE(controller.WriteResultWorkbook(data, TRUE));
    EXPECT_EQ(CFakeSpreadsheet::visiblePuts, 1);
    // Ended with the case, not only when the controller or the application goes.
    EXPECT_EQ(CFakeSpreadsheet::quits, 1);
    const auto messages = testing_support::TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.Find(data->GetOutputName()), -1) << messages[0].text.GetString();
    EXPECT_EQ(testing_support::NamesContaining(m_dir.path(), ".writing"), "");
    EXPECT_FALSE(std::filesystem::exists(data->GetWorkbookPath(1).GetString()));
  }
}

// While the writing opens a workbook, the busy window names the workbook as
// the user knows it (not the working file it is written in) and stands
// beside the progress window, not over it.
TEST_F(ResultWorkbookTest, TheBusyWindowNamesTheWorkbookBesideTheProgressWindow) {
  constexpr CLSID kClassId = {0x7a1e0005, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x05}};
  COleObjectFactory factory(kClassId, RUNTIME_CLASS(CFakeSpreadsheet), TRUE, "Excel.Application");
  CVELQApp app;
  ASSERT_TRUE(app.CQxWinApp::InitInstance());
  CVELQInputData* data = Case("Shown", 1);
  ASSERT_TRUE(FileExists(data->GetWorkbookPath(0))) << "the template beside the program";
  QString shown;
  QRect busyFrame, progressFrame;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    CBusyDlg* busy = CBusyDlg::Get();
    CProgressDlg* progress = CProgressDlg::Get();
    if (!busy || !busy->isVisible() || !progress) return;
    shown = busy->GetText();
    busyFrame = busy->frameGeometry();
    progressFrame = progress->frameGeometry();
  });
  watch.start(0);
  m_document.GetProject()->SetProgress(CVELQProject::kProgressRunDone);
  CRunController controller(&m_document);
  EXPECT_FALSE(controller.WriteAllResults());  // the spreadsheet gives no workbook
  watch.stop();
  EXPECT_EQ(shown, "[VELQ]Shown.xls");
  ASSERT_TRUE(progressFrame.isValid());
  EXPECT_FALSE(busyFrame.intersects(progressFrame)) << "busy at " << busyFrame.y() << ", progress at " << progressFrame.y();
  const auto messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.Find("[VELQ]Shown.xls"), -1) << messages[0].text.GetString();
  EXPECT_EQ(messages[0].text.Find(".writing"), -1) << messages[0].text.GetString();
}

// A desktop of a test's own (XDG folders): the system's MIME types and no
// program for any of them, until the test registers one.
class TestDesktop {
 public:
  TestDesktop() {
    std::filesystem::create_directories(m_dir.file("share"));
    std::filesystem::create_directory_symlink("/usr/share/mime", m_dir.file("share/mime"));
    std::filesystem::create_directories(m_dir.file("home/applications"));
    std::filesystem::create_directories(m_dir.file("config"));
    for (const auto& [name, folder] : {std::pair{"XDG_DATA_DIRS", "share"}, {"XDG_DATA_HOME", "home"}, {"XDG_CONFIG_HOME", "config"}}) {
      m_saved.emplace_back(name, qgetenv(name));
      qputenv(name, QByteArray::fromStdString(m_dir.file(folder)));
    }
  }
  ~TestDesktop() {
    for (const auto& [name, value] : m_saved) value.isNull() ? qunsetenv(name) : qputenv(name, value);
  }
  // Registers a program for .xls workbooks that writes the path it opens into marker.
  void RegisterSpreadsheet(const std::string& marker) {
    std::ofstream(m_dir.file("home/applications/testcalc.desktop"))
        << "[Desktop Entry]\nType=Application\nName=Test calc\nExec=/bin/sh -c 'echo \"$1\" > " << marker
        << "' sh %f\nMimeType=application/vnd.ms-excel;\n";
    std::ofstream(m_dir.file("config/mimeapps.list")) << "[Default Applications]\napplication/vnd.ms-excel=testcalc.desktop\n";
  }

 private:
  testing_support::TempDir m_dir;
  std::vector<std::pair<const char*, QByteArray>> m_saved;
};

// A written workbook goes to the desktop's program for .xls; where none is
// registered the user is told, once, where the workbook is.
TEST_F(ResultWorkbookTest, AWorkbookOpensWithTheDesktopsProgramOrTheUserIsToldWhereItIs) {
  ASSERT_FALSE(QStandardPaths::findExecutable("gio").isEmpty()) << "gio (libglib2.0-bin) hands files to the desktop";
  CVELQInputData* data = Case("Opened", 1);
  const std::string workbook = data->GetWorkbookPath(1).GetString();
  ASSERT_TRUE(CopyFile(data->GetWorkbookPath(0), workbook.c_str(), FALSE)) << "the template beside the program";
  TestDesktop desktop;
  CRunController controller(&m_document);
  controller.OpenWorkbook(workbook.c_str());
  controller.OpenWorkbook(workbook.c_str());
  auto messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].textId, 5335u);
  EXPECT_NE(messages[0].text.Find(workbook.c_str()), -1) << messages[0].text.GetString();

  const std::string marker = m_dir.file("opened.txt");
  desktop.RegisterSpreadsheet(marker);
  CRunController another(&m_document);
  another.OpenWorkbook(workbook.c_str());
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  QElapsedTimer clock;
  clock.start();
  while (!std::filesystem::exists(marker) && clock.elapsed() < 10000) QThread::msleep(20);
  std::string opened;
  std::getline(std::ifstream(marker), opened);
  EXPECT_EQ(opened, workbook);
}

}  // namespace
