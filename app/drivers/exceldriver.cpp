/*
 * Drives a spreadsheet through Automation by fixed member numbers, with no lookup of names. Start
 * activates the application, OpenWorkbook fills the workbook, worksheet and cells drivers, and
 * SelectSheet moves the last two to another sheet; cell, range, row and chart work then goes to
 * the sheet held there, whichever one the user has in front. Rows, columns and sheets count from
 * 1. The instance noted by Start decides what ForceQuit may end.
 */
#include "app/drivers/exceldriver.h"

#include <algorithm>

#include "app/drivers/outsidefiles.h"
#include "platform/automation/factory.h"
#include "platform/automation/guid.h"
#include "platform/automation/instance.h"

namespace {

// Automation's way to leave out an optional argument yet keep its position: an error value with
// this code, which the called member takes as not given.
void SetMissing(CDispParams& params, int index) {
  const SCODE missing = DISP_E_PARAMNOTFOUND;
  params.SetArg(index, VT_ERROR, &missing);
}

// The object a member gives; raises when the spreadsheet gives none, so that
// no later call is silently sent to nothing.
CDispatch Child(CDispatch& object, DISPID id, DISPPARAMS* params = nullptr, WORD kind = DISPATCH_PROPERTYGET) {
  IDispatch* result = nullptr;
  if (kind == DISPATCH_METHOD)
    object.CallMethod(id, params, VT_DISPATCH, &result);
  else
    object.GetProperty(id, params, VT_DISPATCH, &result);
  if (!result) AfxThrowOleDispatchException(0, CString::Formatted("Excel: member 0x%X gave no object", id), 0);
  // The result carries one reference, which the returned CDispatch takes over, so callers release
  // nothing themselves.
  return CDispatch(result, TRUE);
}

CDispatch ChildAt(CDispatch& object, DISPID id, LONG index) {
  CDispParams params(1);
  params.SetLong(0, index);
  return Child(object, id, &params);
}

LONG GetLong(CDispatch& object, DISPID id) {
  LONG value = 0;
  object.GetProperty(id, nullptr, VT_I4, &value);
  return value;
}

CString GetText(CDispatch& object, DISPID id) {
  CString value;
  object.GetProperty(id, nullptr, VT_BSTR, &value);
  return value;
}

void PutLong(CDispatch& object, DISPID id, LONG value) {
  CDispParams params(1);
  params.SetLong(0, value);
  object.SetProperty(id, &params);
}

void PutBool(CDispatch& object, DISPID id, BOOL value) {
  CDispParams params(1);
  params.SetBool(0, value);
  object.SetProperty(id, &params);
}

void PutText(CDispatch& object, DISPID id, const char* value) {
  CDispParams params(1);
  params.SetString(0, value);
  object.SetProperty(id, &params);
}

// Serves for a row and column pair as well as for two rows, since both count from 1.
bool Below1(int a, int b) { return a < 1 || b < 1; }

}  // namespace

CExcelDriver::~CExcelDriver() {
  // No exception may leave a destructor, so both kinds of call failure end here.
  try {
    Quit();
  } catch (const COleException&) {
    // The spreadsheet has gone already.
  } catch (const COleDispatchException&) {
  }
  ReleaseAll();
}

// Goes from the innermost object outwards. The instance id is cleared too, so a caller that still
// needs it, as ForceQuit does, must copy it first.
void CExcelDriver::ReleaseAll() {
  m_cells.ReleaseDispatch();
  m_worksheet.ReleaseDispatch();
  m_workbook.ReleaseDispatch();
  m_application.ReleaseDispatch();
  m_startedInstanceId = 0;
}

CString CExcelDriver::A1Address(int row, int col) {
  // Column 26 gives q = 0 and the letter Z; column 27 gives q = 1 and remainder 0, thus AA. Two
  // letters reach as far as ZZ, column 702, where q = 26.
  const int q = (col - 1) / 26;
  const char letter = static_cast<char>('A' + (col - 1) % 26);
  if (q == 0) return CString::Formatted("%c%d", letter, row);
  return CString::Formatted("%c%c%d", static_cast<char>('A' + q - 1), letter, row);
}

BOOL CExcelDriver::Start(BOOL visible) {
  // With an application already held, only the visibility is set again. Unlike in CreateByProgID,
  // the new instance is not entered in the list that EndAllStarted goes through.
  if (!HasApplication()) {
    CLSID clsid{};
    void* object = nullptr;
    DWORD started = 0;
    HRESULT hr = CLSIDFromProgID(kProgID, &clsid);
    if (SUCCEEDED(hr)) hr = AfxCreateObject(clsid, IID_IDispatch, &object, &started);
    if (FAILED(hr) || !object) return FALSE;
    m_application.AttachDispatch(static_cast<IDispatch*>(object), TRUE);
    m_startedInstanceId = started;
  }
  PutBool(m_application, kDispVisible, visible);
  return TRUE;
}

BOOL CExcelDriver::OpenWorkbook(const char* path) {
  if (!HasApplication()) return FALSE;
  // A null path asks for a new workbook, so there is no file to check.
  if (path && !CheckOutsideFileTold(path)) return FALSE;
  CDispatch books = Child(m_application, kDispWorkbooks);
  IDispatch* book = nullptr;
  if (path) {
    CDispParams params(1 + kOpenOptionalArgs);
    params.SetString(0, path);
    for (int i = 1; i <= kOpenOptionalArgs; ++i) SetMissing(params, i);
    // Only an error the spreadsheet itself reports becomes FALSE; a COleException passes to the
    // caller.
    try {
      books.CallMethod(kDispOpen, &params, VT_DISPATCH, &book);
    } catch (const COleDispatchException&) {
      // The spreadsheet refuses the file: the caller tells the user.
      return FALSE;
    }
  } else {
    CDispParams params(1);
    SetMissing(params, 0);
    books.CallMethod(kDispAdd, &params, VT_DISPATCH, &book);
  }
  if (!book) return FALSE;
  CDispatch workbook(book, TRUE);
  CDispatch sheet = Child(workbook, kDispActiveSheet);
  CDispatch cells = Child(sheet, kDispCells);
  // Set only after all three objects were obtained: if one of the reads above raises, the driver
  // keeps its former workbook, sheet and cells together.
  m_workbook = workbook;
  m_worksheet = sheet;
  m_cells = cells;
  return TRUE;
}

BOOL CExcelDriver::CloseWorkbook(BOOL saveChanges, const char* path) {
  if (!HasWorkbook()) return FALSE;
  CDispParams params(2);
  params.SetBool(0, saveChanges);
  // A path given without saveChanges is not sent.
  if (saveChanges && path)
    params.SetString(1, path);
  else
    SetMissing(params, 1);
  // The local keeps the workbook reachable for the Close call while the members are already empty,
  // so the driver has let go of it even when Close raises.
  CDispatch workbook = m_workbook;
  m_cells.ReleaseDispatch();
  m_worksheet.ReleaseDispatch();
  m_workbook.ReleaseDispatch();
  workbook.CallMethod(kDispClose, &params);
  return TRUE;
}

BOOL CExcelDriver::Save(const char* path, int) {
  if (!HasWorkbook() || path) return FALSE;
  m_workbook.CallMethod(kDispSave, nullptr);
  return TRUE;
}

CString CExcelDriver::GetWorkbookName() { return HasWorkbook() ? GetText(m_workbook, kDispFullName) : CString(); }

CDispatch CExcelDriver::Worksheets() { return Child(m_workbook, kDispWorksheets); }

int CExcelDriver::GetSheetCount() {
  if (!HasWorkbook()) return -1;
  CDispatch sheets = Worksheets();
  return GetLong(sheets, kDispCount);
}

int CExcelDriver::FindSheet(const char* name) {
  if (!HasWorkbook() || !name) return -1;
  CDispatch sheets = Worksheets();
  const LONG count = GetLong(sheets, kDispCount);
  // The number found can go straight to SelectSheet. The result -1 stands both for no match and
  // for no workbook.
  for (LONG i = 1; i <= count; ++i) {
    CDispatch sheet = ChildAt(sheets, kDispItem, i);
    if (GetText(sheet, kDispName) == name) return i;
  }
  return -1;
}

BOOL CExcelDriver::SelectSheet(int index) {
  if (!HasWorkbook() || !m_cells.GetDispatchPtr()) return FALSE;
  CDispatch sheets = Worksheets();
  if (index < 1 || index > GetLong(sheets, kDispCount)) return FALSE;
  CDispatch sheet = ChildAt(sheets, kDispItem, index);
  CDispatch cells = Child(sheet, kDispCells);
  // Replaced together once both reads have succeeded. Otherwise SetCell, which uses m_cells, and
  // GetRange, which uses m_worksheet, could work on different sheets.
  m_worksheet = sheet;
  m_cells = cells;
  return TRUE;
}

BOOL CExcelDriver::SetCell(int row, int col, const char* text) {
  if (!m_cells.GetDispatchPtr() || Below1(row, col)) return FALSE;
  CDispParams params(3);
  params.SetLong(0, row);
  params.SetLong(1, col);
  // In a property put with arguments the new value comes last, after the row and column that pick
  // the cell.
  params.SetString(2, text ? text : "");
  m_cells.SetProperty(kDispItem, &params);
  return TRUE;
}

IDispatch* CExcelDriver::GetRange(int r1, int c1, int r2, int c2) {
  if (!m_worksheet.GetDispatchPtr() || Below1(r1, c1)) return nullptr;
  const CString first = A1Address(r1, c1);
  // A second corner below 1 means a single cell: GetRange(5, 1, 0, 0) asks for A5 to A5. CopyRows
  // and CopyRange name their destination this way.
  const CString last = Below1(r2, c2) ? first : A1Address(r2, c2);
  CDispParams params(2);
  params.SetString(0, first);
  params.SetString(1, last);
  IDispatch* range = nullptr;
  m_worksheet.GetProperty(kDispRange, &params, VT_DISPATCH, &range);
  // The caller receives the reference and has to release it; the methods below hand it to a
  // CDispatch with TRUE for that.
  return range;
}

BOOL CExcelDriver::SetRangeColor(int r1, int c1, int r2, int c2, int colourIndex) {
  // The second corner is checked here as well, since GetRange would silently shrink the range to
  // its first cell.
  if (!m_worksheet.GetDispatchPtr() || Below1(r1, c1) || Below1(r2, c2)) return FALSE;
  CDispatch range(GetRange(r1, c1, r2, c2), TRUE);
  CDispatch interior = Child(range, kDispInterior);
  PutLong(interior, kDispColorIndex, colourIndex);
  return TRUE;
}

BOOL CExcelDriver::SetRangeBorder(int r1, int c1, int r2, int c2, int edge, int lineStyle, int weight,
                                  int colourIndex) {
  if (!m_worksheet.GetDispatchPtr() || Below1(r1, c1) || Below1(r2, c2)) return FALSE;
  CDispatch range(GetRange(r1, c1, r2, c2), TRUE);
  CDispatch borders = Child(range, kDispBorders);
  CDispatch border = ChildAt(borders, kDispItem, edge);
  PutLong(border, kDispLineStyle, lineStyle);
  PutLong(border, kDispWeight, weight);
  // A negative colour index leaves the border's colour as it is.
  if (colourIndex >= 0) PutLong(border, kDispColorIndex, colourIndex);
  return TRUE;
}

// Names the rows by their cells in column A and widens them with EntireRow. The destination is
// only the first row; the copy spreads down from there over as many rows as the source has.
void CExcelDriver::CopyRows(int firstRow, int lastRow, int destRow) {
  CDispatch source(GetRange(firstRow, 1, lastRow, 1), TRUE);
  CDispatch rows = Child(source, kDispEntireRow);
  CDispatch dest(GetRange(destRow, 1, 0, 0), TRUE);
  CDispatch destRows = Child(dest, kDispEntireRow);
  CDispParams params(1);
  params.SetDispatch(0, destRows.GetDispatchPtr());
  rows.CallMethod(kDispCopy, &params);
}

// Empty rows are inserted first and the source rows copied onto them, so the
// copy never goes through the clipboard. Source rows at or below the
// insertion row have moved down by the inserted count when they are copied.
BOOL CExcelDriver::InsertRowCopies(int firstRow, int lastRow, int row) {
  if (!m_worksheet.GetDispatchPtr() || Below1(firstRow, lastRow) || row < 1 || lastRow < firstRow) return FALSE;
  const int count = lastRow - firstRow + 1;
  {
    // Opens one empty row for each source row: copying rows 2 to 5 to row 4 gives count = 4 and
    // empty rows 4 to 7.
    CDispatch target(GetRange(row, 1, row + count - 1, 1), TRUE);
    CDispatch rows = Child(target, kDispEntireRow);
    CDispParams params(2);
    params.SetLong(0, kShiftDown);
    SetMissing(params, 1);
    rows.CallMethod(kDispInsert, &params);
  }
  // Source rows above the insertion row stayed; the others moved down.
  if (firstRow < row) CopyRows(firstRow, std::min(lastRow, row - 1), row);
  // In that example rows 2 and 3 have been copied to 4 and 5. The old rows 4 and 5 now stand at 8
  // and 9, so from = 4 and CopyRows(8, 9, 6) fills rows 6 and 7.
  if (lastRow >= row) {
    const int from = std::max(firstRow, row);
    CopyRows(from + count, lastRow + count, row + (from - firstRow));
  }
  return TRUE;
}

BOOL CExcelDriver::CopyRange(int r1, int c1, int r2, int c2, int row, int col) {
  if (!m_worksheet.GetDispatchPtr() || Below1(r1, c1) || Below1(r2, c2) || Below1(row, col)) return FALSE;
  CDispatch source(GetRange(r1, c1, r2, c2), TRUE);
  // Only the top left cell is given; the size of the source decides how far the copy reaches.
  CDispatch dest(GetRange(row, col, 0, 0), TRUE);
  CDispParams params(1);
  params.SetDispatch(0, dest.GetDispatchPtr());
  source.CallMethod(kDispCopy, &params);
  return TRUE;
}

BOOL CExcelDriver::SetDisplayAlerts(BOOL value) {
  if (!HasApplication()) return FALSE;
  PutBool(m_application, kDispDisplayAlerts, value);
  return TRUE;
}

BOOL CExcelDriver::SetScreenUpdating(BOOL value) {
  if (!HasApplication()) return FALSE;
  PutBool(m_application, kDispScreenUpdating, value);
  return TRUE;
}

BOOL CExcelDriver::Quit() {
  if (!HasApplication()) return FALSE;
  // A reference still held can keep the spreadsheet's process alive after Quit, so the drivers are
  // released on both ways out.
  try {
    m_application.CallMethod(kDispQuit, nullptr);
  } catch (...) {
    ReleaseAll();
    throw;
  }
  ReleaseAll();
  return TRUE;
}

BOOL CExcelDriver::SetChartSource(const char* chartName, int r1, int c1, int r2, int c2, int plotBy) {
  if (!m_worksheet.GetDispatchPtr() || !chartName || Below1(r1, c1) || Below1(r2, c2)) return FALSE;
  IDispatch* found = nullptr;
  try {
    CDispParams params(1);
    params.SetString(0, chartName);
    m_worksheet.CallMethod(kDispChartObjects, &params, VT_DISPATCH, &found);
  } catch (const COleDispatchException&) {
    // The worksheet has no chart of that name.
    return FALSE;
  }
  if (!found) return FALSE;
  CDispatch chartObject(found, TRUE);
  // The object found by name is the frame on the sheet; the chart that takes the source data is
  // behind its Chart member.
  CDispatch chart = Child(chartObject, kDispChart);
  CDispatch range(GetRange(r1, c1, r2, c2), TRUE);
  CDispParams params(2);
  params.SetDispatch(0, range.GetDispatchPtr());
  params.SetLong(1, plotBy);
  chart.CallMethod(kDispSetSourceData, &params);
  return TRUE;
}

HWND CExcelDriver::GetMainWindow() {
  if (!HasApplication()) return nullptr;
  {
    CDispatch books = Child(m_application, kDispWorkbooks);
    // The added workbook stays open and only the reference to it is dropped, so asking for the
    // window can leave a new workbook behind.
    if (GetLong(books, kDispCount) == 0) {
      CDispParams params(1);
      SetMissing(params, 0);
      IDispatch* added = nullptr;
      books.CallMethod(kDispAdd, &params, VT_DISPATCH, &added);
      CDispatch release(added, TRUE);
    }
  }
  // A fresh GUID makes the title unique, so that the search by title finds this instance's window.
  // Its text takes 38 characters and a closing zero, which fits the 40 of caption.
  GUID guid{};
  CoCreateGuid(&guid);
  char caption[40];
  StringFromGUID2(guid, caption, sizeof caption);
  PutText(m_application, kDispCaption, caption);
  // Read back, because the search needs the title as the spreadsheet reports it, which may differ
  // from the text put.
  const CString shown = GetText(m_application, kDispCaption);
  HWND window = FindWindow(nullptr, shown);
  PutText(m_application, kDispCaption, "");
  return window;
}

DWORD CExcelDriver::GetProcessId() {
  HWND window = GetMainWindow();
  DWORD id = 0;
  // Without a window the id stays 0.
  if (window) GetWindowThreadProcessId(window, &id);
  return id;
}

// The process id is taken first, as a spreadsheet that has quit has no
// window left to ask. The instance the driver ends is the one its own
// activation started, never another program or a spreadsheet the user
// opened, whatever process id was found.
BOOL CExcelDriver::ForceQuit() {
  if (!HasApplication()) return FALSE;
  // Copied now, because Quit clears m_startedInstanceId through ReleaseAll.
  const DWORD started = m_startedInstanceId;
  try {
    GetProcessId();
  } catch (const COleException&) {
  } catch (const COleDispatchException&) {
  }
  try {
    Quit();
  } catch (const COleException&) {
  } catch (const COleDispatchException&) {
  }
  ReleaseAll();
  // Comes after the orderly quit and the release, so an instance that has already ended by itself
  // fails the running test and nothing is ended.
  if (started != 0 && started != AfxGetInstanceId() && AfxIsInstanceRunning(started)) AfxEndInstance(started);
  return TRUE;
}
