#pragma once
// The spreadsheet driver: one running spreadsheet ("Excel.Application"),
// driven late-bound by the dispatch ids of its published object model. It
// starts the spreadsheet, opens or adds a workbook, picks a worksheet,
// writes cells, colours and borders ranges, copies and inserts rows, saves,
// and ends the spreadsheet, for certain when need be.
//
// Rows and columns are the spreadsheet's 1-based numbers; an operation that
// takes them returns FALSE at once when one of them is below 1. Every
// operation returns FALSE, without a message, when the object it needs is
// not held; the callers show the messages. Errors the spreadsheet raises
// inside a call pass to the caller as COleDispatchException, failed calls
// (a spreadsheet that has gone) as COleException, except where an
// operation says otherwise.
//
// Block copies stay inside the spreadsheet (a range copied onto its
// destination): the user's clipboard is never touched.
//
// A driver belongs to the thread that started its spreadsheet. The
// calculation workbook derives from it and overrides what it keeps itself.
#include "datacore/dispatch.h"
#include "platform/system/windowlist.h"

class CExcelDriver {
 public:
  static constexpr const char* kProgID = "Excel.Application";

  // The dispatch ids of the spreadsheet's object model.
  enum : DISPID {
    kDispWorkbooks = 0x23C,
    kDispWorksheets = 0x1EE,
    kDispOpen = 0x2AA,
    kDispAdd = 0xB5,
    kDispClose = 0x115,
    kDispSave = 0x11B,
    kDispFullName = 0x121,
    kDispCount = 0x76,
    kDispItem = 0xAA,
    kDispName = 0x6E,
    kDispActiveSheet = 0x133,
    kDispCells = 0xEE,
    kDispRange = 0xC5,
    kDispChart = 0x7,
    kDispInterior = 0x81,
    kDispColorIndex = 0x61,
    kDispBorders = 0x1B3,
    kDispLineStyle = 0x77,
    kDispWeight = 0x78,
    kDispEntireRow = 0xF7,
    kDispCopy = 0x227,
    kDispInsert = 0xFC,
    kDispSelect = 0xEB,
    kDispPaste = 0xD3,
    kDispVisible = 0x22E,
    kDispDisplayAlerts = 0x157,
    kDispScreenUpdating = 0x17E,
    kDispCaption = 0x8B,
    kDispQuit = 0x12E,
    kDispChartObjects = 0x424,
    kDispSetSourceData = 0x585,
  };
  // Insert's shift direction: down.
  static constexpr LONG kShiftDown = -4121;
  // The optional arguments of Workbooks.Open after the file name.
  static constexpr int kOpenOptionalArgs = 12;

  CExcelDriver() = default;
  // Quits the spreadsheet (errors of a spreadsheet that has gone are
  // swallowed) and releases the four objects.
  virtual ~CExcelDriver();
  CExcelDriver(const CExcelDriver&) = delete;
  CExcelDriver& operator=(const CExcelDriver&) = delete;

  // Without an application: one activation of "Excel.Application", FALSE
  // when it fails. Then Visible := visible; TRUE.
  virtual BOOL Start(BOOL visible);
  // Opens the workbook at path (every optional argument missing), or adds a
  // new one when path is NULL; it becomes the workbook, its active sheet the
  // worksheet. FALSE without an application, and when the spreadsheet
  // refuses the file (missing, unreadable) or gives no workbook, and after
  // its message when CheckOutsideFile refuses it; what was held stays then.
  virtual BOOL OpenWorkbook(const char* path);
  // Workbook.Close(SaveChanges, Filename); the file name is passed only when
  // saving with a path. The workbook, worksheet and cells are let go.
  virtual BOOL CloseWorkbook(BOOL saveChanges, const char* path);
  // Without a path the workbook is saved in place in its own file format.
  // Saving under another path is not offered (FALSE).
  virtual BOOL Save(const char* path, int fileFormat);
  // The open workbook's full path; empty without one.
  virtual CString GetWorkbookName();
  // The number of worksheets; -1 without a workbook.
  virtual int GetSheetCount();
  // The 1-based index of the first worksheet named exactly name; -1 when
  // none or without a workbook.
  virtual int FindSheet(const char* name);
  // worksheet := Worksheets(index) and its cells (not activated); FALSE
  // without workbook or cells or for an index outside 1..count.
  virtual BOOL SelectSheet(int index);
  // Cells(row, col) := text, read by the spreadsheet as typed input.
  virtual BOOL SetCell(int row, int col, const char* text);
  // The range (r1, c1):(r2, c2) of the worksheet, the single cell (r1, c1)
  // when r2 or c2 is below 1; one reference for the caller, NULL without a
  // worksheet or for r1 or c1 below 1.
  virtual IDispatch* GetRange(int r1, int c1, int r2, int c2);
  // Range.Interior.ColorIndex := colourIndex.
  virtual BOOL SetRangeColor(int r1, int c1, int r2, int c2, int colourIndex);
  // On Range.Borders(edge): LineStyle, Weight, and ColorIndex only when
  // colourIndex is 0 or more.
  virtual BOOL SetRangeBorder(int r1, int c1, int r2, int c2, int edge, int lineStyle, int weight, int colourIndex);
  // Inserts a copy of the whole rows first..last before row (the rows from
  // row on move down).
  virtual BOOL InsertRowCopies(int firstRow, int lastRow, int row);
  // Copies the range (r1, c1):(r2, c2) to the block whose top left cell is
  // (row, col).
  virtual BOOL CopyRange(int r1, int c1, int r2, int c2, int row, int col);
  virtual BOOL SetDisplayAlerts(BOOL value);
  virtual BOOL SetScreenUpdating(BOOL value);
  // Application.Quit(), then the four objects are let go (also when the
  // call fails, whose error passes on).
  virtual BOOL Quit();
  // ChartObjects(chartName).Chart.SetSourceData(range, plotBy) on the
  // worksheet; FALSE without a worksheet, for a row or column below 1, or
  // when the worksheet has no chart of that name.
  virtual BOOL SetChartSource(const char* chartName, int r1, int c1, int r2, int c2, int plotBy);

  // The spreadsheet's main window, found by a unique caption; a workbook is
  // added first when none is open. NULL without an application.
  HWND GetMainWindow();
  // The id of the process that owns the spreadsheet's main window; 0 when
  // none.
  DWORD GetProcessId();
  // Ends the spreadsheet for certain: Quit, then the spreadsheet instance
  // this driver started is ended, whether or not it answered. A spreadsheet
  // the driver did not start (served by one already running) is only asked
  // to quit. FALSE without an application.
  BOOL ForceQuit();

  BOOL HasApplication() const { return m_application.GetDispatchPtr() != nullptr; }
  BOOL HasWorkbook() const { return m_workbook.GetDispatchPtr() != nullptr; }

  // "A5", "Z7", "AA7", "ZZ1" (columns 1 to 702).
  static CString A1Address(int row, int col);

 protected:
  // Lets go of the four objects; calls nothing.
  void ReleaseAll();

  CDispatch m_application;
  CDispatch m_workbook;
  CDispatch m_worksheet;
  CDispatch m_cells;

 private:
  // Workbook.Worksheets, held by the caller.
  CDispatch Worksheets();
  // Copies the rows first..last onto the rows from destRow on.
  void CopyRows(int firstRow, int lastRow, int destRow);

  // The instance the activation started; 0 when none (or served by one
  // that was running already).
  DWORD m_startedInstanceId = 0;
};
