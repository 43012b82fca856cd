#pragma once
// For test programs whose outside programs run as processes of their own:
// the connection to the test program's private bus, and the class table
// pointing ProgIDs at their server programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/automation/activation.h"
#include "platform/automation/bus.h"
#include "platform/automation/factory.h"
#include "platform/system/settings.h"
#include "tests/support/private_bus.h"
#include "tests/support/qt_app.h"

namespace testing_support {

// Connects this test program to its private bus (started on first use).
inline void ConnectToPrivateBus() {
  PrivateBus();
  TestApplication();
  ASSERT_TRUE(AfxBusConnect());
}

// A ProgID and the path of the program that serves it.
using ServerProgram = std::pair<const char*, const char*>;

// From now on the class table serves each ProgID by its server program, and
// the programs started read this test program's settings file (the pre/post
// program's access code).
inline void ServeByServerPrograms(const std::vector<ServerProgram>& servers) {
  setenv("VELQ_SETTINGS_FILE", CSettingsStore::Instance().GetFilePath().c_str(), 1);
  for (const auto& [progId, program] : servers) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << progId;
    ASSERT_TRUE(AfxRegisterServerProgram(progId, clsid, program, "")) << progId;
  }
}

}  // namespace testing_support
