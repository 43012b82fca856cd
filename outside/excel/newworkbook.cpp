/*
 * Runs the making of a workbook from start to end: starts an office, opens a hidden empty
 * spreadsheet, lets the caller's function fill it, stores it as an .xls file and ends the office.
 * SheetWriter gives that function access to cells counted from 1, and ColumnName spells the
 * columns for its formulas. Failures become a message on stderr and a return code.
 */
#include "outside/excel/newworkbook.h"

#include <cstdio>
#include <filesystem>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XText.hpp>

#include "outside/excel/office.h"

using namespace com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

// LeakSanitizer: LibreOffice's UNO runtime keeps its caches until the
// process ends.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libuno_sal.so\nleak:libuno_cppu.so\nleak:libuno_cppuhelpergcc3.so\nleak:libbinaryurplo.so\n"
         "leak:libgcc3_uno.so\n";
}

namespace calc {

void SheetWriter::Text(int row, int col, const std::string& text) {
  Reference<text::XText> t(m_sheet->getCellByPosition(col - 1, row - 1), UNO_QUERY_THROW);
  t->setString(ToU(text));
}

void SheetWriter::Formula(int row, int col, const std::string& formula) {
  m_sheet->getCellByPosition(col - 1, row - 1)->setFormula(ToU(formula));
}

// Gives 1/100 mm, measured from the top left corner of the sheet.
awt::Point SheetWriter::Position(int row, int col) {
  Reference<beans::XPropertySet> p(m_sheet->getCellByPosition(col - 1, row - 1), UNO_QUERY_THROW);
  awt::Point point;
  p->getPropertyValue("Position") >>= point;
  return point;
}

// For 28, 27 % 26 = 1 gives B and 27 / 26 = 1 then gives A, so the result is AB; 0 gives an empty
// string.
std::string ColumnName(int col) {
  std::string name;
  for (int c = col; c > 0; c = (c - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  return name;
}

namespace {

// The rename comes last, so the target is replaced by a file that has been stored in full.
void Store(const Reference<lang::XComponent>& doc, const std::string& path) {
  uno::Sequence<beans::PropertyValue> args(1);
  args.getArray()[0].Name = "FilterName";
  args.getArray()[0].Value <<= rtl::OUString("MS Excel 97");
  const std::string temp = path + ".~new";
  Reference<frame::XStorable> storable(doc, UNO_QUERY_THROW);
  storable->storeToURL(FileUrl(temp), args);
  std::filesystem::rename(temp, path);
}

}  // namespace

// Returns 0 on success and 1 on failure; tool is just the prefix of the messages. fill may throw a
// UNO or a standard exception: Store is then skipped, the target stays as it was, and the office
// is still ended.
int WriteNewWorkbook(const char* tool, const std::string& path,
                     const std::function<void(const Reference<sheet::XSpreadsheetDocument>&)>& fill) {
  const std::string target = std::filesystem::absolute(path).string();
  std::string error;
  std::unique_ptr<Office> office = Office::Start(error);
  if (!office) {
    std::fprintf(stderr, "%s: %s\n", tool, error.c_str());
    return 1;
  }
  int rc = 0;
  try {
    uno::Sequence<beans::PropertyValue> args(1);
    args.getArray()[0].Name = "Hidden";
    args.getArray()[0].Value <<= true;
    Reference<frame::XComponentLoader> loader(office->Desktop(), UNO_QUERY_THROW);
    Reference<lang::XComponent> component = loader->loadComponentFromURL("private:factory/scalc", "_blank", 0, args);
    fill(Reference<sheet::XSpreadsheetDocument>(component, UNO_QUERY_THROW));
    Store(component, target);
    component->dispose();
  } catch (const uno::Exception& e) {
    std::fprintf(stderr, "%s: %s\n", tool, FromU(e.Message).c_str());
    rc = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", tool, e.what());
    rc = 1;
  }
  office->End();
  return rc;
}

}  // namespace calc
