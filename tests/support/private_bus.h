#pragma once
// A private session bus for the tests of one test program: a bus daemon
// started on first use, whose address is put into DBUS_SESSION_BUS_ADDRESS
// for the test program and every process it starts, and which is ended when
// the program ends (also when it is killed or aborts: call it on the main
// thread, whose end ends the daemon). Call it before anything connects to
// the session bus.
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

// The bus's address; empty (and a test failure) when no daemon could start.
const std::string& PrivateBus();

// Starts program as a child that gets SIGTERM when the calling thread ends,
// with the arguments that argsFor makes of the number of a pipe's write end,
// and reads the first line the child writes there into *line (empty when it
// wrote none); its process id, 0 when it cannot start.
int StartTellingChild(const char* program, const std::function<std::vector<std::string>(int fd)>& argsFor,
                      std::string* line);

// Starts one more bus daemon (a child of this process that ends with the
// calling thread) and gives its process id, *address its address; 0 when it
// cannot start. End it with KillProcess.
int StartBusDaemon(std::string* address);

// Starts program with args (the bus address in the environment) and gives
// its process id; 0 when it cannot start. The process is not waited for.
int StartProcess(const std::string& program, const std::vector<std::string>& args);
// Waits up to timeoutMs for the process to end; TRUE when it did (reaped).
bool WaitForExit(int pid, int timeoutMs, int* status = nullptr);
// Kills a process started by StartProcess and reaps it.
void KillProcess(int pid);

// The running processes (not yet ended) of any of the programs (full paths)
// whose environment points the settings store at settingsFile: the server
// processes that this test program, or a program it started, started.
std::set<int> ProcessesOf(const std::vector<std::string>& programs, const std::string& settingsFile);

}  // namespace testing_support
