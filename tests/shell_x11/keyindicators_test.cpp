// The status bar's lock-key panes on a real X display: an X server (Xvfb)
// started by the test, whose keyboard lights the test sets as a user's lock
// keys set them, through the server's keyboard extension.
#include <QLabel>
#include <QStatusBar>
#include <cstdlib>

#include "app/shell/mainframe.h"
#include "platform/ui/keyindicators.h"
#include "platform/ui/resources.h"
#include "tests/shell/shell_support.h"
#include "tests/support/private_bus.h"
#include "tests/support/virtual_display.h"

// Xlib after Qt's headers (its macros would clash with them).
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace {

// The display comes before the application, which is made on it; so does a
// session bus of the test's own, which Qt's X11 platform connects to (without
// one the bus library would look for one through the display).
class OnVirtualDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    testing_support::PrivateBus();
    testing_support::VirtualDisplay();
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
};
const auto* const g_display = ::testing::AddGlobalTestEnvironment(new OnVirtualDisplay);

// The lights of the display's keyboard, set from a connection of the test's own.
class Keyboard {
 public:
  Keyboard() : m_display(XOpenDisplay(testing_support::VirtualDisplay().c_str())) {}
  ~Keyboard() {
    if (!m_display) return;
    Set(false, false, false);
    XCloseDisplay(m_display);
  }
  bool IsOpen() const { return m_display != nullptr; }
  // Caps Lock and Num Lock lock their modifiers, as their keys do; Scroll
  // Lock has no modifier in the server's keymap and drives its light alone.
  void Set(bool caps, bool num, bool scroll) {
    const unsigned numLock = XkbKeysymToModifiers(m_display, XK_Num_Lock);
    XkbLockModifiers(m_display, XkbUseCoreKbd, LockMask | numLock, (caps ? LockMask : 0) | (num ? numLock : 0));
    XkbSetNamedIndicator(m_display, XInternAtom(m_display, "Scroll Lock", False), True, scroll ? True : False, False,
                         nullptr);
    XSync(m_display, False);
  }

 private:
  Display* m_display;
};

using shelltest::ShellTest;

QString PaneText(CMainFrame* frame, UINT id) {
  const auto* pane = frame->statusBar()->findChild<QLabel*>(ControlName(static_cast<int>(id)));
  return pane ? pane->text() : QStringLiteral("<no pane>");
}

TEST_F(ShellTest, TheLockKeyPanesShowTheKeyboardsLights) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  Keyboard keyboard;
  ASSERT_TRUE(keyboard.IsOpen());
  StartWithFile(MakeProjectFile("p.vlq", 0));
  CMainFrame* frame = m_app->GetMainFrame();
  const struct {
    bool caps, num, scroll;
  } states[] = {{true, false, false}, {false, true, false}, {false, false, true}, {true, true, true}, {false, false, false}};
  for (const auto& state : states) {
    keyboard.Set(state.caps, state.num, state.scroll);
    const QString caps = state.caps ? "CAP" : "", num = state.num ? "NUM" : "", scroll = state.scroll ? "SCRL" : "";
    const bool shown = shelltest::WaitFor([&] {
      return PaneText(frame, ID_INDICATOR_CAPS) == caps && PaneText(frame, ID_INDICATOR_NUM) == num &&
             PaneText(frame, ID_INDICATOR_SCRL) == scroll;
    });
    EXPECT_TRUE(shown) << state.caps << state.num << state.scroll << ": " << PaneText(frame, ID_INDICATOR_CAPS).toStdString()
                       << "|" << PaneText(frame, ID_INDICATOR_NUM).toStdString() << "|"
                       << PaneText(frame, ID_INDICATOR_SCRL).toStdString();
    EXPECT_EQ(IsLockKeyOn(LockKey::Caps), state.caps ? TRUE : FALSE);
    EXPECT_EQ(PaneText(frame, ID_INDICATOR_KANA), "");  // no key here
  }
}

}  // namespace
