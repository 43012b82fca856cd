#include "app/shell/appproxy.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "app/drivers/comapplication.h"
#include "app/model/paths.h"
#include "app/shell/fileversion.h"
#include "app/shell/mainframe.h"
#include "app/shell/progressdlg.h"
#include "app/shell/resource.h"
#include "app/shell/servedmodel.h"
#include "datacore/dispatch.h"
#include "datacore/oleutil.h"
#include "datacore/served.h"
#include "platform/automation/activation.h"
#include "platform/automation/bus.h"
#include "platform/system/hostwindow.h"
#include "platform/system/messages.h"
#include "platform/system/windowlist.h"

IMPLEMENT_DYNCREATE(CAppProxy, CCmdTarget)
IMPLEMENT_OLECREATE(CAppProxy, CAppProxy::kProgId, 0x9d3b7e52, 0x1c4a, 0x4f0e, 0xa6, 0x2d, 0x71, 0x88, 0x3e, 0x05, 0xb9, 0xc4)

BEGIN_DISPATCH_MAP(CAppProxy, CCmdTarget)
  DISP_PROPERTY_EX(CAppProxy, "Version", GetVersion, SetNotSupported, VT_BSTR)
  DISP_PROPERTY_EX(CAppProxy, "IsVisible", GetIsVisible, SetNotSupported, VT_BOOL)
  DISP_PROPERTY_EX(CAppProxy, "Project", GetProject, SetNotSupported, VT_DISPATCH)
  DISP_PROPERTY_EX(CAppProxy, "ProjectFile", GetProjectFile, SetProjectFile, VT_BSTR)
  DISP_PROPERTY_EX(CAppProxy, "ClientHWnd", GetClientHWnd, SetClientHWnd, VT_I4)
  DISP_PROPERTY_EX(CAppProxy, "ModuleFileName", GetModuleFileName, SetNotSupported, VT_BSTR)
  DISP_FUNCTION(CAppProxy, "SetVisible", SetVisible, VT_EMPTY, VTS_BOOL)
  DISP_FUNCTION(CAppProxy, "NewDocument", NewDocument, VT_BOOL, VTS_BSTR)
  DISP_FUNCTION(CAppProxy, "OpenProjectFile", OpenProjectFile, VT_BOOL, VTS_BSTR)
  DISP_FUNCTION(CAppProxy, "Save", Save, VT_BOOL, VTS_NONE)
  DISP_FUNCTION(CAppProxy, "SaveAs", SaveAs, VT_BOOL, VTS_BSTR)
  DISP_FUNCTION(CAppProxy, "GetHwnd", GetHwnd, VT_I4, VTS_NONE)
  DISP_FUNCTION(CAppProxy, "GetProcessID", GetProcessID, VT_I4, VTS_NONE)
  DISP_FUNCTION(CAppProxy, "Quit", Quit, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CAppProxy, "ShellOpen", ShellOpen, VT_BOOL, VTS_BSTR)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CAppProxy, CCmdTarget)
  INTERFACE_PART(CAppProxy, IID_IVELQApplication, Dispatch)
END_INTERFACE_MAP()

namespace {

// Cleared by the first show of the main window in this process: that one
// shows it normally, every later one restores it.
bool g_firstShow = true;

CVELQDoc* Document(CVELQApp* app) { return app ? app->GetDocument() : nullptr; }
CMainFrame* Frame(CVELQApp* app) { return app ? app->GetMainFrame() : nullptr; }

// The application object a user start holds: the served object with the
// reference made at its creation, registered as the running object.
class CServedApplication : public IServedApplication {
 public:
  explicit CServedApplication(CAppProxy* proxy) : m_proxy(proxy) {}
  ~CServedApplication() override { m_proxy->ExternalRelease(); }
  void Revoke() override { m_proxy->RevokeActiveObject(); }

 private:
  CAppProxy* m_proxy;
};

int g_quitGraceMs = 0;
int g_quitDeadlineMs = 0;

// The deadline of a quit, once per process.
void ArmQuitDeadline() {
  static std::atomic<bool> armed{false};
  if (g_quitDeadlineMs <= 0 || armed.exchange(true)) return;
  QTimer::singleShot(g_quitGraceMs, QCoreApplication::instance(), [] { CComApplication::EndAllStarted(); });
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(g_quitDeadlineMs));
    std::fprintf(stderr, "[VELQ] the quit did not end the program within %d ms: it ends now\n", g_quitDeadlineMs);
    std::_Exit(0);
  }).detach();
}

// Carries out the quit request once no run is going on any more. The run was
// told to stop and its outside programs were ended, so its workers end; the
// close sequence then ends the rest.
void QuitAfterRun(CVELQApp* app) {
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setInterval(100);
  QObject::connect(timer, &QTimer::timeout, [timer, app] {
    CVELQDoc* document = Document(app);
    if (velq_served::IsProjectRunning(document ? document->GetProject() : nullptr)) {
      if (CProgressDlg::Get()) CProgressDlg::Close();
      return;
    }
    timer->stop();
    timer->deleteLater();
    if (CMainFrame* frame = Frame(app)) {
      frame->SendMessage(WM_QUIT_REQUEST, 0, 0);
      QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    }
  });
  timer->start();
}

}  // namespace

CAppProxy::CAppProxy() : m_app(CVELQApp::Get()) {
  EnableAutomation();
  QfxOleLockApp(this);
}

CAppProxy::~CAppProxy() { QfxOleUnlockApp(this); }

void CAppProxy::ResetFirstShow() { g_firstShow = true; }

// ---- running object ---------------------------------------------------------------

BOOL CAppProxy::RegisterActiveObject() {
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(kProgId, &clsid))) return FALSE;
  IUnknown* running = nullptr;
  if (SUCCEEDED(::GetActiveObject(clsid, nullptr, &running)) && running) {
    // Another user-started program is registered: this one stays unregistered.
    running->Release();
    return FALSE;
  }
  DWORD cookie = 0;
  if (FAILED(::RegisterActiveObject(GetIDispatch(FALSE), clsid, ACTIVEOBJECT_WEAK, &cookie))) return FALSE;
  m_cookie = cookie;
  return TRUE;
}

BOOL CAppProxy::RevokeActiveObject() {
  if (m_cookie == 0) return TRUE;
  const DWORD cookie = m_cookie;
  m_cookie = 0;
  if (SUCCEEDED(::RevokeActiveObject(cookie, nullptr))) return TRUE;
  AfxMessageBox("Failed to RevokeActiveObejct()");
  return FALSE;
}

ServedApplicationFactory CAppProxy::MakeUserStartFactory() {
  return [](CVELQApp&) -> std::unique_ptr<IServedApplication> {
    auto* proxy = new CAppProxy;
    proxy->RegisterActiveObject();
    return std::make_unique<CServedApplication>(proxy);
  };
}

// ---- served members ------------------------------------------------------------------

BSTR CAppProxy::GetVersion() {
  CFileVersionInfo version;
  return qx_served::TextOf(version.LoadOwnModule() ? version.GetFileVersion() : CString());
}

BOOL CAppProxy::GetIsVisible() {
  CMainFrame* frame = Frame(m_app);
  return frame && frame->isVisible();
}

IDispatch* CAppProxy::GetProject() {
  CVELQDoc* document = Document(m_app);
  return document ? qx_served::DispatchOf(document->GetProject()) : nullptr;
}

BSTR CAppProxy::GetProjectFile() {
  CVELQDoc* document = Document(m_app);
  return qx_served::TextOf(document ? document->GetPathName() : CString());
}

// Only the path the next Save writes to: nothing is saved or loaded.
void CAppProxy::SetProjectFile(const char* path) {
  CVELQDoc* document = Document(m_app);
  if (!document) return;
  document->SetPathName(path);
  if (path && *path) m_app->AddToRecentFileList(path);
}

LONG CAppProxy::GetClientHWnd() {
  CMainFrame* frame = Frame(m_app);
  return frame ? frame->GetClientHWnd() : 0;
}

void CAppProxy::SetClientHWnd(LONG window) {
  if (CMainFrame* frame = Frame(m_app)) frame->SetClientHWnd(window);
}

BSTR CAppProxy::GetModuleFileName() { return qx_served::TextOf(GetOwnModulePath()); }

void CAppProxy::SetVisible(BOOL show) {
  CMainFrame* frame = Frame(m_app);
  if (!frame) return;
  if (!show) {
    if (frame->isVisible()) frame->hide();
    return;
  }
  if (frame->isVisible()) return;
  if (g_firstShow)
    frame->show();
  else
    frame->showNormal();
  g_firstShow = false;
  frame->raise();
  frame->activateWindow();
  frame->update();
}

BOOL CAppProxy::NewDocument(const char* path) {
  CVELQDoc* document = Document(m_app);
  if (!path || !*path || !document) return FALSE;
  // A new project would delete the cases a run or the result display is using.
  velq_served::CheckChange(document->GetProject(), document->GetProject());
  const BOOL made = document->NewDocument(path);
  if (CMainFrame* frame = Frame(m_app)) frame->OnDocumentChanged();
  return made;
}

BOOL CAppProxy::OpenProjectFile(const char* path) {
  if (!m_app || !path || !*path || !QFileInfo(QString::fromUtf8(path)).isFile()) return FALSE;
  CVELQDoc* document = Document(m_app);
  const CVELQProject* project = document ? document->GetProject() : nullptr;
  velq_served::CheckChange(project, project);
  return m_app->OpenDocumentFile(path);
}

// Not while a run goes on: its workers write the cases' results while the
// save would read them; the run saves the project itself when it ends.
BOOL CAppProxy::Save() {
  CVELQDoc* document = Document(m_app);
  if (!document) return FALSE;
  velq_served::RefuseWhileRunning(document->GetProject());
  return m_app->OnFileSave();
}

BOOL CAppProxy::SaveAs(const char* path) {
  CVELQDoc* document = Document(m_app);
  if (!document) return FALSE;
  velq_served::RefuseWhileRunning(document->GetProject());
  if (!path || !*path) return m_app->OnFileSaveAs();
  if (!document->DoSave(path)) return FALSE;
  m_app->AddToRecentFileList(document->GetPathName());
  if (CMainFrame* frame = Frame(m_app)) frame->OnDocumentChanged();
  return TRUE;
}

LONG CAppProxy::GetHwnd() {
  CMainFrame* frame = Frame(m_app);
  return frame ? static_cast<LONG>(reinterpret_cast<intptr_t>(frame->GetWindowHandle())) : 0;
}

LONG CAppProxy::GetProcessID() {
  CMainFrame* frame = Frame(m_app);
  return frame ? static_cast<LONG>(GetWindowThreadProcessId(static_cast<HWND>(frame->GetWindowHandle()), nullptr)) : 0;
}

// Closes without asking to save. A run going on is stopped first: no further
// case starts, the outside programs its cases use are ended (their calls
// fail, whatever they were waiting for), and the quit follows once the run
// has returned.
void CAppProxy::Quit() { QuitApplication(m_app); }

void CAppProxy::QuitApplication(CVELQApp* app) {
  ArmQuitDeadline();
  CMainFrame* frame = Frame(app);
  if (!frame) {
    // No main window (still starting, or closing): the event loop is told to
    // end; before it runs, the deadline armed above ends the program.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return;
  }
  CVELQDoc* document = Document(app);
  if (velq_served::IsProjectRunning(document ? document->GetProject() : nullptr)) {
    if (CProgressDlg::Get()) CProgressDlg::Close();
    CComApplication::EndAllStarted();
    QuitAfterRun(app);
    return;
  }
  frame->SendMessage(WM_QUIT_REQUEST, 0, 0);
  // A hidden window's close does not end the program by itself.
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

// A file the user opened from the desktop in a second start of the program.
BOOL CAppProxy::ShellOpen(const char* path) { return m_app && m_app->AcceptHandedFile(path); }

BOOL HandFileToRunningProgram(const char* path) {
  if (!path || !*path || !AfxBusIsConnected()) return FALSE;
  const CString owner = AfxBusNameOwner(AfxRunningObjectName(CAppProxy::kProgId));
  if (owner.IsEmpty() || owner == AfxBusUniqueName()) return FALSE;
  IDispatch* running = nullptr;
  if (FAILED(AfxBusGetActiveObject(owner, CAppProxy::kProgId, &running)) || !running) return FALSE;
  CDispatch program(running, TRUE);
  CDispParams params(1);
  params.SetString(0, QFileInfo(QString::fromUtf8(path)).absoluteFilePath().toUtf8().constData());
  BOOL taken = FALSE;
  try {
    program.CallMethod("ShellOpen", &params, VT_BOOL, &taken);
  } catch (CException&) {
    taken = FALSE;  // a program too old to know it, or gone meanwhile
  }
  return taken;
}

// ---- notifications as signals ----------------------------------------------------------

BOOL InstallClientNotificationSignals() {
  if (!AfxBusIsConnected()) return FALSE;
  SetClientMessagePoster([](LONG window, UINT message, WPARAM wParam, LPARAM lParam) -> BOOL {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/VELQ"), QStringLiteral("com.wendmoor.VELQ.Client"),
                                                     QStringLiteral("Notification"));
    signal << static_cast<qint32>(window) << static_cast<quint32>(message) << static_cast<qint32>(wParam)
           << static_cast<quint32>(lParam);
    return QDBusConnection::sessionBus().send(signal) ? TRUE : FALSE;
  });
  // Each failed case of a run, just before the run-failed notification.
  SetRunFailurePoster([](LONG window, const CaseRunFailure& failure) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/VELQ"), QStringLiteral("com.wendmoor.VELQ.Client"),
                                                     QStringLiteral("RunFailed"));
    signal << static_cast<qint32>(window) << QString::fromUtf8(failure.outputName.GetString())
           << QString::fromUtf8(failure.text.GetString()) << static_cast<quint32>(::getpid());
    QDBusConnection::sessionBus().send(signal);
  });
  return TRUE;
}

void SetQuitDeadline(int graceMs, int deadlineMs) {
  g_quitGraceMs = graceMs;
  g_quitDeadlineMs = deadlineMs;
}
