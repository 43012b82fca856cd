#pragma once
// A virtual X display for the tests of one test program: an X server
// (Xvfb) started on first use, whose name is put into DISPLAY for the test
// program and every process it starts, and which ends with the program
// (also when it is killed or aborts: call it on the main thread).
#include <string>

namespace testing_support {

// The display's name (":93"); empty (and a test failure) when no server could start.
const std::string& VirtualDisplay();

}  // namespace testing_support
