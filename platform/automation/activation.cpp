#include "platform/automation/activation.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/automation/bus.h"
#include "platform/automation/factory.h"
#include "platform/automation/guid.h"
#include "platform/system/settings.h"

namespace {

// How long a started program may take to appear on the bus.
constexpr auto kStartTimeout = std::chrono::seconds(30);
// How long a program asked to quit may take before it is killed.
constexpr auto kQuitTimeout = std::chrono::seconds(3);
// How long a program started for an activation waits for its first client.
constexpr int kFirstClientTimeoutMs = 60000;

struct Started {
  CString uniqueName;
};

struct State {
  std::mutex mutex;
  std::map<DWORD, Started> started;
  std::map<std::string, std::string> progIdOfClass;  // class id text -> ProgID
};

State& TheState() {
  static auto* state = new State;
  return *state;
}

std::string ClassText(REFCLSID clsid) {
  char text[40] = {};
  StringFromGUID2(clsid, text, sizeof text);
  return text;
}

// Waits, handling events, until done() holds or the time is up.
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The bus name of a process this process started; with forget, it is no
// longer counted as started. FALSE when it is not one this process started.
bool StartedName(DWORD processId, bool forget, CString* unique) {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  const auto it = state.started.find(processId);
  if (it == state.started.end()) return false;
  *unique = it->second.uniqueName;
  if (forget) state.started.erase(it);
  return true;
}

}  // namespace

namespace qx_automation {

bool ProcessExists(DWORD pid) {
  if (pid == 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/stat", static_cast<unsigned>(pid));
  FILE* stat = std::fopen(path, "r");
  if (!stat) return true;
  char line[512] = {};
  const bool read = std::fgets(line, sizeof line, stat) != nullptr;
  std::fclose(stat);
  const char* end = read ? std::strrchr(line, ')') : nullptr;
  return !(end && end[1] == ' ' && end[2] == 'Z');
}

}  // namespace qx_automation

CString AfxClassKey(const char* progId) {
  CString key("Software\\Classes\\");
  key += progId ? progId : "";
  return key;
}

BOOL AfxGuidFromString(const char* text, GUID* guid) {
  if (!text || !guid) return FALSE;
  unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
  int used = 0;
  if (std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3], &b[4],
                  &b[5], &b[6], &b[7], &used) != 11 ||
      used != 38 || text[38] != '\0')
    return FALSE;
  guid->Data1 = d1;
  guid->Data2 = static_cast<std::uint16_t>(d2);
  guid->Data3 = static_cast<std::uint16_t>(d3);
  for (int i = 0; i < 8; ++i) guid->Data4[i] = static_cast<std::uint8_t>(b[i]);
  return TRUE;
}

BOOL AfxRegisterServerProgram(const char* progId, REFCLSID clsid, const char* program, const char* switches) {
  if (!progId || !*progId || !program) return FALSE;
  CSettingsStore& store = CSettingsStore::Instance();
  const CString key = AfxClassKey(progId);
  const CString classKey = CString("Software\\Classes\\CLSID\\") + ClassText(clsid).c_str();
  return store.WriteString(key, "CLSID", ClassText(clsid).c_str()) && store.WriteString(classKey, "ProgID", progId) &&
                 store.WriteString(key, "LocalServer", program) &&
                 store.WriteString(key, "Arguments", switches ? switches : "") &&
                 store.WriteString(key, "Server", "local")
             ? TRUE
             : FALSE;
}

BOOL AfxSetOutOfProcess(const char* progId, BOOL outOfProcess) {
  if (!progId || !*progId) return FALSE;
  return CSettingsStore::Instance().WriteString(AfxClassKey(progId), "Server", outOfProcess ? "local" : "inproc");
}

CString AfxRunningObjectName(const char* progId) {
  // Each element of a bus name: letters, digits, '_' and '-', not starting with a digit.
  CString name("com.wendmoor.Automation.Running");
  CString element;
  auto flush = [&] {
    if (element.IsEmpty()) return;
    if (element[0] >= '0' && element[0] <= '9') element = "_" + element;
    name += "." + element;
    element.Empty();
  };
  for (const char* p = progId ? progId : ""; *p; ++p) {
    const char c = *p;
    if (c == '.') {
      flush();
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      element += c;
    } else {
      element += '_';
    }
  }
  flush();
  return name;
}

namespace {

void QuitServer() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->quit();
}

constexpr const char* kStartPrefix = "com.wendmoor.Automation.Start.";

// The name a program started for an activation owns: the starter's process
// id and a serial number, and the starter's unique bus name (":1.42" as
// the element "c1_42"), so that the program knows who may end it.
QString StartName(int serial) {
  QString name = QStringLiteral("%1p%2_%3").arg(QLatin1String(kStartPrefix)).arg(getpid()).arg(serial);
  const QString unique = QString::fromUtf8(AfxBusUniqueName().GetString());
  static const QRegularExpression uniqueForm(QStringLiteral("^:[0-9]+(\\.[0-9]+)*$"));
  if (uniqueForm.match(unique).hasMatch()) name += QStringLiteral(".c") + unique.mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
  return name;
}

// The starter's unique bus name that a start name carries; empty when none.
QString StarterOf(const QString& name) {
  static const QRegularExpression carried(QStringLiteral("^com\\.wendmoor\\.Automation\\.Start\\..*\\.c([0-9]+(_[0-9]+)*)$"));
  const QRegularExpressionMatch match = carried.match(name);
  return match.hasMatch() ? QStringLiteral(":") + match.captured(1).replace(QLatin1Char('_'), QLatin1Char('.')) : QString();
}

}  // namespace

BOOL AfxServeActivation(int argc, char** argv) {
  const char* name = nullptr;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--automation-name") == 0) name = argv[i + 1];
  if (!name || !QCoreApplication::instance()) return FALSE;
  COleObjectFactory::RegisterAll();
  if (!AfxBusConnect()) return FALSE;
  AfxBusSetStarter(StarterOf(QString::fromUtf8(name)).toUtf8().constData());
  AfxBusSetIdleHandler(QuitServer);
  if (!AfxBusRequestName(name)) return FALSE;
  QTimer::singleShot(kFirstClientTimeoutMs, QCoreApplication::instance(), [] {
    if (AfxBusExportedReferences() == 0) QuitServer();
  });
  // A bus that has gone leaves no client: the program ends with it.
  auto* watch = new QTimer(QCoreApplication::instance());
  QObject::connect(watch, &QTimer::timeout, [] {
    if (!AfxBusIsConnected()) QuitServer();
  });
  watch->start(1000);
  return TRUE;
}

int AfxRunServerProgram(int argc, char** argv, const char* progId) {
  QCoreApplication app(argc, argv);
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(progId, &clsid))) {
    std::fprintf(stderr, "%s: the class %s is not in this program\n", argv[0], progId);
    return 2;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--register") == 0) {
    const QByteArray self = QCoreApplication::applicationFilePath().toUtf8();
    return AfxRegisterServerProgram(progId, clsid, self.constData(), "") ? 0 : 1;
  }
  if (AfxServeActivation(argc, argv)) return app.exec();
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation-name") == 0) return 1;  // asked to serve, and cannot
  COleObjectFactory::RegisterAll();
  if (!AfxBusConnect()) {
    std::fprintf(stderr, "%s: no session bus\n", argv[0]);
    return 1;
  }
  void* object = nullptr;
  if (FAILED(AfxCreateLocalObject(clsid, IID_IUnknown, &object))) return 1;
  DWORD cookie = 0;
  RegisterActiveObject(static_cast<IUnknown*>(object), clsid, ACTIVEOBJECT_STRONG, &cookie);
  static_cast<IUnknown*>(object)->Release();
  const int code = app.exec();
  RevokeActiveObject(cookie, nullptr);
  return code;
}

namespace qx_automation {

bool ReadClassEntry(const char* progId, ClassEntry* entry) {
  if (!progId || !*progId) return false;
  CSettingsStore& store = CSettingsStore::Instance();
  const CString key = AfxClassKey(progId);
  if (!store.KeyExists(key)) return false;
  ClassEntry e;
  e.progId = progId;
  CString text;
  if (store.ReadString(key, "CLSID", text)) e.hasClsid = AfxGuidFromString(text, &e.clsid) != FALSE;
  store.ReadString(key, "LocalServer", e.program);
  store.ReadString(key, "Arguments", e.arguments);
  store.ReadString(key, "InprocServer", e.library);
  CString server;
  if (store.ReadString(key, "Server", server) && !server.IsEmpty())
    e.outOfProcess = server.CompareNoCase("local") == 0 && !e.program.IsEmpty();
  else
    e.outOfProcess = !e.program.IsEmpty();
  *entry = e;
  return true;
}

bool ProgIdOfClass(REFCLSID clsid, CString* progId) {
  {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    const auto it = state.progIdOfClass.find(ClassText(clsid));
    if (it != state.progIdOfClass.end()) {
      *progId = it->second.c_str();
      return true;
    }
  }
  // The class's own key names its ProgID.
  const CString classKey = CString("Software\\Classes\\CLSID\\") + ClassText(clsid).c_str();
  return CSettingsStore::Instance().ReadString(classKey, "ProgID", *progId) && !progId->IsEmpty();
}

void RememberClass(REFCLSID clsid, const char* progId) {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  state.progIdOfClass[ClassText(clsid)] = progId ? progId : "";
}

bool LoadInprocLibrary(const ClassEntry& entry) {
  if (entry.library.IsEmpty()) return false;
  return dlopen(entry.library, RTLD_NOW | RTLD_GLOBAL) != nullptr;
}

HRESULT CreateInServerProgram(const ClassEntry& entry, REFIID iid, void** object, DWORD* startedProcessId) {
  if (!AfxBusConnect()) return CO_E_SERVER_EXEC_FAILURE;
  static std::atomic<int> counter{0};
  const QString name = StartName(++counter);
  QStringList args = QString::fromUtf8(entry.arguments.GetString()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  args << QStringLiteral("--automation-name") << name;
  qint64 pid = 0;
  if (!QProcess::startDetached(QString::fromUtf8(entry.program.GetString()), args, QString(), &pid) || pid <= 0)
    return CO_E_SERVER_EXEC_FAILURE;
  const QByteArray nameText = name.toUtf8();
  const DWORD processId = static_cast<DWORD>(pid);
  const bool appeared = WaitFor(
      [&] { return AfxBusNameHasOwner(nameText.constData()) || !ProcessExists(processId); }, kStartTimeout);
  const CString unique = appeared ? AfxBusNameOwner(nameText.constData()) : CString();
  if (unique.IsEmpty() || AfxBusProcessId(unique) != processId) {
    // It did not come up as asked: it is ended, if it still runs.
    if (ProcessExists(processId) && !appeared) kill(static_cast<pid_t>(pid), SIGKILL);
    return CO_E_SERVER_EXEC_FAILURE;
  }
  {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    state.started[processId] = {unique};
  }
  IDispatch* dispatch = nullptr;
  AfxBusConnectPeer(unique);  // the bus carries the calls when this fails
  HRESULT hr = AfxBusCreateObject(unique, entry.progId, &dispatch);
  if (SUCCEEDED(hr)) {
    hr = dispatch->QueryInterface(iid, object);
    dispatch->Release();
  }
  if (FAILED(hr)) {
    EndStartedServer(processId);
    return hr == E_NOINTERFACE ? hr : CO_E_SERVER_EXEC_FAILURE;
  }
  if (startedProcessId) *startedProcessId = processId;
  return S_OK;
}

bool IsStartedServer(DWORD processId) {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  return state.started.count(processId) != 0;
}

bool IsStartedServerRunning(DWORD processId) {
  CString unique;
  if (!StartedName(processId, false, &unique)) return false;
  // A single-use server whose objects this process no longer holds is
  // ending: its end is waited for (as the release of an instance's last
  // object ends it at once).
  if (!AfxBusHoldsObjectsOf(unique)) WaitFor([&] { return !AfxBusNameHasOwner(unique); }, kQuitTimeout);
  return AfxBusNameHasOwner(unique) != FALSE;
}

bool EndStartedServer(DWORD processId) {
  CString unique;
  if (!StartedName(processId, true, &unique)) return false;
  if (AfxBusNameHasOwner(unique)) {
    AfxBusAskToQuit(unique);
    if (!WaitFor([&] { return !AfxBusNameHasOwner(unique); }, kQuitTimeout)) {
      // The bus says which process owns the connection: only the one started is killed.
      if (AfxBusProcessId(unique) == processId) kill(static_cast<pid_t>(processId), SIGKILL);
      WaitFor([&] { return !AfxBusNameHasOwner(unique); }, kQuitTimeout);
    }
  }
  AfxBusForgetServer(unique);
  return true;
}

bool KillStartedServer(DWORD processId) {
  CString unique;
  if (!StartedName(processId, false, &unique)) return false;
  if (AfxBusNameHasOwner(unique) && AfxBusProcessId(unique) == processId) kill(static_cast<pid_t>(processId), SIGKILL);
  return true;
}

}  // namespace qx_automation
