/*
 * Surrounds each shell test with its own data folder, settings and application, and stands in for
 * the project steps. SetUp installs the fake steps before it builds the application, and TearDown
 * removes them after the application is gone. In between, a step only moves the progress value and
 * saves the document, so tests can follow the program's flow without a calculation.
 */
#include "tests/shell/shell_support.h"

#include <QElapsedTimer>

#include "platform/system/language.h"
#include "platform/system/settings.h"

namespace shelltest {

BOOL FakeRunSteps::CreateProjectFromBaseModel(CVELQDoc& document, const CString& documentPath) {
  ++calls;
  // The attempt is already counted; a failing step leaves progress and file untouched.
  if (fail) return FALSE;
  document.GetProject()->SetProgress(1000);
  const CString path = documentPath.IsEmpty() ? CString((m_folder + "/new-project.vlq").c_str()) : documentPath;
  return document.DoSave(path);
}

BOOL FakeRunSteps::Step(CVELQDoc& document, UINT progress) {
  ++calls;
  if (fail) return FALSE;
  document.GetProject()->SetProgress(progress);
  return document.DoFileSave();
}

void ShellTest::SetUp() {
  testing_support::TestApplication();
  m_oldDataHome = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_dir.file("data")));
  SetSetting("Software\\Wendmoor", "Language", 9);
  // With 0 the automatic version check sends no request.
  SetSetting("Software\\Wendmoor", "AutoCheckLastVer", 0);
  for (int i = 1; i <= 5; ++i)
    CSettingsStore::Instance().DeleteValue("Software\\Wendmoor\\VELQ3\\Recent File List", CString::Formatted("File%d", i));
  m_steps = std::make_unique<FakeRunSteps>(m_dir.path().string());
  // Only a raw pointer is handed over; m_steps stays the owner, so TearDown must unset it before
  // the fixture goes.
  SetRunSteps(m_steps.get());
  m_app = std::make_unique<CVELQApp>();
  testing_support::TakeMessages();
}

void ShellTest::TearDown() {
  EXPECT_EQ(testing_support::CancelPendingModals(), 0) << "a modal window the test waited for never opened";
  if (m_app) {
    // Clears the flag so that unsaved changes cannot raise a question during shutdown.
    if (CVELQDoc* document = m_app->GetDocument()) document->SetModifiedFlag(FALSE);
    m_app->ExitInstance();
    m_app.reset();
  }
  SetRunSteps(nullptr);
  SetLanguageLibraryFolder("");
  testing_support::AnswerMessagesWith(nullptr);
  testing_support::TakeMessages();
  qputenv("XDG_DATA_HOME", m_oldDataHome);
}

void ShellTest::SetSetting(const char* key, const char* name, DWORD value) {
  CSettingsStore::Instance().WriteDword(key, name, value);
}

std::string ShellTest::MakeProjectFile(const std::string& name, UINT progress) {
  const std::string path = m_dir.file(name);
  CVELQDoc* previous = CVELQDoc::GetDocument();
  {
    // The inner scope destroys this document before the path is returned.
    CVELQDoc document;
    EXPECT_TRUE(document.OnNewDocument());  // not started by a user yet: an empty project
    document.GetProject()->SetProgress(progress);
    EXPECT_TRUE(document.DoSave(path.c_str()));
  }
  (void)previous;
  return path;
}

void ShellTest::StartWithFile(const std::string& path) {
  CVELQCommandLine line;
  line.file = path.c_str();
  ASSERT_TRUE(m_app->InitInstance(line));
  ASSERT_TRUE(m_app->GetDocument());
  ASSERT_TRUE(m_app->GetMainFrame());
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    // Tested only after done() fails, so a condition that already holds succeeds even with a zero
    // time-out; a done() that stays false makes this a pause that keeps handling events.
    if (timer.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace shelltest
