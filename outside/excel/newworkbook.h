#pragma once
// A new workbook written through LibreOffice and stored as an .xls file, for
// the build's tools that make workbooks (the result workbook template, the
// spreadsheet tests' fixture).
#include <functional>
#include <string>

#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>

namespace calc {

// One sheet addressed by row and column from 1.
class SheetWriter {
 public:
  explicit SheetWriter(css::uno::Reference<css::sheet::XSpreadsheet> sheet) : m_sheet(std::move(sheet)) {}
  void Text(int row, int col, const std::string& text);
  void Formula(int row, int col, const std::string& formula);
  // The position of the cell's top left corner on the sheet's drawing page.
  css::awt::Point Position(int row, int col);
  const css::uno::Reference<css::sheet::XSpreadsheet>& Get() const { return m_sheet; }

 private:
  css::uno::Reference<css::sheet::XSpreadsheet> m_sheet;
};

// The name of a column from 1: "A", "Z", "AA", "BI".
std::string ColumnName(int col);

// Starts LibreOffice, makes a new workbook, lets fill write it and stores it
// at path as an Excel 97-2003 file (written beside it and renamed over it);
// LibreOffice is ended in every case. 0 on success; otherwise 1, the reason
// on stderr after the tool's name.
int WriteNewWorkbook(const char* tool, const std::string& path,
                     const std::function<void(const css::uno::Reference<css::sheet::XSpreadsheetDocument>&)>& fill);

}  // namespace calc
