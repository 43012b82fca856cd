// The fixture switch of the outside programs' contract tests: with
// VELQ_TEST_OUT_OF_PROCESS set, the test program runs on a private bus and
// the class table serves "ZOV.Application", "ORVEL2.Application" and
// "Excel.Application" (those whose server program the build names) by their
// server programs, so that the same tests run across a process boundary.
// The server programs read the test program's settings file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/automation/activation.h"
#include "platform/automation/bus.h"
#include "platform/automation/factory.h"
#include "platform/system/settings.h"
#include "tests/support/private_bus.h"
#include "tests/support/qt_app.h"

namespace {

class OutOfProcess : public ::testing::Environment {
 public:
  void SetUp() override {
    testing_support::PrivateBus();
    testing_support::TestApplication();
    setenv("VELQ_SETTINGS_FILE", CSettingsStore::Instance().GetFilePath().c_str(), 1);
    ASSERT_TRUE(AfxBusConnect());
#ifdef VELQ_ZOV_SERVER
    Serve("ZOV.Application", VELQ_ZOV_SERVER);
#endif
#ifdef VELQ_ORVEL_SERVER
    Serve("ORVEL2.Application", VELQ_ORVEL_SERVER);
#endif
#ifdef VELQ_EXCEL_SERVER
    Serve("Excel.Application", VELQ_EXCEL_SERVER);
#endif
  }

 private:
  // A class whose library the test program holds is served by its program.
  static void Serve(const char* progId, const char* program) {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(progId, &clsid))) return;
    ASSERT_TRUE(AfxRegisterServerProgram(progId, clsid, program, ""));
  }
};

const bool registered = [] {
  const char* on = std::getenv("VELQ_TEST_OUT_OF_PROCESS");
  if (on && *on) ::testing::AddGlobalTestEnvironment(new OutOfProcess);
  return true;
}();

}  // namespace

namespace testing_support {
bool OutOfProcess() {
  const char* on = std::getenv("VELQ_TEST_OUT_OF_PROCESS");
  return on && *on;
}
}  // namespace testing_support
