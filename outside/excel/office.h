#pragma once
// One LibreOffice process of the spreadsheet stand-in: started headless with
// a user profile of its own in a new temporary folder, in a process group of
// its own, reached through a named pipe by the C++ UNO bridge, and ended for
// certain. Nothing else LibreOffice runs on the machine is ever touched: the
// process ended is the child this object started.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

namespace calc {

namespace css = com::sun::star;

// The program started: the environment variable VELQ_SOFFICE when set, else
// LibreOffice's soffice.bin.
std::string OfficeProgram();

// The UNO context of this process (one, made on first use).
css::uno::Reference<css::uno::XComponentContext> LocalContext();

class Office {
 public:
  // The time LibreOffice has to answer on its pipe after it started.
  static constexpr std::chrono::seconds kStartTimeout{60};
  // The time an orderly end may take before the process is killed.
  static constexpr std::chrono::milliseconds kEndGrace{3000};

  // A running, connected LibreOffice; nullptr, with the reason in error,
  // when it is missing or fails to start (nothing is left running then).
  static std::unique_ptr<Office> Start(std::string& error);
  // End().
  ~Office();
  Office(const Office&) = delete;
  Office& operator=(const Office&) = delete;

  // The id of the LibreOffice process; 0 once it has been ended.
  pid_t ProcessId() const { return m_pid; }
  bool IsRunning();
  // The folder that holds the profile (removed by End()).
  const std::string& Folder() const { return m_folder; }
  const css::uno::Reference<css::frame::XDesktop2>& Desktop() const { return m_desktop; }

  // Asks LibreOffice to end (first running closing, which may close its
  // documents), waits up to grace for it, then kills its process group;
  // reaps it and removes the profile folder and the pipe. A LibreOffice that
  // hangs in closing or in ending is killed all the same. Calling it again
  // does nothing.
  void End(std::chrono::milliseconds grace = kEndGrace, std::function<void()> closing = {});

 private:
  Office() = default;
  bool Launch(std::string& error);
  void Kill();
  void RemoveFiles();

  // The socket files of the pipes the process listens on (its own pipe and
  // LibreOffice's single-instance pipe), removed when it has been ended.
  void NoteOwnPipes();

  pid_t m_pid = 0;
  std::vector<std::string> m_pipeFiles;
  std::string m_folder;
  std::string m_pipe;
  css::uno::Reference<css::frame::XDesktop2> m_desktop;
};

// Text conversions at the bridge.
rtl::OUString ToU(const char* text);
rtl::OUString ToU(const std::string& text);
std::string FromU(const rtl::OUString& text);
// A file URL of an absolute path.
rtl::OUString FileUrl(const std::string& path);

}  // namespace calc
