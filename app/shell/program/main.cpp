// The program VELQ3.
#include <QApplication>
#include <QClipboard>
#include <cstdio>
#include <cstdlib>

#include "app/run/runcontroller.h"
#include "app/shell/appproxy.h"
#include "app/shell/desktopentry.h"
#include "app/shell/fileversion.h"
#include "app/shell/shellwindows.h"
#include "app/shell/unattended.h"
#include "app/shell/velqapp.h"
#include "platform/automation/activation.h"
#include "platform/automation/bus.h"
#include "platform/system/clipboard.h"
#include "platform/system/messages.h"
#include "platform/ui/messagesink.h"

namespace {

// The window system's clipboard, for the tables' copy and paste.
class WindowClipboard : public IClipboard {
 public:
  CString GetText() override { return CString(QGuiApplication::clipboard()->text().toStdString()); }
  void SetText(const CString& text) override { QGuiApplication::clipboard()->setText(QString::fromUtf8(text.GetString())); }
};

// After a client's Quit: when the outside programs still held are ended,
// and when the program ends whatever still runs.
constexpr int kQuitGraceMs = 3000;
constexpr int kQuitDeadlineMs = 7000;

bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
}

}  // namespace

// Started by automation: the client decides whether the program is seen,
// and it serves its client also where there is no display at all.
bool IsAutomationStart(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return ParseVELQCommandLine(arguments).IsAutomationStart();
}

int main(int argc, char** argv) {
  if (!HasDisplay() && IsAutomationStart(argc, argv)) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "VELQ3 needs a display, and none is set (DISPLAY and WAYLAND_DISPLAY are empty).\n"
                 "Run it in a desktop session, or under a virtual display:\n"
                 "  xvfb-run -a %s\n"
                 "or without any window system (nothing is shown):\n"
                 "  QT_QPA_PLATFORM=offscreen %s\n",
                 argv[0], argv[0]);
    return 2;
  }
  QApplication qapp(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  InstallWindowMessageBoxSink();
  WindowClipboard clipboard;
  SetClipboard(&clipboard);

  // The project steps of the form view and the document, and the windows
  // they open.
  CRunControllerSteps runSteps;
  SetRunSteps(&runSteps);
  CShellRunWindows runWindows;
  SetRunWindows(&runWindows);
  int result = 0;
  {
    CVELQApp app;
    // While nobody sees the program, its messages go to the log and the client.
    InstallUnattendedMessages(&app);
    // A client that may end the program as a server (its starter) ends it as
    // the served Quit does: a run stops first and the outside programs go.
    AfxBusSetQuitHandler([&app] { CAppProxy::QuitApplication(&app); });
    const CVELQCommandLine commandLine = ParseVELQCommandLine(QApplication::arguments());
    app.SetDesktopRegistration(GetOwnModulePath());
    // On the session bus (when there is one) the program serves
    // "VELQ.Application": a user start registers it as the running object,
    // a start by automation serves the client that started it.
    if (AfxBusConnect()) InstallClientNotificationSignals();
    // A client's Quit ends the program within seconds, also when an outside program hangs.
    SetQuitDeadline(kQuitGraceMs, kQuitDeadlineMs);
    CVELQApp::SetServedApplicationFactory(CAppProxy::MakeUserStartFactory());
    CVELQApp::SetFileHandOver(HandFileToRunningProgram);
    if (app.InitInstance(commandLine)) {
      if (commandLine.IsAutomationStart() && !AfxServeActivation(argc, argv))
        std::fprintf(stderr, "VELQ3: started by automation without a client to serve (no --automation-name or no bus)\n");
      // A user's program ends with its last window; one started by
      // automation when its client lets go (or quits), never because a
      // message box, the last window shown, was answered.
      QApplication::setQuitOnLastWindowClosed(!commandLine.IsAutomationStart());
      result = QApplication::exec();
    }
    app.ExitInstance();
    InstallUnattendedMessages(nullptr);
  }
  SetRunWindows(nullptr);
  SetRunSteps(nullptr);
  SetClipboard(nullptr);
  SetMessageBoxSink(nullptr);
  return result;
}
