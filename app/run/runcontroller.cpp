#include "app/run/runcontroller.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "app/drivers/exceldriver.h"
#include "app/model/paths.h"
#include "lang/textids.h"
#include "platform/classlib/thread.h"
#include "platform/system/messages.h"

namespace {

// Serialises the taking of a queued case by the workers.
std::mutex g_takeLock;
std::atomic<IRunWindows*> g_windows{nullptr};
std::atomic<bool> g_stepInProgress{false};

// The windows of no program: nothing to choose from, nothing shown.
class NoWindows : public IRunWindows {
 public:
  BOOL RunOutputSetup(CVELQProject&) override { return FALSE; }
  int SelectOutput(CVELQProject&) override { return -1; }
  void ShowResultDisplay(std::unique_ptr<CIdentificationEngine>, CVELQInputData&) override {}
  BOOL CloseResultDisplay() override { return TRUE; }
  IRunProgress* ShowProgress() override { return &m_progress; }
  IRunProgress* GetProgress() override { return &m_progress; }
  void CloseProgress() override {}
  CExcelDriver* ConnectSpreadsheet(const char*, const char*) override { return nullptr; }
  void CloseSpreadsheet() override {}

 private:
  class HiddenProgress : public IRunProgress {
   public:
    void SetRange(int, int, int) override {}
    void SetLine1(const char*, BOOL) override {}
    void SetLine2(const char*, BOOL) override {}
    void SetLine3(const char*, BOOL) override {}
    void StepIt() override {}
    BOOL PumpMessages() override { return FALSE; }
    long GetElapsedTime() const override { return 0; }
  };
  HiddenProgress m_progress;
};
NoWindows g_noWindows;

// Waits for the next test: at most the polling interval, and less once a
// case has left the start (queued or taken) or a worker has ended, so that a
// start or the end of a run never waits for a whole interval it need not.
// starting and running are the counts the caller decided on: a case that
// left the start while the caller dispatched events ends the wait at once.
void WaitPoll(CVELQInputDataGroup* group, int starting, int running) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(CRunController::kPollMilliseconds);
  while (group->CountStarting() >= starting && group->CountRunning() >= running &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The failed cases of a run with what the program said of each.
std::vector<CaseRunFailure> Failures(const CVELQInputDataGroup& group) {
  std::vector<CaseRunFailure> failures;
  for (int i = 0; i < group.GetItemCount(); ++i) {
    const CVELQInputData* data = group.GetItem(i);
    if (data->GetRunState() != CVELQInputData::kFailed) continue;
    CString text = data->GetRunFailure();
    if (text.IsEmpty()) text = CString::Formatted("The case [%s] was not run.", data->GetOutputName().GetString());
    failures.push_back({data->GetOutputName(), text});
  }
  return failures;
}

void TellStepInProgress() { AfxMessageBox(velq_text::IDS_STEP_IN_PROGRESS, MB_OK); }

}  // namespace

IRunWindows* SetRunWindows(IRunWindows* windows) { return g_windows.exchange(windows); }

IRunWindows& GetRunWindows() {
  IRunWindows* windows = g_windows.load();
  return windows ? *windows : g_noWindows;
}

CRunController::StepGuard::StepGuard() : m_entered(!g_stepInProgress.exchange(true)) {
  if (!m_entered) TellStepInProgress();
}

CRunController::StepGuard::~StepGuard() {
  if (m_entered) g_stepInProgress = false;
}

BOOL CRunController::IsStepInProgress() { return g_stepInProgress.load() ? TRUE : FALSE; }

CRunController::CRunController(CVELQDoc* document)
    : m_document(document), m_project(document ? document->GetProject() : nullptr) {}

CRunController::~CRunController() = default;

CVELQInputDataGroup* CRunController::Group() const { return m_project ? m_project->GetInputDataGroup() : nullptr; }

BOOL CRunController::SaveDocument() { return m_document ? m_document->DoFileSave() : FALSE; }

// ---- project steps ----------------------------------------------------------------

BOOL CRunController::CreateProjectFromBaseModel(const CString& documentPath) {
  if (!m_project) return FALSE;
  const CString baseModel = GetModuleFolder() + kBaseModelFile;
  if (!FileExists(baseModel)) {
    CString text;
    text.Format(LoadText(IDS_BASE_MODEL_MISSING).GetString(), baseModel.GetString());
    AfxMessageBox(text, MB_OK);
    return FALSE;
  }
  m_project->SetBaseModelPath(baseModel);
  if (!SaveAndReadFrequencies(documentPath)) return FALSE;
  m_project->SetProgress(CVELQProject::kProgressMadeFromBaseModel);
  return SaveDocument();
}

BOOL CRunController::SaveAndReadFrequencies(const CString& documentPath) {
  if (!m_document || !m_project) return FALSE;
  const BOOL saved = documentPath.IsEmpty() ? m_document->DoFileSave() : m_document->DoSave(documentPath);
  if (!saved) return FALSE;
  return m_project->ReadFrequencyList(m_project->GetModelPath(0));
}

BOOL CRunController::RunSetupDialog() {
  if (!m_project) return FALSE;
  // Its OK replaces the cases, one of which the result display may hold.
  if (!GetRunWindows().CloseResultDisplay()) return FALSE;
  if (!GetRunWindows().RunOutputSetup(*m_project)) return FALSE;
  m_project->SetProgress(CVELQProject::kProgressSetUp);
  SaveDocument();
  return TRUE;
}

// ---- the run ------------------------------------------------------------------------

BOOL CRunController::RunAll() {
  CVELQInputDataGroup* group = Group();
  if (!group) return FALSE;
  StepGuard step;
  if (!step.Entered()) return FALSE;
  // The workers replace the cases' results and working models, which the
  // result display's engine holds.
  if (!GetRunWindows().CloseResultDisplay()) return FALSE;
  const int n = group->GetItemCount();
  m_workerLimit = kInitialWorkerLimit;
  IRunProgress* progress = GetRunWindows().ShowProgress();
  progress->SetLine1(LoadText(velq_text::IDS_PROGRESS_RUNNING), TRUE);
  progress->SetRange(0, n, 1);
  NotifyClient(NOTIFY_RUN_STARTED);
  for (int i = 0; i < n; ++i)
    if (!StartWorker(group->GetItem(i))) break;
  // Every worker has ended when this returns: none outlives the run.
  while (WaitStep() > 0) {
  }
  if (group->CountFailed() == 0) {
    m_project->SetProgress(CVELQProject::kProgressRunDone);
    SaveDocument();
    if (IRunProgress* window = GetRunWindows().GetProgress()) m_elapsedSeconds = window->GetElapsedTime();
    GetRunWindows().CloseProgress();
    NotifyClient(NOTIFY_RUN_FINISHED);
    return TRUE;
  }
  NotifyClientRunFailed(Failures(*group));
  GetRunWindows().CloseProgress();
  return FALSE;
}

BOOL CRunController::StartWorker(CVELQInputData* data) {
  while (!CanStartWorker()) {
    IRunProgress* progress = GetRunWindows().GetProgress();
    // A progress window closed by other means counts as a cancel.
    if (!progress || progress->PumpMessages()) {
      data->SetRunState(CVELQInputData::kFailed);
      return FALSE;
    }
  }
  CWinThread* thread = AfxBeginThread(&CRunController::WorkerProc, this, THREAD_PRIORITY_HIGHEST, 0, CREATE_SUSPENDED);
  if (!thread) {
    data->SetRunState(CVELQInputData::kFailed);
    return FALSE;
  }
  thread->m_bAutoDelete = FALSE;
  data->SetWorkerThread(thread);
  data->SetRunState(CVELQInputData::kQueued);
  thread->ResumeThread();
  return TRUE;
}

void CRunController::ShowWorkerLine(int running, ULONGLONG availableKB, ULONGLONG requiredKB) {
  IRunProgress* progress = GetRunWindows().GetProgress();
  if (!progress) return;
  const CString limit =
      m_workerLimit == kInitialWorkerLimit ? CString("--") : CString::Formatted("%d", m_workerLimit);
  progress->SetLine3(CString::Formatted(LoadText(IDS_PROGRESS_WORKERS).GetString(), running, limit.GetString(),
                                        static_cast<unsigned long long>(availableKB),
                                        static_cast<unsigned long long>(requiredKB)),
                     TRUE);
}

BOOL CRunController::CanStartWorker() {
  CVELQInputDataGroup* group = Group();
  const int starting = group->CountStarting();
  const int running = group->CountRunning();
  if (starting == 0) {
    ULONGLONG available = 0, required = 0;
    GetMemoryFigures(available, required);
    ShowWorkerLine(running, available, required);
    if (available > required && m_workerLimit > running) return TRUE;
    // Memory is short (or the limit is reached): the limit falls to the
    // number running. It stays at least 1, so that a case waiting with no
    // worker running starts once memory is free again instead of never.
    if (running < m_workerLimit) m_workerLimit = running > 0 ? running : 1;
  }
  DrainMessageQueue();
  WaitPoll(group, starting, running);
  return FALSE;
}

int CRunController::WaitStep() {
  const int starting = Group()->CountStarting();
  const int running = Group()->CountRunning();
  ULONGLONG available = 0, required = 0;
  GetMemoryFigures(available, required);
  ShowWorkerLine(running, available, required);
  DrainMessageQueue();
  if (running > 0) WaitPoll(Group(), starting, running);
  return running;
}

ULONGLONG CRunController::ReadAvailablePhysicalMemoryKB(const char* meminfoPath) {
  // "MemAvailable: <n> kB": free memory plus what the kernel can reclaim at
  // once, the figure that says whether a further process fits.
  FILE* file = std::fopen(meminfoPath, "r");
  if (!file) return 0;
  char line[256];
  unsigned long long kb = 0;
  while (std::fgets(line, sizeof line, file))
    if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) break;
  std::fclose(file);
  return static_cast<ULONGLONG>(kb);
}

void CRunController::GetMemoryFigures(ULONGLONG& availableKB, ULONGLONG& requiredKB) {
  availableKB = ReadAvailablePhysicalMemoryKB();
  if (availableKB == 0) {
    requiredKB = 0;
    return;
  }
  requiredKB = (Group()->GetMaxPeakMemory() >> 10) + kMemoryMarginKB;
}

UINT CRunController::WorkerProc(void* param) {
  auto* controller = static_cast<CRunController*>(param);
  try {
    int index = -1;
    if (!controller->TakeNext(index)) return 1;
    return controller->RunOne(index) ? 0 : 1;
  } catch (...) {
    return 1;  // nothing may leave a worker thread
  }
}

BOOL CRunController::TakeNext(int& index) {
  std::lock_guard lock(g_takeLock);
  index = Group()->TakeNextQueued();
  return index >= 0;
}

BOOL CRunController::RunOne(int index) {
  CVELQInputData* data = Group()->GetItem(index);
  if (!data) return FALSE;
  data->SetRunIndex(index);
  data->SetRunFailure(CString());
  // What the case's engine says on this thread is also the client's account of a failure.
  CMessageCollector said;
  BOOL ok = FALSE;
  try {
    // The engine ends the outside programs it started when it goes, also
    // when its run throws.
    CIdentificationEngine engine(data);
    ok = engine.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[VELQ] the run of %s stopped: %s\n", data->GetOutputName().GetString(), e.what());
    ok = FALSE;
  } catch (...) {
    ok = FALSE;
  }
  if (ok) {
    if (IRunProgress* progress = GetRunWindows().GetProgress()) progress->StepIt();
    data->SetRunState(CVELQInputData::kIdle);
    return TRUE;
  }
  const CString failed =
      CString::Formatted(LoadText(velq_text::IDS_CASE_RUN_FAILED).GetString(), data->GetOutputName().GetString());
  CString account;
  for (const MessageBoxRequest& message : said.Messages()) account += message.text + "\n";
  data->SetRunFailure(account + failed);
  data->SetRunState(CVELQInputData::kFailed);
  AfxMessageBox(failed, MB_OK);
  return FALSE;
}

// ---- result display -----------------------------------------------------------------

void CRunController::ShowResults() {
  if (!m_project) return;
  // The workers of a run replace the cases' result tables that the display reads.
  if (IsStepInProgress()) {
    TellStepInProgress();
    return;
  }
  const int index = GetRunWindows().SelectOutput(*m_project);
  CVELQInputData* data = index >= 0 ? Group()->GetItem(index) : nullptr;
  if (!data) return;
  GetRunWindows().ShowResultDisplay(std::make_unique<CIdentificationEngine>(data), *data);
}

// ---- the steps of the program --------------------------------------------------------

BOOL CRunControllerSteps::CreateProjectFromBaseModel(CVELQDoc& document, const CString& documentPath) {
  return CRunController(&document).CreateProjectFromBaseModel(documentPath);
}

BOOL CRunControllerSteps::RunSetupDialog(CVELQDoc& document) { return CRunController(&document).RunSetupDialog(); }

BOOL CRunControllerSteps::RunAll(CVELQDoc& document, long& elapsedSeconds) {
  CRunController controller(&document);
  const BOOL ok = controller.RunAll();
  if (ok) elapsedSeconds = controller.GetElapsedSeconds();
  return ok;
}

BOOL CRunControllerSteps::WriteAllResults(CVELQDoc& document) { return CRunController(&document).WriteAllResults(); }

void CRunControllerSteps::ShowResults(CVELQDoc& document) { CRunController(&document).ShowResults(); }
