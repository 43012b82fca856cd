// Starting and ending the spreadsheet: the forced quit ends the LibreOffice
// the driver started (also one that hangs) and leaves no process, profile
// or lock file behind, never touching another LibreOffice; a LibreOffice
// that is missing or fails to start gives FALSE and leaves nothing running.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "outside/excel/standin.h"
#include "tests/excel/excel_support.h"

namespace exceltest {
namespace {

bool Contains(const std::vector<pid_t>& list, pid_t pid) {
  return std::find(list.begin(), list.end(), pid) != list.end();
}

TEST(ExcelLifecycle, ForcedQuitEndsOnlyTheDriversSpreadsheetEvenWhenItHangs) {
  // Another LibreOffice, started outside the driver.
  std::string error;
  std::unique_ptr<calc::Office> other = calc::Office::Start(error);
  ASSERT_TRUE(other) << error;
  const pid_t otherPid = other->ProcessId();

  enum Ending { quit, forceQuit, forceQuitHanging };
  for (const Ending ending : {quit, forceQuit, forceQuitHanging}) {
    const bool hang = ending == forceQuitHanging;
    CExcelDriver driver;
    ASSERT_TRUE(driver.Start(FALSE));
    ASSERT_TRUE(driver.OpenWorkbook(nullptr));
    ASSERT_TRUE(driver.SetCell(1, 1, "unsaved"));
    const pid_t pid = static_cast<pid_t>(driver.GetProcessId());
    ASSERT_GT(pid, 0);
    EXPECT_NE(pid, otherPid);
    EXPECT_TRUE(Contains(OfficeProcesses(), pid));
    const std::string folder = ProfileFolderOf(pid);
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::exists(folder + "/profile/.lock"));
    if (hang) kill(pid, SIGSTOP);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(ending == quit ? driver.Quit() : driver.ForceQuit());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_FALSE(driver.HasApplication());
    EXPECT_FALSE(ProcessExists(pid)) << ending;
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
    EXPECT_FALSE(driver.ForceQuit());
  }
  EXPECT_TRUE(ProcessExists(otherPid));
  EXPECT_TRUE(other->IsRunning());
  other->End();
  EXPECT_FALSE(ProcessExists(otherPid));
}

TEST(ExcelLifecycle, WindowLookupFindsTheSpreadsheetByCaptionAndAddsAWorkbook) {
  CExcelDriver* driver = Shared();
  ASSERT_NE(driver, nullptr);
  if (driver->HasWorkbook()) driver->CloseWorkbook(FALSE, nullptr);
  const LONG before = OpenWorkbookCount();
  ASSERT_EQ(before, 0);
  HWND window = driver->GetMainWindow();
  EXPECT_NE(window, nullptr);
  // No workbook was open: one new empty workbook stays open.
  EXPECT_EQ(OpenWorkbookCount(), 1);
  // The caption is put back; the window is the running LibreOffice
  // process's (also when the stand-in runs as a program of its own).
  EXPECT_EQ(FindWindow(nullptr, excel::kDefaultCaption), window);
  const pid_t pid = static_cast<pid_t>(driver->GetProcessId());
  EXPECT_TRUE(Contains(OfficeProcesses(), pid));
  EXPECT_TRUE(ProcessExists(pid));
  EXPECT_NE(pid, getpid());
  EXPECT_EQ(OpenWorkbookCount(), 1);
}

// An environment variable for the scope's lifetime.
class EnvironmentSetting {
 public:
  EnvironmentSetting(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = getenv(name)) m_old = old, m_had = true;
    setenv(name, value.c_str(), 1);
  }
  ~EnvironmentSetting() {
    if (m_had)
      setenv(m_name, m_old.c_str(), 1);
    else
      unsetenv(m_name);
  }

 private:
  const char* m_name;
  std::string m_old;
  bool m_had = false;
};

TEST(ExcelLifecycle, MissingOrFailingLibreOfficeGivesFalseAndLeavesNothing) {
  // The starts make their profile folders here, so that what they leave
  // behind is seen apart from other programs' LibreOffices.
  testing_support::TempDir tmp;
  EnvironmentSetting folder("TMPDIR", tmp.path().string());
  for (const char* program : {"/nonexistent/soffice.bin", "/bin/false"}) {
    EnvironmentSetting setting("VELQ_SOFFICE", program);
    CExcelDriver driver;
    EXPECT_FALSE(driver.Start(FALSE)) << program;
    EXPECT_FALSE(driver.HasApplication());
    EXPECT_FALSE(driver.OpenWorkbook(nullptr));
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  for (pid_t pid : OfficeProcesses())
    EXPECT_NE(ProfileFolderOf(pid).rfind(tmp.path().string(), 0), 0u) << "LibreOffice " << pid << " left running";
}

}  // namespace
}  // namespace exceltest
