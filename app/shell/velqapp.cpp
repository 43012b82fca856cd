/*
 * Runs the application from start to exit: it reads the command line, opens or creates the one
 * project with its main window, keeps the recent files and holds the connections to the outside
 * programs. InitInstance separates a user's start, which shows the window, from an automation
 * start, which leaves it hidden. Commands that replace the project first refuse during a run,
 * offer to save changes and close the result display; after that EnsureDocument supplies a
 * document and window to load into. m_standAlone, m_onDisplay and m_frameShown together decide in
 * IsAttended whether messages can expect an answer.
 */
#include "app/shell/velqapp.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <random>

#include "app/model/paths.h"
#include "app/run/runsteps.h"
#include "app/shell/aboutdlg.h"
#include "app/shell/busydlg.h"
#include "app/shell/desktopentry.h"
#include "app/shell/fileversion.h"
#include "app/shell/mainframe.h"
#include "app/shell/materialtuningdlg.h"
#include "app/shell/regkey.h"
#include "app/shell/resource.h"
#include "app/shell/startupdlg.h"
#include "app/shell/velqview.h"
#include "lang/textids.h"
#include "platform/automation/factory.h"
#include "platform/bands/gfxutil.h"
#include "platform/system/messages.h"
#include "platform/system/settings.h"
#include "platform/ui/placement.h"
#include "platform/ui/waitcursor.h"

using namespace velq_text;

namespace {

// Filled with the registry key and the application name, so SetRegistryKey must run before the
// list is loaded or saved.
constexpr const char* kRecentFileKeyFormat = "Software\\%s\\%s\\Recent File List";

// The pre/post program keeps the code it accepts in a setting of its own.
constexpr const char* kOrvelOwnKey = "Software\\Wendmoor\\ORVEL2";
constexpr const char* kOrvelOwnValue = "AccessCode";

// Accepts --name, /name and -name in upper or lower case; a bare word is no switch. The double
// dash is tested first, as otherwise --Embedding would keep one dash and fail to match.
bool IsSwitch(const QString& argument, const char* name) {
  QString word = argument;
  if (word.startsWith("--")) word = word.mid(2);
  else if (word.startsWith('/') || word.startsWith('-')) word = word.mid(1);
  else return false;
  return word.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

bool IsEightDigits(const CString& text) {
  if (text.GetLength() != 8) return false;
  for (int i = 0; i < 8; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// The document's document string (text 128), part index n.
QString DocumentStringPart(int n) {
  // The parts are separated by line feeds and counted from 0. In a text of two parts, n = 1 gives
  // the second and n = 2 an empty string, which callers take as missing.
  const QStringList parts = QString::fromUtf8(LoadText(IDS_DOCUMENT_TEMPLATE).GetString()).split('\n');
  return n < parts.size() ? parts[n] : QString();
}

QString ProjectFileFilter() {
  const QString filter = DocumentStringPart(3);
  return filter.isEmpty() ? QStringLiteral("VELQ (*.vlq)") : filter;
}

ServedApplicationFactory& ServedFactory() {
  // A static inside the function is built on first use, so the factory can be set before an
  // application object exists. HandOver works the same way.
  static ServedApplicationFactory factory;
  return factory;
}

FileHandOver& HandOver() {
  static FileHandOver handOver;
  return handOver;
}

// Keeps the application's knowledge of whether its main window is shown.
class FrameShownWatch : public QObject {
 public:
  // The frame is the parent, so the watch is deleted with it. The atomic lets other threads read
  // the state without touching the widget.
  FrameShownWatch(QWidget* frame, std::atomic<bool>& shown) : QObject(frame), m_frame(frame), m_shown(shown) {
    m_shown = frame->isVisible();
    frame->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_frame && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
      m_shown = m_frame->isVisible();
    // The watch just looks on; returning true would keep the frame from getting its own events.
    return false;
  }

 private:
  QWidget* m_frame;
  std::atomic<bool>& m_shown;
};

// A display a person can look at: not the platforms that draw into memory only.
bool HasRealDisplay() {
  const QString platform = QGuiApplication::platformName();
  return !platform.isEmpty() && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// How often a handed file waits for a modal window to close.
constexpr int kHandedFileRetryMs = 200;

}  // namespace

// Reads the switches and the first file name; later file names and unknown dash switches are
// ignored. The named switches are tested before the absolute path, because on a Unix-like system
// /Automation is an absolute path too.
CVELQCommandLine ParseVELQCommandLine(const QStringList& arguments) {
  CVELQCommandLine line;
  // Index 0 is the program itself.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QLatin1String("--automation-name")) {
      ++i;  // the bus name an activation gave the process, not a file
    } else if (IsSwitch(argument, "Embedding")) {
      line.embedding = TRUE;
    } else if (IsSwitch(argument, "Automation")) {
      line.automation = TRUE;
    } else if (!argument.startsWith('/') && !argument.startsWith('-') && line.file.IsEmpty()) {
      line.file = CString(argument.toStdString());
    } else if (argument.startsWith('/') && QFileInfo(argument).isAbsolute() && line.file.IsEmpty()) {
      line.file = CString(argument.toStdString());  // an absolute path, not a switch
    }
  }
  return line;
}

CVELQApp::CVELQApp() {
  // Both registrations hand out this object, so the destructor has to undo them.
  SetVELQDocHost(this);
  SetOutsideConnections(this);
  CFileVersionInfo version;
  if (version.LoadOwnModule()) m_versionText = version.GetFileVersion();
}

CVELQApp::~CVELQApp() {
  // The document and frame go first, while the application they refer to is still whole and
  // registered.
  DestroyDocumentAndFrame();
  if (GetOutsideConnections() == this) SetOutsideConnections(nullptr);
  // The setter returns the host it replaces. If another object has registered itself since, it is
  // put back.
  IVELQDocHost* host = SetVELQDocHost(nullptr);
  if (host != this) SetVELQDocHost(host);
}

void CVELQApp::SetServedApplicationFactory(ServedApplicationFactory factory) { ServedFactory() = std::move(factory); }

void CVELQApp::SetFileHandOver(FileHandOver handOver) { HandOver() = std::move(handOver); }

// Gives nullptr when there is no application object or it is of another class, which is why
// callers test the result.
CVELQApp* CVELQApp::Get() { return dynamic_cast<CVELQApp*>(CQxWinApp::Get()); }

BOOL CVELQApp::InitInstance() {
  return InitInstance(ParseVELQCommandLine(QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList()));
}

// FALSE means that the program should not go on: the base start failed, another program took the
// file, the start-up dialog was left without a project, or the document could not be made or
// opened. The steps before the branch apply to both kinds of start.
BOOL CVELQApp::InitInstance(const CVELQCommandLine& commandLine) {
  if (!CQxWinApp::InitInstance()) return FALSE;
  SetRegistryKey("Wendmoor");
  // The template is made once, so another call does not add it to the application twice.
  if (!m_docTemplate) {
    m_docTemplate = new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CVELQDoc), RUNTIME_CLASS(CMainFrame),
                                           RUNTIME_CLASS(CVELQView));
    AddDocTemplate(m_docTemplate);
  }
  m_versionCheck = LoadVersionCheckSettings();
  // The cast fails for an application without a user interface, and then the display platform is
  // not asked.
  m_onDisplay = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && HasRealDisplay();
  CDocument::SetSavePathPrompt([this](CDocument& document, CString& path) {
    // A file dialog would wait for a person, so an unattended save without a path reports the
    // failure and gives up.
    if (!IsAttended()) {
      AfxMessageBox(IDS_NO_SAVE_PATH, MB_OK | MB_ICONERROR);
      return FALSE;
    }
    const QString start = QString::fromUtf8(document.GetPathName().GetString());
    QString chosen = QFileDialog::getSaveFileName(QApplication::activeWindow(), QString::fromUtf8(LoadText(IDS_SAVE_FILE_TITLE).GetString()),
                                                  start, ProjectFileFilter());
    if (chosen.isEmpty()) return FALSE;
    const QString extension = DocumentStringPart(4);
    // The extension is added when the chosen name has none: plate gets it, while plate.v2 already
    // has the suffix v2 and stays as typed.
    if (!extension.isEmpty() && QFileInfo(chosen).suffix().isEmpty()) chosen += extension;
    path = CString(chosen.toStdString());
    return TRUE;
  });

  if (!commandLine.IsAutomationStart()) {
    // A second start with a file: the program the user started first opens it.
    if (!commandLine.file.IsEmpty() && HandOver() && HandOver()(commandLine.file)) return FALSE;
    // Set before any document is opened, because from here on IsAttended answers TRUE and
    // questions may be put to the user.
    m_standAlone = TRUE;
    if (!m_desktopProgram.IsEmpty()) RegisterDesktopIntegration(m_desktopProgram);
    // The start-up dialog and the recent file menu show this list, so it is read before either can
    // appear. An automation start skips this step.
    LoadRecentFileList();
    SeedAccessCode();
    if (!m_served && ServedFactory()) m_served = ServedFactory()(*this);
    if (!m_desktopProgram.IsEmpty()) COleObjectFactory::UpdateRegistryAll(m_desktopProgram, "/Automation");
    CheckLastVersionAuto(m_versionCheck, m_standAlone);
    if (commandLine.file.IsEmpty()) {
      CStartupDlg startup(nullptr);
      // The dialog itself creates or opens the document, so IDOK means there is one to show.
      if (startup.DoModal() != IDOK) return FALSE;
    } else if (!OpenDocumentFile(commandLine.file)) {
      return FALSE;
    }
    if (m_mainFrame) ShowMainFrame();
    CheckServerVersions();
    return TRUE;
  }
  // Started by automation: a hidden window with an empty project, which the
  // client shows when it wants to.
  m_standAlone = FALSE;
  // Both paths create the frame but do not call ShowMainFrame.
  if (!commandLine.file.IsEmpty()) return OpenDocumentFile(commandLine.file);
  return OnFileNew();
}

int CVELQApp::ExitInstance() {
  DestroyDocumentAndFrame();
  return CQxWinApp::ExitInstance();
}

// The caller must make sure that m_mainFrame exists.
void CVELQApp::ShowMainFrame() {
  m_mainFrame->show();
  KeepInsideScreen(m_mainFrame);
  m_mainFrame->raise();
  m_mainFrame->activateWindow();
}

// Answers at once whether the file will be taken. It is declined without a main window, in an
// automation start, under a modal window or during a run step; TRUE does not promise that the file
// can be opened.
BOOL CVELQApp::AcceptHandedFile(const char* path) {
  if (!path || !*path || !m_standAlone || !m_mainFrame) return FALSE;
  if (QApplication::activeModalWidget() || IsRunStepInProgress()) return FALSE;
  // Opening may ask questions, so it waits until the caller has its answer. The lambda keeps its
  // own copy of the path, and the frame as context drops the timer if the window is destroyed
  // first.
  QTimer::singleShot(0, m_mainFrame, [this, file = CString(path)] { OpenHandedFile(file); });
  return TRUE;
}

void CVELQApp::OpenHandedFile(const CString& path) {
  // A modal window may have opened since the file was accepted. The call then repeats every
  // kHandedFileRetryMs, 200 ms, until none is left.
  if (QApplication::activeModalWidget()) {
    QTimer::singleShot(kHandedFileRetryMs, m_mainFrame, [this, path] { OpenHandedFile(path); });
    return;
  }
  ShowMainFrame();
  OpenDocumentFile(path);
}

// ---------------------------------------------------------------- document

BOOL CVELQApp::EnsureDocument(BOOL* created) {
  *created = FALSE;
  // With both present nothing is made and created stays FALSE. When either is missing created
  // becomes TRUE, and a caller whose load fails destroys the pair again.
  if (m_document && m_mainFrame) return TRUE;
  if (!m_document) {
    m_document = new CVELQDoc;
    if (m_docTemplate) m_docTemplate->AddDocument(m_document);
  }
  if (!m_mainFrame) {
    m_mainFrame = new CMainFrame(*this);
    // Not stored, because the frame owns the watch as its child.
    new FrameShownWatch(m_mainFrame, m_frameShown);
  }
  *created = TRUE;
  return TRUE;
}

void CVELQApp::DestroyDocumentAndFrame() {
  // Each member is cleared before its object is deleted, so code called back during the
  // destruction finds nullptr instead of a half-destroyed object. The frame goes before the
  // document, so its views do not outlive what they show.
  CMainFrame* frame = m_mainFrame;
  m_mainFrame = nullptr;
  delete frame;
  CVELQDoc* document = m_document;
  m_document = nullptr;
  if (m_docTemplate) m_docTemplate->RemoveDocument(document);
  delete document;
}

void CVELQApp::OnMainFrameDestroyed(CMainFrame* frame) {
  // A late call from an old frame must not clear the pointer to a newer one.
  if (m_mainFrame == frame) m_mainFrame = nullptr;
}

BOOL CVELQApp::OnFileNew() {
  if (RefuseWhileRunning()) return FALSE;
  // The checks that can refuse come before EnsureDocument, so a refusal leaves the open project
  // and its window as they were.
  if (m_document && !SaveModified()) return FALSE;
  if (!CloseResultDisplay()) return FALSE;
  BOOL created = FALSE;
  EnsureDocument(&created);
  if (!m_document->OnNewDocument()) {
    // A pair made just for this call is removed again; an older window stays open.
    if (created)
      DestroyDocumentAndFrame();
    else
      m_mainFrame->OnDocumentChanged();  // the window shows what the document holds now
    return FALSE;
  }
  if (!m_document->GetPathName().IsEmpty()) AddToRecentFileList(m_document->GetPathName());
  m_mainFrame->OnDocumentChanged();
  return TRUE;
}

BOOL CVELQApp::OnFileOpen(QWidget* parent) {
  // From the open project's folder, else the most recent project's.
  CString recent = m_document ? m_document->GetPathName() : CString();
  // The front of the list is the file used last. With neither a project path nor a recent file the
  // dialog gets no start folder.
  if (recent.IsEmpty() && !m_recentFiles.empty()) recent = m_recentFiles.front();
  const QString start = recent.IsEmpty() ? QString() : QString::fromUtf8(GetFolderOfPath(recent).GetString());
  const QString path = QFileDialog::getOpenFileName(parent, QString::fromUtf8(LoadText(IDS_OPEN_FILE_TITLE).GetString()),
                                                    start, ProjectFileFilter() + ";;" + DocumentStringPart(0) + " (*)");
  if (path.isEmpty()) return FALSE;
  return OpenDocumentFile(CString(path.toStdString()));
}

// Adds the run check and the save question to LoadDocumentFile. OpenRecentFile makes these checks
// itself and calls LoadDocumentFile directly, so the user is not asked twice.
BOOL CVELQApp::OpenDocumentFile(const char* path) {
  if (RefuseWhileRunning()) return FALSE;
  if (m_document && !SaveModified()) return FALSE;
  return LoadDocumentFile(path);
}

BOOL CVELQApp::LoadDocumentFile(const char* path) {
  if (!CloseResultDisplay()) return FALSE;
  // The full path is stored, so a recent entry does not depend on the folder the program was
  // started in. A null path is treated as empty text.
  const CString full(QFileInfo(QString::fromUtf8(path ? path : "")).absoluteFilePath().toStdString());
  BOOL created = FALSE;
  EnsureDocument(&created);
  if (!m_document->OnOpenDocument(full)) {
    if (created) DestroyDocumentAndFrame();
    return FALSE;
  }
  AddToRecentFileList(full);
  m_mainFrame->OnDocumentChanged();
  return TRUE;
}

// TRUE means refused, so callers must stop; the user has then already been told.
BOOL CVELQApp::RefuseWhileRunning() {
  if (!IsRunStepInProgress()) return FALSE;
  AfxMessageBox(IDS_PROJECT_KEPT_DURING_RUN, MB_OK | MB_ICONWARNING);
  return TRUE;
}

BOOL CVELQApp::CloseResultDisplay() { return CMaterialTuningDlg::CloseOpenDisplay(); }

// TRUE lets the caller go on: nothing had changed, the user chose not to save, or the save
// succeeded. FALSE stops it.
BOOL CVELQApp::SaveModified() {
  // Cleared on each call, so that after FALSE the flag tells a failed save from a cancelled
  // question.
  m_lastSaveFailed = FALSE;
  if (!m_document || !m_document->IsModified()) return TRUE;
  const CString path = m_document->GetPathName();
  const CString name = path.IsEmpty() ? LoadText(IDS_UNTITLED) : GetFileName(path, TRUE);
  CString prompt;
  AfxFormatString1(prompt, IDS_ASK_TO_SAVE, name);
  switch (AfxMessageBox(prompt, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDCANCEL: return FALSE;
    case IDNO: return TRUE;
    default: break;
  }
  if (m_document->DoFileSave()) return TRUE;
  // The changes stay in the open project; whoever asked must not go on.
  m_lastSaveFailed = TRUE;
  AfxMessageBox(IDS_CLOSE_SAVE_FAILED, MB_OK | MB_ICONWARNING);
  return FALSE;
}

// Neither save while a run goes on: its workers write the cases while the
// save would read them; the run saves the project itself when it ends.
BOOL CVELQApp::OnFileSave() {
  if (!m_document || RefuseWhileRunning()) return FALSE;
  if (!m_document->DoFileSave()) return FALSE;
  // The path is read after the save, since a project without one gets it there.
  AddToRecentFileList(m_document->GetPathName());
  if (m_mainFrame) m_mainFrame->OnDocumentChanged();
  return TRUE;
}

BOOL CVELQApp::OnFileSaveAs() {
  if (!m_document || RefuseWhileRunning()) return FALSE;
  if (!m_document->DoSave("")) return FALSE;
  AddToRecentFileList(m_document->GetPathName());
  if (m_mainFrame) m_mainFrame->OnDocumentChanged();
  return TRUE;
}

CString CVELQApp::GetFrameTitle() const {
  CString name;
  if (m_document && !m_document->GetPathName().IsEmpty())
    name = GetFileName(m_document->GetPathName(), TRUE);
  else
    name = LoadText(IDS_UNTITLED);
  return CString::Formatted("%s - %s", name.GetString(), GetAppName().GetString());
}

// ---------------------------------------------------------------- recent files

void CVELQApp::LoadRecentFileList() {
  // The flag permits the later writes. An instance that never loads the list must not replace the
  // stored one with its own.
  m_hasRecentFileList = TRUE;
  m_recentFiles.clear();
  const CString key = CString::Formatted(kRecentFileKeyFormat, GetRegistryKey().GetString(), GetAppName().GetString());
  // The stored names count from File1. Missing or empty values are skipped, so File1 and File3
  // become entries 0 and 1.
  for (int i = 1; i <= kRecentFileCount; ++i) {
    CString path;
    if (CSettingsStore::Instance().ReadString(key, CString::Formatted("File%d", i), path) && !path.IsEmpty())
      m_recentFiles.push_back(path);
  }
}

void CVELQApp::SaveRecentFileList() const {
  if (!m_hasRecentFileList) return;
  const CString key = CString::Formatted(kRecentFileKeyFormat, GetRegistryKey().GetString(), GetAppName().GetString());
  // Names past the end are deleted: with three entries, File4 and up to kRecentFileCount go, or
  // old paths would return at the next load.
  for (int i = 0; i < kRecentFileCount; ++i) {
    const CString name = CString::Formatted("File%d", i + 1);
    if (i < static_cast<int>(m_recentFiles.size()))
      CSettingsStore::Instance().WriteString(key, name, m_recentFiles[static_cast<size_t>(i)]);
    else
      CSettingsStore::Instance().DeleteValue(key, name);
  }
}

void CVELQApp::GetRecentFileList(CStringList& list) const {
  list.RemoveAll();
  if (!m_hasRecentFileList) return;
  for (const CString& path : m_recentFiles)
    if (!path.IsEmpty()) list.AddTail(path);
}

void CVELQApp::AddToRecentFileList(const char* path) {
  if (!m_hasRecentFileList || !path || !*path) return;
  // The copy is made before the erase, so it stays valid even if path points into an entry of the
  // list.
  const CString entry(path);
  // Removing the same text first keeps an entry from appearing twice: opening B in the list A, B,
  // C gives B, A, C. The oldest entry falls off when the list is full.
  std::erase(m_recentFiles, entry);
  m_recentFiles.insert(m_recentFiles.begin(), entry);
  if (m_recentFiles.size() > static_cast<size_t>(kRecentFileCount)) m_recentFiles.resize(kRecentFileCount);
  SaveRecentFileList();
  if (m_mainFrame) m_mainFrame->UpdateRecentFileMenu();
}

void CVELQApp::RemoveFromRecentFileList(int index) {
  if (index < 0 || index >= static_cast<int>(m_recentFiles.size())) return;
  m_recentFiles.erase(m_recentFiles.begin() + index);
  SaveRecentFileList();
  if (m_mainFrame) m_mainFrame->UpdateRecentFileMenu();
}

// The command id carries the position: ID_FILE_MRU_FILE1 is index 0, the next id index 1. Ids
// outside the list open nothing.
BOOL CVELQApp::OpenRecentFile(UINT commandId) {
  const int index = static_cast<int>(commandId) - static_cast<int>(ID_FILE_MRU_FILE1);
  if (index < 0 || index >= static_cast<int>(m_recentFiles.size())) return FALSE;
  // A copy, because a successful load moves entries within the list.
  const CString path = m_recentFiles[static_cast<size_t>(index)];
  // A refusal or a cancelled save question keeps the entry; the question is asked once.
  if (RefuseWhileRunning() || !CloseResultDisplay()) return FALSE;
  if (m_document && !SaveModified()) return FALSE;
  // A missing file is reported and loses its entry before the open project is touched.
  if (!FileExists(path)) {
    CString text;
    text.Format(LoadText(IDS_OPEN_RECENT_FAILED).GetString(), path.GetString());
    AfxMessageBox(text, MB_OK | MB_ICONWARNING);
    RemoveFromRecentFileList(index);
    return FALSE;
  }
  if (LoadDocumentFile(path)) return TRUE;
  // A failed load does not reorder the list, so index still names the same entry.
  RemoveFromRecentFileList(index);
  return FALSE;
}

// ---------------------------------------------------------------- access code

void CVELQApp::SeedAccessCode() {
  // Gives this program and the pre/post program one common code. If either key already holds a
  // code, or cannot be opened, nothing is written, so a code in use is not replaced.
  CQxRegKey own(COrvelApplication::kSettingsKey);
  CQxRegKey orvel(kOrvelOwnKey);
  if (!own.Open() || !orvel.Open()) return;
  CString code;
  if (own.GetString(COrvelApplication::kAccessCodeValue, code) && !code.IsEmpty()) return;
  if (orvel.GetString(kOrvelOwnValue, code) && !code.IsEmpty()) return;
  std::random_device random;
  std::uniform_int_distribution<int> digit(0, 9);
  code.Empty();
  // The code is built as text digit by digit, so leading zeros stay: 0, 0, 4, 1, 2, 9, 0, 7 gives
  // 00412907.
  for (int i = 0; i < 8; ++i) code += static_cast<char>('0' + digit(random));
  if (!IsEightDigits(code)) return;
  // The same code goes to both keys, since each program reads its own.
  own.SetString(COrvelApplication::kAccessCodeValue, code);
  orvel.SetString(kOrvelOwnValue, code);
}

// ---------------------------------------------------------------- outside programs

CZovApplication& CVELQApp::ConnectZOV(const char* path, BOOL visible) {
  // The program is created on the first call and kept for later ones. Failure is first shown to
  // the user and then thrown, so a returned reference stands for a running connection.
  if (!m_zov.HasApplication() && !m_zov.Create()) {
    AfxMessageBox(IDS_ZOV_START_FAILED, MB_OK | MB_ICONERROR);
    AfxThrowUserException();
  }
  m_zov.SetVisible(visible);
  // Without a path the caller wants just the program, with whatever project it has.
  if (!path) return m_zov;
  // A project already open under the same path is used again without loading.
  if (m_zov.HasProject() && m_zov.GetFilePathName() == path) return m_zov;
  CBusyDlg::Show(m_mainFrame);
  CBusyDlg::SetText(GetFileName(path, TRUE));
  BOOL opened = FALSE;
  // The exception is turned into FALSE so that the busy window is closed before the error message
  // appears and the user exception leaves.
  try {
    opened = m_zov.OpenProjectFile(path);
  } catch (CException&) {
    opened = FALSE;
  }
  CBusyDlg::Close();
  if (!opened) {
    CString text;
    text.Format(LoadText(IDS_ZOV_OPEN_FAILED).GetString(), path);
    AfxMessageBox(text, MB_OK | MB_ICONERROR);
    AfxThrowUserException();
  }
  return m_zov;
}

// Follows the same steps as ConnectZOV: create once, reuse the project already open, load under
// the busy window, and throw after reporting a failure.
COrvelApplication& CVELQApp::ConnectORVEL(const char* path, BOOL visible) {
  if (!m_orvel.HasApplication() && !m_orvel.Create()) {
    AfxMessageBox(IDS_ORVEL_START_FAILED, MB_OK | MB_ICONERROR);
    AfxThrowUserException();
  }
  m_orvel.SetVisible(visible);
  if (!path) return m_orvel;
  if (m_orvel.HasProject() && m_orvel.GetFilePathName() == path) return m_orvel;
  CBusyDlg::Show(m_mainFrame);
  CBusyDlg::SetText(GetFileName(path, TRUE));
  BOOL opened = FALSE;
  try {
    opened = m_orvel.OpenProjectFile(path);
  } catch (CException&) {
    opened = FALSE;
  }
  CBusyDlg::Close();
  if (!opened) {
    CString text;
    text.Format(LoadText(IDS_ORVEL_OPEN_FAILED).GetString(), path);
    AfxMessageBox(text, MB_OK | MB_ICONERROR);
    AfxThrowUserException();
  }
  return m_orvel;
}

CExcelDriver& CVELQApp::ConnectExcel(const char* path, BOOL visible, const char* shownName) {
  BOOL started = FALSE;
  // Start runs on each call, and a thrown failure is treated like a FALSE answer so that both give
  // the same message.
  try {
    started = m_excel.Start(visible);
  } catch (CException&) {
    started = FALSE;
  }
  if (!started) {
    AfxMessageBox(IDS_EXCEL_START_FAILED, MB_OK | MB_ICONERROR);
    AfxThrowUserException();
  }
  if (!path) return m_excel;
  if (m_excel.HasWorkbook() && m_excel.GetWorkbookName() == path) return m_excel;
  // A workbook from another path is closed before the new one is opened, as the driver is shared
  // by all callers.
  if (m_excel.HasWorkbook()) m_excel.CloseWorkbook(FALSE, nullptr);
  // shownName replaces the path in the busy window and the error message; the workbook is still
  // opened from path.
  const char* shown = shownName && *shownName ? shownName : path;
  CBusyDlg::Show(m_mainFrame);
  CBusyDlg::SetText(GetFileName(shown, TRUE));
  BOOL opened = FALSE;
  try {
    opened = m_excel.OpenWorkbook(path);
  } catch (CException&) {
    opened = FALSE;
  }
  CBusyDlg::Close();
  if (!opened) {
    CString text;
    text.Format(LoadText(IDS_EXCEL_OPEN_FAILED).GetString(), shown);
    AfxMessageBox(text, MB_OK | MB_ICONERROR);
    AfxThrowUserException();
  }
  return m_excel;
}

void CVELQApp::CloseZOV() { m_zov.ForceQuit(); }
void CVELQApp::CloseORVEL() { m_orvel.Quit(); }
void CVELQApp::CloseExcel() { m_excel.ForceQuit(); }

BOOL CVELQApp::CheckServerVersions() {
  CWaitCursor wait;
  // These defaults stay when the program cannot be created or its version cannot be read, and the
  // build of 0 then fails any minimum above 0.
  struct Found {
    CString text = "N/A";
    int build = 0;
  };
  // Uses connections kept for the check, so quitting them does not go through the ones that
  // ConnectZOV and ConnectORVEL hand out.
  const auto readVersion = [](auto& connection, Found& found, auto end) {
    try {
      if (!connection.Create()) return;
      const CString text = connection.GetVersion();
      int major, minor, patch, build;
      // The result is stored after parsing, so an exception before that leaves N/A and 0 together.
      // A negative build counts as 0.
      ParseVersionString(text, major, minor, patch, build);
      found.text = text;
      found.build = build > 0 ? build : 0;
    } catch (CException&) {
    }
    // Ending has a try block of its own: it is attempted even when reading the version threw, and
    // its own failure does not keep ReleaseAll from running.
    try {
      end(connection);
    } catch (CException&) {
    }
    connection.ReleaseAll();
  };
  Found orvel, zov;
  readVersion(m_orvelCheck, orvel, [](COrvelApplication& c) { c.Quit(); });
  readVersion(m_zovCheck, zov, [](CZovApplication& c) { c.ForceQuit(); });
  const auto warn = [](const char* name, const Found& found, int minimumBuild, const char* minimumText) {
    // Just the build number is compared; with a minimum of 120, build 119 warns and build 120 does
    // not.
    if (found.build >= minimumBuild) return;
    CString text;
    text.Format(LoadText(IDS_OUTSIDE_VERSION_TOO_OLD).GetString(), name, found.text.GetString(), minimumText);
    CGfxUtil::WarningBox(text, 0, nullptr);
  };
  warn("ORVEL II", orvel, kOrvelMinimumBuild, kOrvelMinimumText);
  warn("ZOV III", zov, kZovMinimumBuild, kZovMinimumText);
  // An old version leads to a warning but does not stop the caller.
  return TRUE;
}

void CVELQApp::CloseConnections() {
  CloseExcel();
  CloseZOV();
  CloseORVEL();
  // In a user's start the served object is withdrawn before it is released, so clients cannot
  // reach it while it goes away.
  if (m_standAlone) {
    if (m_served) m_served->Revoke();
    m_served.reset();
    return;
  }
  // In an automation start the window is hidden only if NotifyClient reports success.
  if (NotifyClient(NOTIFY_APP_CLOSING) && m_mainFrame) m_mainFrame->hide();
}

// ---------------------------------------------------------------- document host

BOOL CVELQApp::IsAttended() const { return m_standAlone || (m_onDisplay && m_frameShown.load()); }

CString CVELQApp::GetVersionText() const {
  // The constructor fills this text from the program file; the built-in numbers serve when it had
  // no version.
  if (!m_versionText.IsEmpty()) return m_versionText;
  return CString::Formatted("%d.%d.%d build(%d)", VELQ_VERSION_MAJOR, VELQ_VERSION_MINOR, VELQ_VERSION_PATCH, VELQ_VERSION_BUILD);
}

BOOL CVELQApp::CreateProjectFromBaseModel(CVELQDoc& document, const CString& documentPath) {
  return GetRunSteps().CreateProjectFromBaseModel(document, documentPath);
}

// ---------------------------------------------------------------- commands

void CVELQApp::OnAppAbout(QWidget* parent) {
  CAboutDlg about(parent);
  about.DoModal();
}

void CVELQApp::OnCheckLastVersion() { CheckLastVersionMenu(m_versionCheck); }

// Switches the setting over: any value other than 0 becomes 0, and 0 becomes 1.
void CVELQApp::OnAutoCheckLastVersion() { SetAutoCheckLastVer(GetAutoCheckLastVer() != 0 ? 0 : 1); }

void CVELQApp::OnOpenVersionHistory() { OpenVersionHistory(m_versionCheck); }

void CVELQApp::NotifyLanguageChanged() {
  // Without a main window there is nobody to tell.
  if (m_mainFrame) m_mainFrame->SendMessage(WM_LANGUAGE_CHANGED, 0, 0);
}
