#pragma once
// A widget application for tests of windows, on the offscreen platform
// unless QT_QPA_PLATFORM says otherwise (with VELQ_TEST_SCREEN=WxH, on an
// offscreen screen of that size). Made on first use in the calling
// (main) thread and kept for the rest of the test program.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <string>
#include <QSize>
#include <QStringList>
#include <QTemporaryFile>

namespace testing_support {

// The size of the offscreen screen that VELQ_TEST_SCREEN asks for
// ("1280x1024"); an invalid size when it asks for none.
inline QSize RequestedTestScreen() {
  const QStringList parts = qEnvironmentVariable("VELQ_TEST_SCREEN").split('x');
  if (parts.size() != 2) return {};
  return QSize(parts[0].toInt(), parts[1].toInt());
}

inline QApplication& TestApplication() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariable("QT_QPA_PLATFORM") == "offscreen") {
      QByteArray platform = "offscreen";
      // A screen of the requested size instead of the plugin's 800 x 600.
      if (const QSize screen = RequestedTestScreen(); screen.isValid()) {
        static QTemporaryFile config(QDir::tempPath() + "/velq-screen-XXXXXX.json");
        if (config.open()) {
          config.write(QStringLiteral("{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": %1, "
                                      "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                           .arg(screen.width())
                           .arg(screen.height())
                           .toUtf8());
          config.flush();
          platform += ":configfile=" + config.fileName().toUtf8();
        }
      }
      qputenv("QT_QPA_PLATFORM", platform);
    }
    static int argc = 1;
    static char name[] = "velq-test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Empty when the window's frame lies inside the available geometry of the
// primary screen; else what lies outside, for a test's message.
inline std::string PlacementFault(const QWidget* window) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect frame = window->frameGeometry();
  if (area.contains(frame)) return {};
  return QStringLiteral("%1 at (%2, %3) %4 x %5 lies outside the screen's %6 x %7")
      .arg(window->windowTitle())
      .arg(frame.x())
      .arg(frame.y())
      .arg(frame.width())
      .arg(frame.height())
      .arg(area.width())
      .arg(area.height())
      .toStdString();
}

}  // namespace testing_support
