#pragma once
// What the shell tests share: a fresh application per test with fake
// project steps (the run controller's place), settings of the test's own,
// and the driving of modal windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/model/velqdoc.h"
#include "app/run/runsteps.h"
#include "app/shell/velqapp.h"
#include "tests/support/modal_windows.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_support.h"

namespace shelltest {

// The project steps: each sets the progress value its step reaches and
// saves the document; a step can be made to fail.
class FakeRunSteps : public IRunSteps {
 public:
  explicit FakeRunSteps(std::string folder) : m_folder(std::move(folder)) {}
  BOOL CreateProjectFromBaseModel(CVELQDoc& document, const CString& documentPath) override;
  BOOL RunSetupDialog(CVELQDoc& document) override { return Step(document, 1020); }
  BOOL RunAll(CVELQDoc& document, long& elapsedSeconds) override {
    elapsedSeconds = 2 * 3600 + 5 * 60 + 7;
    if (duringRun) duringRun();
    return Step(document, 1040);
  }
  BOOL WriteAllResults(CVELQDoc& document) override { return Step(document, 1060); }
  void ShowResults(CVELQDoc&) override { ++showResults; }

  bool fail = false;
  int calls = 0;
  // What happens while the run goes on (the window keeps handling events).
  std::function<void()> duringRun;
  int showResults = 0;

 private:
  BOOL Step(CVELQDoc& document, UINT progress);
  std::string m_folder;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A project file saved with the given progress value.
  std::string MakeProjectFile(const std::string& name, UINT progress);
  // Starts the application as a user with a file (no start-up dialog).
  void StartWithFile(const std::string& path);
  // Sets a setting of the test's store.
  static void SetSetting(const char* key, const char* name, DWORD value);

  testing_support::TempDir m_dir;
  std::unique_ptr<FakeRunSteps> m_steps;
  std::unique_ptr<CVELQApp> m_app;
  QByteArray m_oldDataHome;
};

using testing_support::WhenModal;
// Processes events until done() or the time is up; FALSE when it is up.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000);

}  // namespace shelltest
