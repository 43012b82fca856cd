/*
 * Opens the dialogs and the spreadsheet that a run asks for through IRunWindows. The methods hold
 * no state of their own: each passes its call to a dialog class or to the CVELQApp instance, and a
 * cancelled dialog or a missing application becomes a plain return value.
 */
#include "app/shell/shellwindows.h"

#include "app/engine/identificationengine.h"
#include "app/shell/mainframe.h"
#include "app/shell/materialtuningdlg.h"
#include "app/shell/outputlistdlg.h"
#include "app/shell/progressdlg.h"
#include "app/shell/velqapp.h"
#include "platform/system/messages.h"

namespace {

// The main window, the parent of the windows the steps open; nullptr without one.
QWidget* MainWindow() {
  CVELQApp* app = CVELQApp::Get();
  return app ? app->GetMainFrame() : nullptr;
}

}  // namespace

BOOL CShellRunWindows::RunOutputSetup(CVELQProject&) {
  COutputListDlg dialog(nullptr);
  return dialog.DoModal() != IDCANCEL;
}

int CShellRunWindows::SelectOutput(CVELQProject&) {
  // A cancelled dialog gives -1, which callers must test before using the index. The mode has to
  // be set before DoModal runs the dialog.
  COutputListDlg dialog(nullptr);
  dialog.m_selectionMode = TRUE;
  return dialog.DoModal() == IDCANCEL ? -1 : dialog.m_selectedIndex;
}

void CShellRunWindows::ShowResultDisplay(std::unique_ptr<CIdentificationEngine> engine, CVELQInputData& data) {
  CMaterialTuningDlg::OpenResultDisplay(std::move(engine), data, MainWindow());
}

BOOL CShellRunWindows::CloseResultDisplay() { return CMaterialTuningDlg::CloseOpenDisplay(); }

IRunProgress* CShellRunWindows::ShowProgress() { return CProgressDlg::Show(MainWindow()); }

IRunProgress* CShellRunWindows::GetProgress() { return CProgressDlg::Get(); }

void CShellRunWindows::CloseProgress() { CProgressDlg::Close(); }

CExcelDriver* CShellRunWindows::ConnectSpreadsheet(const char* path, const char* shownName) {
  // The driver stays owned by the application. nullptr means there is no application; a failed
  // start or open leaves ConnectExcel as an exception.
  CVELQApp* app = CVELQApp::Get();
  return app ? &app->ConnectExcel(path, FALSE, shownName) : nullptr;
}

void CShellRunWindows::CloseSpreadsheet() {
  if (CVELQApp* app = CVELQApp::Get()) app->CloseExcel();
}
