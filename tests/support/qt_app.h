#pragma once
// A widget application for tests of windows, on the offscreen platform
// unless QT_QPA_PLATFORM says otherwise. Made on first use in the calling
// (main) thread and kept for the rest of the test program.
#include <QApplication>

namespace testing_support {

inline QApplication& TestApplication() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "velq-test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace testing_support
