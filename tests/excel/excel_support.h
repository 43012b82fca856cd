#pragma once
// The spreadsheet tests share one running spreadsheet: one driver started
// once for the whole program (one LibreOffice) and ended at its end. A
// second LibreOffice, started only when a test needs it, reads saved files
// independently of the stand-in.
#include <memory>
#include <string>

#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>

#include "app/drivers/exceldriver.h"
#include "outside/excel/office.h"
#include "tests/support/test_support.h"

namespace exceltest {

// The shared driver, started (not visible); nullptr when it cannot start
// (the test then fails).
CExcelDriver* Shared();
// Workbooks.Count of the shared driver's spreadsheet.
LONG OpenWorkbookCount();
// A folder for the program's files, removed at its end.
const testing_support::TempDir& Files();
// The result workbook template and the three-sheet fixture, as built.
std::string TemplatePath();
std::string FixturePath();

// The value of cell (row, col) of the driver's worksheet, read through the
// stand-in: a number as VT_R8, a text as VT_BSTR, an empty cell VT_EMPTY.
// The caller clears the VARIANT.
VARIANT CellValue(CExcelDriver& driver, int row, int col);
std::string CellText(CExcelDriver& driver, int row, int col);
double CellNumber(CExcelDriver& driver, int row, int col);
// Interior.ColorIndex and Borders(edge) LineStyle, Weight and ColorIndex of
// a range, read through the stand-in.
LONG InteriorColorIndex(CExcelDriver& driver, int row, int col);
struct BorderState {
  LONG lineStyle, weight, colorIndex;
};
BorderState Border(CExcelDriver& driver, int r1, int c1, int r2, int c2, int edge);

// The independent reader: a LibreOffice of its own that opens a saved file.
com::sun::star::uno::Reference<com::sun::star::sheet::XSpreadsheetDocument> ReadBack(const std::string& path);
void CloseReadBack(const com::sun::star::uno::Reference<com::sun::star::sheet::XSpreadsheetDocument>& doc);

// The LibreOffice processes (soffice.bin) running now.
std::vector<pid_t> OfficeProcesses();
bool ProcessExists(pid_t pid);
// The profile folder of a LibreOffice process (from its command line).
std::string ProfileFolderOf(pid_t pid);

}  // namespace exceltest
