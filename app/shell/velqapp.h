#pragma once
// The program's one application object: the start-up sequence, the one
// document with its main frame and form view, the recent-file list, the
// connections to the modelling program, the pre/post program and Excel
// (started on demand behind the busy window, ended at shutdown), the check
// of the outside programs' versions, the about box and the latest-version
// commands.
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

#include "app/drivers/comapplication.h"
#include "app/drivers/exceldriver.h"
#include "app/drivers/outsideconnections.h"
#include "app/model/velqdoc.h"
#include "app/shell/qxwinapp.h"
#include "app/shell/versioncheck.h"
#include "platform/classlib/strlist.h"

class CMainFrame;
class QWidget;

// The command line: a file to open, /Embedding or /Automation (also written
// with "-" or "--", in any case).
struct CVELQCommandLine {
  BOOL embedding = FALSE;
  BOOL automation = FALSE;
  CString file;
  BOOL IsAutomationStart() const { return embedding || automation; }
};
CVELQCommandLine ParseVELQCommandLine(const QStringList& arguments);

// The served application object ("VELQ.Application") as the application
// holds it at a user start: made and registered as the running object by
// the automation transport's factory, revoked at shutdown.
class IServedApplication {
 public:
  virtual ~IServedApplication() = default;
  // Revokes the running-object registration; failures are the object's to report.
  virtual void Revoke() = 0;
};
class CVELQApp;
using ServedApplicationFactory = std::function<std::unique_ptr<IServedApplication>(CVELQApp& app)>;
// Hands a file to the program the user started first, which opens it; TRUE
// when that program took it. Installed by the automation transport.
using FileHandOver = std::function<BOOL(const char* path)>;

class CVELQApp : public CQxWinApp, public IVELQDocHost, public IOutsideConnections {
 public:
  static constexpr int kRecentFileCount = 5;
  // Minimum builds of the outside programs.
  static constexpr int kOrvelMinimumBuild = 2310;
  static constexpr const char* kOrvelMinimumText = "2.3.4 build(2310)";
  static constexpr int kZovMinimumBuild = 10430;
  static constexpr const char* kZovMinimumText = "4.3.7 build(10430)";

  CVELQApp();
  ~CVELQApp() override;

  static CVELQApp* Get();
  // Installed by the automation transport before start-up; without one a
  // user start serves no application object.
  static void SetServedApplicationFactory(ServedApplicationFactory factory);
  IServedApplication* GetServedApplication() const { return m_served.get(); }
  // Installed by the automation transport before start-up: a user start
  // with a file first hands it to the program the user started first and,
  // when that one took it, ends (InitInstance FALSE).
  static void SetFileHandOver(FileHandOver handOver);
  // A file handed over by a second start: TRUE when this program (started
  // by the user) takes it; it then opens it as File Open does, asking to
  // save a changed project, once the call has returned. FALSE, and nothing
  // done, while it is busy (a modal window is open, such as the start-up
  // dialog or a question, or a run or the result writing goes on): the
  // second start then opens the file in a program of its own.
  BOOL AcceptHandedFile(const char* path);

  // Start-up; FALSE ends the program. The command line of the process is
  // used unless one is given.
  BOOL InitInstance() override;
  BOOL InitInstance(const CVELQCommandLine& commandLine);
  // A user start then installs the desktop entry and the project file type
  // for the program at programPath, and names it in the class entry of
  // every class factory of the process, the program's and the data core's
  // (the program itself asks for this).
  void SetDesktopRegistration(const CString& programPath) { m_desktopProgram = programPath; }
  int ExitInstance() override;

  // ---- document and main frame ----
  CVELQDoc* GetDocument() const { return m_document; }
  CMainFrame* GetMainFrame() const { return m_mainFrame; }
  // The class library's File New: the document (and, the first time, the
  // main frame) is made; a modified project is offered for saving first.
  // FALSE when the new project could not be made.
  BOOL OnFileNew();
  // The file prompt, then OpenDocumentFile; FALSE when cancelled or failed.
  BOOL OnFileOpen(QWidget* parent);
  // Opens a project file as the document (the main frame is made the first
  // time); on success the file heads the recent-file list.
  BOOL OpenDocumentFile(const char* path);
  // Offers to save a modified document (Yes, No, Cancel). FALSE when the
  // user cancels or the save fails: the caller must then keep the
  // document and its changes.
  BOOL SaveModified();
  // TRUE, after saying so, while a run of all outputs or the result writing
  // goes on: both hand events on while their workers use the open project's
  // cases, so the project is neither closed nor replaced meanwhile.
  BOOL RefuseWhileRunning();
  // The result display works on a case of the open project: it closes (its
  // engine ending) before the project is replaced. FALSE, after saying so,
  // while its engine works: the project must then stay.
  BOOL CloseResultDisplay();
  // TRUE when the last SaveModified stopped because the save failed.
  BOOL LastSaveFailed() const { return m_lastSaveFailed; }
  // Refused (RefuseWhileRunning) while a run or the result writing goes on.
  BOOL OnFileSave();
  BOOL OnFileSaveAs();

  // ---- recent files ----
  void GetRecentFileList(CStringList& list) const;
  // Opens entry commandId - 0xE110; an entry that cannot be opened is
  // dropped from the list.
  BOOL OpenRecentFile(UINT commandId);
  void AddToRecentFileList(const char* path);
  void RemoveFromRecentFileList(int index);

  // ---- outside programs ----
  CZovApplication& ConnectZOV(const char* path, BOOL visible) override;
  COrvelApplication& ConnectORVEL(const char* path, BOOL visible) override;
  // shownName, when given, is what the busy window names while the workbook
  // opens (the workbook as the user knows it); else the path's file name.
  CExcelDriver& ConnectExcel(const char* path, BOOL visible, const char* shownName = nullptr);
  void CloseZOV() override;
  void CloseORVEL();
  void CloseExcel();
  // Compares the outside programs' builds with the minima and warns (7004)
  // for each below its minimum or not available; always TRUE.
  BOOL CheckServerVersions();
  // Shutdown of the connections (main frame's close): Excel, the modelling
  // program and the pre/post program are ended; a start by automation
  // tells its client that the application closes.
  void CloseConnections();

  // ---- document host ----
  BOOL IsStandAlone() const override { return m_standAlone; }
  // FALSE while nobody sees the program: started by automation, and its
  // window not shown or no display of its own to show it on. Any thread.
  BOOL IsAttended() const;
  CString GetVersionText() const override;
  BOOL CreateProjectFromBaseModel(CVELQDoc& document, const CString& documentPath) override;

  // ---- commands ----
  void OnAppAbout(QWidget* parent);
  void OnCheckLastVersion();
  void OnAutoCheckLastVersion();
  void OnOpenVersionHistory();
  const VersionCheckSettings& GetVersionCheckSettings() const { return m_versionCheck; }

  // The window title of the main frame: "<file name> - <app name>".
  CString GetFrameTitle() const;
  // Called by the main frame while it is destroyed.
  void OnMainFrameDestroyed(CMainFrame* frame);

 protected:
  void NotifyLanguageChanged() override;

 private:
  // Makes the document and the main frame the first time; TRUE when both exist.
  BOOL EnsureDocument(BOOL* created);
  // OpenDocumentFile once the run check and the save question are behind.
  BOOL LoadDocumentFile(const char* path);
  void DestroyDocumentAndFrame();
  void SaveRecentFileList() const;
  void LoadRecentFileList();
  // On a user's first start: one random eight-digit access code for the
  // pre/post program, when none is set.
  void SeedAccessCode();
  void ShowMainFrame();
  // The open of a handed file, after any modal window opened meanwhile.
  void OpenHandedFile(const CString& path);

  // The one document template (owned by the base): document, main frame and view.
  CDocTemplate* m_docTemplate = nullptr;
  CVELQDoc* m_document = nullptr;
  CMainFrame* m_mainFrame = nullptr;
  CZovApplication m_zov;
  COrvelApplication m_orvel;
  CExcelDriver m_excel;
  BOOL m_standAlone = FALSE;
  // The main window is shown, and on a display a person can look at.
  std::atomic<bool> m_frameShown{false};
  BOOL m_onDisplay = TRUE;
  CZovApplication m_zovCheck;
  COrvelApplication m_orvelCheck;
  std::vector<CString> m_recentFiles;
  BOOL m_hasRecentFileList = FALSE;
  VersionCheckSettings m_versionCheck;
  CString m_versionText;
  BOOL m_lastSaveFailed = FALSE;
  CString m_desktopProgram;
  std::unique_ptr<IServedApplication> m_served;
};
