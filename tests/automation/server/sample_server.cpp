// A server program for the tests of automation across processes: serves the
// sample classes and a probe on the session bus.
//
//   automation_sample_server [--name NAME] [--single-use]
//       serves until ended; with --single-use, until the last reference its
//       clients held is released or its clients have gone.
//   automation_sample_server --automation-name NAME [--ignore-quit]
//       started by an activation; with --ignore-quit it does not end when
//       asked to.
//   automation_sample_server --name NAME --register-running
//       registers a running "Test.Sample" named "running".
//   automation_sample_server --hold NAME
//       a client: creates a "Test.Sample" of the server NAME, holds it,
//       writes "holding" to its output and waits to be killed.
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/automation/activation.h"
#include "platform/automation/bus.h"
#include "platform/automation/dispmap.h"
#include "platform/automation/factory.h"
#include "platform/automation/oleexception.h"
#include "platform/system/windowlist.h"
#include "tests/automation/served_objects.h"

// Members that show how the transport behaves: a long call (one that tells
// when it started), the real process id, a held reference of the client's,
// a top-level window.
class CBusProbe : public CCmdTarget {
  DECLARE_DYNCREATE(CBusProbe)
  DECLARE_DISPATCH_MAP()
  DECLARE_OLECREATE(CBusProbe)
 public:
  CBusProbe() { EnableAutomation(); }
  ~CBusProbe() override {
    if (m_kept) m_kept->Release();
    if (m_window) AfxUnregisterTopLevelWindow(m_window);
  }

 protected:
  LONG Wait(LONG ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return ms;
  }
  // Makes the file markPath, then waits: a client knows the call is under
  // way once the file is there.
  LONG WaitMarked(LONG ms, const char* markPath) {
    std::fclose(std::fopen(markPath, "w"));
    return Wait(ms);
  }
  LONG ProcessId() { return static_cast<LONG>(getpid()); }
  void Keep(IDispatch* object) {
    if (object) object->AddRef();
    if (m_kept) m_kept->Release();
    m_kept = object;
  }
  // The kept object's "Name".
  BSTR KeptName() {
    if (!m_kept) AfxThrowOleDispatchException(1, "Nothing kept", 0);
    Args none;
    CallResult r;
    Call(m_kept, "Name", DISPATCH_PROPERTYGET, none, r);
    if (FAILED(r.hr) || r.value.vt != VT_BSTR) AfxThrowOleDispatchException(2, "The kept object did not answer", 0);
    return SysAllocString(r.value.bstrVal);
  }
  LONG References() { return static_cast<LONG>(AfxBusExportedReferences()); }
  // A window of this process titled title, said to be owned by ownerPid.
  void OpenWindow(const char* title, LONG ownerPid) {
    if (m_window) AfxUnregisterTopLevelWindow(m_window);
    m_window = AfxRegisterTopLevelWindow([text = CString(title)] { return text; }, static_cast<DWORD>(ownerPid));
  }

 private:
  IDispatch* m_kept = nullptr;
  HWND m_window = nullptr;
};

IMPLEMENT_DYNCREATE(CBusProbe, CCmdTarget)
IMPLEMENT_OLECREATE(CBusProbe, "Test.BusProbe", 0x5a1e0010, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x10)

BEGIN_DISPATCH_MAP(CBusProbe, CCmdTarget)
  DISP_FUNCTION(CBusProbe, "Wait", Wait, VT_I4, VTS_I4)
  DISP_FUNCTION(CBusProbe, "WaitMarked", WaitMarked, VT_I4, VTS_I4 VTS_BSTR)
  DISP_FUNCTION(CBusProbe, "ProcessId", ProcessId, VT_I4, VTS_NONE)
  DISP_FUNCTION(CBusProbe, "Keep", Keep, VT_EMPTY, VTS_DISPATCH)
  DISP_FUNCTION(CBusProbe, "KeptName", KeptName, VT_BSTR, VTS_NONE)
  DISP_PROPERTY_EX(CBusProbe, "References", References, SetNotSupported, VT_I4)
  DISP_FUNCTION(CBusProbe, "OpenWindow", OpenWindow, VT_EMPTY, VTS_BSTR VTS_I4)
END_DISPATCH_MAP()

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  // Started by an activation: serves its clients, then ends (its own quit,
  // which may ignore the request, is installed before it serves).
  if (args.contains(QStringLiteral("--ignore-quit"))) AfxBusSetQuitHandler([] {});
  if (AfxServeActivation(argc, argv)) return app.exec();
  COleObjectFactory::RegisterAll();
  if (!AfxBusConnect()) return 2;
  // A test program that ends without ending it (killed at its deadline)
  // ends its private bus: the server ends with it.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [] {
    if (!AfxBusIsConnected()) QCoreApplication::quit();
  });
  watch.start(1000);
  const qsizetype hold = args.indexOf(QStringLiteral("--hold"));
  if (hold >= 0 && hold + 1 < args.size()) {
    IDispatch* sample = nullptr;
    if (FAILED(AfxBusCreateObject(args[hold + 1].toUtf8().constData(), "Test.Sample", &sample))) return 4;
    std::printf("holding\n");
    std::fflush(stdout);
    return app.exec();
  }
  const qsizetype name = args.indexOf(QStringLiteral("--name"));
  if (name >= 0 && name + 1 < args.size() && !AfxBusRequestName(args[name + 1].toUtf8().constData())) return 3;
  if (args.contains(QStringLiteral("--single-use"))) AfxBusSetIdleHandler([] { QCoreApplication::quit(); });
  if (args.contains(QStringLiteral("--register-running"))) {
    // A user-started program's document, registered as running.
    CSample* document = new CSample;
    document->m_name = "running";
    DWORD cookie = 0;
    RegisterActiveObject(document->GetIDispatch(FALSE), CSample::guid, ACTIVEOBJECT_STRONG, &cookie);
    document->InternalRelease();
  }
  return app.exec();
}
