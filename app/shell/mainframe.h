#pragma once
// The program's one window: a fixed-size frame with the menu, the tool bar
// and the status bar of the language library around the form view. It
// keeps the automation client's window handle, handles the quit request and
// runs the shutdown of the outside programs when it closes.
#include <QMainWindow>

#include "platform/classlib/object.h"
#include "platform/system/hostwindow.h"
#include "platform/ui/resources.h"

class CVELQApp;
class CVELQView;
class QLabel;

class CMainFrame : public QMainWindow, public CObject, public IHostWindow {
  DECLARE_DYNAMIC(CMainFrame)

 public:
  explicit CMainFrame(CVELQApp& app);
  ~CMainFrame() override;

  // WM_CLOSE (close sequence), WM_QUIT_REQUEST (wParam non-zero offers to
  // save first), WM_LANGUAGE_CHANGED (menus, tool bar and captions reload).
  LPARAM SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  LONG GetClientHWnd() const override { return m_clientHWnd; }
  void SetClientHWnd(LONG window) { m_clientHWnd = window; }
  // The window's handle in the list of top-level windows.
  void* GetWindowHandle() const { return m_windowHandle; }

  CVELQView* GetView() const { return m_view; }
  // The document was made new or opened: title, view and commands.
  void OnDocumentChanged();
  void UpdateRecentFileMenu();
  // Runs a command of the menu or tool bar.
  void OnCommand(UINT id);
  // Check marks and enabled states of the commands.
  void UpdateCommandUI();
  QAction* FindAction(UINT id) const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void LoadMenusAndBars();
  void FitToForm();

  CVELQApp& m_app;
  CVELQView* m_view = nullptr;
  QToolBar* m_toolBar = nullptr;
  QLabel* m_statusText = nullptr;
  CommandActions m_menuActions;
  CommandActions m_toolActions;
  LONG m_clientHWnd = 0;
  void* m_windowHandle = nullptr;
};
