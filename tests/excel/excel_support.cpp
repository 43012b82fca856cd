/*
 * Gives the spreadsheet tests one driver, one folder and one separate reader, kept in file-level
 * pointers and ended together by a global test environment. Tests drive the application through
 * Shared(), and the cell, colour and border helpers query it by walking from a range object to its
 * child objects. ReadBack() loads a saved file in the reader instead, so a check there doesn't
 * depend on the driver. The process helpers take their answers from /proc, independently of both.
 */
#include "tests/excel/excel_support.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/lang/XComponent.hpp>

#include "datacore/dispatch.h"
#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"

namespace exceltest {

using namespace com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace {

// The shared driver, with its application object in reach of the tests.
class SharedDriver : public CExcelDriver {
 public:
  CDispatch& App() { return m_application; }
};

std::unique_ptr<SharedDriver> g_driver;
// Remembers the attempt, not its success: a failed start leaves g_driver null, and without this
// flag each later caller would start again.
bool g_driverTried = false;
std::unique_ptr<testing_support::TempDir> g_files;
std::unique_ptr<calc::Office> g_reader;

// The shared driver starts on first use, after every environment's set-up
// (the out-of-process switch's class table among them), whatever the order
// in which the environments were registered.
class SpreadsheetEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { g_files = std::make_unique<testing_support::TempDir>(); }
  void TearDown() override {
    // The folder goes last, once both applications that may use files in it have ended.
    if (g_driver) g_driver->ForceQuit();
    g_driver.reset();
    if (g_reader) g_reader->End();
    g_reader.reset();
    g_files.reset();
  }
};

// The initializer registers the environment before main runs; googletest owns and deletes the
// object.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new SpreadsheetEnvironment);

// TRUE hands the caller's reference to the returned CDispatch, which releases it, so callers must
// not release it themselves.
CDispatch Object(IDispatch* object) {
  if (!object) throw std::runtime_error("the stand-in gave no object");
  return CDispatch(object, TRUE);
}

CDispatch Child(CDispatch& parent, DISPID id) {
  IDispatch* child = nullptr;
  parent.GetProperty(id, nullptr, VT_DISPATCH, &child);
  return Object(child);
}

LONG GetLong(CDispatch& object, DISPID id) {
  LONG value = 0;
  object.GetProperty(id, nullptr, VT_I4, &value);
  return value;
}

}  // namespace

CExcelDriver* Shared() {
  if (!g_driverTried) {
    g_driverTried = true;
    g_driver = std::make_unique<SharedDriver>();
    if (!g_driver->Start(FALSE)) g_driver.reset();
  }
  return g_driver.get();
}

// Call only after Shared() has returned a driver, because App() is reached through g_driver
// unchecked.
LONG OpenWorkbookCount() {
  CDispatch books = Child(g_driver->App(), CExcelDriver::kDispWorkbooks);
  return GetLong(books, CExcelDriver::kDispCount);
}
const testing_support::TempDir& Files() { return *g_files; }
std::string TemplatePath() { return VELQ_RESULT_TEMPLATE; }
std::string FixturePath() { return VELQ_EXCEL_FIXTURE; }

VARIANT CellValue(CExcelDriver& driver, int row, int col) {
  CDispatch range = Object(driver.GetRange(row, col, 0, 0));
  VARIANT value;
  VariantInit(&value);
  range.GetProperty(0x6, nullptr, VT_VARIANT, &value);
  return value;
}

std::string CellText(CExcelDriver& driver, int row, int col) {
  VARIANT v = CellValue(driver, row, col);
  // The text is copied before VariantClear frees the string. A numeric cell also gives an empty
  // text, so an empty result doesn't prove an empty cell.
  std::string text = v.vt == VT_BSTR ? std::string(v.bstrVal, SysStringLen(v.bstrVal)) : std::string();
  VariantClear(&v);
  return text;
}

double CellNumber(CExcelDriver& driver, int row, int col) {
  VARIANT v = CellValue(driver, row, col);
  // Marks a cell that holds no VT_R8, such as an empty one or the text "12".
  const double number = v.vt == VT_R8 ? v.dblVal : -999999.0;
  VariantClear(&v);
  return number;
}

LONG InteriorColorIndex(CExcelDriver& driver, int row, int col) {
  CDispatch range = Object(driver.GetRange(row, col, 0, 0));
  CDispatch interior = Child(range, CExcelDriver::kDispInterior);
  return GetLong(interior, CExcelDriver::kDispColorIndex);
}

BorderState Border(CExcelDriver& driver, int r1, int c1, int r2, int c2, int edge) {
  CDispatch range = Object(driver.GetRange(r1, c1, r2, c2));
  CDispatch borders = Child(range, CExcelDriver::kDispBorders);
  CDispParams which(1);
  which.SetLong(0, edge);
  IDispatch* item = nullptr;
  borders.GetProperty(CExcelDriver::kDispItem, &which, VT_DISPATCH, &item);
  CDispatch border = Object(item);
  return {GetLong(border, CExcelDriver::kDispLineStyle), GetLong(border, CExcelDriver::kDispWeight),
          GetLong(border, CExcelDriver::kDispColorIndex)};
}

Reference<sheet::XSpreadsheetDocument> ReadBack(const std::string& path) {
  // Unlike Shared(), a failed start is tried again on the next call, since g_reader stays null.
  if (!g_reader) {
    std::string error;
    g_reader = calc::Office::Start(error);
    if (!g_reader) throw std::runtime_error("the reader cannot start: " + error);
  }
  uno::Sequence<beans::PropertyValue> args(1);
  args.getArray()[0].Name = "Hidden";
  args.getArray()[0].Value <<= true;
  Reference<frame::XComponentLoader> loader(g_reader->Desktop(), UNO_QUERY_THROW);
  // "_blank" asks for a new frame, so documents opened earlier stay open; a load that gives no
  // spreadsheet throws.
  Reference<sheet::XSpreadsheetDocument> doc(
      loader->loadComponentFromURL(calc::FileUrl(path), "_blank", 0, args), UNO_QUERY_THROW);
  return doc;
}

void CloseReadBack(const Reference<sheet::XSpreadsheetDocument>& doc) {
  Reference<lang::XComponent> component(doc, UNO_QUERY);
  if (component.is()) component->dispose();
}

std::vector<pid_t> OfficeProcesses() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Process folders are named by digits alone: "4312" passes, "self" and "meminfo" don't.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    std::getline(comm, command);
    if (command == "soffice.bin") found.push_back(std::stoi(name));
  }
  return found;
}

bool ProcessExists(pid_t pid) {
  // Signal 0 only tests for the process. A refusal for lack of permission still means it exists,
  // so ESRCH alone counts as gone.
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  // A zombie has ended.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name may itself contain parentheses, so the last one is sought: in "4312
  // (soffice.bin) Z 1" the state stands two characters after it. A process gone since the kill
  // call gives an empty line, hence false.
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::string ProfileFolderOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string key = "-env:UserInstallation=file://";
  const size_t at = all.find(key);
  if (at == std::string::npos) return std::string();
  std::string url = all.substr(at + key.size());
  url = url.substr(0, url.find('\0'));
  // The folder that holds the profile.
  return std::filesystem::path(url).parent_path().string();
}

}  // namespace exceltest
