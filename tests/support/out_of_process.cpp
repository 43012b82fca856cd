// The fixture switch of the outside programs' contract tests: with
// VELQ_TEST_OUT_OF_PROCESS set, the test program runs on a private bus and
// the class table serves "ZOV.Application", "ORVEL2.Application" and
// "Excel.Application" (those whose server program the build names) by their
// server programs, so that the same tests run across a process boundary.
// The server programs read the test program's settings file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/support/server_programs.h"

namespace {

class OutOfProcess : public ::testing::Environment {
 public:
  void SetUp() override {
    testing_support::ConnectToPrivateBus();
    testing_support::ServeByServerPrograms(Held({
#ifdef VELQ_ZOV_SERVER
        {"ZOV.Application", VELQ_ZOV_SERVER},
#endif
#ifdef VELQ_ORVEL_SERVER
        {"ORVEL2.Application", VELQ_ORVEL_SERVER},
#endif
#ifdef VELQ_EXCEL_SERVER
        {"Excel.Application", VELQ_EXCEL_SERVER},
#endif
    }));
  }

 private:
  // The classes whose library the test program holds.
  static std::vector<testing_support::ServerProgram> Held(std::vector<testing_support::ServerProgram> servers) {
    std::erase_if(servers, [](const testing_support::ServerProgram& server) {
      CLSID clsid{};
      return FAILED(CLSIDFromProgID(server.first, &clsid));
    });
    return servers;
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
