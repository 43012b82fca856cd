/*
 * Runs the main window: it builds the menus, bars and form, turns menu and tool bar actions into
 * calls on the application object, and keeps the frame at the size of its contents. Clicks reach
 * OnCommand as command numbers through a zero timer, while messages come in through SendMessage.
 * The exit command, WM_CLOSE and the quit request all lead to close(), so closeEvent decides
 * whether the window may go. After a change of document or language the texts and the form are
 * renewed first and the frame is fitted to them afterwards.
 */
#include "app/shell/mainframe.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <unistd.h>

#include "app/shell/regkey.h"
#include "app/shell/resource.h"
#include "app/shell/velqapp.h"
#include "app/shell/velqview.h"
#include "lang/textids.h"
#include "platform/system/messages.h"
#include "platform/system/windowlist.h"
#include "platform/ui/keyindicators.h"
#include "platform/ui/placement.h"

IMPLEMENT_DYNAMIC(CMainFrame, CObject)

CMainFrame::CMainFrame(CVELQApp& app) : m_app(app) {
  // No minimise or maximise button is asked for, in keeping with the fixed size that FitToForm
  // sets.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setWindowIcon(LoadResourceIcon(IDR_MAINFRAME));
  m_toolBar = new QToolBar(this);
  m_toolBar->setObjectName(ControlName(ID_VIEW_TOOLBAR));
  m_toolBar->setIconSize(QSize(24, 24));
  addToolBar(Qt::TopToolBarArea, m_toolBar);
  m_statusText = new QLabel(this);
  statusBar()->setObjectName(ControlName(ID_VIEW_STATUS_BAR));
  statusBar()->addWidget(m_statusText, 1);
  AddKeyIndicators(statusBar(), {ID_INDICATOR_KANA, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL});
  m_view = new CVELQView(m_app, this);
  setCentralWidget(m_view);
  // Connected to the bar, not to single actions, so that it still holds after LoadMenusAndBars has
  // filled the bar again.
  connect(menuBar(), &QMenuBar::triggered, this, [this](QAction* action) {
    const UINT id = action->data().toUInt();
    // After the menu has closed: a command may rebuild the menus.
    QTimer::singleShot(0, this, [this, id] { OnCommand(id); });
  });
  connect(m_toolBar, &QToolBar::actionTriggered, this, [this](QAction* action) {
    // The number is read now, because the action itself may be gone when the timer fires.
    const UINT id = action->data().toUInt();
    QTimer::singleShot(0, this, [this, id] { OnCommand(id); });
  });
  // Comes after the tool bar, the status text and the view exist, because it fills the first two
  // and the calls that follow it use the view.
  LoadMenusAndBars();
  SetAppMainWindow(this);
  SetThreadMainWindow(this);
  // The title function captures this, so the destructor has to take the window off the list.
  m_windowHandle = AfxRegisterTopLevelWindow([this] { return CString(windowTitle().toStdString()); },
                                             static_cast<DWORD>(::getpid()));
  OnDocumentChanged();
}

CMainFrame::~CMainFrame() {
  AfxUnregisterTopLevelWindow(static_cast<HWND>(m_windowHandle));
  // Cleared only while they still name this frame, so that another window set in the meantime
  // keeps its place.
  if (GetAppMainWindow() == this) SetAppMainWindow(nullptr);
  if (GetThreadMainWindow() == this) SetThreadMainWindow(nullptr);
  m_app.OnMainFrameDestroyed(this);
}

void CMainFrame::LoadMenusAndBars() {
  BuildMenuBar(menuBar(), IDR_MAINFRAME, &m_menuActions);
  // findChildren also goes down into submenus, so the marks are brought up to date whichever menu
  // opens. Menus built anew need this connection anew.
  for (QMenu* menu : menuBar()->findChildren<QMenu*>())
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandUI(); });
  BuildToolBar(m_toolBar, IDR_MAINFRAME, &m_toolActions);
  m_statusText->setText(QString::fromUtf8(LoadText(velq_text::IDS_IDLE_MESSAGE).GetString()));
  UpdateRecentFileMenu();
  UpdateCommandUI();
}

void CMainFrame::FitToForm() {
  // Lifts the fixed size set by an earlier call, which would otherwise hold adjustSize to the old
  // measure.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // The bars and the form measure their new texts first: a size hint kept
  // from the language before would leave the frame a pixel off.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (layout()) layout()->invalidate();
  // The form takes its size first, then the frame around it, and only the finished size is fixed.
  m_view->adjustSize();
  adjustSize();
  setFixedSize(sizeHint());
  if (isVisible()) KeepInsideScreen(this);
}

QAction* CMainFrame::FindAction(UINT id) const {
  // Looks in the menus only, not in the tool bar. Callers must be ready for a null result.
  const auto found = m_menuActions.find(id);
  return found == m_menuActions.end() ? nullptr : found->second;
}

void CMainFrame::OnDocumentChanged() {
  setWindowTitle(QString::fromUtf8(m_app.GetFrameTitle().GetString()));
  // The view is filled before FitToForm, since its contents decide the size of the frame.
  m_view->OnInitialUpdate();
  FitToForm();
  UpdateCommandUI();
}

void CMainFrame::UpdateRecentFileMenu() {
  CStringList files;
  m_app.GetRecentFileList(files);
  for (int i = 0; i < kRecentFileMenuEntries; ++i) {
    QAction* action = FindAction(ID_FILE_MRU_FILE1 + static_cast<UINT>(i));
    if (!action) continue;
    const bool used = i < files.GetCount();
    action->setVisible(used);
    // The first entry reads "&1" and the file, which makes 1 its access key. The path is filled in
    // last, so a percent sign and digit in it are not taken for a placeholder.
    if (used) action->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(QString::fromUtf8(files.GetAt(i).GetString())));
  }
}

void CMainFrame::UpdateCommandUI() {
  // setChecked does not emit triggered, so setting a mark here runs no command.
  const auto check = [this](UINT id, bool on) {
    if (QAction* action = FindAction(id)) action->setChecked(on);
  };
  check(ID_LANGUAGE_ENGLISH, m_app.GetLanguage() == kLanguageEnglish);
  check(ID_LANGUAGE_JAPANESE, m_app.GetLanguage() == kLanguageJapanese);
  check(ID_AUTO_CHECK_LAST_VERSION, GetAutoCheckLastVer() != 0);
  // isHidden tells whether the bar was hidden on purpose. isVisible would be false for both bars
  // until the frame itself is shown, as during the constructor.
  check(ID_VIEW_TOOLBAR, !m_toolBar->isHidden());
  check(ID_VIEW_STATUS_BAR, !statusBar()->isHidden());
  const bool hasDocument = m_app.GetDocument() != nullptr;
  // A command may have actions in the menus and on the tool bar, so the entries of both maps are
  // set.
  for (UINT id : {static_cast<UINT>(ID_FILE_SAVE), static_cast<UINT>(ID_FILE_SAVE_AS)}) {
    for (auto [it, end] = m_menuActions.equal_range(id); it != end; ++it) it->second->setEnabled(hasDocument);
    for (auto [it, end] = m_toolActions.equal_range(id); it != end; ++it) it->second->setEnabled(hasDocument);
  }
}

void CMainFrame::OnCommand(UINT id) {
  // The recent files take a run of consecutive numbers, and the application gets the command
  // number, not the index.
  if (id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + kRecentFileMenuEntries) {
    m_app.OpenRecentFile(id);
  } else {
    switch (id) {
      case ID_FILE_NEW: m_app.OnFileNew(); break;
      case ID_FILE_OPEN: m_app.OnFileOpen(this); break;
      case ID_FILE_SAVE: m_app.OnFileSave(); break;
      case ID_FILE_SAVE_AS: m_app.OnFileSaveAs(); break;
      case ID_APP_EXIT: SendMessage(WM_CLOSE, 0, 0); break;
      case ID_APP_ABOUT: m_app.OnAppAbout(this); break;
      case ID_LANGUAGE_ENGLISH: m_app.SetLanguage(kLanguageEnglish); break;
      case ID_LANGUAGE_JAPANESE: m_app.SetLanguage(kLanguageJapanese); break;
      case ID_CHECK_LAST_VERSION: m_app.OnCheckLastVersion(); break;
      case ID_AUTO_CHECK_LAST_VERSION: m_app.OnAutoCheckLastVersion(); break;
      case ID_OPEN_VERSION_HISTORY: m_app.OnOpenVersionHistory(); break;
      case ID_VIEW_TOOLBAR: m_toolBar->setVisible(m_toolBar->isHidden()); FitToForm(); break;
      case ID_VIEW_STATUS_BAR: statusBar()->setVisible(statusBar()->isHidden()); FitToForm(); break;
      default: break;
    }
  }
  // A click flips the mark of a checkable action by itself. This sets it back to the real state,
  // for example when the language already in use was chosen again.
  UpdateCommandUI();
}

LPARAM CMainFrame::SendMessage(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_CLOSE: close(); return 0;
    case WM_QUIT_REQUEST: {
      if (CVELQDoc* document = m_app.GetDocument()) {
        // The client's answer to the save question does not stop the quit;
        // a save that failed does, so that no change is lost unsaid.
        if (wParam != 0 && !m_app.SaveModified() && m_app.LastSaveFailed()) return 0;
        // Marks the document as unmodified so that closeEvent has no changes to ask about. With
        // wParam 0 the changes are dropped without a question.
        document->SetModifiedFlag(FALSE);
      }
      // closeEvent can still refuse, for instance during a run; the caller gets 0 either way.
      close();
      return 0;
    }
    case WM_LANGUAGE_CHANGED:
      // Menus, form and title take their new texts before FitToForm measures them.
      LoadMenusAndBars();
      m_view->OnLanguageChanged();
      setWindowTitle(QString::fromUtf8(m_app.GetFrameTitle().GetString()));
      FitToForm();
      return 0;
    default: return 0;
  }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // The run test comes first, so no save question appears when the close would be refused anyway.
  // Without a document there is nothing to save.
  if (m_app.RefuseWhileRunning() || (m_app.GetDocument() && !m_app.SaveModified())) {
    event->ignore();
    return;
  }
  // Done only once the close is certain, so that a refused close leaves the connections open.
  m_app.CloseConnections();
  event->accept();
}
