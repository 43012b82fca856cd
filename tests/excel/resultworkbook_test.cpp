// The run controller's result workbooks written through the spreadsheet's
// stand-in into real .xls files from the shipped template, for cases of 1, 7
// and 15 materials, read back from the saved files: the parameter and
// summary blocks, the chart columns, the cells, the colour, the border and
// the 13 chart ranges; and Cancel after the first of three cases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <QAbstractButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/table/XTableChart.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>

#include "app/engine/calcworkbook.h"
#include "app/engine/outputlayout.h"
#include "app/model/paths.h"
#include "app/model/velqdoc.h"
#include "app/run/runcontroller.h"
#include "app/shell/progressdlg.h"
#include "platform/system/language.h"
#include "platform/system/settings.h"
#include "tests/app_run/run_support.h"
#include "tests/excel/excel_support.h"
#include "tests/support/qt_app.h"

namespace exceltest {
namespace {

using namespace com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;


class ResultWorkbookFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::TestApplication();
    static auto library = AfxSetResourceLibrary(CLanguageLibrary::Load(9));  // the template's file name, 5084
    ASSERT_TRUE(AfxGetResourceLibrary());
    testing_support::TakeMessages();
    CSettingsStore::Instance().WriteDword("Software\\Wendmoor\\VELQ3\\Settings", "OpenResultWorkbooks", 0);
    m_folder = std::make_unique<testing_support::TempDir>();
    m_document = std::make_unique<CVELQDoc>();
    ASSERT_TRUE(m_document->OnNewDocument());
    ASSERT_TRUE(m_document->DoSave(m_folder->file("project.vlq").c_str()));
    m_document->GetProject()->SetProgress(CVELQProject::kProgressRunDone);
  }
  void TearDown() override {
    CProgressDlg::Close();
    m_document.reset();
  }

  // A case of n materials whose OUTPUT table, of the engine's size, holds a
  // title, each material's value of its first parameter, a colour and a border column.
  CVELQInputData* Case(const char* name, int n) {
    CVELQInputData* data = m_document->GetProject()->GetInputDataGroup()->AddInputData(m_folder->file("m.zov").c_str());
    EXPECT_TRUE(data->SetOutputName(name));
    data->SetORVELPath(m_folder->file("p.orvel").c_str());
    data->SetFm1Cyc(2);
    for (int i = 0; i < n; ++i) {
      CMaterialRecord record;
      record.number = i + 1;
      record.text[2] = CString::Formatted("%d", i + 1);
      data->InsertMaterialSorted(record);
    }
    CCalcWorkbook workbook;
    workbook.SetCase(data);
    workbook.Open(FALSE);
    SheetTable& table = data->GetResultGroup()->GetTable();
    table.SetCell(1, 2, CString("Result of ") + name);
    for (int k = 0; k < n; ++k) table.SetCell(160 + 14 * k, 9, CString::Formatted("%d.5", k + 1));
    data->GetResultGroup()->AddColouredRange({160, 12, 159 + 14 * n, 12, 6});
    data->GetResultGroup()->SetFirstBorderColumn(13);
    return data;
  }

  std::unique_ptr<testing_support::TempDir> m_folder;
  runsupport::ProgramWindows m_windows;
  std::unique_ptr<CVELQDoc> m_document;
};

TEST_F(ResultWorkbookFilesTest, WorkbooksOfOneSevenAndFifteenMaterials) {
  CExcelDriver* reader = Shared();
  ASSERT_NE(reader, nullptr);
  for (int n : {1, 7, 15}) {
    SCOPED_TRACE(n);
    CVELQInputData* data = Case(CString::Formatted("Materials%d", n), n);
    const std::string path = data->GetWorkbookPath(1).GetString();
    CRunController controller(m_document.get());
    ASSERT_TRUE(controller.WriteResultWorkbook(data, TRUE));
    EXPECT_TRUE(testing_support::TakeMessages().empty());
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(testing_support::NamesContaining(m_folder->path(), ".writing"), "");

    ASSERT_TRUE(reader->OpenWorkbook(path.c_str()));
    ASSERT_TRUE(reader->SelectSheet(reader->FindSheet("OUTPUT")));
    EXPECT_EQ(CellText(*reader, 1, 2), CString::Formatted("Result of Materials%d", n).GetString());
    for (int k = 0; k < n; ++k) {
      // The parameter block and the summary block of each material, and its value.
      for (int p : {0, 13}) {
        EXPECT_EQ(CellText(*reader, 160 + 14 * k + p, 8), outputlayout::kParamNames[p]) << "block " << k;
        EXPECT_EQ(CellText(*reader, 203 + 14 * n + 14 * k + p, 8), outputlayout::kParamNames[p]) << "summary " << k;
      }
      EXPECT_DOUBLE_EQ(CellNumber(*reader, 160 + 14 * k, 9), k + 1.5);
    }
    // Nothing past the last material's blocks.
    EXPECT_EQ(CellText(*reader, 160 + 14 * n, 8), "");
    EXPECT_EQ(CellText(*reader, 203 + 14 * n + 14 * n, 8), "");
    // The chart columns of materials beyond five: a copy of the first material's head.
    for (int k = 0; k + 6 <= n; ++k)
      for (int r = 32; r <= 44; ++r)
        for (int c = 0; c < 6; ++c) EXPECT_EQ(CellText(*reader, r, 91 + 6 * k + c), CellText(*reader, r, 61 + c)) << r;
    EXPECT_EQ(CellText(*reader, 32, 91), n > 5 ? "No." : "");
    EXPECT_EQ(InteriorColorIndex(*reader, 160 + 14 * (n - 1), 12), 6);
    for (int edge = 7; edge <= 10; ++edge) {
      const BorderState border = Border(*reader, 160, 13, 159 + 14 * n, 13, edge);
      EXPECT_EQ(border.lineStyle, 1) << edge;
      EXPECT_EQ(border.weight, -4138) << edge;  // medium, as drawn
      EXPECT_EQ(border.colorIndex, 3) << edge;
    }
    ASSERT_TRUE(reader->CloseWorkbook(FALSE, nullptr));

    // The 13 charts plot min(n, 12) materials below their header rows.
    const int m = std::min(n, 12);
    std::multiset<std::tuple<int, int, int, int>> expected, found;
    for (const outputlayout::Chart& chart : outputlayout::kCharts)
      expected.insert({chart.row - 1, chart.column - 1, chart.row - 1 + m, chart.column + 3});
    auto doc = ReadBack(path);
    Reference<container::XIndexAccess> sheets(doc->getSheets(), UNO_QUERY_THROW);
    Reference<table::XTableChartsSupplier> supplier(sheets->getByIndex(0), UNO_QUERY_THROW);
    Reference<container::XNameAccess> charts(supplier->getCharts(), UNO_QUERY_THROW);
    for (const rtl::OUString& name : charts->getElementNames()) {
      Reference<table::XTableChart> chart(charts->getByName(name), UNO_QUERY_THROW);
      const auto ranges = chart->getRanges();
      ASSERT_EQ(ranges.getLength(), 1);
      found.insert({ranges[0].StartRow, ranges[0].StartColumn, ranges[0].EndRow, ranges[0].EndColumn});
    }
    CloseReadBack(doc);
    EXPECT_EQ(found, expected);
  }
}

TEST_F(ResultWorkbookFilesTest, CancelAfterTheFirstOfThreeCasesKeepsTheFirstWorkbook) {
  CVELQInputData* cases[] = {Case("One", 1), Case("Two", 1), Case("Three", 1)};
  // Cancel is pressed as soon as the window serves events: after the first case.
  QTimer press;
  QObject::connect(&press, &QTimer::timeout, [] {
    if (CProgressDlg* progress = CProgressDlg::Get()) progress->Item<QAbstractButton>(2)->click();
  });
  press.start(0);
  CRunController controller(m_document.get());
  EXPECT_FALSE(controller.WriteAllResults());
  press.stop();
  EXPECT_TRUE(std::filesystem::exists(cases[0]->GetWorkbookPath(1).GetString()));
  EXPECT_FALSE(std::filesystem::exists(cases[1]->GetWorkbookPath(1).GetString()));
  EXPECT_FALSE(std::filesystem::exists(cases[2]->GetWorkbookPath(1).GetString()));
  EXPECT_EQ(CProgressDlg::Get(), nullptr);
  EXPECT_EQ(m_document->GetProject()->GetProgress(), CVELQProject::kProgressRunDone) << "below 1060";
  const auto messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].textId, CProgressDlg::IDS_CANCELLED);
}

TEST_F(ResultWorkbookFilesTest, AWorkbookThatCannotTakeTheOutputsNameIsReported) {
  // A folder stands where the workbook goes: the saved workbook cannot take its name.
  CVELQInputData* data = Case("Blocked", 1);
  const std::string output = data->GetWorkbookPath(1).GetString();
  std::filesystem::create_directories(output + "/kept");
  CRunController controller(m_document.get());
  EXPECT_FALSE(controller.WriteResultWorkbook(data, TRUE));
  const auto messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.Find(output.c_str()), -1) << messages[0].text.GetString();
  EXPECT_TRUE(std::filesystem::is_directory(output + "/kept"));
  EXPECT_EQ(testing_support::NamesContaining(m_folder->path(), ".writing"), "");
}

}  // namespace
}  // namespace exceltest

namespace exceltest {
namespace {

// A spreadsheet killed while it wrote leaves its lock file beside the file it
// had open. The owner is gone: the next writing of the case is not blocked
// by it, and leaves nothing of its own behind.
TEST_F(ResultWorkbookFilesTest, TheLockOfAKilledWritingDoesNotBlockTheNextOne) {
  CVELQInputData* data = Case("Stale", 1);
  const std::string stale = m_folder->file(".~lock.[VELQ]Stale.writing.xls#");
  // As the spreadsheet writes it: its user name, the system's user and host,
  // the time, its profile; the spreadsheet of that user on that host is gone.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const char* user = std::getenv("USER") ? std::getenv("USER") : "root";
  std::ofstream(stale) << "VELQ," << user << "," << host << ",01.01.2025 00:00,file:///tmp/velq-gone-profile;";
  ASSERT_TRUE(std::filesystem::exists(stale));
  CRunController controller(m_document.get());
  ASSERT_TRUE(controller.WriteResultWorkbook(data, TRUE));
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  EXPECT_TRUE(std::filesystem::exists(data->GetWorkbookPath(1).GetString()));
  EXPECT_EQ(testing_support::NamesContaining(m_folder->path(), ".writing"), std::filesystem::path(stale).filename().string() + " ");
  // And a second writing of the same case, with its own working file.
  ASSERT_TRUE(controller.WriteResultWorkbook(data, TRUE));
  EXPECT_TRUE(testing_support::TakeMessages().empty());
}

}  // namespace
}  // namespace exceltest
