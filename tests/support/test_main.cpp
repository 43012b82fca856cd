// Test main: points the settings store at a private file and records message
// boxes instead of showing them.
#include <gtest/gtest.h>

#include "platform/system/settings.h"
#include "tests/support/test_support.h"

namespace testing_support {
int RecordMessage(const MessageBoxRequest& request);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testing_support::TempDir settingsDir;
  CSettingsStore::Instance().SetFilePath(settingsDir.file("settings.json"));
  SetMessageBoxSink(testing_support::RecordMessage);
  const int result = RUN_ALL_TESTS();
  SetMessageBoxSink(nullptr);
  return result;
}
