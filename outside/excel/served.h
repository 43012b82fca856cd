#pragma once
// The spreadsheet stand-in's served objects, the subset of the spreadsheet's
// object model the system calls, by the dispatch ids of its published type
// library (and by name). Each activation of "Excel.Application" runs in an
// instance of its own with a LibreOffice of its own; the objects below live
// in that instance and reach LibreOffice through the UNO bridge.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCellRange.hpp>

#include "outside/excel/office.h"
#include "platform/automation/factory.h"
#include "platform/classlib/cmdtarget.h"
#include "platform/system/windowlist.h"

namespace excel {

namespace css = com::sun::star;

struct Book {
  css::uno::Reference<css::sheet::XSpreadsheetDocument> doc;
  std::string path;  // absolute; empty for a workbook never saved
  std::string name;  // "Book1" ... for a new workbook
  bool closed = false;
};

// A cell put not yet sent to LibreOffice.
struct PendingCell {
  enum Kind { number, text, formula, clear };
  css::uno::Reference<css::sheet::XSpreadsheet> sheet;
  sal_Int32 row, col;
  Kind kind;
  double value;
  rtl::OUString content;
};

// The state of one application, shared by its objects.
struct Session {
  // Cell puts (Item puts, the way a table is written) are sent in blocks:
  // they wait here and go to LibreOffice, in order, at the start of the next
  // member of any other kind, so that nothing reads or changes the sheets
  // before they are written. An error writing them is raised by that
  // member.
  std::vector<PendingCell> pending;
  void Flush();

  std::unique_ptr<calc::Office> office;
  std::mutex mutex;  // guards caption (read by window lookups)
  std::string caption;
  bool visible = false;
  bool displayAlerts = true;
  bool screenUpdating = true;
  bool quit = false;
  int added = 0;
  std::vector<std::shared_ptr<Book>> books;
  // The spreadsheet's own copy mode (Copy without destination) and the
  // selection that Paste pastes to; never the system clipboard.
  css::uno::Reference<css::table::XCellRange> copied;
  css::uno::Reference<css::table::XCellRange> selected;
  HWND window = nullptr;
};

}  // namespace excel

// Base of the served objects: automation on, unknown member names logged.
class CExcelSrvObject : public CCmdTarget {
 public:
  CExcelSrvObject(const char* label, std::shared_ptr<excel::Session> session);
  void OnUnknownDispatchName(const char* name) override;

 protected:
  // The session; raises once the application has quit. The cell puts that
  // wait are written first unless flush is false.
  excel::Session& Sess(bool flush = true);
  const std::shared_ptr<excel::Session>& SessRef() const { return m_session; }

 private:
  const char* m_label;
  std::shared_ptr<excel::Session> m_session;
};

// Base of the objects of one workbook; raise once it has been closed.
class CExcelSrvBookObject : public CExcelSrvObject {
 public:
  CExcelSrvBookObject(const char* label, std::shared_ptr<excel::Session> session, std::shared_ptr<excel::Book> book);

 protected:
  excel::Book& TheBook(bool flush = true);
  const std::shared_ptr<excel::Book>& BookRef() const { return m_book; }

 private:
  std::shared_ptr<excel::Book> m_book;
};

class CExcelSrvApplication : public CExcelSrvObject {
  DECLARE_DYNCREATE(CExcelSrvApplication)
  DECLARE_DISPATCH_MAP()
 public:
  CExcelSrvApplication();
  ~CExcelSrvApplication() override;
  // Starts the LibreOffice of this application; FALSE (reason on stderr)
  // when it cannot.
  BOOL StartOffice();

 protected:
  IDispatch* GetWorkbooks();
  BOOL GetVisible();
  void SetVisible(BOOL value);
  BOOL GetDisplayAlerts();
  void SetDisplayAlerts(BOOL value);
  BOOL GetScreenUpdating();
  void SetScreenUpdating(BOOL value);
  BSTR GetCaption();
  void SetCaption(const char* value);
  void Quit();

 private:
  void EndOffice();
};

class CExcelSrvWorkbooks : public CExcelSrvObject {
  DECLARE_DISPATCH_MAP()
 public:
  explicit CExcelSrvWorkbooks(std::shared_ptr<excel::Session> session);

 protected:
  IDispatch* Open(const char* path, const VARIANT&, const VARIANT&, const VARIANT&, const VARIANT&, const VARIANT&,
                  const VARIANT&, const VARIANT&, const VARIANT&, const VARIANT&, const VARIANT&, const VARIANT&,
                  const VARIANT&, const VARIANT&, const VARIANT&);
  IDispatch* Add(const VARIANT& templ);
  LONG GetCount();
  IDispatch* GetItem(const VARIANT& index);
};

class CExcelSrvWorkbook : public CExcelSrvBookObject {
  DECLARE_DISPATCH_MAP()
 public:
  CExcelSrvWorkbook(std::shared_ptr<excel::Session> session, std::shared_ptr<excel::Book> book);

 protected:
  IDispatch* GetWorksheets();
  IDispatch* GetActiveSheet();
  void Save();
  void Close(const VARIANT& saveChanges, const VARIANT& fileName, const VARIANT& route);
  BSTR GetFullName();
  BSTR GetName();
};

class CExcelSrvWorksheets : public CExcelSrvBookObject {
  DECLARE_DISPATCH_MAP()
 public:
  CExcelSrvWorksheets(std::shared_ptr<excel::Session> session, std::shared_ptr<excel::Book> book);

 protected:
  LONG GetCount();
  IDispatch* GetItem(const VARIANT& index);
};

class CExcelSrvWorksheet : public CExcelSrvBookObject {
  DECLARE_DISPATCH_MAP()
 public:
  CExcelSrvWorksheet(std::shared_ptr<excel::Session> session, std::shared_ptr<excel::Book> book,
                     css::uno::Reference<css::sheet::XSpreadsheet> sheet);

 protected:
  BSTR GetName();
  void SetName(const char* name);
  IDispatch* GetCells();
  IDispatch* GetRange(const VARIANT& cell1, const VARIANT& cell2);
  void Paste(const VARIANT& destination, const VARIANT& link);
  IDispatch* ChartObjects(const VARIANT& index);

 private:
  css::uno::Reference<css::sheet::XSpreadsheet> m_sheet;
};

class CExcelSrvRange : public CExcelSrvBookObject {
  DECLARE_DISPATCH_MAP()
 public:
  CExcelSrvRange(std::shared_ptr<excel::Session> session, std::shared_ptr<excel::Book> book,
                 css::uno::Reference<css::sheet::XSpreadsheet> sheet, css::uno::Reference<css::table::XCellRange> range,
                 bool entireRows);
  css::table::CellRangeAddress Address();
  // The range is a whole sheet (Cells): its address never changes.
  void KeepWholeSheetAddress();
  const css::uno::Reference<css::table::XCellRange>& UnoRange() const { return m_range; }
  const css::uno::Reference<css::sheet::XSpreadsheet>& Sheet() const { return m_sheet; }
  // The range of this stand-in behind a dispatch argument; raises for
  // anything else.
  static CExcelSrvRange* FromArgument(IDispatch* object, const char* what);

 protected:
  VARIANT GetItem(const VARIANT& row, const VARIANT& col);
  void SetItem(const VARIANT& row, const VARIANT& col, const VARIANT& value);
  VARIANT GetValue();
  void SetValue(const VARIANT& value);
  IDispatch* GetInterior();
  IDispatch* GetBorders();
  IDispatch* GetEntireRow();
  void Copy(const VARIANT& destination);
  void Insert(const VARIANT& shift, const VARIANT& copyOrigin);
  void Select();
  LONG GetRow();
  LONG GetColumn();
  LONG GetCount();

 private:
  IDispatch* Wrap(css::uno::Reference<css::table::XCellRange> range, bool entireRows);
  // The range's address; the whole sheet's (Cells) never moves and is kept.
  css::table::CellRangeAddress CachedAddress();
  // The sheet's last row and column, 0-based (the same for every sheet).
  sal_Int32 LastRowIndex();
  sal_Int32 LastColumnIndex();
  // The cell Item(row, col) means, 1-based from the range's top left.
  css::table::CellAddress ItemAddress(const VARIANT& row, const VARIANT& col);

  css::uno::Reference<css::sheet::XSpreadsheet> m_sheet;
  css::uno::Reference<css::table::XCellRange> m_range;
  bool m_entireRows;
  bool m_wholeSheet = false;
  bool m_addressKnown = false;
  css::table::CellRangeAddress m_address{};
  sal_Int32 m_lastRow = -1;
  sal_Int32 m_lastCol = -1;
};

class CExcelSrvInterior : public CExcelSrvBookObject {
  DECLARE_DISPATCH_MAP()
 public:
  CExcelSrvInterior(std::shared_ptr<excel::Session> session, std::shared_ptr<excel::Book> book,
                    css::uno::Reference<css::table::XCellRange> range);

 protected:
  LONG GetColorIndex();
  void SetColorIndex(LONG index);

 private:
  css::uno::Reference<css::table::XCellRange> m_range;
};

class CExcelSrvBorders : public CExcelSrvBookObject {
  DECLARE_DISPATCH_MAP()
 public:
  CExcelSrvBorders(std::shared_ptr<excel::Session> session, std::shared_ptr<excel::Book> book,
                   css::uno::Reference<css::table::XCellRange> range);

 protected:
  IDispatch* GetItem(LONG edge);

 private:
  css::uno::Reference<css::table::XCellRange> m_range;
};

class CExcelSrvBorder : public CExcelSrvBookObject {
  DECLARE_DISPATCH_MAP()
 public:
  CExcelSrvBorder(std::shared_ptr<excel::Session> session, std::shared_ptr<excel::Book> book,
                  css::uno::Reference<css::table::XCellRange> range, LONG edge);

 protected:
  LONG GetLineStyle();
  void SetLineStyle(LONG style);
  LONG GetWeight();
  void SetWeight(LONG weight);
  LONG GetColorIndex();
  void SetColorIndex(LONG index);

 private:
  css::uno::Reference<css::table::XCellRange> m_range;
  LONG m_edge;
};

class CExcelSrvChartObject : public CExcelSrvBookObject {
  DECLARE_DISPATCH_MAP()
 public:
  CExcelSrvChartObject(std::shared_ptr<excel::Session> session, std::shared_ptr<excel::Book> book,
                       css::uno::Reference<css::sheet::XSpreadsheet> sheet, std::string tableChart,
                       std::string name);

 protected:
  IDispatch* GetChart();
  BSTR GetName();

 private:
  css::uno::Reference<css::sheet::XSpreadsheet> m_sheet;
  std::string m_tableChart;
  std::string m_name;
};

class CExcelSrvChart : public CExcelSrvBookObject {
  DECLARE_DISPATCH_MAP()
 public:
  CExcelSrvChart(std::shared_ptr<excel::Session> session, std::shared_ptr<excel::Book> book,
                 css::uno::Reference<css::sheet::XSpreadsheet> sheet, std::string tableChart, std::string name);

 protected:
  void SetSourceData(IDispatch* source, const VARIANT& plotBy);

 private:
  css::uno::Reference<css::sheet::XSpreadsheet> m_sheet;
  std::string m_tableChart;
  std::string m_name;
};
