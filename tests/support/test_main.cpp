// Test main: points the settings store at a private file, records message
// boxes instead of showing them, and gives every test a deadline.
#include <gtest/gtest.h>

#include "platform/system/settings.h"
#include "tests/support/deadline.h"
#include "tests/support/test_support.h"

namespace testing_support {
int RecordMessage(const MessageBoxRequest& request);
}

// LeakSanitizer: the font configuration library that Qt's widget tests load,
// and LibreOffice's UNO runtime (type descriptions, the bridge), keep their
// caches until the process ends.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libuno_sal.so\nleak:libuno_cppu.so\nleak:libuno_cppuhelpergcc3.so\n"
         "leak:libbinaryurplo.so\nleak:libgcc3_uno.so\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testing_support::InstallTestDeadline();
  testing_support::TempDir settingsDir;
  CSettingsStore::Instance().SetFilePath(settingsDir.file("settings.json"));
  SetMessageBoxSink(testing_support::RecordMessage);
  const int result = RUN_ALL_TESTS();
  SetMessageBoxSink(nullptr);
  return result;
}
