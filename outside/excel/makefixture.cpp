// Writes the spreadsheet tests' fixture: a small workbook of three sheets
// ("First", "OUTPUT", "Calc#1"), with "sheet 1", "sheet 2", "sheet 3" in cell A1.
//
//   velq_excel_fixture <output.xls>
#include <cstdio>
#include <string>

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>

#include "outside/excel/newworkbook.h"

using namespace com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.xls>\n", argv[0]);
    return 2;
  }
  return calc::WriteNewWorkbook(argv[0], argv[1], [](const Reference<sheet::XSpreadsheetDocument>& doc) {
    Reference<sheet::XSpreadsheets> sheets = doc->getSheets();
    Reference<container::XIndexAccess> byIndex(sheets, UNO_QUERY_THROW);
    Reference<container::XNamed>(byIndex->getByIndex(0), UNO_QUERY_THROW)->setName("First");
    sheets->insertNewByName("OUTPUT", 1);
    sheets->insertNewByName("Calc#1", 2);
    for (int i = 0; i < 3; ++i) {
      calc::SheetWriter s(Reference<sheet::XSpreadsheet>(byIndex->getByIndex(i), UNO_QUERY_THROW));
      s.Text(1, 1, "sheet " + std::to_string(i + 1));
    }
  });
}
