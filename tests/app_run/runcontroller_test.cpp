// The run controller: the project from the base model, the set-up step and
// the result display through the shell's windows, and runs of all cases on
// worker threads, against the engine and the stand-ins (real cases) or with
// a scripted engine step (the start rule, the memory rule, Cancel). The
// progress window is live during each run and is saved as a picture.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "app/drivers/comapplication.h"
#include "app/drivers/outsideconnections.h"
#include "app/model/paths.h"
#include "app/run/runcontroller.h"
#include "app/shell/dialogsupport.h"
#include "app/shell/progressdlg.h"
#include "platform/automation/instance.h"
#include "platform/system/hostwindow.h"
#include "platform/system/settings.h"
#include "tests/support/pictures.h"
#include "tests/app_engine/engine_fixture.h"
#include "tests/app_run/run_support.h"
#include "tests/support/modal_windows.h"
#include "tests/support/private_bus.h"
#include "tests/support/qt_app.h"
#include "tests/support/server_programs.h"

namespace {

using enginetest::EngineTest;
using namespace std::chrono_literals;

constexpr LONG kClientWindow = 4711;

// The application's main window with a registered client window; the
// notifications posted to it are kept.
class ClientHost : public IHostWindow {
 public:
  ClientHost() {
    SetAppMainWindow(this);
    SetClientMessagePoster([this](LONG window, UINT message, WPARAM wParam, LPARAM) {
      std::lock_guard lock(m_mutex);
      if (window == kClientWindow && message == WM_USER) m_codes.push_back(static_cast<int>(wParam));
      return TRUE;
    });
  }
  ~ClientHost() override {
    SetClientMessagePoster(nullptr);
    SetAppMainWindow(nullptr);
  }
  LPARAM SendMessage(UINT, WPARAM, LPARAM) override { return 0; }
  LONG GetClientHWnd() const override { return kClientWindow; }
  std::vector<int> Take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_codes, {});
  }

 private:
  std::mutex m_mutex;
  std::vector<int> m_codes;
};

// Connections of the project model to the modelling program, started on use.
class TestConnections : public IOutsideConnections {
 public:
  TestConnections() : m_previous(SetOutsideConnections(this)) {}
  ~TestConnections() {
    SetOutsideConnections(m_previous);
    zov.ForceQuit();
    orvel.Quit();
  }
  CZovApplication& ConnectZOV(const char* path, BOOL visible) override {
    if (!zov.Create() || (path && !zov.OpenProjectFile(path))) AfxThrowUserException();
    return zov;
  }
  COrvelApplication& ConnectORVEL(const char*, BOOL) override { AfxThrowUserException(); }
  void CloseZOV() override { zov.ForceQuit(); }
  CZovApplication zov;
  COrvelApplication orvel;

 private:
  IOutsideConnections* m_previous;
};

// The engine step scripted: each case goes to run state 3 at once and then
// waits at its gate; the memory figures come from the test. A run that has
// not ended after 10 s is cancelled and fails the test, so that a run that
// would never end fails at once.
class ScriptedController : public CRunController {
 public:
  using CRunController::CRunController;

  void GetMemoryFigures(ULONGLONG& availableKB, ULONGLONG& requiredKB) override {
    ++polls;
    if (onPoll) onPoll();
    availableKB = available.load();
    requiredKB = 1000;
    if (!m_started) {
      m_started = true;
      m_clock = std::chrono::steady_clock::now();
    } else if (!timedOut && std::chrono::steady_clock::now() - m_clock > 10s) {
      timedOut = true;
      ADD_FAILURE() << "the run did not end within 10 s: cancelled";
      releaseAll = true;
      if (CProgressDlg* progress = CProgressDlg::Get()) progress->Item<QPushButton>(2)->click();
    }
  }
  BOOL RunOne(int index) override {
    CVELQInputData* data = m_project->GetInputDataGroup()->GetItem(index);
    {
      std::lock_guard lock(mutex);
      startingAtEntry.push_back(m_project->GetInputDataGroup()->CountStarting());
      order.push_back(index);
      runningAt.push_back(std::chrono::steady_clock::now());
    }
    const int now = ++inFlight;
    int seen = maxInFlight.load();
    while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
    }
    if (now > maxAfterLowering && lowered) maxAfterLowering = now;
    data->SetRunState(CVELQInputData::kRunning);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!releaseAll && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    // Held on until the window thread has decided holdPolls more times whether to start a case.
    const int released = polls.load();
    while (polls.load() < released + holdPolls && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    if (polls.load() < released + holdPolls) holdTimedOut = true;
    --inFlight;
    data->SetRunState(CVELQInputData::kIdle);
    if (CProgressDlg* progress = CProgressDlg::Get()) progress->StepIt();
    return TRUE;
  }

  std::atomic<ULONGLONG> available{1ull << 40};
  std::function<void()> onPoll;
  std::atomic<bool> releaseAll{false};
  std::atomic<bool> lowered{false};
  std::atomic<int> inFlight{0}, maxInFlight{0}, maxAfterLowering{0};
  std::atomic<int> polls{0};
  int holdPolls = 0;
  std::atomic<bool> holdTimedOut{false};
  bool timedOut = false;
  std::mutex mutex;
  std::vector<int> startingAtEntry, order;
  std::vector<std::chrono::steady_clock::time_point> runningAt;  // by order

 private:
  bool m_started = false;
  std::chrono::steady_clock::time_point m_clock;
};

class RunControllerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    testing_support::TestApplication();
    runsupport::UseLanguage(9);
    CSettingsStore::Instance().WriteDword("Software\\Wendmoor\\VELQ3\\Settings", "OpenResultWorkbooks", 0);
    m_document = std::make_unique<CVELQDoc>();
    ASSERT_TRUE(m_document->OnNewDocument());
    Project()->SetBaseModelPath(m_model.c_str());
    Project()->GetFrequencyLabels() = m_labels;
    Project()->SetProgress(CVELQProject::kProgressSetUp);
    m_path = m_dir.file("project.vlq");
    ASSERT_TRUE(m_document->DoSave(m_path.c_str()));
    m_orvel = WriteOrvel("start.orvel");
    m_host.Take();
  }
  void TearDown() override {
    EXPECT_EQ(testing_support::CancelPendingModals(), 0) << "a modal window the test waited for never opened";
    CProgressDlg::Close();
    m_document.reset();
    EngineTest::TearDown();
  }

  CVELQProject* Project() const { return m_document->GetProject(); }
  CVELQInputDataGroup* Group() const { return Project()->GetInputDataGroup(); }

  // A short real case: one fibre, its flow resistivity searched on a grid of 3 once.
  CVELQInputData* RealCase(const char* name) {
    CVELQInputData* data = Group()->AddInputData(m_model.c_str());
    data->SetName(name);
    EXPECT_TRUE(data->SetOutputName(name));
    data->SetORVELPath(m_orvel.c_str());
    data->SetStartFreq(m_labels.GetHead());
    data->SetEndFreq(m_labels.GetTail());
    data->SetFm1Cyc(1);
    data->SetFm1PS(3);
    data->SetFm2Cyc(0);
    data->SetYfCyc(0);
    CMaterialRecord fibre = MakeRecord(m_orvel, 1, "Fibres", "10 Glass wool 16");
    fibre.param[11].upperBound = "60000";
    fibre.param[11].lowerBound = "5000";
    data->InsertMaterialSorted(fibre);
    for (int i = 0; i < 2; ++i) {
      data->TargetSPL(i).SetSize(m_labels.GetCount());
      for (int b = 0; b < m_labels.GetCount(); ++b) data->TargetSPL(i)[b] = 60.0 + i;
    }
    return data;
  }
  // A case for the scripted step (never given to an engine).
  CVELQInputData* ScriptedCase(const char* name) {
    CVELQInputData* data = Group()->AddInputData(m_model.c_str());
    data->SetOutputName(name);
    return data;
  }
  // The project file opened into a document of its own.
  std::unique_ptr<CVELQDoc> Reopen() {
    auto document = std::make_unique<CVELQDoc>();
    EXPECT_TRUE(document->OnOpenDocument(m_path.c_str()));
    return document;
  }
  static DWORD ProbeInstanceId() { return qx_automation::StartInstance()->Id(); }

  runsupport::ProgramWindows m_windows;
  std::unique_ptr<CVELQDoc> m_document;
  std::string m_path, m_orvel;
  ClientHost m_host;
};

TEST_F(RunControllerTest, NoCasesFinishAtOnce) {
  CRunController controller(m_document.get());
  EXPECT_TRUE(controller.RunAll());
  EXPECT_EQ(Project()->GetProgress(), CVELQProject::kProgressRunDone);
  EXPECT_EQ(m_host.Take(), (std::vector<int>{NOTIFY_RUN_STARTED, NOTIFY_RUN_FINISHED}));
  EXPECT_EQ(CProgressDlg::Get(), nullptr);
  EXPECT_EQ(Reopen()->GetProject()->GetProgress(), CVELQProject::kProgressRunDone) << "saved after the run";
}

TEST_F(RunControllerTest, RealCasesRunAtOnceAndOneFailingCaseFailsTheRunAlone) {
  CVELQInputData* first = RealCase("First");
  CVELQInputData* broken = RealCase("Broken");
  broken->SetZOVPath(m_dir.file("nowhere.zov").c_str());
  CVELQInputData* third = RealCase("Third");
  const DWORD before = ProbeInstanceId();
  CRunController controller(m_document.get());
  EXPECT_FALSE(controller.RunAll());
  const DWORD after = ProbeInstanceId();
  for (DWORD id = before + 1; id < after; ++id) EXPECT_FALSE(AfxIsInstanceRunning(id)) << "instance " << id << " left";
  EXPECT_EQ(first->GetRunState(), CVELQInputData::kIdle);
  EXPECT_EQ(broken->GetRunState(), CVELQInputData::kFailed);
  EXPECT_EQ(third->GetRunState(), CVELQInputData::kIdle);
  EXPECT_FALSE(first->GetResultGroup()->GetTable().GetCell(160, 3).IsEmpty());
  EXPECT_FALSE(third->GetResultGroup()->GetTable().GetCell(160, 3).IsEmpty());
  bool failedMessage = false;
  for (const MessageBoxRequest& message : testing_support::TakeMessages())
    failedMessage |= message.text == "Failed to run VELQ [Broken].";
  EXPECT_TRUE(failedMessage);
  EXPECT_EQ(m_host.Take(), (std::vector<int>{NOTIFY_RUN_STARTED, NOTIFY_RUN_FAILED}));
  EXPECT_EQ(Project()->GetProgress(), CVELQProject::kProgressSetUp) << "below 1040";
  EXPECT_EQ(CProgressDlg::Get(), nullptr);
  EXPECT_EQ(Group()->CountRunning(), 0);
}

TEST_F(RunControllerTest, RealCasesThatSucceedRaiseTheProgressAndAreSavedWithTheirResults) {
  RealCase("First");
  RealCase("Second");
  CRunController controller(m_document.get());
  ASSERT_TRUE(controller.RunAll());
  EXPECT_GE(controller.GetElapsedSeconds(), 0);
  EXPECT_EQ(m_host.Take(), (std::vector<int>{NOTIFY_RUN_STARTED, NOTIFY_RUN_FINISHED}));
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  std::unique_ptr<CVELQDoc> reopened = Reopen();
  CVELQProject* project = reopened->GetProject();
  EXPECT_EQ(project->GetProgress(), CVELQProject::kProgressRunDone);
  ASSERT_EQ(project->GetInputDataGroup()->GetItemCount(), 2);
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(project->GetInputDataGroup()->GetItem(i)->GetResultGroup()->GetTable() ==
                Group()->GetItem(i)->GetResultGroup()->GetTable());
}

TEST_F(RunControllerTest, ThreeCasesRunTogetherEachStartedAfterThePreviousOneRuns) {
  for (const char* name : {"A", "B", "C"}) ScriptedCase(name);
  ScriptedController controller(m_document.get());
  bool pictured = false;
  controller.onPoll = [&] {
    if (controller.inFlight == 3) {
      if (!pictured) {
        CProgressDlg* progress = CProgressDlg::Get();
        if (progress) progress->adjustSize();
        pictured = progress && testing_support::SavePicture(progress, "run_three_cases.png");
      }
      controller.releaseAll = true;
    }
  };
  ASSERT_TRUE(controller.RunAll());
  EXPECT_EQ(controller.maxInFlight, 3);
  EXPECT_EQ(controller.order, (std::vector<int>{0, 1, 2}));
  // When a worker took its case, no other case was queued or taken.
  EXPECT_EQ(controller.startingAtEntry, (std::vector<int>{1, 1, 1}));
  EXPECT_TRUE(pictured);
  EXPECT_EQ(controller.GetWorkerLimit(), CRunController::kInitialWorkerLimit);
}

TEST_F(RunControllerTest, TheNextCaseStartsAsSoonAsThePreviousOneRuns) {
  ScriptedCase("A");
  ScriptedCase("B");
  ScriptedController controller(m_document.get());
  controller.releaseAll = true;
  // Events that the start rule dispatches while it waits for A take until A
  // has left the start: it does so before the wait begins, which must then
  // end at once.
  auto starting = [](CVELQInputData* data) {
    return data->GetRunState() == CVELQInputData::kQueued || data->GetRunState() == CVELQInputData::kTaken;
  };
  std::function<void()> slowEvent = [&] {
    CVELQInputData* a = Group()->GetItem(0);
    if (!starting(a)) {
      if (controller.order.empty()) QTimer::singleShot(0, slowEvent);  // A is not started yet
      return;
    }
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (starting(a) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  };
  QTimer::singleShot(0, slowEvent);
  ASSERT_TRUE(controller.RunAll());
  ASSERT_EQ(controller.runningAt.size(), 2u);
  EXPECT_LT(controller.runningAt[1] - controller.runningAt[0],
            std::chrono::milliseconds(CRunController::kPollMilliseconds / 2));
}

TEST_F(RunControllerTest, ShortMemoryLowersTheLimitForTheRestOfTheRun) {
  for (const char* name : {"A", "B", "C", "D", "E"}) ScriptedCase(name);
  ScriptedController controller(m_document.get());
  controller.holdPolls = 3;  // three decisions with memory free again: a raised limit would start a third
  controller.onPoll = [&] {
    if (!controller.lowered && controller.inFlight == 2) {
      controller.available = 10;  // below the required 1000 KB
      if (controller.GetWorkerLimit() == 2) {
        controller.lowered = true;
        controller.available = 1ull << 40;  // memory is free again
        controller.releaseAll = true;
      }
    }
  };
  ASSERT_TRUE(controller.RunAll());
  EXPECT_TRUE(controller.lowered);
  EXPECT_FALSE(controller.holdTimedOut);
  EXPECT_EQ(controller.GetWorkerLimit(), 2);
  EXPECT_LE(controller.maxAfterLowering, 2);
  EXPECT_EQ(controller.order.size(), 5u);
}

TEST_F(RunControllerTest, MemoryShortWithNoWorkerWaitsInsteadOfBlockingForEver) {
  ScriptedCase("A");
  ScriptedController controller(m_document.get());
  int polls = 0;
  controller.available = 10;
  controller.releaseAll = true;
  controller.onPoll = [&] {
    if (++polls == 5) {
      EXPECT_EQ(controller.GetWorkerLimit(), 1);
      controller.available = 1ull << 40;
    }
  };
  ASSERT_TRUE(controller.RunAll());
  EXPECT_EQ(controller.order, std::vector<int>{0});
}

TEST_F(RunControllerTest, CancelWhileTheThirdOfFiveWaitsStopsFurtherStarts) {
  for (const char* name : {"A", "B", "C", "D", "E"}) ScriptedCase(name);
  Group()->GetItem(4)->SetRunState(CVELQInputData::kFailed);  // from an earlier run
  ScriptedController controller(m_document.get());
  bool cancelled = false;
  controller.onPoll = [&] {
    if (controller.inFlight == 2) controller.available = 10;  // the third case waits
    if (!cancelled && controller.inFlight == 2 && Group()->GetItem(2)->GetRunState() == CVELQInputData::kIdle) {
      CProgressDlg* progress = CProgressDlg::Get();
      ASSERT_TRUE(progress);
      progress->Item<QPushButton>(2)->click();
      cancelled = true;
      controller.releaseAll = true;
    }
  };
  EXPECT_FALSE(controller.RunAll());
  EXPECT_TRUE(cancelled);
  const int expected[] = {CVELQInputData::kIdle, CVELQInputData::kIdle, CVELQInputData::kFailed,
                          CVELQInputData::kIdle, CVELQInputData::kFailed};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Group()->GetItem(i)->GetRunState(), expected[i]) << i;
  EXPECT_EQ(controller.order, (std::vector<int>{0, 1}));
  const auto messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].textId, CProgressDlg::IDS_CANCELLED);
  EXPECT_EQ(m_host.Take(), (std::vector<int>{NOTIFY_RUN_STARTED, NOTIFY_RUN_FAILED}));
  EXPECT_EQ(Project()->GetProgress(), CVELQProject::kProgressSetUp);
  EXPECT_EQ(CProgressDlg::Get(), nullptr);
  EXPECT_EQ(Group()->CountRunning(), 0) << "every worker has ended";
}

// The program's windows, but for the output list and the result display.
class FakeWindows : public CShellRunWindows {
 public:
  FakeWindows() : m_previous(SetRunWindows(this)) {}
  ~FakeWindows() { SetRunWindows(m_previous); }
  BOOL RunOutputSetup(CVELQProject&) override { return setupAnswer; }
  int SelectOutput(CVELQProject&) override { return selection; }
  void ShowResultDisplay(std::unique_ptr<CIdentificationEngine> engine, CVELQInputData& data) override {
    shownEngine = std::move(engine);
    shownCase = &data;
  }
  BOOL setupAnswer = TRUE;
  int selection = -1;
  std::unique_ptr<CIdentificationEngine> shownEngine;
  CVELQInputData* shownCase = nullptr;

 private:
  IRunWindows* m_previous;
};

TEST_F(RunControllerTest, ASecondRunWritingOrResultDisplayAskedForDuringARunIsRefused) {
  CVELQInputData* first = ScriptedCase("A");
  ScriptedCase("B");
  FakeWindows windows;
  windows.selection = 0;
  ScriptedController controller(m_document.get());
  controller.holdPolls = 1;
  int asked = 0;
  controller.onPoll = [&] {
    controller.releaseAll = true;
    if (asked++ > 0) return;
    // Between two cases too, the cases are held: the output list refuses edits.
    EXPECT_TRUE(CRunController::IsStepInProgress());
    EXPECT_TRUE(RefuseEditDuringRun());
    ScriptedController second(m_document.get());
    EXPECT_FALSE(second.RunAll());
    EXPECT_FALSE(second.WriteAllResults());
    EXPECT_TRUE(second.order.empty());
    // A worker is replacing the case's result tables: no display may read them now.
    CRunController(m_document.get()).ShowResults();
    EXPECT_EQ(windows.shownCase, nullptr);
    EXPECT_FALSE(windows.shownEngine);
  };
  testing_support::TakeMessages();
  ASSERT_TRUE(controller.RunAll());
  EXPECT_EQ(controller.order, (std::vector<int>{0, 1}));
  EXPECT_EQ(testing_support::TakeMessages().size(), 4u);  // the output list's and the three refusals
  EXPECT_FALSE(CRunController::IsStepInProgress());
  EXPECT_FALSE(RefuseEditDuringRun());
  CRunController(m_document.get()).ShowResults();
  EXPECT_EQ(windows.shownCase, first);
}

// The high-water mark of this process's resident memory, in KB.
unsigned long long PeakResidentKB() {
  std::ifstream file("/proc/self/status");
  unsigned long long kb = 0;
  for (std::string line; std::getline(file, line);)
    if (std::sscanf(line.c_str(), "VmHWM: %llu kB", &kb) == 1) break;
  return kb;
}

TEST_F(RunControllerTest, MemoryFiguresAreReadInSixtyFourBits) {
  // A machine with 6 TiB free (6 x 2^30 KB, more than 32 bits hold), whatever this one has.
  const std::string meminfo = m_dir.file("meminfo");
  std::ofstream(meminfo) << "MemTotal:       8589934592 kB\nMemFree:         123 kB\n"
                            "MemAvailable:   6442450944 kB\nBuffers:          42 kB\n";
  EXPECT_EQ(CRunController::ReadAvailablePhysicalMemoryKB(meminfo.c_str()), 6442450944ull);
  std::ofstream(meminfo) << "MemTotal:       8589934592 kB\n";
  EXPECT_EQ(CRunController::ReadAvailablePhysicalMemoryKB(meminfo.c_str()), 0u) << "no figure: 0";
  EXPECT_EQ(CRunController::ReadAvailablePhysicalMemoryKB(m_dir.file("none").c_str()), 0u);
  // This machine's, as the kernel gives it.
  unsigned long long available = 0;
  std::ifstream file("/proc/meminfo");
  for (std::string line; std::getline(file, line);)
    if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &available) == 1) break;
  ASSERT_GT(available, 0u);
  EXPECT_NEAR(static_cast<double>(CRunController::ReadAvailablePhysicalMemoryKB()), static_cast<double>(available),
              available * 0.2);
}

TEST_F(RunControllerTest, AFurtherCaseNeedsTheLargestPeakSoFarAndTwoHundredMegabytes) {
  // Before any case has run: the margin alone, 200 MB = 200,000,000 / 1024 KB.
  RealCase("A");
  CRunController controller(m_document.get());
  ULONGLONG available = 0, required = 0;
  controller.GetMemoryFigures(available, required);
  EXPECT_EQ(required, 195312u);
  EXPECT_GT(available, 0u);
  // After a run: the peak resident memory measured while its case ran, in KB, besides.
  const unsigned long long before = PeakResidentKB();
  ASSERT_TRUE(CRunController(m_document.get()).RunAll());
  controller.GetMemoryFigures(available, required);
  const unsigned long long after = PeakResidentKB();
  EXPECT_GE(required, 195312u + before);
  EXPECT_LE(required, 195312u + after);
}

// The shell's output list and result display, as the steps use them.
TEST_F(RunControllerTest, SetUpAndResultDisplayGoThroughTheShellWindows) {
  ScriptedCase("A");
  CVELQInputData* second = ScriptedCase("B");
  FakeWindows windows;
  Project()->SetProgress(CVELQProject::kProgressMadeFromBaseModel);
  m_document->SetModifiedFlag(TRUE);
  windows.setupAnswer = FALSE;
  EXPECT_FALSE(CRunController(m_document.get()).RunSetupDialog());
  EXPECT_EQ(Project()->GetProgress(), CVELQProject::kProgressMadeFromBaseModel);
  EXPECT_TRUE(m_document->IsModified()) << "not saved";
  EXPECT_EQ(Reopen()->GetProject()->GetProgress(), CVELQProject::kProgressSetUp);
  windows.setupAnswer = TRUE;
  EXPECT_TRUE(CRunController(m_document.get()).RunSetupDialog());
  EXPECT_EQ(Reopen()->GetProject()->GetProgress(), CVELQProject::kProgressSetUp);

  CRunController(m_document.get()).ShowResults();
  EXPECT_EQ(windows.shownCase, nullptr) << "cancelled";
  windows.selection = 1;
  CRunController(m_document.get()).ShowResults();
  EXPECT_EQ(windows.shownCase, second);
  EXPECT_TRUE(windows.shownEngine);
}

// Clicks the button of the next modal window.
void ClickWhenModal(int buttonId) {
  testing_support::WhenModal([buttonId](QWidget* window) {
    auto* dialog = dynamic_cast<CResourceDialog*>(window);
    ASSERT_TRUE(dialog);
    auto* button = dialog->Item<QAbstractButton>(buttonId);
    ASSERT_TRUE(button);
    button->click();
  });
}

TEST_F(RunControllerTest, TheSetUpStepRunsTheOutputList) {
  RealCase("A");
  Project()->SetProgress(CVELQProject::kProgressMadeFromBaseModel);
  ASSERT_TRUE(m_document->DoFileSave());
  ClickWhenModal(IDCANCEL);
  EXPECT_FALSE(CRunController(m_document.get()).RunSetupDialog());
  EXPECT_EQ(Project()->GetProgress(), CVELQProject::kProgressMadeFromBaseModel);
  // (The output list works on the program's document: no other document is made before it runs.)
  ClickWhenModal(IDOK);
  EXPECT_TRUE(CRunController(m_document.get()).RunSetupDialog());
  EXPECT_EQ(Project()->GetProgress(), CVELQProject::kProgressSetUp);
  std::unique_ptr<CVELQDoc> reopened = Reopen();
  EXPECT_EQ(reopened->GetProject()->GetProgress(), CVELQProject::kProgressSetUp);
  EXPECT_EQ(reopened->GetProject()->GetInputDataGroup()->GetItemCount(), 1);
}

TEST_F(RunControllerTest, AProjectIsMadeFromTheBaseModelBesideTheProgram) {
  ASSERT_TRUE(FileExists(GetModuleFolder() + CRunController::kBaseModelFile));
  TestConnections connections;
  CVELQDoc document;
  ASSERT_TRUE(document.OnNewDocument());
  const std::string path = m_dir.file("made.vlq");
  ASSERT_TRUE(CRunController(&document).CreateProjectFromBaseModel(path.c_str()));
  EXPECT_EQ(document.GetProject()->GetProgress(), CVELQProject::kProgressMadeFromBaseModel);
  EXPECT_GT(document.GetProject()->GetFrequencyLabels().GetCount(), 0);
  EXPECT_EQ(document.GetPathName(), CString(path.c_str()));
  CVELQDoc reopened;
  ASSERT_TRUE(reopened.OnOpenDocument(path.c_str()));
  EXPECT_EQ(reopened.GetProject()->GetProgress(), CVELQProject::kProgressMadeFromBaseModel);
  EXPECT_EQ(reopened.GetProject()->GetFrequencyLabels().GetCount(),
            document.GetProject()->GetFrequencyLabels().GetCount());
  EXPECT_EQ(reopened.GetProject()->GetBaseModelPath(), document.GetProject()->GetBaseModelPath());
}

// The modelling and pre/post programs as processes of their own on a
// private bus, as installed.
class OutOfProcessRunControllerTest : public RunControllerTest {
 protected:
  static void SetUpTestSuite() { testing_support::ConnectToPrivateBus(); }
  void SetUp() override {
    RunControllerTest::SetUp();
    testing_support::ServeByServerPrograms({std::begin(kServers), std::end(kServers)});
  }
  void TearDown() override {
    for (const auto& server : kServers) AfxSetOutOfProcess(server.first, FALSE);
    RunControllerTest::TearDown();
  }
  static std::set<int> ServerProcesses() {
    return testing_support::ProcessesOf({VELQ_ZOV_SERVER, VELQ_ORVEL_SERVER},
                                        CSettingsStore::Instance().GetFilePath());
  }

  static constexpr testing_support::ServerProgram kServers[] = {
      {CZovApplication::kProgID, VELQ_ZOV_SERVER}, {COrvelApplication::kProgID, VELQ_ORVEL_SERVER}};
};

// The real step, with a look at the run each time it decides whether to
// start a further case; once cancel() answers true, memory reads as short
// so that the run waits and sees the cancel.
class WatchedController : public CRunController {
 public:
  using CRunController::CRunController;
  void GetMemoryFigures(ULONGLONG& availableKB, ULONGLONG& requiredKB) override {
    CRunController::GetMemoryFigures(availableKB, requiredKB);
    if (cancel && cancel()) availableKB = 0;
  }
  std::function<bool()> cancel;
};

TEST_F(OutOfProcessRunControllerTest, ACancelledRunEndsEveryProgramItStarted) {
  for (const char* name : {"First", "Second", "Third"}) RealCase(name);
  WatchedController controller(m_document.get());
  bool cancelled = false;
  std::set<int> seen;
  controller.cancel = [&] {
    const std::set<int> now = ServerProcesses();
    seen.insert(now.begin(), now.end());
    if (!cancelled && Group()->GetItem(1)->GetRunState() == CVELQInputData::kRunning) {
      CProgressDlg* progress = CProgressDlg::Get();
      EXPECT_TRUE(progress);
      if (progress) progress->Item<QPushButton>(2)->click();
      cancelled = true;
    }
    return cancelled;
  };
  EXPECT_FALSE(controller.RunAll());
  EXPECT_TRUE(cancelled);
  EXPECT_GE(seen.size(), 2u) << "the cases ran against programs of their own";
  EXPECT_EQ(Group()->GetItem(2)->GetRunState(), CVELQInputData::kFailed) << "never started";
  EXPECT_EQ(Group()->CountRunning(), 0);
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!ServerProcesses().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ServerProcesses(), std::set<int>());
}

}  // namespace
