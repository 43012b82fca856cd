// Writes the result workbook template: the "OUTPUT" sheet laid out for one
// material, with the 13 named charts over their data blocks, stored as an
// .xls file. With --fixture, writes instead a small workbook of three sheets
// ("First", "OUTPUT", "Calc#1") that the tests use.
//
//   velq_excel_template <output.xls>
//   velq_excel_template --fixture <output.xls>
#include <cstdio>
#include <filesystem>
#include <string>

#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Rectangle.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XTableCharts.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>
#include <com/sun/star/text/XText.hpp>

#include "outside/excel/office.h"
#include "outside/excel/resulttemplate.h"

using namespace com::sun::star;
using calc::ToU;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

namespace {

// Spells a 1-based column number in letters, last letter first: 61 gives 60 % 26 = 8, so I, then c
// = 60 / 26 = 2, so B, and the result is BI. The c - 1 is needed because the letters have no zero
// digit; without it 26 would not come out as Z. Zero or less gives an empty string.
std::string Column(int col) {  // 1-based
  std::string name;
  for (int c = col; c > 0; c = (c - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  return name;
}

// Lets the layout code count rows and columns from 1, row first, while the office interface counts
// from 0 and takes the column first. It holds a counted reference, so a copy addresses the same
// sheet.
class Sheet {
 public:
  explicit Sheet(Reference<sheet::XSpreadsheet> sheet) : m_sheet(std::move(sheet)) {}
  // 1-based row and column.
  void Text(int row, int col, const std::string& text) {
    // setString stores the characters as text, so a leading = is not evaluated; a cell that has to
    // calculate goes through Formula.
    Reference<text::XText> t(m_sheet->getCellByPosition(col - 1, row - 1), UNO_QUERY_THROW);
    t->setString(ToU(text));
  }
  void Formula(int row, int col, const std::string& formula) {
    m_sheet->getCellByPosition(col - 1, row - 1)->setFormula(ToU(formula));
  }
  awt::Point Position(int row, int col) {
    // The cell's top left corner in 1/100 mm, the unit a chart's rectangle takes. It depends on
    // the widths and heights of the cells before it.
    Reference<beans::XPropertySet> p(m_sheet->getCellByPosition(col - 1, row - 1), UNO_QUERY_THROW);
    awt::Point point;
    p->getPropertyValue("Position") >>= point;
    return point;
  }
  const Reference<sheet::XSpreadsheet>& Get() const { return m_sheet; }

 private:
  Reference<sheet::XSpreadsheet> m_sheet;
};

// Stores under a temporary name first and renames at the end, so an earlier file at path stays
// whole when storing throws. The temporary file lies in the same folder, which keeps the rename
// within one file system.
void Store(const Reference<lang::XComponent>& doc, const std::string& path) {
  uno::Sequence<beans::PropertyValue> args(1);
  // Without a filter name the office would choose its own format, whatever the extension of the
  // file says.
  args.getArray()[0].Name = "FilterName";
  args.getArray()[0].Value <<= rtl::OUString("MS Excel 97");
  const std::string temp = path + ".~new";
  Reference<frame::XStorable> storable(doc, UNO_QUERY_THROW);
  storable->storeToURL(calc::FileUrl(temp), args);
  std::filesystem::rename(temp, path);
}

// Fills one sheet with fixed text, formulas and charts. The sheet must be renamed before the
// workbook names refer to it as 'OUTPUT', and it must stay at index 0, which the chart ranges use.
void WriteTemplate(const Reference<sheet::XSpreadsheetDocument>& doc) {
  Reference<container::XIndexAccess> sheets(doc->getSheets(), UNO_QUERY_THROW);
  Reference<sheet::XSpreadsheet> first(sheets->getByIndex(0), UNO_QUERY_THROW);
  Reference<container::XNamed>(first, UNO_QUERY_THROW)->setName("OUTPUT");
  Sheet out(first);

  out.Text(1, 2, "VELQ identification results");
  out.Text(3, 2, "One block per material: the parameter blocks from row 160, the summary blocks below them.");
  // Iteration list and result spectra.
  out.Text(5, 56, "Iteration");
  out.Text(5, 57, "Objective");
  const char* spectra[] = {"Absorption (measured)", "Absorption (calculated)", "", "Difference",
                           "", "", "IL (measured)", "IL (calculated)", "", "Difference"};
  // An empty entry keeps its place but gets no heading: of columns 62 to 71, these are 64, 66, 67
  // and 70.
  for (int i = 0; i < 10; ++i)
    if (*spectra[i]) out.Text(5, 62 + i, spectra[i]);
  out.Text(28, 2, "Cavity");
  out.Text(29, 9, "Mean IL difference");
  out.Text(29, 14, "Mean absorption difference");

  // Chart data of material 0 (rows 33..45, columns 61..66), copied to the
  // right for materials beyond five.
  out.Text(32, 61, "No.");
  out.Text(32, 62, "Parameter");
  out.Text(32, 63, "Upper");
  out.Text(32, 64, "Initial");
  out.Text(32, 65, "Chosen");
  out.Text(32, 66, "Lower");
  for (int c = 0; c < resulttemplate::kChartCount; ++c)
    out.Text(33 + c, 62, resulttemplate::kCharts[c].parameter);

  // The charts' data blocks: a header row, then one row per material k
  // taken from its chart data (columns 61 + 6k ...).
  for (int c = 0; c < resulttemplate::kChartCount; ++c) {
    const resulttemplate::Chart& chart = resulttemplate::kCharts[c];
    out.Text(chart.row, chart.column, chart.parameter);
    out.Text(chart.row, chart.column + 1, "Upper");
    out.Text(chart.row, chart.column + 2, "Initial");
    out.Text(chart.row, chart.column + 3, "Chosen");
    out.Text(chart.row, chart.column + 4, "Lower");
    for (int k = 0; k < resulttemplate::kMaxChartRows; ++k) {
      const int dataRow = 33 + c;
      // Each material's data starts six columns further right: k = 1 gives 61 + 6 = 67, column BO.
      // While those cells are empty, the row shows "#" and zeros.
      const int block = 61 + 6 * k;
      // For the first chart and material this is ="#"&BI33, which shows #1 once BI33 holds 1.
      out.Formula(chart.row + 1 + k, chart.column, "=\"#\"&" + Column(block) + std::to_string(dataRow));
      // The offset of 2 skips the number and the parameter name. For k = 0 the four sources are
      // columns BK to BN, in the same order as the headings Upper to Lower.
      for (int j = 0; j < 4; ++j)
        out.Formula(chart.row + 1 + k, chart.column + 1 + j,
                    "=" + Column(block + 2 + j) + std::to_string(dataRow));
    }
  }

  // Objective and iteration header rows, the parameter block of material 0.
  out.Text(157, 2, "Objective");
  // Index 6, "Parameter", lands in column 2 + 6 = 8, the column that the parameter names below are
  // written to.
  const char* header[] = {"No.", "Database", "Key 1", "Material", "Key 3", "Key 5", "Parameter", "Value", "Upper",
                          "Lower"};
  for (int i = 0; i < 10; ++i) out.Text(159, 2 + i, header[i]);
  for (int p = 0; p < resulttemplate::kParameterCount; ++p)
    out.Text(160 + p, 8, resulttemplate::kParameters[p]);

  // SPL block (rows 186..208 for 23 bands) and the summary of material 0.
  out.Text(185, 57, "Target SPL 0");
  out.Text(185, 58, "Target SPL 1");
  out.Text(185, 59, "Base model SPL");
  out.Text(185, 60, "Chosen SPL");
  out.Text(202, 2, "Summary");
  for (int i = 0; i < 10; ++i) out.Text(202, 2 + i, header[i]);
  out.Text(202, 13, "Per band");
  out.Text(202, 14, "Log grid");
  for (int p = 0; p < resulttemplate::kParameterCount; ++p)
    out.Text(203 + p, 8, resulttemplate::kParameters[p]);

  // The named charts, four in a row to the right of the data, each
  // plotting its block (series in columns) for one material. Chart names do
  // not survive an .xls file: a workbook name of the same name on each
  // chart's data keeps the name with the chart.
  Reference<table::XTableChartsSupplier> supplier(first, UNO_QUERY_THROW);
  Reference<table::XTableCharts> charts = supplier->getCharts();
  Reference<beans::XPropertySet> docProps(doc, UNO_QUERY_THROW);
  Reference<sheet::XNamedRanges> names;
  docProps->getPropertyValue("NamedRanges") >>= names;
  for (int c = 0; c < resulttemplate::kChartCount; ++c) {
    const resulttemplate::Chart& chart = resulttemplate::kCharts[c];
    // A slot is 18 rows by 8 columns and a chart covers 16 by 7, which leaves a gap between
    // neighbours. For c = 5 the chart starts at row 21, column 118.
    const int top = 3 + 18 * (c / 4);
    const int left = 110 + 8 * (c % 4);
    const awt::Point from = out.Position(top, left);
    const awt::Point to = out.Position(top + 16, left + 7);
    uno::Sequence<table::CellRangeAddress> ranges(1);
    // Zero-based with both ends included, so chart.row - 1 is the heading row and chart.row the
    // row of material 0; the rows of further materials are not plotted. The two true arguments
    // below take the headings as series names and the first column as labels.
    ranges.getArray()[0] = table::CellRangeAddress(0, chart.column - 1, chart.row - 1, chart.column + 3, chart.row);
    charts->addNewByName(ToU(chart.name), awt::Rectangle(from.X, from.Y, to.X - from.X, to.Y - from.Y), ranges,
                         true, true);
    // The same cells as the range above, in 1-based letters and numbers. Change both together, or
    // the name will point at other data than the chart plots.
    const std::string reference = "$'OUTPUT'.$" + Column(chart.column) + "$" + std::to_string(chart.row) + ":$" +
                                  Column(chart.column + 4) + "$" + std::to_string(chart.row + 1);
    names->addNewByName(ToU(chart.name), ToU(reference), table::CellAddress(0, 0, 0), 0);
  }
  // The drawing shapes carry the chart names too (kept by .ods files).
  Reference<drawing::XDrawPageSupplier> pages(first, UNO_QUERY_THROW);
  Reference<drawing::XDrawPage> page = pages->getDrawPage();
  // The sheet is new, so the shapes on its page are the charts just added.
  for (sal_Int32 i = 0; i < page->getCount(); ++i) {
    Reference<beans::XPropertySet> shape(page->getByIndex(i), UNO_QUERY_THROW);
    rtl::OUString persist;
    shape->getPropertyValue("PersistName") >>= persist;
    Reference<container::XNamed>(shape, UNO_QUERY_THROW)->setName(persist);
  }
}

// Inserting at 1 and 2 puts the sheets in this order however many a new document starts with.
// byIndex is a view of the live collection, so it also finds the sheets inserted after it was
// obtained.
void WriteFixture(const Reference<sheet::XSpreadsheetDocument>& doc) {
  Reference<sheet::XSpreadsheets> sheets = doc->getSheets();
  Reference<container::XIndexAccess> byIndex(sheets, UNO_QUERY_THROW);
  Reference<container::XNamed>(byIndex->getByIndex(0), UNO_QUERY_THROW)->setName("First");
  sheets->insertNewByName("OUTPUT", 1);
  sheets->insertNewByName("Calc#1", 2);
  for (int i = 0; i < 3; ++i) {
    Sheet s(Reference<sheet::XSpreadsheet>(byIndex->getByIndex(i), UNO_QUERY_THROW));
    s.Text(1, 1, "sheet " + std::to_string(i + 1));
  }
}

}  // namespace

// LeakSanitizer: LibreOffice's UNO runtime keeps its caches until the
// process ends.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  // Each line matches part of a library's name; a leak whose call stack passes through such a
  // library is left out of the report.
  return "leak:libuno_sal.so\nleak:libuno_cppu.so\nleak:libuno_cppuhelpergcc3.so\nleak:libbinaryurplo.so\n"
         "leak:libgcc3_uno.so\n";
}

// Returns 0 when the file is stored, 1 when the office does not start or the work fails, and 2 for
// wrong arguments.
int main(int argc, char** argv) {
  const bool fixture = argc == 3 && std::string(argv[1]) == "--fixture";
  if (!(argc == 2 || fixture)) {
    std::fprintf(stderr, "usage: %s [--fixture] <output.xls>\n", argv[0]);
    return 2;
  }
  // The output is the last argument in both forms. It is made absolute because Store turns it into
  // a file URL.
  const std::string path = std::filesystem::absolute(argv[argc - 1]).string();
  std::string error;
  std::unique_ptr<calc::Office> office = calc::Office::Start(error);
  if (!office) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  int rc = 0;
  try {
    uno::Sequence<beans::PropertyValue> args(1);
    args.getArray()[0].Name = "Hidden";
    args.getArray()[0].Value <<= true;
    Reference<frame::XComponentLoader> loader(office->Desktop(), UNO_QUERY_THROW);
    Reference<lang::XComponent> component = loader->loadComponentFromURL("private:factory/scalc", "_blank", 0, args);
    Reference<sheet::XSpreadsheetDocument> doc(component, UNO_QUERY_THROW);
    if (fixture)
      WriteFixture(doc);
    else
      WriteTemplate(doc);
    Store(component, path);
    component->dispose();
  } catch (const uno::Exception& e) {
    // UNO exceptions do not derive from std::exception, so each family needs its own handler; a
    // failed rename arrives in the second one. Both go on to End below.
    std::fprintf(stderr, "%s: %s\n", argv[0], calc::FromU(e.Message).c_str());
    rc = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    rc = 1;
  }
  office->End();
  return rc;
}
