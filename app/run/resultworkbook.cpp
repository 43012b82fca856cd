// The result workbook writer of the run controller: each case's OUTPUT table
// becomes a workbook beside the project, made from the shipped template
// through the application's spreadsheet.
//
// The template is copied beside the output workbook under a working name
// and written there; only a workbook that was saved completely takes the
// output's name (an atomic rename), so that a failed or cancelled writing
// leaves the workbook of an earlier writing as it was. The spreadsheet is
// ended for certain after every case, also when a step fails.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "app/drivers/exceldriver.h"
#include "app/engine/outputlayout.h"
#include "app/model/paths.h"
#include "app/run/runcontroller.h"
#include "lang/textids.h"
#include "platform/automation/oleexception.h"
#include "platform/system/desktop.h"
#include "platform/system/messages.h"
#include "platform/system/settings.h"

namespace layout = outputlayout;

namespace {

constexpr const char* kSettingsKey = "Software\\Wendmoor\\VELQ3\\Settings";
constexpr const char* kOpenWorkbooksValue = "OpenResultWorkbooks";
constexpr UINT IDS_SHEET_NOT_FOUND = 7011;

// Borders: the left, top, bottom and right edge; continuous, medium, red.
constexpr int kBorderEdges[] = {7, 8, 9, 10};
constexpr int kContinuous = 1;
constexpr int kMedium = -4138;
constexpr int kBorderColourIndex = 3;
// SetSourceData's PlotBy: data series in columns.
constexpr int kPlotByColumns = 2;

// The file the workbook is written into before it takes the output's name:
// beside it, with the same extension, so that the spreadsheet keeps its
// format, and with a name of this writing's own, so that what an earlier
// writing left (a spreadsheet killed while writing leaves its lock file
// beside the file it had open) is never in its way.
CString WorkingPath(const CString& output) {
  std::random_device random;
  const CString mark = CString::Formatted(".writing-%08x", static_cast<unsigned>(random()));
  CString path = output;
  const int dot = path.ReverseFind('.');
  const int slash = std::max(path.ReverseFind('/'), path.ReverseFind('\\'));
  if (dot > slash) return path.Left(dot) + mark + path.Mid(dot);
  return path + mark;
}

// The lock file the spreadsheet keeps beside a file it has open.
CString LockPathOf(const CString& path) {
  const int slash = std::max(path.ReverseFind('/'), path.ReverseFind('\\'));
  return path.Left(slash + 1) + ".~lock." + path.Mid(slash + 1) + "#";
}

void RemoveFile(const CString& path) { std::remove(path.GetString()); }

}  // namespace

BOOL CRunController::OpenWorkbooksAfterwards() {
  DWORD value = 1;
  CSettingsStore::Instance().ReadDword(kSettingsKey, kOpenWorkbooksValue, value);
  return value != 0 ? TRUE : FALSE;
}

BOOL CRunController::WriteAllResults() {
  CVELQInputDataGroup* group = Group();
  if (!group) return FALSE;
  StepGuard step;
  if (!step.Entered()) return FALSE;
  const int n = group->GetItemCount();
  IRunProgress* progress = GetRunWindows().ShowProgress();
  progress->SetLine1(LoadText(velq_text::IDS_PROGRESS_WRITING), TRUE);
  progress->SetRange(0, n, 1);
  for (int i = 0; i < n; ++i) {
    if (!WriteResultWorkbook(group->GetItem(i), TRUE)) {
      GetRunWindows().CloseProgress();
      return FALSE;
    }
    progress = GetRunWindows().GetProgress();
    if (!progress) return FALSE;
    progress->StepIt();
    if (progress->PumpMessages()) {
      GetRunWindows().CloseProgress();
      return FALSE;
    }
  }
  GetRunWindows().CloseProgress();
  m_project->SetProgress(CVELQProject::kProgressResultsWritten);
  SaveDocument();
  return TRUE;
}

void CRunController::UseSpreadsheet(CExcelDriver* driver) { m_excel = driver; }

// A spreadsheet that started but could not open the workbook is ended
// before the failure passes on: no caller holds it to end it.
CExcelDriver& CRunController::ConnectSpreadsheet(const CString& path, const CString& shownName) {
  try {
    if (CExcelDriver* excel = GetRunWindows().ConnectSpreadsheet(path, shownName)) return *excel;
  } catch (const CUserException&) {
    GetRunWindows().CloseSpreadsheet();
    throw;
  }
  // Without the application (a test, a tool): a spreadsheet of this
  // controller's own, with the application's messages.
  if (!m_ownExcel) m_ownExcel = std::make_unique<CExcelDriver>();
  BOOL started = FALSE;
  try {
    started = m_ownExcel->Start(FALSE);
  } catch (const CException&) {
  }
  if (!started) {
    AfxMessageBox(IDS_EXCEL_START_FAILED, MB_OK | MB_ICONERROR);
    AfxThrowUserException();
  }
  BOOL opened = FALSE;
  try {
    opened = m_ownExcel->OpenWorkbook(path);
  } catch (const CException&) {
  }
  if (!opened) {
    CString text;
    text.Format(LoadText(IDS_EXCEL_OPEN_FAILED).GetString(), shownName.GetString());
    AfxMessageBox(text, MB_OK | MB_ICONERROR);
    m_ownExcel->ForceQuit();
    AfxThrowUserException();
  }
  return *m_ownExcel;
}

BOOL CRunController::WriteResultWorkbook(CVELQInputData* data, BOOL openAfterwards) {
  if (!data) return FALSE;
  const CString templatePath = data->GetWorkbookPath(0);
  const CString output = data->GetWorkbookPath(1);
  const CString working = WorkingPath(output);
  if (output.IsEmpty() || !CopyFile(templatePath, working, TRUE)) {
    CString text;
    text.Format(LoadText(IDS_COPY_FAILED).GetString(), templatePath.GetString(), output.GetString());
    AfxMessageBox(text, MB_OK);
    return FALSE;
  }
  if (IRunProgress* progress = GetRunWindows().GetProgress()) progress->SetLine2(output, TRUE);

  BOOL written = FALSE;
  CExcelDriver* excel = nullptr;
  try {
    excel = &ConnectSpreadsheet(working, output);
    m_excel = excel;
    excel->SetDisplayAlerts(FALSE);
    excel->SetScreenUpdating(FALSE);
    const int sheet = excel->FindSheet("OUTPUT");
    if (sheet < 1 || !excel->SelectSheet(sheet)) {
      CString text;
      text.Format(LoadText(IDS_SHEET_NOT_FOUND).GetString(), "OUTPUT");
      AfxMessageBox(text, MB_OK | MB_ICONERROR);
    } else {
      CopyChartColumns(data);
      InsertMaterialBlocks(data);
      CopySummaryBlocks(data);
      WriteOutputTable(data);
      SetAllChartSources(data);
      written = excel->Save(nullptr, 0);
      if (!written)
        AfxMessageBox(CString::Formatted(LoadText(velq_text::IDS_WORKBOOK_NOT_SAVED).GetString(), output.GetString()), MB_OK);
    }
  } catch (const CUserException&) {
    // The connection has told the user.
  } catch (const COleDispatchException& e) {
    AfxMessageBox(e.m_strDescription, MB_OK | MB_ICONERROR);
  } catch (const COleException& e) {
    AfxMessageBox(AfxOleErrorText(e.m_sc), MB_OK | MB_ICONERROR);
  } catch (const CException& e) {
    AfxMessageBox(
        CString::Formatted(LoadText(velq_text::IDS_WORKBOOK_NOT_WRITTEN).GetString(), output.GetString(), e.what()), MB_OK);
  }
  // The spreadsheet ends for certain, whatever happened above, and its lock
  // of the working file goes with it.
  if (excel) excel->ForceQuit();
  m_excel = nullptr;
  RemoveFile(LockPathOf(working));
  if (!written) {
    RemoveFile(working);
    return FALSE;
  }
  if (std::rename(working.GetString(), output.GetString()) != 0) {
    AfxMessageBox(CString::Formatted(LoadText(velq_text::IDS_WORKBOOK_NOT_WRITTEN).GetString(), output.GetString(),
                                     std::strerror(errno)),
                  MB_OK);
    RemoveFile(working);
    return FALSE;
  }
  if (openAfterwards && OpenWorkbooksAfterwards()) OpenWorkbook(output);
  return TRUE;
}

void CRunController::OpenWorkbook(const CString& path) {
  if (OpenWithDesktop(path) || m_toldWorkbookNotOpened) return;
  m_toldWorkbookNotOpened = TRUE;
  AfxMessageBoxFormatted(velq_text::IDS_WORKBOOK_NOT_OPENED,
                         CString::Formatted(LoadText(velq_text::IDS_WORKBOOK_NOT_OPENED).GetString(), path.GetString()),
                         MB_OK | MB_ICONINFORMATION);
}

// The writing steps copy the template's one-material blocks for the case's
// materials, where the engine's layout puts them (app/engine/outputlayout.h).

void CRunController::CopyChartColumns(CVELQInputData* data) {
  // The template heads the chart data of its first five materials; the
  // others' get a copy of the first one's head.
  const int n = data->GetMaterialCount();
  const int first = layout::ChartDataColumn(0);
  for (int k = layout::kTemplateChartMaterials; k < n; ++k)
    m_excel->CopyRange(layout::kChartHeaderRow, first, layout::kChartHeaderRow + 12, first + 5, layout::kChartHeaderRow,
                       layout::ChartDataColumn(k));
}

void CRunController::InsertMaterialBlocks(CVELQInputData* data) {
  const int n = data->GetMaterialCount();
  // The parameter block of material k - 1 is repeated below it.
  for (int k = 1; k <= n - 1; ++k)
    m_excel->InsertRowCopies(layout::ParamRow(k - 1), layout::ParamRow(k) - 1, layout::ParamRow(k));
  m_excel->CopyRange(layout::kHeaderRow, layout::kUpperColumn, layout::ParamRow(n) - 1, layout::kLowerColumn,
                     layout::kHeaderRow, data->GetFm1Cyc() + 12);
  const CVELQResultDataGroup* group = data->GetResultGroup();
  if (!group) return;
  for (const ColouredRange& range : group->GetColouredRanges())
    m_excel->SetRangeColor(range.firstRow, range.firstColumn, range.lastRow, range.lastColumn, range.colourIndex);
  const int column = group->IsRecalculated() ? group->GetSecondBorderColumn() : group->GetFirstBorderColumn();
  if (column < 1) return;
  for (int edge : kBorderEdges)
    m_excel->SetRangeBorder(layout::kFirstParamRow, column, layout::ParamRow(n) - 1, column, edge, kContinuous, kMedium,
                            kBorderColourIndex);
}

void CRunController::CopySummaryBlocks(CVELQInputData* data) {
  // Once the parameter blocks are in, the template's summary block (material
  // 0's) stands where the engine writes it; each further material's starts
  // as a copy of the one before it.
  const int n = data->GetMaterialCount();
  for (int k = 1; k <= n - 1; ++k) {
    const int previous = layout::SummaryBlockRow(n, k - 1);
    m_excel->CopyRange(previous, layout::kSummaryFirstColumn, previous + layout::kRowsPerMaterial - 1,
                       layout::kSummaryLastColumn, layout::SummaryBlockRow(n, k), layout::kSummaryFirstColumn);
  }
}

void CRunController::WriteOutputTable(CVELQInputData* data) {
  const CVELQResultDataGroup* group = data->GetResultGroup();
  if (!group) return;
  const SheetTable& table = group->GetTable();
  const int rows = table.GetRowCount();
  const int columns = table.GetColumnCount(0);
  for (int r = 1; r < rows; ++r)
    for (int c = 1; c < columns; ++c) {
      const CString& text = table.GetCell(r, c);
      if (!text.IsEmpty()) m_excel->SetCell(r, c, text);
    }
}

void CRunController::SetAllChartSources(CVELQInputData* data) {
  const int m = std::min(data->GetMaterialCount(), layout::kMaxChartRows);
  for (const layout::Chart& chart : layout::kCharts) SetChartSource(chart.name, chart.row, chart.column, m);
}

void CRunController::SetChartSource(const char* chartName, int row, int column, int m) {
  // A chart the template does not have is passed over.
  m_excel->SetChartSource(chartName, row, column, row + m, column + 4, kPlotByColumns);
}
