/*
 * Runs one private LibreOffice process and reaches it over a pipe. Start() makes a temporary
 * folder, takes the pipe's name from it and calls Launch(), which forks the child and asks the
 * pipe again and again until a desktop object answers. End() goes the other way: it asks for an
 * orderly end, kills what is left, reaps the child and removes the files. The state that ties
 * these together is m_pid, which is above 0 only while the child has not been reaped, so that no
 * signal goes to a process id the system may have given to another process.
 */
#include "outside/excel/office.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <mutex>
#include <thread>
#include <vector>

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/uri.hxx>


namespace calc {

using namespace css;
using css::uno::Reference;
using css::uno::UNO_QUERY;

namespace {

// LibreOffice asks to be started again after it made a new profile.
constexpr int kRestartExitCode = 81;

const char* ProgramDir() { return VELQ_LIBREOFFICE_PROGRAM_DIR; }

}  // namespace

// A null pointer becomes an empty text.
rtl::OUString ToU(const char* text) { return rtl::OUString::fromUtf8(text ? text : ""); }
rtl::OUString ToU(const std::string& text) { return rtl::OUString::fromUtf8(text.c_str()); }
std::string FromU(const rtl::OUString& text) { return rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8).getStr(); }

rtl::OUString FileUrl(const std::string& path) {
  std::string url = "file://";
  static const char hex[] = "0123456789ABCDEF";
  // Read as unsigned, so that a UTF-8 byte above 127 gives an index of 8 to 15 into hex below and
  // not a negative one.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return ToU(url);
}

// An empty VELQ_SOFFICE counts as not set.
std::string OfficeProgram() {
  if (const char* program = std::getenv("VELQ_SOFFICE"); program && *program) return program;
  return std::string(ProgramDir()) + "/soffice.bin";
}

// Threads that come at the same time wait for the first one. When making the context throws,
// call_once does not count the call as done, and the next caller tries again.
Reference<uno::XComponentContext> LocalContext() {
  static std::once_flag once;
  static Reference<uno::XComponentContext> context;
  std::call_once(once, [] {
    // The office's own types beside the basic ones, so that the bridge can
    // carry every interface.
    const std::string dir = ProgramDir();
    // Set before the context is made, because the bootstrap reads the variable while it makes it.
    rtl::Bootstrap::set(rtl::OUString("URE_MORE_TYPES"), FileUrl(dir + "/types/offapi.rdb"));
    context = cppu::defaultBootstrap_InitialComponentContext(FileUrl(dir + "/unorc"));
  });
  return context;
}

// The Office exists from the first line, so each early return runs its destructor, and with it
// End(), on what it owns by then. An object without a child has m_pid 0, and nothing is signalled.
std::unique_ptr<Office> Office::Start(std::string& error) {
  std::unique_ptr<Office> office(new Office);
  const std::string program = OfficeProgram();
  if (access(program.c_str(), X_OK) != 0) {
    error = "LibreOffice is not installed (" + program + " not found)";
    return nullptr;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velq-calc-XXXXXX";
  // mkdtemp writes the folder's name over the X characters, so it needs a writable buffer that
  // ends with a zero byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    error = "no temporary folder for the LibreOffice profile";
    return nullptr;
  }
  office->m_folder = buffer.data();
  // "velq-calc-" has 10 characters, so the folder "velq-calc-Ab12Cd" gives the suffix "Ab12Cd" and
  // the pipe "velq-calc-Ab12Cd". The pipe's name is as unique as the folder's.
  office->m_pipe = "velq-calc-" + std::filesystem::path(office->m_folder).filename().string().substr(10);
  if (!office->Launch(error)) {
    // A grace of 0 skips the request to end, as there is no desktop to ask, and goes straight to
    // the kill.
    office->End(std::chrono::milliseconds(0));
    return nullptr;
  }
  return office;
}

bool Office::Launch(std::string& error) {
  const std::string program = OfficeProgram();
  const std::string profile = "-env:UserInstallation=" + FromU(FileUrl(m_folder + "/profile"));
  const std::string accept = "--accept=pipe,name=" + m_pipe + ";urp;StarOffice.ComponentContext";
  const std::string log = m_folder + "/office.log";
  // argv[0] is the full path: LibreOffice finds its installation from it.
  std::vector<std::string> args = {program,       "--headless",    "--invisible", "--nologo",
                                   "--norestore", "--nodefault",   "--nolockcheck", profile, accept};
  // Built before the fork, since the child may not allocate memory. The pointers lead into args,
  // which must not change from here on.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  Reference<bridge::XUnoUrlResolver> resolver;
  try {
    resolver = bridge::UnoUrlResolver::create(LocalContext());
  } catch (const uno::Exception& e) {
    error = "the UNO bridge cannot start: " + FromU(e.Message);
    return false;
  }
  const rtl::OUString url = ToU("uno:pipe,name=" + m_pipe + ";urp;StarOffice.ComponentContext");
  // One deadline for all attempts: a restart does not begin a new 60 seconds.
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  // Goes round again only after the exit code that asks for a restart. Every other end of an
  // attempt leaves the loop or the method.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // The child dies with the thread that started it, so that a program
    // that crashes leaves no LibreOffice behind; a process group of its own,
    // so that ending it ends its helpers too. Only async-signal-safe calls
    // between fork and exec.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
      error = std::string("LibreOffice cannot be started: ") + std::strerror(errno);
      return false;
    }
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // A parent that died before prctl took effect sends no signal any more. The changed parent
      // id shows this, and the child ends itself.
      if (getppid() != parent) _exit(127);
      setpgid(0, 0);
      const int in = open("/dev/null", O_RDONLY);
      // Appending keeps the output of an earlier attempt. The log lies in the temporary folder and
      // goes with it.
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (in >= 0) dup2(in, 0);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      // Returns only when it fails; the parent then reports exit code 127.
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    // Done in the child and here, so that the group exists whichever of the two runs first.
    setpgid(pid, pid);
    m_pid = pid;
    bool restart = false;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        // The child has just been reaped, so its id is no longer ours to signal.
        m_pid = 0;
        if (WIFEXITED(status) && WEXITSTATUS(status) == kRestartExitCode) {
          restart = true;
          break;
        }
        error = "LibreOffice ended while starting (" +
                (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                   : "signal " + std::to_string(WTERMSIG(status))) +
                ")";
        return false;
      }
      try {
        Reference<uno::XComponentContext> remote(resolver->resolve(url), UNO_QUERY);
        if (remote.is()) {
          m_desktop = frame::Desktop::create(remote);
          // Must happen while the process lives: its list of open files in /proc goes away with
          // it.
          NoteOwnPipes();
          return true;
        }
      } catch (const uno::Exception&) {
        // Not listening yet.
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Reached at the deadline with the child still running; the End() in Start() kills it.
    if (!restart) break;
  }
  error = "LibreOffice did not answer within " + std::to_string(kStartTimeout.count()) + " s";
  return false;
}

// Also reaps a child that has ended, which sets m_pid to 0. A later Kill() then does nothing.
bool Office::IsRunning() {
  if (m_pid <= 0) return false;
  int status = 0;
  if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
    m_pid = 0;
    return false;
  }
  return true;
}

void Office::Kill() {
  if (m_pid <= 0) return;
  // The group is ours while its leader has not been reaped.
  kill(-m_pid, SIGKILL);
  // Reaches the child itself also when its group could not be set up.
  kill(m_pid, SIGKILL);
  int status = 0;
  waitpid(m_pid, &status, 0);
  m_pid = 0;
}

void Office::End(std::chrono::milliseconds grace, std::function<void()> closing) {
  Reference<frame::XDesktop2> desktop = std::move(m_desktop);
  if (IsRunning() && desktop.is() && grace.count() > 0) {
    // terminate() blocks while LibreOffice hangs; it runs aside, and the
    // process is killed when it has not ended in time.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    // The thread holds its own copies of all it uses, because it may be detached and outlive this
    // call.
    std::thread asker([desktop, done, closing = std::move(closing)]() mutable {
      try {
        if (closing) closing();
        desktop->terminate();
      } catch (const uno::Exception&) {
      }
      // The references are dropped before the promise is kept, so that none is left in the thread
      // once End() goes on.
      desktop.clear();
      closing = nullptr;
      done->set_value();
    });
    const auto until = std::chrono::steady_clock::now() + grace;
    while (IsRunning() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Does nothing when the loop above has already seen the process end.
    Kill();
    // Once the process has gone the bridge fails the call at once.
    if (finished.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
      asker.join();
    else
      asker.detach();
  } else {
    Kill();
  }
  desktop.clear();
  RemoveFiles();
}

// Joins two lists by inode: the sockets the process has open, and the system's table of socket
// paths.
void Office::NoteOwnPipes() {
  std::set<std::string> inodes;
  std::error_code ec;
  const std::filesystem::path fds = "/proc/" + std::to_string(m_pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    // "socket:[12345]" has 14 characters; the 14 - 9 = 5 characters from position 8 are "12345".
    if (!ec && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::ifstream sockets("/proc/net/unix");
  std::string line;
  while (std::getline(sockets, line)) {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, path;
    // Sockets without a path have one field less and are passed over.
    if (!(fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path)) continue;
    if (inodes.count(inode) && path.find("OSL_PIPE_") != std::string::npos) m_pipeFiles.push_back(path);
  }
}

// Failures are ignored and the names are cleared, so a second call finds nothing to remove.
void Office::RemoveFiles() {
  std::error_code ignored;
  for (const std::string& file : m_pipeFiles) std::filesystem::remove(file, ignored);
  m_pipeFiles.clear();
  if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
  m_folder.clear();
  if (!m_pipe.empty()) {
    // The pipe's socket file, left behind by a killed LibreOffice.
    const char* tmp = std::getenv("TMPDIR");
    // Needed when the start failed before NoteOwnPipes() ran. User 1000 with the pipe above gives
    // "OSL_PIPE_1000_velq-calc-Ab12Cd".
    for (const std::string& dir : {std::string(tmp && *tmp ? tmp : "/tmp"), std::string("/tmp")})
      std::filesystem::remove(dir + "/OSL_PIPE_" + std::to_string(getuid()) + "_" + m_pipe, ignored);
  }
  m_pipe.clear();
}

Office::~Office() { End(); }

}  // namespace calc
