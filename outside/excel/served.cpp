/*
 * Serves the spreadsheet's automation objects, from the application down to borders and charts, by
 * turning their members into UNO calls to a LibreOffice process. The factory makes an application
 * with a Session of its own; the objects reached from it share that Session, and those below a
 * workbook also share its Book. Members go through Sess() or TheBook() first, which raise once the
 * application has quit or the workbook is closed and write the cell puts still waiting. SetItem
 * alone leaves them waiting, so that Session::Flush can write many cells with one call. UNO
 * exceptions reach the client as dispatch exceptions. Quit, or the end of the application object,
 * closes the workbooks unsaved and ends LibreOffice.
 */
#include "outside/excel/served.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <utility>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/chart/ChartDataRowSource.hpp>
#include <com/sun/star/chart/XChartDocument.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/XEmbeddedObjectSupplier.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/CellInsertMode.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeMovement.hpp>
#include <com/sun/star/sheet/XCellRangeReferrer.hpp>
#include <com/sun/star/sheet/XNamedRange.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/BorderLine2.hpp>
#include <com/sun/star/table/BorderLineStyle.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/TableBorder2.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableChart.hpp>
#include <com/sun/star/table/XTableCharts.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>
#include <com/sun/star/table/XTableColumns.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>

#include "outside/excel/palette.h"
#include "outside/excel/standin.h"
#include "platform/automation/bstr.h"
#include "platform/automation/oleexception.h"
#include "platform/automation/variant.h"
#include "platform/classlib/cstring.h"
#include "platform/classlib/file.h"

using namespace com::sun::star;
using calc::FromU;
using calc::ToU;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using excel::Book;
using excel::Session;

namespace {

// The error code the spreadsheet raises for a member that cannot be carried out.
constexpr WORD kExcelError = 1004;

// Guards the list below, which belongs to the whole process and not to one Session.
std::mutex g_unknownMutex;
std::vector<std::string> g_unknownMembers;

void Log(const std::string& text) { std::fprintf(stderr, "[Excel stand-in] %s\n", text.c_str()); }

// Ends the call by an exception. As it never returns, functions with a result need no return after
// it.
[[noreturn]] void Raise(const std::string& text) {
  AfxThrowOleDispatchException(kExcelError, ("Excel: " + text).c_str(), 0);
}

[[noreturn]] void RaiseUno(const uno::Exception& e) { Raise("LibreOffice: " + FromU(e.Message)); }

// The two macros open and close one block, so they must stand in pairs, and what is declared
// between them ends at UNO_CATCH. The catch takes uno::Exception only: an error from Raise()
// inside the block passes through with its own text.
#define UNO_TRY try {
#define UNO_CATCH                          \
  }                                        \
  catch (const uno::Exception& e) {        \
    RaiseUno(e);                           \
  }

// FALSE adds no reference, so the client receives the one the new object was made with, and its
// release destroys the object.
IDispatch* Hand(CCmdTarget* object) { return object->GetIDispatch(FALSE); }

// The string belongs to the caller, who frees it.
BSTR Text(const std::string& text) { return SysAllocString(text.c_str()); }

// An optional argument the client leaves out arrives as VT_ERROR. A reference is not followed
// here, so callers pass the result of Deref().
bool IsMissing(const VARIANT& v) { return v.vt == VT_ERROR || v.vt == VT_EMPTY; }

// Follows one level, a variant that points to a variant; other by-reference types come back as
// they are.
const VARIANT& Deref(const VARIANT& v) { return (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) ? *v.pvarVal : v; }

// out is written only on success, so a caller's default survives a failure. A text of digits
// converts too, which is why the Item members test for VT_BSTR first.
bool AsLong(const VARIANT& value, LONG& out) {
  VARIANT v;
  VariantInit(&v);
  if (FAILED(VariantChangeType(&v, &Deref(value), 0, VT_I4))) return false;
  out = v.lVal;
  return true;
}

// VARIANT_TRUE is -1, so every value but 0 counts as true. A left out argument gives the fallback,
// and one that is no number raises.
bool AsBool(const VARIANT& value, bool fallback) {
  if (IsMissing(Deref(value))) return fallback;
  LONG v = 0;
  if (!AsLong(value, v)) Raise("a truth value was expected");
  return v != 0;
}

std::string AsText(const VARIANT& value) {
  VARIANT v;
  VariantInit(&v);
  if (FAILED(VariantChangeType(&v, &Deref(value), 0, VT_BSTR))) Raise("a text was expected");
  // A null BSTR is an empty text. The length comes from the BSTR, so a zero byte inside does not
  // cut it, and the copy is made before VariantClear frees the original.
  std::string text(v.bstrVal ? v.bstrVal : "", v.bstrVal ? SysStringLen(v.bstrVal) : 0);
  VariantClear(&v);
  return text;
}

std::string Lower(std::string s) {
  // tolower takes only the values of an unsigned char; a plain char above 127 could be negative.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "A", "Z", "AA", ... of a 0-based column.
std::string ColumnName(int col) {
  std::string name;
  // There is no digit for zero, hence the c - 1 at each step. Column 60 starts with c = 61: 60 %
  // 26 = 8 gives "I", then c = 60 / 26 = 2 gives "B" in front, together "BI".
  for (int c = col + 1; c > 0; c = (c - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  return name;
}

// "B3" or "$B$3" (and "A1:B2") into 0-based column and row; false when not an address.
bool ParseCell(const std::string& text, int& col, int& row) {
  // Reads an optional "$", letters, an optional "$" and digits. On failure col and row may already
  // hold part of a result, so callers use them only after true.
  size_t i = 0;
  if (i < text.size() && text[i] == '$') ++i;
  col = 0;
  size_t letters = 0;
  while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) {
    // Counts letters from 1: "AA" gives 1, then 1 * 26 + 1 = 27, which becomes index 26 below.
    col = col * 26 + (std::toupper(static_cast<unsigned char>(text[i])) - 'A' + 1);
    ++i;
    ++letters;
  }
  if (i < text.size() && text[i] == '$') ++i;
  row = 0;
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    row = row * 10 + (text[i] - '0');
    ++i;
    ++digits;
    // Stops a long row of digits before the int can overflow.
    if (row > 10000000) return false;
  }
  // The whole text must have been used, so "B", "3", "B0" and "B3x" are refused.
  if (letters == 0 || letters > 3 || digits == 0 || i != text.size() || row < 1) return false;
  col -= 1;
  row -= 1;
  return true;
}

// A single cell is an area of one cell. The text is split at the first colon, so "A1:B2:C3" fails
// in the second part. The address is written only on success, and its Sheet field is left alone.
bool ParseArea(const std::string& text, table::CellRangeAddress& a) {
  const size_t colon = text.find(':');
  int c1, r1, c2, r2;
  if (colon == std::string::npos) {
    if (!ParseCell(text, c1, r1)) return false;
    c2 = c1;
    r2 = r1;
  } else if (!ParseCell(text.substr(0, colon), c1, r1) || !ParseCell(text.substr(colon + 1), c2, r2)) {
    return false;
  }
  // The corners may come in any order: "B3:A1" gives columns 0 to 1 and rows 0 to 2.
  a.StartColumn = std::min(c1, c2);
  a.EndColumn = std::max(c1, c2);
  a.StartRow = std::min(r1, r2);
  a.EndRow = std::max(r1, r2);
  return true;
}

// Asks LibreOffice and may throw a uno::Exception, so callers stand inside UNO_TRY.
table::CellRangeAddress AddressOf(const Reference<table::XCellRange>& range) {
  Reference<sheet::XCellRangeAddressable> a(range, UNO_QUERY_THROW);
  return a->getRangeAddress();
}

// The index from 0: a sheet with 1024 columns gives 1023.
int LastColumn(const Reference<sheet::XSpreadsheet>& sheet) {
  Reference<table::XColumnRowRange> cr(sheet, UNO_QUERY_THROW);
  return cr->getColumns()->getCount() - 1;
}

int LastRow(const Reference<sheet::XSpreadsheet>& sheet) {
  Reference<table::XColumnRowRange> cr(sheet, UNO_QUERY_THROW);
  return cr->getRows()->getCount() - 1;
}

// A text is read as typed input: a decimal number becomes a number (with a
// point, whatever the locale), a text starting with "=" a formula, an empty
// text clears the cell, anything else stays a text.
void PutTyped(const Reference<table::XCell>& cell, const std::string& text) {
  // The number is tried first, then the formula, so that only what is neither is left as a text.
  // SetItem sorts its texts in the same order and must be changed along with this.
  double number = 0;
  if (text.empty()) {
    cell->setFormula(rtl::OUString());
  } else if (ParseDouble(text.c_str(), number)) {
    cell->setValue(number);
  } else if (text[0] == '=') {
    cell->setFormula(ToU(text));
  } else {
    // setString stores the characters as they are; setFormula would read them as input again.
    Reference<text::XText> t(cell, UNO_QUERY_THROW);
    t->setString(ToU(text));
  }
}

// Writes at once, for SetValue; SetItem uses the same rules but lets the put wait.
void PutVariant(const Reference<table::XCell>& cell, const VARIANT& value) {
  const VARIANT& v = Deref(value);
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      cell->setFormula(rtl::OUString());
      return;
    case VT_BSTR:
      PutTyped(cell, std::string(v.bstrVal ? v.bstrVal : "", v.bstrVal ? SysStringLen(v.bstrVal) : 0));
      return;
    case VT_BOOL:
      // A truth value is stored as the number 1 or 0, although VARIANT_TRUE itself is -1.
      cell->setValue(v.boolVal ? 1 : 0);
      return;
    default: {
      VARIANT d;
      VariantInit(&d);
      // Integers and the other number types go through one conversion to a double. What cannot be
      // converted raises, and the cell stays as it was.
      if (FAILED(VariantChangeType(&d, &v, 0, VT_R8))) Raise("a cell value must be a number or a text");
      cell->setValue(d.dblVal);
    }
  }
}

// Stores the document at path in the format its extension names, through a
// new file in the same folder put in place by one rename.
void StoreAt(const Reference<sheet::XSpreadsheetDocument>& doc, const std::string& path) {
  // Compared in lower case, so "Result.XLS" is stored as .xls. An extension that is not served
  // raises before anything is written.
  const std::string ext = Lower(std::filesystem::path(path).extension().string());
  rtl::OUString filter;
  if (ext == ".xls")
    filter = "MS Excel 97";
  else if (ext == ".xlsx")
    filter = "Calc MS Excel 2007 XML";
  else if (ext == ".ods")
    filter = "calc8";
  else
    Raise("cannot save \"" + path + "\": the spreadsheet stores .xls, .xlsx and .ods files");
  // In the same folder, because a rename works only within one file system. The process id keeps
  // two processes that save to the same path apart.
  const std::string temp = path + ".~velq" + std::to_string(getpid());
  // The temporary name does not end in the real extension, so the format has to be named.
  uno::Sequence<beans::PropertyValue> args(1);
  args.getArray()[0].Name = "FilterName";
  args.getArray()[0].Value <<= filter;
  Reference<frame::XStorable> storable(doc, UNO_QUERY_THROW);
  try {
    storable->storeToURL(calc::FileUrl(temp), args);
  } catch (const uno::Exception& e) {
    // Only the new file is removed; the file at path has not been touched yet.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    Raise("cannot save \"" + path + "\": " + FromU(e.Message));
  }
  std::error_code ec;
  // Replaces the old file in one step: a reader finds the old workbook or the new one, never half
  // of one.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    Raise("cannot save \"" + path + "\"");
  }
  Reference<util::XModifiable> modifiable(doc, UNO_QUERY);
  // storeToURL writes a copy and leaves the document marked as changed, so the mark is taken off
  // here.
  if (modifiable.is()) modifiable->setModified(false);
}

// Swallows UNO errors, because it runs while things are being taken down and the document may
// already be gone. It is also called on the thread that Office::End starts.
void CloseDocument(const Reference<sheet::XSpreadsheetDocument>& doc) {
  try {
    Reference<util::XCloseable> closeable(doc, UNO_QUERY);
    if (closeable.is()) {
      // With true, whoever objects to the closing takes over the duty to close the document later.
      closeable->close(true);
      return;
    }
    Reference<lang::XComponent> component(doc, UNO_QUERY);
    if (component.is()) component->dispose();
  } catch (const uno::Exception&) {
  }
}

// The filter LibreOffice chose for the load, which Open() uses to tell a workbook from a file read
// as text. Empty when the component has no model or names no filter.
std::string FilterOf(const Reference<lang::XComponent>& component) {
  Reference<frame::XModel> model(component, UNO_QUERY);
  if (!model.is()) return std::string();
  for (const beans::PropertyValue& arg : model->getArgs())
    if (arg.Name == "FilterName") {
      rtl::OUString filter;
      arg.Value >>= filter;
      return FromU(filter);
    }
  return std::string();
}

// Shared by Open() and Add(), so both make hidden documents whose macros do not run.
uno::Sequence<beans::PropertyValue> LoadArgs() {
  uno::Sequence<beans::PropertyValue> args(2);
  args.getArray()[0].Name = "Hidden";
  args.getArray()[0].Value <<= true;
  args.getArray()[1].Name = "MacroExecutionMode";
  args.getArray()[1].Value <<= sal_Int16(0);  // never
  return args;
}

// ---- borders ----

// Line widths in 1/100 mm of the weights hairline, thin, medium, thick:
// those of the workbook files' own lines (0.75, 1.75 and 2.5 pt from thin
// on), so that a saved .xls file keeps each weight.
constexpr LONG kHairline = 1, kThin = 2, kMedium = -4138, kThick = 4;
// Styles and weights share numbers: 1 is a continuous line or a hairline, 4 is dash-dot or thick.
// A value must therefore go to the function of its own kind.
constexpr LONG kContinuous = 1, kDash = -4115, kDot = -4118, kDouble = -4119, kDashDot = 4, kDashDotDot = 5,
               kSlantDashDot = 13, kLineNone = -4142;

// A point is about 35.28 hundredths of a millimetre: 0.75 pt gives 26, 1.75 pt gives 62 and 2.5 pt
// gives 88. An unknown weight raises.
sal_uInt32 WidthOfWeight(LONG weight) {
  switch (weight) {
    case kHairline: return 9;
    case kThin: return 26;
    case kMedium: return 62;
    case kThick: return 88;
    default: Raise("Weight " + std::to_string(weight) + " is not a border weight");
  }
}

// Takes bands and not exact widths, so that a width changed a little by rounding in a file still
// finds its weight. The four widths of WidthOfWeight come back as their own weights: 9, 26, 62 and
// 88 fall into one band each.
LONG WeightOfWidth(sal_uInt32 width) {
  if (width <= 15) return kHairline;
  if (width <= 40) return kThin;
  if (width <= 70) return kMedium;
  return kThick;
}

sal_Int16 UnoStyle(LONG style) {
  switch (style) {
    case kContinuous: return table::BorderLineStyle::SOLID;
    case kDash: return table::BorderLineStyle::DASHED;
    case kDot: return table::BorderLineStyle::DOTTED;
    case kDouble: return table::BorderLineStyle::DOUBLE;
    // UNO has no slanted style here, so a slanted dash-dot line is read back as the plain
    // kDashDot.
    case kDashDot:
    case kSlantDashDot: return table::BorderLineStyle::DASH_DOT;
    case kDashDotDot: return table::BorderLineStyle::DASH_DOT_DOT;
    case kLineNone: return table::BorderLineStyle::NONE;
    default: Raise("LineStyle " + std::to_string(style) + " is not a line style");
  }
}

LONG StyleOfUno(const table::BorderLine2& line) {
  // Looked at before the style: a default BorderLine2 has the style SOLID but no width, and it
  // means no line.
  if (line.LineWidth == 0 && line.OuterLineWidth == 0 && line.InnerLineWidth == 0) return kLineNone;
  switch (line.LineStyle) {
    case table::BorderLineStyle::NONE: return kLineNone;
    case table::BorderLineStyle::DASHED: return kDash;
    case table::BorderLineStyle::DOTTED: return kDot;
    case table::BorderLineStyle::DOUBLE: return kDouble;
    case table::BorderLineStyle::DASH_DOT: return kDashDot;
    case table::BorderLineStyle::DASH_DOT_DOT: return kDashDotDot;
    // UNO styles without a counterpart here read as a continuous line.
    default: return kContinuous;
  }
}

// The line of an edge inside the range's border, and its valid flag.
table::BorderLine2& EdgeLine(table::TableBorder2& b, LONG edge, sal_Bool*& valid) {
  // The result refers into b and valid points into b, so both last only as long as b does.
  switch (edge) {
    case 7: valid = &b.IsLeftLineValid; return b.LeftLine;
    case 8: valid = &b.IsTopLineValid; return b.TopLine;
    case 9: valid = &b.IsBottomLineValid; return b.BottomLine;
    case 10: valid = &b.IsRightLineValid; return b.RightLine;
    case 11: valid = &b.IsVerticalLineValid; return b.VerticalLine;
    case 12: valid = &b.IsHorizontalLineValid; return b.HorizontalLine;
    default: Raise("Borders(" + std::to_string(edge) + ") is not an edge");
  }
}

// A value of another type leaves border in its default state, which StyleOfUno reads as no lines.
table::TableBorder2 ReadBorder(const Reference<table::XCellRange>& range) {
  Reference<beans::XPropertySet> props(range, UNO_QUERY_THROW);
  table::TableBorder2 border;
  props->getPropertyValue("TableBorder2") >>= border;
  return border;
}

// Changes one edge's line; the other edges stay as they are.
template <typename Change>
void ChangeEdge(const Reference<table::XCellRange>& range, LONG edge, Change change) {
  // The present line is read first, so that change can alter one attribute and keep the others,
  // such as the colour when the weight is set.
  table::TableBorder2 current = ReadBorder(range);
  sal_Bool* valid = nullptr;
  table::BorderLine2 line = EdgeLine(current, edge, valid);
  change(line);
  // A new TableBorder2 has all its valid flags off. Only the flag of this edge is switched on
  // below, and LibreOffice leaves the lines without one as they are.
  table::TableBorder2 update;
  sal_Bool* updateValid = nullptr;
  EdgeLine(update, edge, updateValid) = line;
  *updateValid = true;
  Reference<beans::XPropertySet> props(range, UNO_QUERY_THROW);
  props->setPropertyValue("TableBorder2", uno::Any(update));
}

// ---- charts ----

Reference<table::XTableCharts> ChartsOf(const Reference<sheet::XSpreadsheet>& sheet) {
  Reference<table::XTableChartsSupplier> supplier(sheet, UNO_QUERY_THROW);
  return supplier->getCharts();
}

// Can come back empty, so callers test it before use.
Reference<sheet::XNamedRanges> NamesOf(const Reference<sheet::XSpreadsheetDocument>& doc) {
  Reference<beans::XPropertySet> props(doc, UNO_QUERY_THROW);
  Reference<sheet::XNamedRanges> names;
  props->getPropertyValue("NamedRanges") >>= names;
  return names;
}

// The sheet's place in the workbook from 0, taken from its own address as a cell range.
sal_Int16 SheetIndex(const Reference<sheet::XSpreadsheet>& sheet) {
  Reference<sheet::XCellRangeAddressable> a(sheet, UNO_QUERY_THROW);
  return a->getRangeAddress().Sheet;
}

// The table chart of the sheet a chart name means: the chart of that name,
// the chart whose drawing shape has that name, or the chart whose data
// starts at the top left cell of the workbook name of that name (a chart's
// name does not survive an .xls file; the template keeps one such workbook
// name per chart, and SetSourceData keeps it on the chart's data). Empty
// when none.
std::string FindChart(const Reference<sheet::XSpreadsheetDocument>& doc, const Reference<sheet::XSpreadsheet>& sheet,
                      const std::string& name) {
  // The three ways are tried in order and the first hit ends the search. The result is the name in
  // the sheet's chart table, which can differ from the name asked for.
  Reference<table::XTableCharts> charts = ChartsOf(sheet);
  const rtl::OUString uname = ToU(name);
  if (charts->hasByName(uname)) return name;
  Reference<drawing::XDrawPageSupplier> pages(sheet, UNO_QUERY);
  if (pages.is()) {
    Reference<drawing::XDrawPage> page = pages->getDrawPage();
    for (sal_Int32 i = 0; page.is() && i < page->getCount(); ++i) {
      Reference<container::XNamed> named(page->getByIndex(i), UNO_QUERY);
      Reference<beans::XPropertySet> props(named, UNO_QUERY);
      // A shape that is no longer there, has no properties or bears another name is passed over.
      if (!named.is() || !props.is() || named->getName() != uname) continue;
      // Shapes without this property are not embedded objects. For a chart it holds the name the
      // chart table knows it by.
      if (!props->getPropertySetInfo()->hasPropertyByName("PersistName")) continue;
      rtl::OUString persist;
      props->getPropertyValue("PersistName") >>= persist;
      if (charts->hasByName(persist)) return FromU(persist);
    }
  }
  Reference<sheet::XNamedRanges> names = NamesOf(doc);
  if (!names.is() || !names->hasByName(uname)) return std::string();
  Reference<sheet::XCellRangeReferrer> referrer(names->getByName(uname), UNO_QUERY);
  if (!referrer.is()) return std::string();
  Reference<table::XCellRange> cells;
  // A workbook name may stand for something other than cells, and then no chart is found.
  try {
    cells = referrer->getReferredCells();
  } catch (const uno::RuntimeException&) {
    return std::string();
  }
  if (!cells.is()) return std::string();
  const table::CellRangeAddress target = AddressOf(cells);
  // A name that points to another sheet does not count for this one.
  if (target.Sheet != SheetIndex(sheet)) return std::string();
  const uno::Sequence<rtl::OUString> all = charts->getElementNames();
  for (const rtl::OUString& chartName : all) {
    Reference<table::XTableChart> chart(charts->getByName(chartName), UNO_QUERY);
    if (!chart.is()) continue;
    const uno::Sequence<table::CellRangeAddress> ranges = chart->getRanges();
    // Only the top left corner of the first range is compared, so a name on a smaller or larger
    // block still finds its chart. A block that starts in row 73 and column 62 counted from 1 has
    // StartRow 72 and StartColumn 61.
    if (ranges.getLength() > 0 && ranges[0].StartRow == target.StartRow &&
        ranges[0].StartColumn == target.StartColumn)
      return FromU(chartName);
  }
  return std::string();
}

// A sheet called It's with the cells A1 to C5 gives $'It''s'.$A$1:$C$5. The address counts from 0,
// so the rows get 1 added.
std::string AbsoluteReference(const Reference<sheet::XSpreadsheet>& sheet, const table::CellRangeAddress& a) {
  Reference<container::XNamed> named(sheet, UNO_QUERY_THROW);
  std::string sheetName = FromU(named->getName());
  std::string quoted = "$'";
  // A quote inside a quoted sheet name is written twice.
  for (char c : sheetName) quoted += (c == '\'') ? std::string("''") : std::string(1, c);
  quoted += "'";
  return quoted + ".$" + ColumnName(a.StartColumn) + "$" + std::to_string(a.StartRow + 1) + ":$" +
         ColumnName(a.EndColumn) + "$" + std::to_string(a.EndRow + 1);
}

}  // namespace

// Takes the list and empties it under one lock, so that each name is handed out once, also when
// another thread adds one meanwhile.
std::vector<std::string> excel::TakeUnknownMembers() {
  std::lock_guard lock(g_unknownMutex);
  return std::exchange(g_unknownMembers, {});
}

// ---- bases --------------------------------------------------------------------------

CExcelSrvObject::CExcelSrvObject(const char* label, std::shared_ptr<Session> session)
    : m_label(label), m_session(std::move(session)) {
  // Without this GetIDispatch has no interface to give, and Hand() would fail.
  EnableAutomation();
}

void CExcelSrvObject::OnUnknownDispatchName(const char* name) {
  // A client's name may be anything, of any length: what is logged and kept is cut.
  std::string member = std::string(m_label) + "." + AfxLoggableName(name);
  Log("UNKNOWN MEMBER \"" + member + "\" asked for; the call does nothing");
  // Taken only now, so that the lock is not held while the text is built and logged.
  std::lock_guard lock(g_unknownMutex);
  g_unknownMembers.push_back(std::move(member));
}

// The check that members start with. SetItem passes false to let puts gather; with a flush the
// waiting puts are written first, so that a read, a copy or a save sees them.
Session& CExcelSrvObject::Sess(bool flush) {
  if (!m_session || m_session->quit || !m_session->office) Raise("the application has quit");
  // A put that LibreOffice refuses is therefore reported by the next member called, not by the one
  // that made it.
  if (flush && !m_session->pending.empty()) {
    UNO_TRY
    m_session->Flush();
    UNO_CATCH
  }
  return *m_session;
}

// Equal puts of consecutive cells of a row become one block, and blocks of
// equal columns in consecutive rows one rectangle, written with one call;
// formulas and clearings go cell by cell. A later put to a cell wins.
void Session::Flush() {
  // The list is taken out before anything is written, so a flush that throws is not repeated by
  // the next call.
  std::vector<PendingCell> cells = std::move(pending);
  pending.clear();
  // Stable, so that puts to the same cell stay in the order they were made, which the next step
  // relies on. The order of the sheets is that of their pointers and means nothing; it only brings
  // the cells of one sheet together.
  std::stable_sort(cells.begin(), cells.end(), [](const PendingCell& a, const PendingCell& b) {
    if (a.sheet.get() != b.sheet.get()) return a.sheet.get() < b.sheet.get();
    if (a.row != b.row) return a.row < b.row;
    return a.col < b.col;
  });
  std::vector<PendingCell> unique;
  for (PendingCell& c : cells) {
    // The same cell again: the later put takes the earlier one's place. A cell set to 1 and then
    // to 2 is written once, as 2.
    if (!unique.empty() && unique.back().sheet.get() == c.sheet.get() && unique.back().row == c.row &&
        unique.back().col == c.col)
      unique.back() = std::move(c);
    else
      unique.push_back(std::move(c));
  }
  struct Run {
    size_t first, last;  // indices into unique
  };
  // A run is a stretch of neighbouring cells in one row that hold numbers or texts.
  std::vector<Run> runs;
  for (size_t i = 0; i < unique.size(); ++i) {
    const PendingCell& c = unique[i];
    // Written here one by one, because setDataArray would store a formula as a text. These cells
    // join no run, so they also split the row around them.
    if (c.kind == PendingCell::formula || c.kind == PendingCell::clear) {
      c.sheet->getCellByPosition(c.col, c.row)->setFormula(c.content);
      continue;
    }
    if (!runs.empty()) {
      const PendingCell& last = unique[runs.back().last];
      // The cell must follow the run's last one both in the list and on the sheet. Numbers in
      // columns 0 and 1, a formula in 2 and a number in 3 give two runs: 0 to 1, and 3 alone.
      if (runs.back().last + 1 == i && last.sheet.get() == c.sheet.get() && last.row == c.row &&
          last.col + 1 == c.col) {
        runs.back().last = i;
        continue;
      }
    }
    runs.push_back({i, i});
  }
  // The Any's type decides what the cell becomes, a number or a text.
  auto value = [&](size_t i) {
    const PendingCell& c = unique[i];
    return c.kind == PendingCell::number ? uno::Any(c.value) : uno::Any(c.content);
  };
  for (size_t r = 0; r < runs.size();) {
    // Rows below with the same columns join the rectangle.
    size_t end = r + 1;
    const PendingCell& head = unique[runs[r].first];
    const sal_Int32 c1 = head.col, c2 = unique[runs[r].last].col;
    // Each run is compared with the one just before it for the row and with the head for the
    // columns. Runs over columns 1 to 3 in rows 5, 6 and 7 become one rectangle; a run over
    // columns 1 to 2 in row 7 would start its own.
    while (end < runs.size()) {
      const PendingCell& next = unique[runs[end].first];
      const PendingCell& prev = unique[runs[end - 1].first];
      if (next.sheet.get() != head.sheet.get() || next.row != prev.row + 1 || next.col != c1 ||
          unique[runs[end].last].col != c2)
        break;
      ++end;
    }
    // One inner sequence for each row. setDataArray takes only data of exactly the block's size,
    // which is why only runs of equal width were joined.
    uno::Sequence<uno::Sequence<uno::Any>> data(static_cast<sal_Int32>(end - r));
    for (size_t k = r; k < end; ++k) {
      uno::Sequence<uno::Any> row(c2 - c1 + 1);
      // The column less c1 is the place in the row. A run has no gaps, so each place is filled.
      for (size_t i = runs[k].first; i <= runs[k].last; ++i) row.getArray()[unique[i].col - c1] = value(i);
      data.getArray()[k - r] = row;
    }
    // The last row is included in the range: three runs from row 4 end at 4 + 3 - 1 = 6.
    Reference<sheet::XCellRangeData> block(
        head.sheet->getCellRangeByPosition(c1, head.row, c2, head.row + static_cast<sal_Int32>(end - r) - 1),
        UNO_QUERY_THROW);
    block->setDataArray(data);
    // The runs just written are skipped, and the next rectangle starts at the first one that did
    // not fit.
    r = end;
  }
}

CExcelSrvBookObject::CExcelSrvBookObject(const char* label, std::shared_ptr<Session> session,
                                         std::shared_ptr<Book> book)
    : CExcelSrvObject(label, std::move(session)), m_book(std::move(book)) {}

// The application is checked before the workbook. A client may hold sheets and ranges longer than
// their workbook is open; their calls end here.
Book& CExcelSrvBookObject::TheBook(bool flush) {
  Sess(flush);
  if (m_book->closed) Raise("the workbook has been closed");
  return *m_book;
}

// ---- the application ----------------------------------------------------------------

namespace {

// Each activation starts an instance of its own with a LibreOffice of its
// own; no object is made when LibreOffice cannot be started.
class CExcelSrvFactory : public COleObjectFactory {
 public:
  using COleObjectFactory::COleObjectFactory;
  CCmdTarget* OnCreateObject() override {
    auto* application = new CExcelSrvApplication;
    if (!application->StartOffice()) {
      // Gives back the only reference, which destroys the application object. The null result then
      // makes the client's activation fail.
      application->InternalRelease();
      return nullptr;
    }
    return application;
  }
};

}  // namespace

IMPLEMENT_DYNCREATE(CExcelSrvApplication, CCmdTarget)

static CExcelSrvFactory g_excelFactory({0x00024500, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}},
                                       RUNTIME_CLASS(CExcelSrvApplication), TRUE, excel::kProgId);

// The ids are part of the interface, as a client may call by id without asking for the name first;
// they must not change.
BEGIN_DISPATCH_MAP(CExcelSrvApplication, CCmdTarget)
  DISP_PROPERTY_EX_ID(CExcelSrvApplication, "Workbooks", 0x23C, GetWorkbooks, SetNotSupported, VT_DISPATCH)
  DISP_PROPERTY_EX_ID(CExcelSrvApplication, "Visible", 0x22E, GetVisible, SetVisible, VT_BOOL)
  DISP_PROPERTY_EX_ID(CExcelSrvApplication, "DisplayAlerts", 0x157, GetDisplayAlerts, SetDisplayAlerts, VT_BOOL)
  DISP_PROPERTY_EX_ID(CExcelSrvApplication, "ScreenUpdating", 0x17E, GetScreenUpdating, SetScreenUpdating, VT_BOOL)
  DISP_PROPERTY_EX_ID(CExcelSrvApplication, "Caption", 0x8B, GetCaption, SetCaption, VT_BSTR)
  DISP_FUNCTION_ID(CExcelSrvApplication, "Quit", 0x12E, Quit, VT_EMPTY, VTS_NONE)
END_DISPATCH_MAP()

CExcelSrvApplication::CExcelSrvApplication() : CExcelSrvObject("Application", std::make_shared<Session>()) {
  // Keeps the server program running while an application object exists; the destructor takes the
  // lock back.
  AfxOleLockApp();
}

CExcelSrvApplication::~CExcelSrvApplication() {
  // LibreOffice is ended before the lock is given back, since the program may end once the last
  // lock is gone.
  EndOffice();
  AfxOleUnlockApp();
}

BOOL CExcelSrvApplication::StartOffice() {
  std::string error;
  Session& s = *SessRef();
  s.office = calc::Office::Start(error);
  if (!s.office) {
    Log("cannot start: " + error);
    return FALSE;
  }
  // The window's caption function holds the Session only weakly, so that the registration does not
  // keep it alive. When the Session has gone the caption is empty.
  std::weak_ptr<Session> weak = SessRef();
  s.window = AfxRegisterTopLevelWindow(
      [weak]() -> CString {
        std::shared_ptr<Session> session = weak.lock();
        if (!session) return CString();
        // The same lock as in GetCaption and SetCaption, as the caption may be asked for while a
        // client changes it.
        std::lock_guard lock(session->mutex);
        return CString(session->caption.empty() ? excel::kDefaultCaption : session->caption.c_str());
      },
      static_cast<DWORD>(s.office->ProcessId()));
  return TRUE;
}

// Closes every workbook without saving and ends LibreOffice for certain.
void CExcelSrvApplication::EndOffice() {
  // Runs from Quit() and again from the destructor. The second time it finds no window, no books
  // and no office, and changes nothing.
  Session& s = *SessRef();
  // The window goes first, so that nobody finds one whose process is about to end.
  if (s.window) AfxUnregisterTopLevelWindow(s.window);
  s.window = nullptr;
  s.copied.clear();
  s.selected.clear();
  // Puts still waiting are dropped, since the workbooks close unsaved.
  s.pending.clear();
  std::vector<std::shared_ptr<Book>> books = std::move(s.books);
  std::vector<Reference<sheet::XSpreadsheetDocument>> docs;
  for (const std::shared_ptr<Book>& book : books) {
    if (!book->closed && book->doc.is()) docs.push_back(book->doc);
    // Book objects are shared with sheets and ranges that a client may still hold. Emptying doc
    // here takes the document from those as well, and docs keeps the reference needed to close it.
    book->closed = true;
    book->doc.clear();
  }
  // The documents close without saving inside the orderly end, so that a
  // LibreOffice that hangs is ended all the same.
  if (s.office)
    s.office->End(calc::Office::kEndGrace, [docs = std::move(docs)]() mutable {
      // Runs on the thread inside End(), before LibreOffice is asked to end. The references are
      // dropped there too, while the other side can still answer.
      for (const Reference<sheet::XSpreadsheetDocument>& doc : docs) CloseDocument(doc);
      docs.clear();
    });
  s.office.reset();
  // From here on Sess() raises for each object that shares this Session.
  s.quit = true;
}

// Sess() is called for its checks and its flush; the result is not needed.
IDispatch* CExcelSrvApplication::GetWorkbooks() {
  Sess();
  return Hand(new CExcelSrvWorkbooks(SessRef()));
}

BOOL CExcelSrvApplication::GetVisible() { return Sess().visible; }
// A headless spreadsheet has no window to show; the flag is kept.
void CExcelSrvApplication::SetVisible(BOOL value) { Sess().visible = value != FALSE; }
BOOL CExcelSrvApplication::GetDisplayAlerts() { return Sess().displayAlerts; }
// Only keeps the flag for the getter, as SetScreenUpdating does; nothing is sent to LibreOffice.
void CExcelSrvApplication::SetDisplayAlerts(BOOL value) { Sess().displayAlerts = value != FALSE; }
BOOL CExcelSrvApplication::GetScreenUpdating() { return Sess().screenUpdating; }
void CExcelSrvApplication::SetScreenUpdating(BOOL value) { Sess().screenUpdating = value != FALSE; }

BSTR CExcelSrvApplication::GetCaption() {
  Session& s = Sess();
  std::lock_guard lock(s.mutex);
  // An empty caption stands for the default one, so setting an empty text brings the default back.
  return Text(s.caption.empty() ? excel::kDefaultCaption : s.caption);
}

void CExcelSrvApplication::SetCaption(const char* value) {
  Session& s = Sess();
  std::lock_guard lock(s.mutex);
  s.caption = value;
}

void CExcelSrvApplication::Quit() {
  // Makes a second Quit raise.
  Sess();
  EndOffice();
}

// ---- workbooks ----------------------------------------------------------------------

BEGIN_DISPATCH_MAP(CExcelSrvWorkbooks, CCmdTarget)
  DISP_FUNCTION_ID(CExcelSrvWorkbooks, "Open", 0x2AA, Open, VT_DISPATCH,
                   VTS_BSTR VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT
                       VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT)
  DISP_FUNCTION_ID(CExcelSrvWorkbooks, "Add", 0xB5, Add, VT_DISPATCH, VTS_VARIANT)
  DISP_PROPERTY_EX_ID(CExcelSrvWorkbooks, "Count", 0x76, GetCount, SetNotSupported, VT_I4)
  DISP_PROPERTY_PARAM_ID(CExcelSrvWorkbooks, "Item", 0xAA, GetItem, SetNotSupported, VT_DISPATCH, VTS_VARIANT)
END_DISPATCH_MAP()

CExcelSrvWorkbooks::CExcelSrvWorkbooks(std::shared_ptr<Session> session)
    : CExcelSrvObject("Workbooks", std::move(session)) {}

// Uses the path alone; the other arguments are accepted and ignored. The file is checked before
// LibreOffice is asked to load it, and a Book is recorded only after the load has been accepted.
IDispatch* CExcelSrvWorkbooks::Open(const char* path, const VARIANT&, const VARIANT&, const VARIANT&, const VARIANT&,
                                    const VARIANT&, const VARIANT&, const VARIANT&, const VARIANT&, const VARIANT&,
                                    const VARIANT&, const VARIANT&, const VARIANT&, const VARIANT&, const VARIANT&) {
  Session& s = Sess();
  std::error_code ec;
  // Made absolute and normal, so that "data/../a.xls" and "a.xls" give the same text and the
  // search for an open workbook below finds it. Symbolic links are not followed for this.
  const std::string full = std::filesystem::absolute(path, ec).lexically_normal().string();
  const InputFileStatus status = ec ? InputFileStatus::missing : CheckInputFile(full.c_str(), excel::kMaxWorkbookBytes);
  // A file that exists but cannot be read is reported in the same way as a missing one.
  if (status == InputFileStatus::missing || access(full.c_str(), R_OK) != 0)
    Raise("\"" + std::string(path) + "\" could not be found");
  if (status == InputFileStatus::notRegular) Raise("\"" + std::string(path) + "\" is not a regular file");
  if (status == InputFileStatus::tooLarge)
    Raise("\"" + std::string(path) + "\" is larger than " + std::to_string(excel::kMaxWorkbookBytes) +
          " bytes, more than a workbook holds");
  // A file that is already open is not loaded again. The client gets a new object for the same
  // Book, so changes made through one show in the other.
  for (const std::shared_ptr<Book>& book : s.books)
    if (!book->closed && book->path == full) return Hand(new CExcelSrvWorkbook(SessRef(), book));
  UNO_TRY
  Reference<frame::XComponentLoader> loader(s.office->Desktop(), UNO_QUERY_THROW);
  Reference<lang::XComponent> component = loader->loadComponentFromURL(calc::FileUrl(full), "_blank", 0, LoadArgs());
  Reference<sheet::XSpreadsheetDocument> doc(component, UNO_QUERY);
  // LibreOffice reads any file it cannot recognise as text; the
  // spreadsheet opens it only when it is a text file by name.
  const std::string filter = FilterOf(component);
  const std::string ext = Lower(std::filesystem::path(full).extension().string());
  const bool textFile = ext == ".csv" || ext == ".txt";
  // A text saved as "a.xls" loads through a filter with "Text" in its name and is refused here,
  // while the same content as "a.csv" is accepted.
  if (!doc.is() || (!textFile && filter.find("Text") != std::string::npos)) {
    CloseDocument(Reference<sheet::XSpreadsheetDocument>(component, UNO_QUERY));
    // For a component that is not a spreadsheet the query above gave an empty reference, and this
    // is the call that ends it.
    if (component.is()) component->dispose();
    Raise("\"" + std::string(path) + "\" is not a workbook the spreadsheet can read (" + filter + ")");
  }
  auto book = std::make_shared<Book>();
  book->doc = doc;
  book->path = full;
  book->name = std::filesystem::path(full).filename().string();
  s.books.push_back(book);
  return Hand(new CExcelSrvWorkbook(SessRef(), book));
  UNO_CATCH
}

// The template argument is ignored. The new Book has no path, so Save() raises for it, and only
// Close() with a file name can store it.
IDispatch* CExcelSrvWorkbooks::Add(const VARIANT&) {
  Session& s = Sess();
  UNO_TRY
  Reference<frame::XComponentLoader> loader(s.office->Desktop(), UNO_QUERY_THROW);
  Reference<lang::XComponent> component = loader->loadComponentFromURL("private:factory/scalc", "_blank", 0, LoadArgs());
  Reference<sheet::XSpreadsheetDocument> doc(component, UNO_QUERY_THROW);
  auto book = std::make_shared<Book>();
  book->doc = doc;
  // The counter only goes up, so after Book1 has been closed the next workbook is still Book2 and
  // no name comes twice in a Session.
  book->name = "Book" + std::to_string(++s.added);
  s.books.push_back(book);
  return Hand(new CExcelSrvWorkbook(SessRef(), book));
  UNO_CATCH
}

LONG CExcelSrvWorkbooks::GetCount() {
  LONG count = 0;
  for (const std::shared_ptr<Book>& book : Sess().books) count += book->closed ? 0 : 1;
  return count;
}

// A number is a place from 1 among the open workbooks, so places move up when an earlier one
// closes. A text is a name and must match exactly.
IDispatch* CExcelSrvWorkbooks::GetItem(const VARIANT& index) {
  Session& s = Sess();
  std::vector<std::shared_ptr<Book>> open;
  for (const std::shared_ptr<Book>& book : s.books)
    if (!book->closed) open.push_back(book);
  LONG i = 0;
  // A text is never read as a number, so "2" looks for a workbook of that name.
  if (Deref(index).vt != VT_BSTR && AsLong(index, i)) {
    if (i < 1 || i > static_cast<LONG>(open.size())) Raise("Workbooks(" + std::to_string(i) + ") does not exist");
    return Hand(new CExcelSrvWorkbook(SessRef(), open[i - 1]));
  }
  const std::string name = AsText(index);
  for (const std::shared_ptr<Book>& book : open)
    if (book->name == name) return Hand(new CExcelSrvWorkbook(SessRef(), book));
  Raise("Workbooks(\"" + name + "\") does not exist");
}

// ---- workbook -----------------------------------------------------------------------

BEGIN_DISPATCH_MAP(CExcelSrvWorkbook, CCmdTarget)
  DISP_PROPERTY_EX_ID(CExcelSrvWorkbook, "Worksheets", 0x1EE, GetWorksheets, SetNotSupported, VT_DISPATCH)
  DISP_PROPERTY_EX_ID(CExcelSrvWorkbook, "ActiveSheet", 0x133, GetActiveSheet, SetNotSupported, VT_DISPATCH)
  DISP_FUNCTION_ID(CExcelSrvWorkbook, "Save", 0x11B, Save, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CExcelSrvWorkbook, "Close", 0x115, Close, VT_EMPTY, VTS_VARIANT VTS_VARIANT VTS_VARIANT)
  DISP_PROPERTY_EX_ID(CExcelSrvWorkbook, "FullName", 0x121, GetFullName, SetNotSupported, VT_BSTR)
  DISP_PROPERTY_EX_ID(CExcelSrvWorkbook, "Name", 0x6E, GetName, SetNotSupported, VT_BSTR)
END_DISPATCH_MAP()

CExcelSrvWorkbook::CExcelSrvWorkbook(std::shared_ptr<Session> session, std::shared_ptr<Book> book)
    : CExcelSrvBookObject("Workbook", std::move(session), std::move(book)) {}

IDispatch* CExcelSrvWorkbook::GetWorksheets() {
  TheBook();
  return Hand(new CExcelSrvWorksheets(SessRef(), BookRef()));
}

// Asks the document's controller for the sheet in front and takes the first sheet when there is no
// controller or it gives none.
IDispatch* CExcelSrvWorkbook::GetActiveSheet() {
  Book& book = TheBook();
  UNO_TRY
  Reference<sheet::XSpreadsheet> sheet;
  Reference<frame::XModel> model(book.doc, UNO_QUERY);
  if (model.is()) {
    Reference<sheet::XSpreadsheetView> view(model->getCurrentController(), UNO_QUERY);
    if (view.is()) sheet = view->getActiveSheet();
  }
  if (!sheet.is()) {
    Reference<container::XIndexAccess> sheets(book.doc->getSheets(), UNO_QUERY_THROW);
    sheet.set(sheets->getByIndex(0), UNO_QUERY_THROW);
  }
  return Hand(new CExcelSrvWorksheet(SessRef(), BookRef(), sheet));
  UNO_CATCH
}

void CExcelSrvWorkbook::Save() {
  Book& book = TheBook();
  // The case of a workbook made by Add().
  if (book.path.empty()) Raise("the workbook \"" + book.name + "\" has no file yet");
  UNO_TRY
  StoreAt(book.doc, book.path);
  UNO_CATCH
}

// Saves only when SaveChanges is true; left out it means no. FileName counts only together with a
// save.
void CExcelSrvWorkbook::Close(const VARIANT& saveChanges, const VARIANT& fileName, const VARIANT&) {
  Book& book = TheBook();
  const bool save = AsBool(saveChanges, false);
  UNO_TRY
  if (save) {
    if (!IsMissing(Deref(fileName))) {
      std::error_code ec;
      // Becomes the workbook's own path before the file is stored, made absolute and normal as in
      // Open().
      book.path = std::filesystem::absolute(AsText(fileName), ec).lexically_normal().string();
    }
    if (book.path.empty()) Raise("the workbook \"" + book.name + "\" has no file to be saved to");
    // A failed save raises here, before the document is closed, so the workbook stays open and can
    // be saved again.
    StoreAt(book.doc, book.path);
  }
  UNO_CATCH
  Session& s = Sess();
  CloseDocument(book.doc);
  book.closed = true;
  book.doc.clear();
  // The copied and the selected range may lie in the document just closed, so both are forgotten,
  // whichever workbook they came from.
  s.copied.clear();
  s.selected.clear();
  // Takes the Book out of the Session only. This object and others still share it, so the
  // reference book stays valid, and their later calls find closed set.
  std::erase_if(s.books, [](const std::shared_ptr<Book>& b) { return b->closed; });
}

// A workbook without a file gives its name, such as "Book1".
BSTR CExcelSrvWorkbook::GetFullName() {
  Book& book = TheBook();
  return Text(book.path.empty() ? book.name : book.path);
}

BSTR CExcelSrvWorkbook::GetName() { return Text(TheBook().name); }

// ---- worksheets ---------------------------------------------------------------------

BEGIN_DISPATCH_MAP(CExcelSrvWorksheets, CCmdTarget)
  DISP_PROPERTY_EX_ID(CExcelSrvWorksheets, "Count", 0x76, GetCount, SetNotSupported, VT_I4)
  DISP_PROPERTY_PARAM_ID(CExcelSrvWorksheets, "Item", 0xAA, GetItem, SetNotSupported, VT_DISPATCH, VTS_VARIANT)
END_DISPATCH_MAP()

CExcelSrvWorksheets::CExcelSrvWorksheets(std::shared_ptr<Session> session, std::shared_ptr<Book> book)
    : CExcelSrvBookObject("Worksheets", std::move(session), std::move(book)) {}

LONG CExcelSrvWorksheets::GetCount() {
  Book& book = TheBook();
  UNO_TRY
  Reference<container::XIndexAccess> sheets(book.doc->getSheets(), UNO_QUERY_THROW);
  return sheets->getCount();
  UNO_CATCH
}

// A number counts the sheets from 1 and becomes an index from 0 for LibreOffice; a text is always
// a name.
IDispatch* CExcelSrvWorksheets::GetItem(const VARIANT& index) {
  Book& book = TheBook();
  UNO_TRY
  Reference<sheet::XSpreadsheets> sheets = book.doc->getSheets();
  Reference<container::XIndexAccess> byIndex(sheets, UNO_QUERY_THROW);
  Reference<sheet::XSpreadsheet> sheet;
  LONG i = 0;
  if (Deref(index).vt != VT_BSTR && AsLong(index, i)) {
    if (i < 1 || i > byIndex->getCount()) Raise("Worksheets(" + std::to_string(i) + ") does not exist");
    sheet.set(byIndex->getByIndex(i - 1), UNO_QUERY_THROW);
  } else {
    const std::string name = AsText(index);
    // Asked first, so that the client gets this message and not LibreOffice's own exception.
    if (!sheets->hasByName(ToU(name))) Raise("Worksheets(\"" + name + "\") does not exist");
    sheet.set(sheets->getByName(ToU(name)), UNO_QUERY_THROW);
  }
  return Hand(new CExcelSrvWorksheet(SessRef(), BookRef(), sheet));
  UNO_CATCH
}

// ---- worksheet ----------------------------------------------------------------------

BEGIN_DISPATCH_MAP(CExcelSrvWorksheet, CCmdTarget)
  DISP_PROPERTY_EX_ID(CExcelSrvWorksheet, "Name", 0x6E, GetName, SetName, VT_BSTR)
  DISP_PROPERTY_EX_ID(CExcelSrvWorksheet, "Cells", 0xEE, GetCells, SetNotSupported, VT_DISPATCH)
  DISP_PROPERTY_PARAM_ID(CExcelSrvWorksheet, "Range", 0xC5, GetRange, SetNotSupported, VT_DISPATCH,
                         VTS_VARIANT VTS_VARIANT)
  DISP_FUNCTION_ID(CExcelSrvWorksheet, "Paste", 0xD3, Paste, VT_EMPTY, VTS_VARIANT VTS_VARIANT)
  DISP_FUNCTION_ID(CExcelSrvWorksheet, "ChartObjects", 0x424, ChartObjects, VT_DISPATCH, VTS_VARIANT)
END_DISPATCH_MAP()

CExcelSrvWorksheet::CExcelSrvWorksheet(std::shared_ptr<Session> session, std::shared_ptr<Book> book,
                                       Reference<sheet::XSpreadsheet> sheet)
    : CExcelSrvBookObject("Worksheet", std::move(session), std::move(book)), m_sheet(std::move(sheet)) {}

BSTR CExcelSrvWorksheet::GetName() {
  TheBook();
  UNO_TRY
  Reference<container::XNamed> named(m_sheet, UNO_QUERY_THROW);
  return Text(FromU(named->getName()));
  UNO_CATCH
}

void CExcelSrvWorksheet::SetName(const char* name) {
  TheBook();
  UNO_TRY
  Reference<container::XNamed> named(m_sheet, UNO_QUERY_THROW);
  named->setName(ToU(name));
  UNO_CATCH
}

// A range over the whole sheet. Clients mostly use it to reach single cells by Item, so its
// address is kept and need not be asked for each time.
IDispatch* CExcelSrvWorksheet::GetCells() {
  TheBook();
  UNO_TRY
  Reference<table::XCellRange> all = m_sheet->getCellRangeByPosition(0, 0, LastColumn(m_sheet), LastRow(m_sheet));
  auto* cells = new CExcelSrvRange(SessRef(), BookRef(), m_sheet, all, false);
  cells->KeepWholeSheetAddress();
  return Hand(cells);
  UNO_CATCH
}

// One address gives that area. With two, the result is the smallest rectangle that holds both.
IDispatch* CExcelSrvWorksheet::GetRange(const VARIANT& cell1, const VARIANT& cell2) {
  TheBook();
  table::CellRangeAddress a{}, b{};
  const std::string first = AsText(cell1);
  if (!ParseArea(first, a)) Raise("Range(\"" + first + "\") is not a cell address");
  if (!IsMissing(Deref(cell2))) {
    const std::string second = AsText(cell2);
    if (!ParseArea(second, b)) Raise("Range(\"" + second + "\") is not a cell address");
    // "B3" and "D1" are columns 1 and 3 and rows 2 and 0. The smallest start and largest end give
    // columns 1 to 3 and rows 0 to 2, which is B1:D3.
    a.StartColumn = std::min(a.StartColumn, b.StartColumn);
    a.StartRow = std::min(a.StartRow, b.StartRow);
    a.EndColumn = std::max(a.EndColumn, b.EndColumn);
    a.EndRow = std::max(a.EndRow, b.EndRow);
  }
  // ParseCell does not know the size of the sheet, so the limits are checked here before the range
  // is asked for.
  UNO_TRY
  if (a.EndColumn > LastColumn(m_sheet) || a.EndRow > LastRow(m_sheet)) Raise("the range lies outside the sheet");
  Reference<table::XCellRange> range =
      m_sheet->getCellRangeByPosition(a.StartColumn, a.StartRow, a.EndColumn, a.EndRow);
  return Hand(new CExcelSrvRange(SessRef(), BookRef(), m_sheet, range, false));
  UNO_CATCH
}

// Copies the cells that Copy() remembered. Only the top left cell of the target matters; the size
// is that of the copied range. The copied range is kept, so it can be pasted again.
void CExcelSrvWorksheet::Paste(const VARIANT& destination, const VARIANT&) {
  TheBook();
  Session& s = Sess();
  if (!s.copied.is()) Raise("nothing has been copied to paste");
  Reference<table::XCellRange> target;
  // A Destination that is not an object, or is left out, means the range last selected.
  const VARIANT& d = Deref(destination);
  if (d.vt == VT_DISPATCH)
    target = CExcelSrvRange::FromArgument(d.pdispVal, "Paste's Destination")->UnoRange();
  else
    target = s.selected;
  if (!target.is()) Raise("nothing is selected to paste to");
  UNO_TRY
  const table::CellRangeAddress to = AddressOf(target);
  Reference<sheet::XCellRangeMovement> movement(m_sheet, UNO_QUERY_THROW);
  // The source address is asked for now, so rows inserted since Copy() are taken into account.
  movement->copyRange(table::CellAddress(to.Sheet, to.StartColumn, to.StartRow), AddressOf(s.copied));
  UNO_CATCH
}

// Two names go on from here: found is the one LibreOffice's chart table knows, and name is the one
// the client used, which is also the workbook name that SetSourceData keeps on the data.
IDispatch* CExcelSrvWorksheet::ChartObjects(const VARIANT& index) {
  Book& book = TheBook();
  UNO_TRY
  Reference<table::XTableCharts> charts = ChartsOf(m_sheet);
  LONG i = 0;
  std::string name;
  std::string found;
  if (Deref(index).vt != VT_BSTR && AsLong(index, i)) {
    Reference<container::XIndexAccess> byIndex(charts, UNO_QUERY_THROW);
    if (i < 1 || i > byIndex->getCount()) Raise("ChartObjects(" + std::to_string(i) + ") does not exist");
    Reference<container::XNamed> named(byIndex->getByIndex(i - 1), UNO_QUERY_THROW);
    // By number both names are the same.
    found = name = FromU(named->getName());
  } else {
    name = AsText(index);
    found = FindChart(book.doc, m_sheet, name);
    if (found.empty()) Raise("the sheet has no chart \"" + name + "\"");
  }
  return Hand(new CExcelSrvChartObject(SessRef(), BookRef(), m_sheet, found, name));
  UNO_CATCH
}

// ---- range --------------------------------------------------------------------------

BEGIN_DISPATCH_MAP(CExcelSrvRange, CCmdTarget)
  DISP_PROPERTY_PARAM_ID(CExcelSrvRange, "Item", 0xAA, GetItem, SetItem, VT_VARIANT, VTS_VARIANT VTS_VARIANT)
  DISP_PROPERTY_EX_ID(CExcelSrvRange, "Value", 0x6, GetValue, SetValue, VT_VARIANT)
  DISP_PROPERTY_EX_ID(CExcelSrvRange, "Interior", 0x81, GetInterior, SetNotSupported, VT_DISPATCH)
  DISP_PROPERTY_EX_ID(CExcelSrvRange, "Borders", 0x1B3, GetBorders, SetNotSupported, VT_DISPATCH)
  DISP_PROPERTY_EX_ID(CExcelSrvRange, "EntireRow", 0xF7, GetEntireRow, SetNotSupported, VT_DISPATCH)
  DISP_FUNCTION_ID(CExcelSrvRange, "Copy", 0x227, Copy, VT_EMPTY, VTS_VARIANT)
  DISP_FUNCTION_ID(CExcelSrvRange, "Insert", 0xFC, Insert, VT_EMPTY, VTS_VARIANT VTS_VARIANT)
  DISP_FUNCTION_ID(CExcelSrvRange, "Select", 0xEB, Select, VT_EMPTY, VTS_NONE)
  DISP_PROPERTY_EX_ID(CExcelSrvRange, "Row", 0x101, GetRow, SetNotSupported, VT_I4)
  DISP_PROPERTY_EX_ID(CExcelSrvRange, "Column", 0xF0, GetColumn, SetNotSupported, VT_I4)
  DISP_PROPERTY_EX_ID(CExcelSrvRange, "Count", 0x76, GetCount, SetNotSupported, VT_I4)
END_DISPATCH_MAP()

CExcelSrvRange::CExcelSrvRange(std::shared_ptr<Session> session, std::shared_ptr<Book> book,
                               Reference<sheet::XSpreadsheet> sheet, Reference<table::XCellRange> range,
                               bool entireRows)
    : CExcelSrvBookObject("Range", std::move(session), std::move(book)),
      m_sheet(std::move(sheet)),
      m_range(std::move(range)),
      m_entireRows(entireRows) {}

// Asked for anew each time, because inserting cells can move the range.
table::CellRangeAddress CExcelSrvRange::Address() { return AddressOf(m_range); }

// Only for a range that covers the whole sheet: it cannot move, so its address stays true. The
// sheet's limits are known from it as well, and ItemAddress then needs no call to LibreOffice.
void CExcelSrvRange::KeepWholeSheetAddress() {
  m_address = Address();
  m_wholeSheet = true;
  m_lastRow = m_address.EndRow;
  m_lastCol = m_address.EndColumn;
}

// An object of another program or of another class gives null here and raises. The pointer carries
// no reference of its own, so it is good only while the client's argument lives.
CExcelSrvRange* CExcelSrvRange::FromArgument(IDispatch* object, const char* what) {
  auto* range = dynamic_cast<CExcelSrvRange*>(CCmdTarget::FromIDispatch(object));
  if (!range) Raise(std::string(what) + " must be a range of this spreadsheet");
  return range;
}

IDispatch* CExcelSrvRange::Wrap(Reference<table::XCellRange> range, bool entireRows) {
  return Hand(new CExcelSrvRange(SessRef(), BookRef(), m_sheet, std::move(range), entireRows));
}

// Only the whole sheet uses the kept address; other ranges may have moved.
table::CellRangeAddress CExcelSrvRange::CachedAddress() {
  if (m_wholeSheet) return m_address;
  return Address();
}

sal_Int32 CExcelSrvRange::LastRowIndex() {
  // A negative value means not asked yet. The size of a sheet does not change, so one call for
  // each range object is enough.
  if (m_lastRow < 0) m_lastRow = LastRow(m_sheet);
  return m_lastRow;
}

sal_Int32 CExcelSrvRange::LastColumnIndex() {
  if (m_lastCol < 0) m_lastCol = LastColumn(m_sheet);
  return m_lastCol;
}

// Counts from the range's top left cell, and the result may lie outside the range as long as it is
// on the sheet. For the range B3, Item(2, 3) is row 2 + 2 - 1 = 3 and column 1 + 3 - 1 = 3 from 0,
// the cell D4. Without a column the range's first one is meant.
table::CellAddress CExcelSrvRange::ItemAddress(const VARIANT& row, const VARIANT& col) {
  LONG r = 0, c = 1;
  if (!AsLong(row, r)) Raise("Item's row must be a number");
  if (!IsMissing(Deref(col)) && !AsLong(col, c)) Raise("Item's column must be a number");
  const table::CellRangeAddress a = CachedAddress();
  const LONG cellRow = a.StartRow + r - 1;
  const LONG cellCol = a.StartColumn + c - 1;
  // Zero and negative places are refused, although for a range further in they could still be
  // cells of the sheet.
  if (r < 1 || c < 1 || cellRow > LastRowIndex() || cellCol > LastColumnIndex())
    Raise("Item(" + std::to_string(r) + ", " + std::to_string(c) + ") lies outside the sheet");
  return table::CellAddress(a.Sheet, cellCol, cellRow);
}

// Hands out a range object for the cell, not the cell's content; the client reads that through
// Value.
VARIANT CExcelSrvRange::GetItem(const VARIANT& row, const VARIANT& col) {
  TheBook();
  UNO_TRY
  const table::CellAddress c = ItemAddress(row, col);
  VARIANT result;
  VariantInit(&result);
  result.vt = VT_DISPATCH;
  result.pdispVal = Wrap(m_sheet->getCellRangeByPosition(c.Column, c.Row, c.Column, c.Row), false);
  return result;
  UNO_CATCH
}

// The put waits with the others (Session::Flush); the value is read as
// typed input now.
void CExcelSrvRange::SetItem(const VARIANT& row, const VARIANT& col, const VARIANT& value) {
  // Both checks run without a flush. With one, each put would first write the put before it, and
  // nothing would ever gather.
  Session& s = Sess(false);
  TheBook(false);
  UNO_TRY
  const table::CellAddress at = ItemAddress(row, col);
  // Starts as a clearing, so an empty, null or zero-length value needs nothing more. Flush writes
  // the empty content as the cell's formula, which clears the cell.
  excel::PendingCell cell{m_sheet, at.Row, at.Column, excel::PendingCell::clear, 0, rtl::OUString()};
  const VARIANT& v = Deref(value);
  double number = 0;
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      break;
    case VT_BSTR: {
      const std::string text(v.bstrVal ? v.bstrVal : "", v.bstrVal ? SysStringLen(v.bstrVal) : 0);
      if (text.empty()) {
      } else if (ParseDouble(text.c_str(), number)) {
        cell.kind = excel::PendingCell::number;
        cell.value = number;
      } else if (text[0] == '=') {
        cell.kind = excel::PendingCell::formula;
        cell.content = ToU(text);
      } else {
        cell.kind = excel::PendingCell::text;
        cell.content = ToU(text);
      }
      break;
    }
    case VT_BOOL:
      cell.kind = excel::PendingCell::number;
      // Stored as 1 or 0, as in PutVariant.
      cell.value = v.boolVal ? 1 : 0;
      break;
    default: {
      VARIANT d;
      VariantInit(&d);
      // A value that cannot be a number raises here, at the put itself, and nothing is added to
      // the list.
      if (FAILED(VariantChangeType(&d, &v, 0, VT_R8))) Raise("a cell value must be a number or a text");
      cell.kind = excel::PendingCell::number;
      cell.value = d.dblVal;
    }
  }
  // The cell on the sheet changes only at the next flush, which the next member that asks for one
  // sets off.
  s.pending.push_back(std::move(cell));
  UNO_CATCH
}

// Gives the content of the top left cell, however large the range is. An empty cell leaves the
// result as VT_EMPTY.
VARIANT CExcelSrvRange::GetValue() {
  TheBook();
  VARIANT result;
  VariantInit(&result);
  UNO_TRY
  Reference<table::XCell> cell = m_range->getCellByPosition(0, 0);
  const table::CellContentType type = cell->getType();
  // A formula's value is its result, a text or a number.
  sal_Int32 result2 = 0;
  // Asked for formulas only; for other cells result2 stays 0 and the cell's own type decides.
  if (type == table::CellContentType_FORMULA)
    Reference<beans::XPropertySet>(cell, UNO_QUERY_THROW)->getPropertyValue("FormulaResultType2") >>= result2;
  if (type == table::CellContentType_TEXT || result2 == sheet::FormulaResult::STRING) {
    Reference<text::XText> t(cell, UNO_QUERY_THROW);
    result.vt = VT_BSTR;
    // The string goes to the client inside the result, and the client frees it.
    result.bstrVal = SysAllocString(FromU(t->getString()).c_str());
  } else if (type != table::CellContentType_EMPTY) {
    result.vt = VT_R8;
    result.dblVal = cell->getValue();
  }
  return result;
  UNO_CATCH
}

// Puts the same value into each cell, one call for each, at once. TheBook() has written the
// waiting puts before, so this later value is the one that stays.
void CExcelSrvRange::SetValue(const VARIANT& value) {
  TheBook();
  UNO_TRY
  const table::CellRangeAddress a = Address();
  for (sal_Int32 r = 0; r <= a.EndRow - a.StartRow; ++r)
    for (sal_Int32 c = 0; c <= a.EndColumn - a.StartColumn; ++c) PutVariant(m_range->getCellByPosition(c, r), value);
  UNO_CATCH
}

IDispatch* CExcelSrvRange::GetInterior() {
  TheBook();
  return Hand(new CExcelSrvInterior(SessRef(), BookRef(), m_range));
}

IDispatch* CExcelSrvRange::GetBorders() {
  TheBook();
  return Hand(new CExcelSrvBorders(SessRef(), BookRef(), m_range));
}

// The flag true marks the result as whole rows, which makes Insert() move rows and not cells.
IDispatch* CExcelSrvRange::GetEntireRow() {
  TheBook();
  UNO_TRY
  const table::CellRangeAddress a = Address();
  return Wrap(m_sheet->getCellRangeByPosition(0, a.StartRow, LastColumn(m_sheet), a.EndRow), true);
  UNO_CATCH
}

// With a destination the cells are copied there inside the spreadsheet;
// without one the range becomes the spreadsheet's own copied range (for
// Paste and Insert), never the system clipboard.
void CExcelSrvRange::Copy(const VARIANT& destination) {
  TheBook();
  const VARIANT& d = Deref(destination);
  if (IsMissing(d)) {
    // Remembers the range and not its content: cells changed between Copy and Paste are pasted
    // with their new values.
    Sess().copied = m_range;
    return;
  }
  if (d.vt != VT_DISPATCH) Raise("Copy's Destination must be a range");
  CExcelSrvRange* target = FromArgument(d.pdispVal, "Copy's Destination");
  UNO_TRY
  const table::CellRangeAddress to = target->Address();
  // The copy goes through this range's sheet, so a target elsewhere is refused.
  if (to.Sheet != Address().Sheet) Raise("Copy's Destination must be on the same sheet");
  Reference<sheet::XCellRangeMovement> movement(m_sheet, UNO_QUERY_THROW);
  // Only the top left cell of the target is used; the size is that of this range.
  movement->copyRange(table::CellAddress(to.Sheet, to.StartColumn, to.StartRow), Address());
  UNO_CATCH
}

// Inserts cells of the range's size (whole rows for a range of whole rows);
// while whole rows are copied, their copy is inserted instead.
void CExcelSrvRange::Insert(const VARIANT& shift, const VARIANT&) {
  Session& s = Sess();
  TheBook();
  LONG direction = -4121;  // down
  // A left out Shift keeps the default.
  if (!IsMissing(Deref(shift)) && !AsLong(shift, direction)) Raise("Insert's Shift must be a number");
  UNO_TRY
  Reference<sheet::XCellRangeMovement> movement(m_sheet, UNO_QUERY_THROW);
  table::CellRangeAddress a = Address();
  // Both must be whole rows: this range by its flag, and the copied one by reaching from the first
  // to the last column of the same sheet. Otherwise empty cells are inserted.
  if (m_entireRows && s.copied.is()) {
    const table::CellRangeAddress copied = AddressOf(s.copied);
    if (copied.StartColumn == 0 && copied.EndColumn == LastColumn(m_sheet) && copied.Sheet == a.Sheet) {
      const sal_Int32 count = copied.EndRow - copied.StartRow + 1;
      table::CellRangeAddress rows = a;
      // The number of new rows comes from the copied range, not from this one. Two copied rows
      // inserted at row index 9 make room at 9 to 10.
      rows.EndRow = a.StartRow + count - 1;
      movement->insertCells(rows, sheet::CellInsertMode_ROWS);
      // The copied range has moved down with the insertion when it lay below.
      movement->copyRange(table::CellAddress(a.Sheet, 0, a.StartRow), AddressOf(s.copied));
      // Forgotten after one use, so the next Insert() makes empty rows.
      s.copied.clear();
      return;
    }
  }
  // Whole rows ignore Shift. For other ranges only the value tested below moves the cells to the
  // right; every other number moves them down.
  sheet::CellInsertMode mode = sheet::CellInsertMode_DOWN;
  if (m_entireRows)
    mode = sheet::CellInsertMode_ROWS;
  else if (direction == -4161)
    mode = sheet::CellInsertMode_RIGHT;
  movement->insertCells(a, mode);
  UNO_CATCH
}

void CExcelSrvRange::Select() {
  TheBook();
  // Kept in the Session for a Paste without a Destination; LibreOffice's own selection does not
  // change.
  Sess().selected = m_range;
}

LONG CExcelSrvRange::GetRow() {
  TheBook();
  UNO_TRY
  return Address().StartRow + 1;
  UNO_CATCH
}

LONG CExcelSrvRange::GetColumn() {
  TheBook();
  UNO_TRY
  return Address().StartColumn + 1;
  UNO_CATCH
}

LONG CExcelSrvRange::GetCount() {
  TheBook();
  UNO_TRY
  const table::CellRangeAddress a = Address();
  return (a.EndRow - a.StartRow + 1) * (a.EndColumn - a.StartColumn + 1);
  UNO_CATCH
}

// ---- interior -----------------------------------------------------------------------

BEGIN_DISPATCH_MAP(CExcelSrvInterior, CCmdTarget)
  DISP_PROPERTY_EX_ID(CExcelSrvInterior, "ColorIndex", 0x61, GetColorIndex, SetColorIndex, VT_I4)
END_DISPATCH_MAP()

CExcelSrvInterior::CExcelSrvInterior(std::shared_ptr<Session> session, std::shared_ptr<Book> book,
                                     Reference<table::XCellRange> range)
    : CExcelSrvBookObject("Interior", std::move(session), std::move(book)), m_range(std::move(range)) {}

// A transparent background or a negative colour reads as no fill. A colour that is not in the
// palette gives 0.
LONG CExcelSrvInterior::GetColorIndex() {
  TheBook();
  UNO_TRY
  Reference<beans::XPropertySet> props(m_range, UNO_QUERY_THROW);
  sal_Bool transparent = false;
  props->getPropertyValue("IsCellBackgroundTransparent") >>= transparent;
  if (transparent) return calc::kColorIndexNone;
  sal_Int32 color = -1;
  props->getPropertyValue("CellBackColor") >>= color;
  return color < 0 ? calc::kColorIndexNone : calc::PaletteIndex(color);
  UNO_CATCH
}

void CExcelSrvInterior::SetColorIndex(LONG index) {
  TheBook();
  // Kept apart from the colour, because PaletteColor gives -1 for this index too and the call
  // would raise. The automatic index is not accepted for a fill.
  const bool none = index == calc::kColorIndexNone;
  const std::int32_t color = calc::PaletteColor(index);
  if (!none && color < 0) Raise("ColorIndex " + std::to_string(index) + " is not a palette colour");
  UNO_TRY
  Reference<beans::XPropertySet> props(m_range, UNO_QUERY_THROW);
  if (none) {
    props->setPropertyValue("IsCellBackgroundTransparent", uno::Any(true));
  } else {
    // The colour alone is not enough: GetColorIndex looks at the transparent flag first, so it is
    // switched off as well.
    props->setPropertyValue("CellBackColor", uno::Any(sal_Int32(color)));
    props->setPropertyValue("IsCellBackgroundTransparent", uno::Any(false));
  }
  UNO_CATCH
}

// ---- borders ------------------------------------------------------------------------

BEGIN_DISPATCH_MAP(CExcelSrvBorders, CCmdTarget)
  DISP_PROPERTY_PARAM_ID(CExcelSrvBorders, "Item", 0xAA, GetItem, SetNotSupported, VT_DISPATCH, VTS_I4)
END_DISPATCH_MAP()

CExcelSrvBorders::CExcelSrvBorders(std::shared_ptr<Session> session, std::shared_ptr<Book> book,
                                   Reference<table::XCellRange> range)
    : CExcelSrvBookObject("Borders", std::move(session), std::move(book)), m_range(std::move(range)) {}

IDispatch* CExcelSrvBorders::GetItem(LONG edge) {
  TheBook();
  // Checked here, so that the client hears of a wrong edge at once and not at the first use of the
  // border. 7 to 10 are the outer edges left, top, bottom and right; 11 and 12 are the vertical
  // and horizontal lines inside.
  if (edge < 7 || edge > 12) Raise("Borders(" + std::to_string(edge) + ") is not an edge");
  return Hand(new CExcelSrvBorder(SessRef(), BookRef(), m_range, edge));
}

BEGIN_DISPATCH_MAP(CExcelSrvBorder, CCmdTarget)
  DISP_PROPERTY_EX_ID(CExcelSrvBorder, "LineStyle", 0x77, GetLineStyle, SetLineStyle, VT_I4)
  DISP_PROPERTY_EX_ID(CExcelSrvBorder, "Weight", 0x78, GetWeight, SetWeight, VT_I4)
  DISP_PROPERTY_EX_ID(CExcelSrvBorder, "ColorIndex", 0x61, GetColorIndex, SetColorIndex, VT_I4)
END_DISPATCH_MAP()

CExcelSrvBorder::CExcelSrvBorder(std::shared_ptr<Session> session, std::shared_ptr<Book> book,
                                 Reference<table::XCellRange> range, LONG edge)
    : CExcelSrvBookObject("Border", std::move(session), std::move(book)), m_range(std::move(range)), m_edge(edge) {}

namespace {
// Returns a copy, since the border that EdgeLine refers into ends with this function.
table::BorderLine2 CurrentLine(const Reference<table::XCellRange>& range, LONG edge) {
  table::TableBorder2 border = ReadBorder(range);
  sal_Bool* valid = nullptr;
  return EdgeLine(border, edge, valid);
}
}  // namespace

LONG CExcelSrvBorder::GetLineStyle() {
  TheBook();
  UNO_TRY
  return StyleOfUno(CurrentLine(m_range, m_edge));
  UNO_CATCH
}

void CExcelSrvBorder::SetLineStyle(LONG style) {
  TheBook();
  // Translated before anything is read or written, so an unknown style raises and the edge stays
  // as it was.
  const sal_Int16 unoStyle = UnoStyle(style);
  UNO_TRY
  ChangeEdge(m_range, m_edge, [&](table::BorderLine2& line) {
    // A default line has no widths, which means no line. Its colour and weight go with it.
    if (style == kLineNone) {
      line = table::BorderLine2();
      return;
    }
    line.LineStyle = unoStyle;
    // An edge that had no line has no width either and would stay without one, so it becomes thin.
    // A width already there is kept.
    if (line.LineWidth == 0) line.LineWidth = WidthOfWeight(kThin);
  });
  UNO_CATCH
}

LONG CExcelSrvBorder::GetWeight() {
  TheBook();
  UNO_TRY
  const table::BorderLine2 line = CurrentLine(m_range, m_edge);
  // Some lines carry their width only in the outer part, so that one is used when the whole width
  // is 0.
  return WeightOfWidth(line.LineWidth ? line.LineWidth : line.OuterLineWidth);
  UNO_CATCH
}

void CExcelSrvBorder::SetWeight(LONG weight) {
  TheBook();
  const sal_uInt32 width = WidthOfWeight(weight);
  UNO_TRY
  ChangeEdge(m_range, m_edge, [&](table::BorderLine2& line) {
    // A weight on an edge without a line draws a solid one; a dashed line stays dashed and changes
    // only its width.
    if (StyleOfUno(line) == kLineNone) line.LineStyle = table::BorderLineStyle::SOLID;
    line.LineWidth = width;
  });
  UNO_CATCH
}

// Gives 0 when the line's colour is not in the palette.
LONG CExcelSrvBorder::GetColorIndex() {
  TheBook();
  UNO_TRY
  const table::BorderLine2 line = CurrentLine(m_range, m_edge);
  return calc::PaletteIndex(line.Color);
  UNO_CATCH
}

void CExcelSrvBorder::SetColorIndex(LONG index) {
  TheBook();
  // The automatic colour is stored as black, 0. It reads back as the palette's index for that
  // colour, not as the automatic index.
  const std::int32_t color = index == calc::kColorIndexAutomatic ? 0 : calc::PaletteColor(index);
  if (color < 0) Raise("ColorIndex " + std::to_string(index) + " is not a palette colour");
  // On an edge without a line only the colour is stored. It has no width yet, so SetLineStyle or
  // SetWeight has to draw it.
  UNO_TRY
  ChangeEdge(m_range, m_edge, [&](table::BorderLine2& line) { line.Color = color; });
  UNO_CATCH
}

// ---- charts -------------------------------------------------------------------------

BEGIN_DISPATCH_MAP(CExcelSrvChartObject, CCmdTarget)
  DISP_PROPERTY_EX_ID(CExcelSrvChartObject, "Chart", 0x7, GetChart, SetNotSupported, VT_DISPATCH)
  DISP_PROPERTY_EX_ID(CExcelSrvChartObject, "Name", 0x6E, GetName, SetNotSupported, VT_BSTR)
END_DISPATCH_MAP()

CExcelSrvChartObject::CExcelSrvChartObject(std::shared_ptr<Session> session, std::shared_ptr<Book> book,
                                           Reference<sheet::XSpreadsheet> sheet, std::string tableChart,
                                           std::string name)
    : CExcelSrvBookObject("ChartObject", std::move(session), std::move(book)),
      m_sheet(std::move(sheet)),
      m_tableChart(std::move(tableChart)),
      m_name(std::move(name)) {}

IDispatch* CExcelSrvChartObject::GetChart() {
  TheBook();
  return Hand(new CExcelSrvChart(SessRef(), BookRef(), m_sheet, m_tableChart, m_name));
}

BSTR CExcelSrvChartObject::GetName() {
  TheBook();
  // The name the client asked by, which need not be the one LibreOffice uses for the chart.
  return Text(m_name);
}

BEGIN_DISPATCH_MAP(CExcelSrvChart, CCmdTarget)
  DISP_FUNCTION_ID(CExcelSrvChart, "SetSourceData", 0x585, SetSourceData, VT_EMPTY, VTS_DISPATCH VTS_VARIANT)
END_DISPATCH_MAP()

CExcelSrvChart::CExcelSrvChart(std::shared_ptr<Session> session, std::shared_ptr<Book> book,
                               Reference<sheet::XSpreadsheet> sheet, std::string tableChart, std::string name)
    : CExcelSrvBookObject("Chart", std::move(session), std::move(book)),
      m_sheet(std::move(sheet)),
      m_tableChart(std::move(tableChart)),
      m_name(std::move(name)) {}

// The chart plots the range, its series in columns (PlotBy 2) or rows (1);
// the workbook name that finds the chart follows its data.
void CExcelSrvChart::SetSourceData(IDispatch* source, const VARIANT& plotBy) {
  // Checks the arguments first, then sets the chart's range, then the direction of its series, and
  // last moves the workbook name. The name comes last so that it follows only data the chart has
  // taken.
  Book& book = TheBook();
  if (!source) Raise("SetSourceData needs a range");
  CExcelSrvRange* range = CExcelSrvRange::FromArgument(source, "SetSourceData's Source");
  LONG by = 2;
  // A PlotBy that is left out means columns; a value that is no number, or is neither 1 nor 2,
  // raises before the chart changes.
  if (!IsMissing(Deref(plotBy)) && (!AsLong(plotBy, by) || (by != 1 && by != 2)))
    Raise("PlotBy must be 1 (rows) or 2 (columns)");
  UNO_TRY
  Reference<table::XTableCharts> charts = ChartsOf(m_sheet);
  // The chart is kept by name and looked up at each call, as it may have been removed since the
  // client got this object.
  if (!charts->hasByName(ToU(m_tableChart))) Raise("the chart \"" + m_name + "\" has gone");
  Reference<table::XTableChart> chart(charts->getByName(ToU(m_tableChart)), UNO_QUERY_THROW);
  // Asked for now, so a range that moved since it was made gives its present place. The chart and
  // the name get this same address.
  const table::CellRangeAddress address = range->Address();
  uno::Sequence<table::CellRangeAddress> ranges(1);
  ranges.getArray()[0] = address;
  chart->setRanges(ranges);
  Reference<document::XEmbeddedObjectSupplier> embedded(chart, UNO_QUERY_THROW);
  Reference<chart::XChartDocument> doc(embedded->getEmbeddedObject(), UNO_QUERY);
  // Without a chart document or a diagram only the direction of the series is left as it was; the
  // range is already set.
  if (doc.is()) {
    Reference<beans::XPropertySet> diagram(doc->getDiagram(), UNO_QUERY);
    if (diagram.is())
      diagram->setPropertyValue("DataRowSource", uno::Any(by == 1 ? chart::ChartDataRowSource_ROWS
                                                                   : chart::ChartDataRowSource_COLUMNS));
  }
  Reference<sheet::XNamedRanges> names = NamesOf(book.doc);
  const rtl::OUString uname = ToU(m_name);
  // Only a name that exists is moved; none is made. FindChart compares its top left cell with the
  // chart's data, so a name left on the old cells would no longer find the chart after the
  // workbook is opened again.
  if (names.is() && names->hasByName(uname)) {
    Reference<sheet::XNamedRange> named(names->getByName(uname), UNO_QUERY_THROW);
    // For the cells BJ73 to BL80 on a sheet called Results the name's content becomes
    // $'Results'.$BJ$73:$BL$80.
    named->setContent(ToU(AbsoluteReference(range->Sheet(), address)));
  }
  UNO_CATCH
}
