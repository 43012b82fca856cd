#pragma once
// The run controller: the project-level steps behind the form view's step
// buttons, the document and the served project object. It makes a project
// from the base model, runs the output set-up, identifies every case of the
// project at once on worker threads (one engine per case), writes the result
// workbooks and opens the result display. A short-lived object made for one
// step; it keeps only the elapsed time of its last run. Each step but the
// result display sets the project's progress value when it completes and
// saves the document.
//
// A run starts one worker per case, in order, one at a time: the next
// worker is made only when no case is queued or taken (so the previous
// case's engine has reached run state 3), while the available physical
// memory exceeds the largest peak memory so far plus a margin, and while
// fewer workers run than the limit. The limit starts at 99 and falls to the
// number running whenever memory is short (never below 1), and never rises
// again during the run. The window thread polls every 100 ms, and at once
// when a case has left the start or a worker has ended (also while it was
// dispatching events), and keeps the windows live; the progress window's Cancel stops further starts. The run
// returns after every worker has ended.
#include <memory>

#include "app/engine/identificationengine.h"
#include "app/model/velqdoc.h"
#include "app/run/runsteps.h"
#include "app/run/runwindows.h"

class CExcelDriver;

class CRunController {
 public:
  static constexpr int kInitialWorkerLimit = 99;
  // Added to the largest peak memory when free memory is tested (KB, about 200 MB).
  static constexpr ULONGLONG kMemoryMarginKB = 195312;
  static constexpr int kPollMilliseconds = 100;
  static constexpr const char* kBaseModelFile = "VELQ_BASE_NI.zov";
  enum : UINT {
    IDS_EXCEL_START_FAILED = 5006,
    IDS_EXCEL_OPEN_FAILED = 7003,
    IDS_COPY_FAILED = 7010,
    IDS_BASE_MODEL_MISSING = 7014,
    IDS_PROGRESS_WORKERS = 7019,
  };

  // Works on the document and its project (the program's document by default).
  explicit CRunController(CVELQDoc* document = CVELQDoc::GetDocument());
  virtual ~CRunController();
  CRunController(const CRunController&) = delete;
  CRunController& operator=(const CRunController&) = delete;

  // ---- project steps ----
  // Makes the open project a project of the base model beside the program;
  // progress 1000. Message 7014 and FALSE when the base model is missing.
  BOOL CreateProjectFromBaseModel(const CString& documentPath);
  // Saves the document (under the path when one is given, else its own
  // save, which asks for a path when it has none), then reads the base
  // model's band labels. FALSE when either fails.
  BOOL SaveAndReadFrequencies(const CString& documentPath);
  // The output list in set-up mode, once the result display has closed
  // (its OK replaces the cases); progress 1020 unless cancelled.
  BOOL RunSetupDialog();

  // ---- the run ----
  // Identifies every case; TRUE when none failed (progress 1040). The
  // result display closes first (refused while it recalculates).
  BOOL RunAll();
  // Waits for the start rule and starts one worker for the case; FALSE when
  // the user cancelled while it waited or no thread could be made (the case
  // then has run state 4).
  BOOL StartWorker(CVELQInputData* data);
  // One test of the start rule; when the answer is no, pending events are
  // dispatched and the thread sleeps 100 ms first.
  BOOL CanStartWorker();
  // One polling step while workers run: the number still running.
  int WaitStep();
  // Available physical memory and the memory a further case needs, in KB;
  // both 0 when the memory status cannot be read.
  virtual void GetMemoryFigures(ULONGLONG& availableKB, ULONGLONG& requiredKB);
  // The available physical memory of the machine in KB (64 bits), 0 when
  // it cannot be read; from the kernel's memory figures (a test gives a file
  // of its own).
  static ULONGLONG ReadAvailablePhysicalMemoryKB(const char* meminfoPath = "/proc/meminfo");
  // The worker thread: takes the first queued case and runs it; exit code 0
  // on success, 1 on failure.
  static UINT WorkerProc(void* controller);
  // Runs one engine on case index (worker thread); a failure shows "Failed
  // to run VELQ [%s]." and gives run state 4, and the case keeps the
  // messages of its run as its run failure (the run-failed notification
  // carries them).
  virtual BOOL RunOne(int index);
  // Takes the first queued case under the workers' lock; FALSE when none.
  BOOL TakeNext(int& index);

  // TRUE while a run of all cases or a result writing is under way in this
  // process: the project's cases must stay as they are, and a second run or
  // writing (asked for while the first one dispatches events) is refused.
  static BOOL IsStepInProgress();

  // Seconds of the last successful RunAll.
  long GetElapsedSeconds() const { return m_elapsedSeconds; }
  int GetWorkerLimit() const { return m_workerLimit; }

  // ---- result workbooks ----
  // Writes the workbook of every case; progress 1060 when all were written.
  BOOL WriteAllResults();
  // Writes the case's workbook beside the project from the template, through
  // the application's spreadsheet; with openAfterwards the finished workbook
  // is opened with the desktop's program for it.
  BOOL WriteResultWorkbook(CVELQInputData* data, BOOL openAfterwards);
  void CopyChartColumns(CVELQInputData* data);
  void InsertMaterialBlocks(CVELQInputData* data);
  void CopySummaryBlocks(CVELQInputData* data);
  void WriteOutputTable(CVELQInputData* data);
  void SetAllChartSources(CVELQInputData* data);
  void SetChartSource(const char* chartName, int row, int column, int m);
  // The spreadsheet, with the OUTPUT sheet selected, that the five writing
  // steps above address; WriteResultWorkbook sets it for its case.
  void UseSpreadsheet(CExcelDriver* driver);
  // Whether finished workbooks are opened with the desktop's program: the
  // setting Software\Wendmoor\VELQ3\Settings\OpenResultWorkbooks (1 by
  // default; tests and unattended machines set 0).
  static BOOL OpenWorkbooksAfterwards();
  // Opens a written workbook with the desktop's program for it. Where none
  // takes it, the user is told once per controller where the workbook is.
  void OpenWorkbook(const CString& path);

  // ---- result display ----
  // The output list in selection mode, then the result display of the chosen
  // case; refused with a message while a run or a result writing is under way.
  void ShowResults();

 protected:
  // Saves the document under its own path (asking for one when it has none).
  BOOL SaveDocument();
  // The application's spreadsheet, not visible, with the workbook at path
  // open (a spreadsheet of this controller's own when there is no
  // application). Shows 5006 or 7003 and throws CUserException on failure;
  // a spreadsheet that started but could not open the workbook is ended first.
  CExcelDriver& ConnectSpreadsheet(const CString& path, const CString& shownName);

  CVELQDoc* m_document;
  CVELQProject* m_project;
  long m_elapsedSeconds = 0;
  int m_workerLimit = kInitialWorkerLimit;

 private:
  // Marks a run or a writing as under way for its lifetime; a second one is
  // refused with a message (Entered() FALSE).
  class StepGuard {
   public:
    StepGuard();
    ~StepGuard();
    BOOL Entered() const { return m_entered; }

   private:
    bool m_entered;
  };
  // The progress window's third line: workers running, limit, memory figures.
  void ShowWorkerLine(int running, ULONGLONG availableKB, ULONGLONG requiredKB);
  CVELQInputDataGroup* Group() const;
  // The spreadsheet the result writing drives (the application's).
  CExcelDriver* m_excel = nullptr;
  std::unique_ptr<CExcelDriver> m_ownExcel;
  BOOL m_toldWorkbookNotOpened = FALSE;
};

// The steps of the form view and the document, carried out by run
// controllers on the program's document; the program installs one.
class CRunControllerSteps : public IRunSteps {
 public:
  BOOL CreateProjectFromBaseModel(CVELQDoc& document, const CString& documentPath) override;
  BOOL RunSetupDialog(CVELQDoc& document) override;
  BOOL RunAll(CVELQDoc& document, long& elapsedSeconds) override;
  BOOL WriteAllResults(CVELQDoc& document) override;
  void ShowResults(CVELQDoc& document) override;
};
