// Automation across processes: the sample classes served by a server
// program on a private bus, called through proxies.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation/activation.h"
#include "platform/automation/bus.h"
#include "platform/automation/instance.h"
#include "platform/automation/dispatchdriver.h"
#include "platform/automation/safearray.h"
#include "platform/system/windowlist.h"
#include "tests/automation/served_objects.h"
#include "tests/support/private_bus.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

constexpr const char* kServerName = "com.wendmoor.Test.SampleServer";

bool WaitForName(const char* name, bool present, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if ((AfxBusNameHasOwner(name) != FALSE) == present) return true;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A server program with a well-known name; ended with the object.
class Server {
 public:
  explicit Server(const char* name, bool singleUse = false, std::vector<std::string> extra = {}) : m_name(name) {
    std::vector<std::string> args = {"--name", name};
    if (singleUse) args.push_back("--single-use");
    args.insert(args.end(), extra.begin(), extra.end());
    m_pid = StartProcess(VELQ_SAMPLE_SERVER, args);
    EXPECT_GT(m_pid, 0);
    EXPECT_TRUE(WaitForName(name, true)) << name;
    // The second run of these tests: calls on a direct connection.
    if (std::getenv("VELQ_TEST_DIRECT")) {
      EXPECT_TRUE(AfxBusConnectPeer(name)) << name;
    }
  }
  ~Server() { KillProcess(m_pid); }
  int Pid() const { return m_pid; }
  const char* Name() const { return m_name; }
  IDispatch* Create(const char* progId) {
    IDispatch* object = nullptr;
    EXPECT_EQ(AfxBusCreateObject(m_name, progId, &object), S_OK) << progId;
    return object;
  }

 private:
  const char* m_name;
  int m_pid = 0;
};

bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);
std::string RunCommand(const std::string& command);

class BusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PrivateBus();
    static int argc = 1;
    static char name[] = "test_automation";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    ASSERT_TRUE(AfxBusConnect());
    COleObjectFactory::RegisterAll();
    s_server = new Server(kServerName);
  }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }
  void SetUp() override {
    sample = s_server->Create("Test.Sample");
    ASSERT_NE(sample, nullptr);
  }
  void TearDown() override {
    if (sample) sample->Release();
  }

  static LONG Long(IDispatch* object, const char* name, Args& args, WORD flags = DISPATCH_METHOD) {
    CallResult r;
    Call(object, name, flags, args, r);
    EXPECT_EQ(r.hr, S_OK) << name;
    EXPECT_EQ(r.value.vt, VT_I4) << name;
    return r.value.lVal;
  }
  static IDispatch* Object(IDispatch* object, const char* name, WORD flags = DISPATCH_METHOD) {
    Args none;
    CallResult r;
    Call(object, name, flags, none, r);
    EXPECT_EQ(r.hr, S_OK) << name;
    if (r.value.vt != VT_DISPATCH) return nullptr;
    IDispatch* result = r.value.pdispVal;
    r.value.vt = VT_EMPTY;
    return result;
  }

  static Server* s_server;
  IDispatch* sample = nullptr;
};

Server* BusTest::s_server = nullptr;

TEST_F(BusTest, CallsByNameAndByIdPropertiesMethodsAndIndexedProperties) {
  CString bus, path;
  ASSERT_TRUE(AfxBusProxyAddress(sample, &bus, &path));
  EXPECT_TRUE(CString(path).Find("/objects/") == 0) << path;
  EXPECT_EQ(CCmdTarget::FromIDispatch(sample), nullptr);

  EXPECT_EQ(IdOf(sample, "nAmE"), MakeDispId(1, 0));
  EXPECT_EQ(IdOf(sample, "Sum"), MakeDispId(15, 0));
  EXPECT_EQ(IdOf(sample, "Nothing"), DISPID_UNKNOWN);

  Args name;
  name.Str("first");
  CallResult put;
  Call(sample, "Name", DISPATCH_PROPERTYPUT, name, put);
  EXPECT_EQ(put.hr, S_OK);
  Args none;
  CallResult get;
  Call(sample, "Name", DISPATCH_PROPERTYGET, none, get);
  ASSERT_EQ(get.value.vt, VT_BSTR);
  EXPECT_STREQ(get.value.bstrVal, "first");

  Args value;
  value.I4(2).R8(2.5);
  CallResult putValue;
  Call(sample, "Value", DISPATCH_PROPERTYPUT, value, putValue);
  EXPECT_EQ(putValue.hr, S_OK);
  Args index;
  index.I4(2);
  CallResult getValue;
  Call(sample, "Value", DISPATCH_PROPERTYGET, index, getValue);
  EXPECT_EQ(getValue.value.vt, VT_R8);
  EXPECT_EQ(getValue.value.dblVal, 2.5);

  // By DISPID, without a lookup.
  Args ab;
  ab.I4(20).I4(22);
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(sample->Invoke(MakeDispId(5, 0), IID_NULL, 0, DISPATCH_METHOD, ab.Get(), &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 42);
  EXPECT_EQ(sample->Invoke(MakeDispId(40, 0), IID_NULL, 0, DISPATCH_METHOD, ab.Get(), &result, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);

  // Optional trailing VARIANTs left out; the process id is the server's.
  Args sum;
  sum.R8(1).R8(2);
  CallResult summed;
  Call(sample, "Sum", DISPATCH_METHOD, sum, summed);
  EXPECT_EQ(summed.value.dblVal, 3.0);
  Args noArgs;
  EXPECT_EQ(Long(sample, "InstanceId", noArgs), s_server->Pid());
  EXPECT_EQ(AfxBusProcessId(kServerName), static_cast<DWORD>(s_server->Pid()));
}

TEST_F(BusTest, EveryVariantTypeTravelsAndComesBackAsItWas) {
  std::vector<VARIANT> values;
  auto add = [&](VARTYPE vt, auto set) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    set(v);
    values.push_back(v);
  };
  add(VT_EMPTY, [](VARIANT&) {});
  add(VT_NULL, [](VARIANT&) {});
  add(VT_I2, [](VARIANT& v) { v.iVal = -7; });
  add(VT_I4, [](VARIANT& v) { v.lVal = -70000; });
  add(VT_R4, [](VARIANT& v) { v.fltVal = 1.5f; });
  add(VT_R8, [](VARIANT& v) { v.dblVal = 0.1; });
  add(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 123456789012LL; });
  add(VT_DATE, [](VARIANT& v) { v.date = 45000.25; });
  add(VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocStringLen("a\0b \xE6\x97\xA5", 6); });
  add(VT_ERROR, [](VARIANT& v) { v.scode = DISP_E_PARAMNOTFOUND; });
  add(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; });
  add(VT_I1, [](VARIANT& v) { v.cVal = -3; });
  add(VT_UI1, [](VARIANT& v) { v.bVal = 250; });
  add(VT_UI2, [](VARIANT& v) { v.uiVal = 65000; });
  add(VT_UI4, [](VARIANT& v) { v.ulVal = 4000000000u; });
  add(VT_INT, [](VARIANT& v) { v.intVal = 12; });
  add(VT_UINT, [](VARIANT& v) { v.uintVal = 13; });
  for (VARIANT& v : values) {
    Args args;
    args.Add(v);  // the list owns it from here
    CallResult r;
    Call(sample, "Echo", DISPATCH_METHOD, args, r);
    ASSERT_EQ(r.hr, S_OK) << v.vt;
    ASSERT_EQ(r.value.vt, v.vt);
    if (v.vt == VT_BSTR) {
      ASSERT_EQ(SysStringLen(r.value.bstrVal), 6u);
      EXPECT_EQ(std::memcmp(r.value.bstrVal, v.bstrVal, 6), 0);
    } else {
      EXPECT_EQ(std::memcmp(&r.value.cyVal, &v.cyVal, sizeof(CY)), 0) << v.vt;
    }
  }

  // A two-dimensional array with lower bounds, and an array of VARIANTs
  // holding a text and an object.
  SAFEARRAYBOUND bounds[2] = {{3, -1}, {2, 5}};
  SAFEARRAY* grid = SafeArrayCreate(VT_I4, 2, bounds);
  for (LONG i = -1; i <= 1; ++i)
    for (LONG j = 5; j <= 6; ++j) {
      const LONG at[2] = {i, j};
      const LONG value = i * 10 + j;
      SafeArrayPutElement(grid, at, &value);
    }
  VARIANT array;
  VariantInit(&array);
  array.vt = VT_ARRAY | VT_I4;
  array.parray = grid;
  Args gridArgs;
  gridArgs.Add(array);
  CallResult gridBack;
  Call(sample, "Echo", DISPATCH_METHOD, gridArgs, gridBack);
  ASSERT_EQ(gridBack.value.vt, VT_ARRAY | VT_I4);
  ASSERT_EQ(SafeArrayGetDim(gridBack.value.parray), 2u);
  LONG lower = 0, upper = 0;
  SafeArrayGetLBound(gridBack.value.parray, 2, &lower);
  SafeArrayGetUBound(gridBack.value.parray, 2, &upper);
  EXPECT_EQ(lower, 5);
  EXPECT_EQ(upper, 6);
  const LONG at[2] = {1, 6};
  LONG element = 0;
  SafeArrayGetElement(gridBack.value.parray, at, &element);
  EXPECT_EQ(element, 16);

  SAFEARRAY* mixed = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  LONG k = 0;
  VARIANT text = MakeStr("t");
  SafeArrayPutElement(mixed, &k, &text);
  VariantClear(&text);
  k = 1;
  VARIANT object;
  VariantInit(&object);
  object.vt = VT_DISPATCH;
  object.pdispVal = sample;
  SafeArrayPutElement(mixed, &k, &object);
  VARIANT mixedValue;
  VariantInit(&mixedValue);
  mixedValue.vt = VT_ARRAY | VT_VARIANT;
  mixedValue.parray = mixed;
  Args mixedArgs;
  mixedArgs.Add(mixedValue);
  CallResult mixedBack;
  Call(sample, "Echo", DISPATCH_METHOD, mixedArgs, mixedBack);
  ASSERT_EQ(mixedBack.value.vt, VT_ARRAY | VT_VARIANT);
  VARIANT second;
  VariantInit(&second);
  SafeArrayGetElement(mixedBack.value.parray, &k, &second);
  EXPECT_EQ(second.vt, VT_DISPATCH);
  EXPECT_EQ(second.pdispVal, sample);  // the same proxy: the server sent our object back
  VariantClear(&second);

  // A by-reference argument travels as its value.
  LONG referenced = 99;
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_BYREF | VT_I4;
  byRef.plVal = &referenced;
  Args refArgs;
  refArgs.Add(byRef);
  CallResult refBack;
  Call(sample, "Echo", DISPATCH_METHOD, refArgs, refBack);
  EXPECT_EQ(refBack.value.vt, VT_I4);
  EXPECT_EQ(refBack.value.lVal, 99);
  // And comes back into the caller's storage, the old text freed: the
  // sample has no words, so the text it leaves is the one it was given.
  BSTR kept = SysAllocString("keep");
  const BSTR given = kept;
  VARIANT textRef;
  VariantInit(&textRef);
  textRef.vt = VT_BYREF | VT_BSTR;
  textRef.pbstrVal = &kept;
  Args textArgs;
  textArgs.Add(textRef);
  CallResult none;
  Call(sample, "NextWord", DISPATCH_METHOD, textArgs, none);
  EXPECT_EQ(none.hr, S_OK);
  EXPECT_EQ(none.value.boolVal, VARIANT_FALSE);
  EXPECT_NE(kept, given) << "the storage holds the text that came back";
  EXPECT_STREQ(kept, "keep");
  SysFreeString(kept);
}

TEST_F(BusTest, ErrorsCarryCodeSourceTextAndArgumentPosition) {
  Args code;
  code.Add([] {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = 7;
    return v;
  }());
  CallResult failed;
  Call(sample, "Fail", DISPATCH_METHOD, code, failed);
  EXPECT_EQ(failed.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(failed.info.wCode, 7);
  EXPECT_STREQ(failed.info.bstrDescription, "Failure");
  EXPECT_STREQ(failed.info.bstrSource, "Sample");
  EXPECT_STREQ(failed.info.bstrHelpFile, "sample.hlp");
  EXPECT_EQ(failed.info.dwHelpContext, 77u);

  Args wrong;
  wrong.I4(1).Str("two");
  CallResult mismatch;
  Call(sample, "Add", DISPATCH_METHOD, wrong, mismatch);
  EXPECT_EQ(mismatch.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(mismatch.argErr, 0u);  // the second argument stands at rgvarg[0]

  Args tooFew;
  tooFew.I4(1);
  CallResult count;
  Call(sample, "Add", DISPATCH_METHOD, tooFew, count);
  EXPECT_EQ(count.hr, DISP_E_BADPARAMCOUNT);

  Args outside;
  outside.I4(9);
  CallResult range;
  Call(sample, "Value", DISPATCH_PROPERTYGET, outside, range);
  EXPECT_EQ(range.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(range.info.wCode, 3);
  EXPECT_STREQ(range.info.bstrDescription, "Index out of range");
}

TEST_F(BusTest, ObjectReferencesTravelBothWays) {
  // The server's object handed back is the same proxy; handed to the server
  // it is the server's own object again.
  IDispatch* self = Object(sample, "Self");
  EXPECT_EQ(self, sample);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_DISPATCH;
  arg.pdispVal = self;
  Args isSample;
  isSample.Add(arg);  // takes self's reference
  CallResult is;
  Call(sample, "IsSample", DISPATCH_METHOD, isSample, is);
  EXPECT_EQ(is.value.vt, VT_BOOL);
  EXPECT_EQ(is.value.boolVal, VARIANT_TRUE);

  // An object of this process handed to the server, which calls back into it
  // during the call and keeps it beyond.
  IDispatch* app = s_server->Create("Test.SampleApp");
  ASSERT_NE(app, nullptr);
  CSample* local = new CSample;
  IDispatch* localDispatch = local->GetIDispatch(FALSE);
  VARIANT mine;
  VariantInit(&mine);
  mine.vt = VT_DISPATCH;
  mine.pdispVal = localDispatch;
  localDispatch->AddRef();
  Args visit;
  visit.Add(mine);
  CallResult visited;
  Call(app, "Visit", DISPATCH_METHOD, visit, visited);
  EXPECT_EQ(visited.value.boolVal, VARIANT_TRUE);
  EXPECT_STREQ(local->m_name, "visited");
  app->Release();

  IDispatch* probe = s_server->Create("Test.BusProbe");
  ASSERT_NE(probe, nullptr);
  local->m_name = "kept";
  Args keep;
  keep.Object(localDispatch);
  CallResult kept;
  Call(probe, "Keep", DISPATCH_METHOD, keep, kept);
  EXPECT_EQ(kept.hr, S_OK);
  EXPECT_GE(AfxBusExportedReferences(), 1);
  Args none;
  CallResult keptName;
  Call(probe, "KeptName", DISPATCH_METHOD, none, keptName);
  EXPECT_STREQ(keptName.value.bstrVal, "kept");
  // The probe's end releases the reference the server held on our object.
  probe->Release();
  for (int i = 0; i < 200 && AfxBusExportedReferences() > 0; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(AfxBusExportedReferences(), 0);
  localDispatch->Release();
}

TEST_F(BusTest, AnArrayOfATypeNoVariantHasIsRefusedAndHoldsNothing) {
  // Tagged with a modifier besides the array's: the server refuses it and
  // lets go of the objects in it at once.
  CSample* local = new CSample;
  IDispatch* localDispatch = local->GetIDispatch(FALSE);
  SAFEARRAY* objects = SafeArrayCreateVector(VT_DISPATCH, 0, 1);
  ASSERT_NE(objects, nullptr);
  localDispatch->AddRef();
  static_cast<IDispatch**>(objects->pvData)[0] = localDispatch;
  VARIANT odd;
  VariantInit(&odd);
  odd.vt = VT_ARRAY | 0x1000 | VT_DISPATCH;
  odd.parray = objects;
  DISPPARAMS params{&odd, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(sample->Invoke(IdOf(sample, "Echo"), IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
            DISP_E_BADVARTYPE);
  VariantClear(&result);
  SafeArrayDestroy(objects);
  EXPECT_TRUE(WaitUntil([] { return AfxBusExportedReferences() == 0; }, 3000));
  localDispatch->Release();
}

TEST_F(BusTest, ReleasesReachTheServer) {
  IDispatch* probe = s_server->Create("Test.BusProbe");
  ASSERT_NE(probe, nullptr);
  Args none;
  const LONG before = Long(probe, "References", none, DISPATCH_PROPERTYGET);
  IDispatch* child = Object(sample, "MakeChild");
  IDispatch* again = Object(child, "Self");
  EXPECT_EQ(again, child);
  EXPECT_EQ(Long(probe, "References", none, DISPATCH_PROPERTYGET), before + 2);
  again->Release();
  EXPECT_EQ(Long(probe, "References", none, DISPATCH_PROPERTYGET), before + 2);  // still held here
  child->Release();
  EXPECT_EQ(Long(probe, "References", none, DISPATCH_PROPERTYGET), before);
  // A caller that takes no result holds nothing of an object the call returned.
  DISPPARAMS noArgs{nullptr, nullptr, 0, 0};
  EXPECT_EQ(sample->Invoke(IdOf(sample, "MakeChild"), IID_NULL, 0, DISPATCH_METHOD, &noArgs, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(Long(probe, "References", none, DISPATCH_PROPERTYGET), before);
  probe->Release();
}

TEST_F(BusTest, AClientGoneBeforeItsFirstObjectWasHandedOutHoldsNothing) {
  // The server is kept busy while a client asks for an object and ends at
  // once: the object is handed out to a client that has gone already.
  Server server("com.wendmoor.Test.GoneClient", true);
  IDispatch* probe = server.Create("Test.BusProbe");
  ASSERT_NE(probe, nullptr);
  TempDir dir;
  const std::string mark = dir.file("waiting");
  std::thread busy([probe, mark] {
    Args wait;
    wait.I4(1500).Str(mark.c_str());
    CallResult r;
    Call(probe, "WaitMarked", DISPATCH_METHOD, wait, r);
  });
  EXPECT_TRUE(WaitUntil([&mark] { return std::filesystem::exists(mark); }, 5000)) << "the call is under way";
  RunCommand("dbus-send --session --type=method_call --dest=" + std::string(server.Name()) +
             " / com.wendmoor.Automation.Server.CreateObject string:Test.Sample");
  busy.join();
  Args none;
  EXPECT_TRUE(WaitUntil([&] { return Long(probe, "References", none, DISPATCH_PROPERTYGET) == 1; }, 3000));
  // Its last client gone, the single-use server ends.
  probe->Release();
  EXPECT_TRUE(WaitForExit(server.Pid(), 5000));
}

TEST_F(BusTest, ASingleUseServerEndsWhenItsClientsReleaseOrDie) {
  {
    Server server("com.wendmoor.Test.SingleUse1", true);
    IDispatch* object = server.Create("Test.Sample");
    ASSERT_NE(object, nullptr);
    object->Release();
    int status = 0;
    EXPECT_TRUE(WaitForExit(server.Pid(), 5000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  {
    // Another client holds an object, and is killed.
    Server server("com.wendmoor.Test.SingleUse2", true);
    IDispatch* probe = server.Create("Test.BusProbe");
    ASSERT_NE(probe, nullptr);
    const int holder = StartProcess(VELQ_SAMPLE_SERVER, {"--hold", server.Name()});
    Args none;
    LONG held = 0;
    for (int i = 0; i < 1000 && held < 2; ++i) {
      held = Long(probe, "References", none, DISPATCH_PROPERTYGET);
      if (held < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(held, 2);
    probe->Release();
    EXPECT_FALSE(WaitForExit(server.Pid(), 200));  // the holder's object keeps it
    KillProcess(holder);
    EXPECT_TRUE(WaitForExit(server.Pid(), 5000));
  }
}

// A server killed during a call, made alone or as the first of several in
// one go: that call and the next raise, without waiting.
class ServerKilledTest : public BusTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ServerKilledTest, AServerKilledDuringACallMakesThatCallAndTheNextRaise) {
  const bool inOneGo = GetParam();
  Server server("com.wendmoor.Test.Killed");
  IDispatch* probe = server.Create("Test.BusProbe");
  ASSERT_NE(probe, nullptr);
  TempDir dir;
  const std::string mark = dir.file("waiting");
  std::atomic<bool> killedDuringTheCall{false};
  std::thread killer([pid = server.Pid(), &mark, &killedDuringTheCall] {
    // Once the call is under way in the server.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!std::filesystem::exists(mark) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    killedDuringTheCall = std::filesystem::exists(mark);
    kill(pid, SIGKILL);
  });
  Args wait;
  wait.I4(60000).Str(mark.c_str());
  const auto start = std::chrono::steady_clock::now();
  HRESULT hr = S_OK;
  if (inOneGo) {
    IDispatchEach* each = nullptr;
    ASSERT_EQ(probe->QueryInterface(IID_IDispatchEach, reinterpret_cast<void**>(&each)), S_OK);
    DISPPARAMS* params[] = {wait.Get(), wait.Get()};
    VARIANT results[2];
    UINT argErr = 0xFFFFFFFF, failed = 99;
    hr = each->InvokeEach(IdOf(probe, "WaitMarked"), DISPATCH_METHOD, params, 2, results, nullptr, &argErr, &failed);
    EXPECT_EQ(failed, 0u);
    each->Release();
  } else {
    CallResult r;
    Call(probe, "WaitMarked", DISPATCH_METHOD, wait, r);
    hr = r.hr;
  }
  killer.join();
  EXPECT_TRUE(killedDuringTheCall);
  EXPECT_EQ(hr, RPC_S_SERVER_UNAVAILABLE_HR);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  Args none;
  CallResult next;
  Call(probe, "ProcessId", DISPATCH_METHOD, none, next);
  EXPECT_EQ(next.hr, RPC_S_SERVER_UNAVAILABLE_HR);
  probe->Release();
}

INSTANTIATE_TEST_SUITE_P(AloneOrInOneGo, ServerKilledTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "InOneGo" : "Alone"; });

// Several invocations in one go (sent together on a direct connection, one
// by one through the daemon): the answers in order; the first failure stops
// them with its own error and position, and the answers sent after it are
// not mistaken for the next call's. Objects of this process take calls one
// at a time.
TEST_F(BusTest, SeveralInvocationsInOneGoAnswerInOrderAndStopAtTheFirstFailure) {
  IDispatchEach* each = nullptr;
  ASSERT_EQ(sample->QueryInterface(IID_IDispatchEach, reinterpret_cast<void**>(&each)), S_OK);
  CSample* local = new CSample;
  IDispatch* here = local->GetIDispatch(FALSE);
  void* none = nullptr;
  EXPECT_EQ(here->QueryInterface(IID_IDispatchEach, &none), E_NOINTERFACE);
  here->Release();

  const DISPID value = IdOf(sample, "Value");
  for (LONG i = 0; i < 4; ++i) {
    Args put;
    put.I4(i).R8(0.25 * i + 1);
    CallResult r;
    Call(sample, "Value", DISPATCH_PROPERTYPUT, put, r);
    ASSERT_EQ(r.hr, S_OK);
  }
  const auto invokeEach = [&](std::vector<LONG> indices, std::vector<VARIANT>* results, EXCEPINFO* info, UINT* failed) {
    std::vector<std::unique_ptr<Args>> args;
    std::vector<DISPPARAMS*> params;
    for (LONG index : indices) {
      args.push_back(std::make_unique<Args>());
      args.back()->I4(index);
      params.push_back(args.back()->Get());
    }
    results->assign(indices.size(), VARIANT{});
    UINT argErr = 0xFFFFFFFF;
    return each->InvokeEach(value, DISPATCH_PROPERTYGET, params.data(), static_cast<UINT>(params.size()),
                            results->data(), info, &argErr, failed);
  };
  std::vector<VARIANT> results;
  EXCEPINFO info{};
  UINT failed = 99;
  EXPECT_EQ(invokeEach({3, 0, 2, 1, 3}, &results, &info, &failed), S_OK);
  const double expected[] = {1.75, 1.0, 1.5, 1.25, 1.75};
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].vt, VT_R8) << i;
    EXPECT_EQ(results[i].dblVal, expected[i]) << i;
  }
  EXPECT_EQ(invokeEach({1, 9, 2, 0}, &results, &info, &failed), DISP_E_EXCEPTION);
  EXPECT_EQ(failed, 1u);
  EXPECT_EQ(info.wCode, 3);
  EXPECT_STREQ(info.bstrDescription, "Index out of range");
  ClearExcepInfo(&info);
  EXPECT_EQ(results[0].dblVal, 1.25);
  EXPECT_EQ(results[2].vt, VT_EMPTY);
  EXPECT_EQ(results[3].vt, VT_EMPTY);
  Args index;
  index.I4(3);
  CallResult next;
  Call(sample, "Value", DISPATCH_PROPERTYGET, index, next);
  EXPECT_EQ(next.value.dblVal, 1.75);
  EXPECT_EQ(invokeEach({}, &results, &info, &failed), S_OK);
  each->Release();
}

TEST_F(BusTest, WorkerThreadsCallWhileTheMainThreadServesCallBacks) {
  // Each worker makes calls, takes objects and hands this process's object
  // to the server, which calls back into it (served by the main thread).
  CSample* local = new CSample;
  IDispatch* localDispatch = local->GetIDispatch(FALSE);
  std::atomic<int> good{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        Args ab;
        ab.I4(t).I4(i);
        CallResult sum;
        Call(sample, "Add", DISPATCH_METHOD, ab, sum);
        Args none;
        CallResult child;
        Call(sample, "MakeChild", DISPATCH_METHOD, none, child);
        IDispatch* app = nullptr;
        if (AfxBusCreateObject(kServerName, "Test.SampleApp", &app) != S_OK) continue;
        Args visit;
        visit.Object(localDispatch);
        CallResult visited;
        Call(app, "Visit", DISPATCH_METHOD, visit, visited);
        app->Release();
        if (sum.hr == S_OK && sum.value.lVal == t + i && child.value.vt == VT_DISPATCH && visited.hr == S_OK &&
            visited.value.boolVal == VARIANT_TRUE)
          ++good;
      }
    });
  // The main thread keeps handling events, as a program's main thread does.
  std::atomic<bool> done{false};
  std::thread joiner([&] {
    for (std::thread& w : workers) w.join();
    done = true;
  });
  while (!done) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  joiner.join();
  EXPECT_EQ(good.load(), 80);
  EXPECT_STREQ(local->m_name, "visited");
  // Every reference the server held on our object is released.
  EXPECT_TRUE(WaitUntil([] { return AfxBusExportedReferences() == 0; }));
  localDispatch->Release();
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Runs a python3-dbus script with arguments; what it printed.
std::string RunPython(const std::string& script, const std::vector<std::string>& args) {
  const TempDir dir;
  const std::string file = dir.file("client.py");
  std::ofstream(file) << script;
  std::string command = "/usr/bin/python3 " + file;
  for (const std::string& a : args) command += " '" + a + "'";
  return RunCommand(command);
}

TEST_F(BusTest, AnyBusClientFindsAndCallsTheMembers) {
  CString bus, path;
  ASSERT_TRUE(AfxBusProxyAddress(sample, &bus, &path));
  const std::string where = " --dest " + std::string(bus) + " --object-path " + std::string(path);
  const std::string xml = RunCommand("gdbus introspect --session" + where);
  EXPECT_NE(xml.find("com.wendmoor.Automation.Members"), std::string::npos) << xml;
  EXPECT_NE(xml.find("Add(in  i arg1,"), std::string::npos) << xml;
  EXPECT_NE(xml.find("get_Name(out s value)"), std::string::npos) << xml;
  EXPECT_NE(xml.find("put_Value(in  i arg1,"), std::string::npos) << xml;
  // The process's server node at "/" lists its own members.
  const std::string root = RunCommand("gdbus introspect --session --dest " + std::string(bus) + " --object-path /");
  for (const char* member : {"CreateObject(", "GetActiveObject(", "ProcessId(", "FindWindow(", "OfferPeer(", "AttachPeer(", "Quit("})
    EXPECT_NE(root.find(member), std::string::npos) << member << "\n" << root;
  EXPECT_EQ(RunCommand("gdbus call --session" + where + " --method com.wendmoor.Automation.Members.Add 40 2"), "(42,)\n");
  RunCommand("gdbus call --session" + where + " --method com.wendmoor.Automation.Members.put_Name fromgdbus");
  EXPECT_EQ(RunCommand("gdbus call --session" + where + " --method com.wendmoor.Automation.Members.get_Name"),
            "('fromgdbus',)\n");
  const std::string fail = RunCommand("gdbus call --session" + where + " --method com.wendmoor.Automation.Members.get_Value 9");
  EXPECT_NE(fail.find("com.wendmoor.Automation.Error.Exception"), std::string::npos) << fail;
  EXPECT_NE(fail.find("siuqssui"), std::string::npos) << fail;  // text, code, position, ...

  // A script in another language, with the generic calls.
  const std::string script =
      "import dbus,sys\n"
      "bus=dbus.SessionBus()\n"
      "o=bus.get_object(sys.argv[1],sys.argv[2])\n"
      "d=dbus.Interface(o,'com.wendmoor.Automation.Dispatch')\n"
      "r,refs=d.InvokeByName('Add',1,[dbus.Int32(2),dbus.Int32(3)])\n"
      "print(int(r))\n"
      "m=dbus.Interface(o,'com.wendmoor.Automation.Members')\n"
      "print(str(m.get_Name()))\n"
      "try:\n"
      "  m.get_Value(9)\n"
      "except dbus.DBusException as e:\n"
      "  print(e.get_dbus_name(), e.get_dbus_message())\n"
      "try:\n"
      "  bus.call_blocking(sys.argv[1],sys.argv[2],'com.wendmoor.Automation.Dispatch','InvokeByName','sqai',('Add',1,[2,3]))\n"
      "except dbus.DBusException as e:\n"
      "  print(e.get_dbus_name())\n";
  EXPECT_EQ(RunCommand("/usr/bin/python3 -c \"" + script + "\" " + std::string(bus) + " " + std::string(path)),
            "5\nfromgdbus\ncom.wendmoor.Automation.Error.Exception Index out of range\n"
            "org.freedesktop.DBus.Error.InvalidArgs\n");
  // The server is still there.
  EXPECT_EQ(RunCommand("gdbus call --session" + where + " --method com.wendmoor.Automation.Members.Add 1 2"), "(3,)\n");
}

TEST_F(BusTest, ADirectConnectionServesOnlyTheClientItWasOfferedTo) {
  // A client asks on the bus for a direct connection, gets an address and a
  // one-time token, and is served there once the token attached it.
  CString bus, path;
  ASSERT_TRUE(AfxBusProxyAddress(sample, &bus, &path));
  const std::string script =
      "import dbus,sys\n"
      "from dbus.connection import Connection\n"
      "bus=dbus.SessionBus()\n"
      "a,t=bus.call_blocking(sys.argv[1],'/','com.wendmoor.Automation.Server','OfferPeer','',())\n"
      "c=Connection(str(a))\n"
      "def call(path,iface,member,sig,args):\n"
      "  try:\n"
      "    return c.call_blocking(None,path,iface,member,sig,args)\n"
      "  except dbus.DBusException as e:\n"
      "    return e.get_dbus_name()\n"
      "add=(sys.argv[2],'com.wendmoor.Automation.Members','Add','ii',(40,2))\n"
      "server='/','com.wendmoor.Automation.Server'\n"
      "print(call(*add))\n"
      "print(call(*server,'ProcessId','',()))\n"
      "print(call(*server,'AttachPeer','s',('0'*32,)))\n"
      "print(call(*server,'AttachPeer','s',(t,)))\n"
      "print(int(call(*add)))\n"
      "print(int(call(*server,'ProcessId','',()))==int(sys.argv[3]))\n"
      "c2=Connection(str(a))\n"
      "try:\n"
      "  c2.call_blocking(None,'/','com.wendmoor.Automation.Server','AttachPeer','s',(t,))\n"
      "except dbus.DBusException as e:\n"
      "  print(e.get_dbus_name())\n";
  EXPECT_EQ(RunCommand("/usr/bin/python3 -c \"" + script + "\" " + std::string(bus) + " " + std::string(path) + " " +
                       std::to_string(s_server->Pid())),
            "org.freedesktop.DBus.Error.AccessDenied\norg.freedesktop.DBus.Error.AccessDenied\n"
            "org.freedesktop.DBus.Error.AccessDenied\nNone\n42\nTrue\norg.freedesktop.DBus.Error.AccessDenied\n");
  // Still served as before.
  Args add;
  add.I4(1).I4(2);
  EXPECT_EQ(Long(sample, "Add", add), 3);
}

TEST_F(BusTest, ADirectConnectionKnowsItsClientByTheConnectionNeverByTheSenderField) {
  // Another process of the same user reads the listener's address and sends
  // messages that name this process as their sender: refused before its
  // connection is attached and after, and what this process holds stays held.
  IDispatch* probe = s_server->Create("Test.BusProbe");
  ASSERT_NE(probe, nullptr);
  Args none;
  const LONG held = Long(probe, "References", none, DISPATCH_PROPERTYGET);
  CString bus, path;
  ASSERT_TRUE(AfxBusProxyAddress(sample, &bus, &path));
  const std::string script = R"(
import dbus, dbus.lowlevel, sys
from dbus.connection import Connection
server, victim, path = sys.argv[1:4]
bus = dbus.SessionBus()
address, token = bus.call_blocking(server, '/', 'com.wendmoor.Automation.Server', 'OfferPeer', '', ())
c = Connection(str(address))
def send(member, signature='', args=(), at=path, interface='com.wendmoor.Automation.Dispatch', sender=victim):
    m = dbus.lowlevel.MethodCallMessage(None, at, interface, member)
    if sender:
        m.set_sender(sender)
    if signature:
        m.append(signature=signature, *args)
    try:
        c.send_message_with_reply_and_block(m, 10)
        return 'answered'
    except dbus.DBusException as e:
        return e.get_dbus_name()
print(send('Release', 'u', (1000,)))
print(send('AttachPeer', 's', (str(token),), '/', 'com.wendmoor.Automation.Server', None))
print(send('Release', 'u', (1000,)))
print(send('Quit', at='/', interface='com.wendmoor.Automation.Server'))
print(send('Release', 'u', (1000,), sender=None))
)";
  EXPECT_EQ(RunPython(script, {std::string(bus), std::string(AfxBusUniqueName()), std::string(path)}),
            "org.freedesktop.DBus.Error.AccessDenied\nanswered\norg.freedesktop.DBus.Error.AccessDenied\n"
            "org.freedesktop.DBus.Error.AccessDenied\nanswered\n");
  // Nothing of this process's was released, and the server still serves it.
  EXPECT_EQ(Long(probe, "References", none, DISPATCH_PROPERTYGET), held);
  Args add;
  add.I4(40).I4(2);
  EXPECT_EQ(Long(sample, "Add", add), 42);
  probe->Release();
}

TEST_F(BusTest, ADirectConnectionReadsMessagesOfEitherByteOrder) {
  // Another bus library (GLib's) writes the messages, big-endian and
  // little-endian, on a socket of its own, and reads the answers.
  CString bus, path;
  ASSERT_TRUE(AfxBusProxyAddress(sample, &bus, &path));
  const std::string script = R"(
import dbus, os, socket, sys
from gi.repository import Gio, GLib
server, path = sys.argv[1:3]
address, token = dbus.SessionBus().call_blocking(server, '/', 'com.wendmoor.Automation.Server', 'OfferPeer', '', ())
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect('\0' + str(address).split('=', 1)[1])
s.settimeout(10)
s.sendall(b'\0AUTH EXTERNAL ' + str(os.geteuid()).encode().hex().encode() + b'\r\n')
line = b''
while not line.endswith(b'\r\n'):
    byte = s.recv(1)
    if not byte:
        sys.exit('the connection was closed during the authentication')
    line += byte
s.sendall(b'BEGIN\r\n')
def call(serial, order, at, interface, member, body):
    m = Gio.DBusMessage.new_method_call(None, at, interface, member)
    if body is not None:
        m.set_body(body)
    m.set_byte_order(order)
    m.set_serial(serial)
    s.sendall(m.to_blob(Gio.DBusCapabilityFlags.NONE))
    data = b''
    while True:
        chunk = s.recv(4096)
        if not chunk:
            return 'closed'
        data += chunk
        size = Gio.DBusMessage.bytes_needed(data) if len(data) >= 16 else 0
        if size and len(data) >= size:
            break
    answer = Gio.DBusMessage.new_from_blob(data, Gio.DBusCapabilityFlags.NONE)
    return answer.get_reply_serial(), answer.get_error_name(), answer.get_body()
big, little = Gio.DBusMessageByteOrder.BIG_ENDIAN, Gio.DBusMessageByteOrder.LITTLE_ENDIAN
print(line.split(b' ')[0].decode())
print(call(1, big, '/', 'com.wendmoor.Automation.Server', 'AttachPeer', GLib.Variant('(s)', (str(token),))))
print(call(2, big, path, 'com.wendmoor.Automation.Members', 'Add', GLib.Variant('(ii)', (40, 2))))
print(call(3, little, path, 'com.wendmoor.Automation.Members', 'Add', GLib.Variant('(ii)', (-1, -2))))
print(call(4, big, path, 'com.wendmoor.Automation.Dispatch', 'InvokeByName',
           GLib.Variant('(sqav)', ('Sum', 1, [GLib.Variant('d', 1.5), GLib.Variant('d', 2.25), GLib.Variant('d', 4.0)]))))
)";
  EXPECT_EQ(RunPython(script, {std::string(bus), std::string(path)}),
            "OK\n(1, None, None)\n(2, None, GLib.Variant('(i)', (42,)))\n(3, None, GLib.Variant('(i)', (-3,)))\n"
            "(4, None, GLib.Variant('(vav)', (<7.75>, [])))\n");
}

TEST_F(BusTest, ATokenAttachesOnlyTheProcessItWasGivenTo) {
  // A client that got a token on the bus hands it to another process: the
  // server tells by the connection's credentials and refuses it.
  CString bus;
  ASSERT_TRUE(AfxBusProxyAddress(sample, &bus, nullptr));
  const std::string script = R"(
import dbus, subprocess, sys
from dbus.connection import Connection
server = sys.argv[1]
if len(sys.argv) > 2:
    c = Connection(sys.argv[2])
    try:
        c.call_blocking(None, '/', 'com.wendmoor.Automation.Server', 'AttachPeer', 's', (sys.argv[3],))
        print('attached')
    except dbus.DBusException as e:
        print(e.get_dbus_name(), e.get_dbus_message())
    sys.exit(0)
bus = dbus.SessionBus()
address, token = bus.call_blocking(server, '/', 'com.wendmoor.Automation.Server', 'OfferPeer', '', ())
other = subprocess.run([sys.executable, sys.argv[0], server, str(address), str(token)], capture_output=True, text=True)
sys.stdout.write(other.stdout + other.stderr)
)";
  EXPECT_EQ(RunPython(script, {std::string(bus)}),
            "org.freedesktop.DBus.Error.AccessDenied The connection does not come from the process the token was "
            "given to.\n");
}

TEST_F(BusTest, ADirectConnectionThatDoesNotAttachIsDropped) {
  // One connection says nothing, another authenticates and stops there:
  // both are closed after a few seconds.
  CString bus;
  ASSERT_TRUE(AfxBusProxyAddress(sample, &bus, nullptr));
  const std::string script = R"(
import dbus, os, socket, sys, time
bus = dbus.SessionBus()
address, token = bus.call_blocking(sys.argv[1], '/', 'com.wendmoor.Automation.Server', 'OfferPeer', '', ())
name = str(address).split('=', 1)[1]
silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
silent.connect('\0' + name)
talking = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
talking.connect('\0' + name)
talking.sendall(b'\0AUTH EXTERNAL ' + str(os.geteuid()).encode().hex().encode() + b'\r\nBEGIN\r\n')
start = time.monotonic()
for s in (silent, talking):
    s.settimeout(30)
    received = b''
    while True:
        chunk = s.recv(4096)
        if not chunk:
            break
        received += chunk
    print(received.split(b' ')[0], 2 <= time.monotonic() - start <= 10)
)";
  EXPECT_EQ(RunPython(script, {std::string(bus)}), "b'' True\nb'OK' True\n");
  // The server goes on serving its attached client.
  Args add;
  add.I4(1).I4(2);
  EXPECT_EQ(Long(sample, "Add", add), 3);
}

TEST_F(BusTest, AClientMayLeaveOnlyAFewOffersUntaken) {
  CString bus;
  ASSERT_TRUE(AfxBusProxyAddress(sample, &bus, nullptr));
  const std::string script = R"(
import dbus, sys
bus = dbus.SessionBus()
taken = 0
try:
    while taken < 100:
        bus.call_blocking(sys.argv[1], '/', 'com.wendmoor.Automation.Server', 'OfferPeer', '', ())
        taken += 1
except dbus.DBusException as e:
    print(taken, e.get_dbus_name())
)";
  EXPECT_EQ(RunPython(script, {std::string(bus)}), "16 org.freedesktop.DBus.Error.LimitsExceeded\n");
}

// ---- Remote failures --------------------------------------------------------------------------

// A failed call as a client sees it, with the argument position it names.
struct Failure {
  const char* what;
  const char* member;
  WORD flags;
  std::function<void(Args&)> args;
  HRESULT hr;
  UINT argErr;  // the caller's 0xFFFFFFFF when the failure names no argument
  WORD code = 0;
  const char* text = nullptr;
  const char* source = nullptr;
  SCODE scode = 0;
};

const std::vector<Failure>& Failures() {
  static const std::vector<Failure> failures = {
      {"a member's exception", "Fail", DISPATCH_METHOD,
       [](Args& a) {
         VARIANT code = MakeI4(7);
         VariantChangeType(&code, &code, 0, VT_I2);
         a.Add(code);
       },
       DISP_E_EXCEPTION, 0xFFFFFFFF, 7, "Failure", "Sample"},
      {"an exception of an indexed get", "Value", DISPATCH_PROPERTYGET, [](Args& a) { a.I4(9); }, DISP_E_EXCEPTION,
       0xFFFFFFFF, 3, "Index out of range"},
      {"an exception that names its argument", "Scale", DISPATCH_METHOD, [](Args& a) { a.I4(2).Str("x"); },
       DISP_E_EXCEPTION, 0xFFFFFFFF, 5, "Wrong type at 2"},
      {"a put of a read-only property", "Count", DISPATCH_PROPERTYPUT, [](Args& a) { a.I4(1); }, DISP_E_EXCEPTION,
       0xFFFFFFFF, 0, "Property is read-only.", nullptr, CTL_E_SETNOTSUPPORTED},
      {"the last argument of the wrong type", "Add", DISPATCH_METHOD, [](Args& a) { a.I4(1).Str("two"); },
       DISP_E_TYPEMISMATCH, 0},
      {"the first of two of the wrong type", "Add", DISPATCH_METHOD, [](Args& a) { a.Str("one").I4(2); },
       DISP_E_TYPEMISMATCH, 1},
      {"the first of four of the wrong type", "Sum", DISPATCH_METHOD, [](Args& a) { a.Str("x").R8(2).R8(3).R8(4); },
       DISP_E_TYPEMISMATCH, 3},
      {"the index of a put of the wrong type", "Value", DISPATCH_PROPERTYPUT, [](Args& a) { a.Str("i").R8(2.5); },
       DISP_E_TYPEMISMATCH, 1},
      {"an unknown member", "Nothing", DISPATCH_METHOD, [](Args&) {}, DISP_E_MEMBERNOTFOUND, 0xFFFFFFFF},
      {"too few arguments", "Add", DISPATCH_METHOD, [](Args& a) { a.I4(1); }, DISP_E_BADPARAMCOUNT, 0xFFFFFFFF},
      {"too many arguments", "Add", DISPATCH_METHOD, [](Args& a) { a.I4(1).I4(2).I4(3); }, DISP_E_BADPARAMCOUNT,
       0xFFFFFFFF},
  };
  return failures;
}

// Each failure the same in this process and in the server's (through the
// bus daemon, or on the direct connection when VELQ_TEST_DIRECT is set).
TEST_F(BusTest, RemoteFailuresAreTheFailuresOfTheObjectItself) {
  CSample* local = new CSample;
  IDispatch* here = local->GetIDispatch(FALSE);
  EXPECT_EQ(IdOf(sample, "Nothing"), DISPID_UNKNOWN);
  LPOLESTR unknown[] = {const_cast<LPOLESTR>("Nothing")};
  DISPID id = 0;
  EXPECT_EQ(sample->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
  for (const Failure& f : Failures()) {
    for (IDispatch* object : {here, sample}) {
      SCOPED_TRACE(std::string(f.what) + (object == here ? " (in this process)" : " (in the server)"));
      Args args;
      f.args(args);
      CallResult r;
      Call(object, f.member, f.flags, args, r);
      EXPECT_EQ(r.hr, f.hr);
      EXPECT_EQ(r.argErr, f.argErr);
      if (f.hr != DISP_E_EXCEPTION) continue;
      EXPECT_EQ(r.info.wCode, f.code);
      EXPECT_STREQ(r.info.bstrDescription, f.text);
      if (f.source) {
        EXPECT_STREQ(r.info.bstrSource, f.source);
      }
      EXPECT_EQ(r.info.scode, f.scode);
    }
  }
  here->Release();
}

TEST_F(BusTest, AnArgumentTheBusCannotCarryIsNamedByItsPosition) {
  // A VARIANT type that no member can take is refused by the server's
  // reading of the arguments, before any member runs, at its own position.
  for (int position : {0, 1}) {
    Args args;
    VARIANT odd;
    VariantInit(&odd);
    odd.vt = VT_DECIMAL;
    if (position == 0)
      args.Add(odd).I4(2);
    else
      args.I4(1).Add(odd);
    CallResult r;
    Call(sample, "Add", DISPATCH_METHOD, args, r);
    EXPECT_EQ(r.hr, DISP_E_BADVARTYPE) << position;
    EXPECT_EQ(r.argErr, static_cast<UINT>(1 - position)) << position;  // counted as rgvarg counts
  }
}

// ---- Windows of other processes ------------------------------------------------------------

TEST_F(BusTest, FindWindowReachesTheServersWhoseObjectsItHoldsAndNeverHangs) {
  // A server of the test's own (the suite's server is held too and has no
  // window): it is stopped and ended here.
  auto server = std::make_unique<Server>("com.wendmoor.Test.WindowServer");
  IDispatch* probe = server->Create("Test.BusProbe");
  ASSERT_NE(probe, nullptr);
  const std::string title = "window of " + std::to_string(server->Pid());
  Args open;
  open.Str(title.c_str()).I4(4321);
  CallResult opened;
  Call(probe, "OpenWindow", DISPATCH_METHOD, open, opened);
  ASSERT_EQ(opened.hr, S_OK);

  HWND window = FindWindow(nullptr, title.c_str());
  ASSERT_NE(window, nullptr);
  DWORD owner = 0;
  EXPECT_EQ(GetWindowThreadProcessId(window, &owner), 4321u);
  EXPECT_EQ(owner, 4321u);
  // Found again, the window keeps its handle: repeated lookups hold nothing more.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(FindWindow(nullptr, title.c_str()), window);
  EXPECT_EQ(FindWindow(nullptr, "no such window"), nullptr);
  // Many windows found one after the other: the oldest handles stop
  // answering rather than the list growing.
  std::vector<HWND> found;
  for (int i = 0; i < 80; ++i) {
    Args next;
    const std::string name = "window " + std::to_string(i);
    next.Str(name.c_str()).I4(1000 + i);
    CallResult r;
    Call(probe, "OpenWindow", DISPATCH_METHOD, next, r);
    found.push_back(FindWindow(nullptr, name.c_str()));
  }
  EXPECT_EQ(GetWindowThreadProcessId(found.front(), nullptr), 0u);
  EXPECT_EQ(GetWindowThreadProcessId(found.back(), nullptr), 1079u);
  Call(probe, "OpenWindow", DISPATCH_METHOD, open, opened);
  window = FindWindow(nullptr, title.c_str());
  EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), 4321u);

  // The member, for any bus client; it answers the process's own windows only.
  const std::string where = " --dest " + std::string(server->Name()) + " --object-path /";
  EXPECT_NE(RunCommand("gdbus introspect --session" + where).find("FindWindow(in  s title,"), std::string::npos);
  const std::string call = "gdbus call --session" + where + " --method com.wendmoor.Automation.Server.FindWindow ";
  EXPECT_NE(RunCommand(call + "'" + title + "'").find(", uint32 4321)"), std::string::npos);
  EXPECT_EQ(RunCommand(call + "'no such window'"), "(uint64 0, uint32 0)\n");

  // A server that does not answer: the lookup gives up after a few seconds.
  ASSERT_EQ(kill(server->Pid(), SIGSTOP), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(FindWindow(nullptr, title.c_str()), nullptr);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::seconds(2));
  EXPECT_LT(waited, std::chrono::seconds(6));
  kill(server->Pid(), SIGCONT);
  EXPECT_EQ(FindWindow(nullptr, title.c_str()), window);

  // The server gone, the handle of its window answers nothing.
  server.reset();
  EXPECT_TRUE(WaitForName("com.wendmoor.Test.WindowServer", false));
  EXPECT_TRUE(WaitUntil([&] { return GetWindowThreadProcessId(window, nullptr) == 0; }));
  EXPECT_EQ(FindWindow(nullptr, title.c_str()), nullptr);
  probe->Release();
}

// ---- Activation -----------------------------------------------------------------------------

constexpr CLSID kProbeClsid = {0x5a1e0010, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x10}};

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Ended (a zombie that its new parent has not reaped yet counts as ended).
bool ProcessGone(DWORD pid) { return !qx_automation::ProcessExists(pid); }

TEST_F(BusTest, ActivationStartsOneServerProcessPerObject) {
  ASSERT_TRUE(AfxRegisterServerProgram("Test.BusProbe", kProbeClsid, VELQ_SAMPLE_SERVER, "--some-switch"));
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID("Test.BusProbe", &clsid), S_OK);  // from the class table: the library is not here
  EXPECT_EQ(clsid, kProbeClsid);
  void* a = nullptr;
  void* b = nullptr;
  DWORD idA = 0, idB = 0;
  ASSERT_EQ(AfxCreateObject(clsid, IID_IDispatch, &a, &idA), S_OK);
  ASSERT_EQ(AfxCreateObject(clsid, IID_IDispatch, &b, &idB), S_OK);
  auto* first = static_cast<IDispatch*>(a);
  auto* second = static_cast<IDispatch*>(b);
  EXPECT_NE(idA, idB);
  EXPECT_NE(idA, static_cast<DWORD>(getpid()));
  Args none;
  EXPECT_EQ(Long(first, "ProcessId", none), static_cast<LONG>(idA));  // the real process id
  EXPECT_EQ(Long(second, "ProcessId", none), static_cast<LONG>(idB));
  EXPECT_TRUE(AfxIsInstanceRunning(idA));

  // Single use: released, the process ends by itself.
  first->Release();
  EXPECT_TRUE(WaitUntil([&] { return !AfxIsInstanceRunning(idA) && ProcessGone(idA); }));

  // Ended by the client that started it: every reference then raises.
  EXPECT_EQ(AfxEndInstance(idB), S_OK);
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(idB); }));
  EXPECT_FALSE(AfxIsInstanceRunning(idB));
  CallResult after;
  Call(second, "ProcessId", DISPATCH_METHOD, none, after);
  EXPECT_EQ(after.hr, RPC_S_SERVER_UNAVAILABLE_HR);
  second->Release();
}

TEST_F(BusTest, AStartedServerEndsWhenItsBusEnds) {
  // The server runs on a bus of its own, which ends while it waits for its
  // first client: it must not linger (holding its starter's output) for the
  // minute it would wait.
  std::string address;
  const int daemon = StartBusDaemon(&address);
  ASSERT_GT(daemon, 0);
  const char* name = "com.wendmoor.Test.Orphan";
  const std::string own = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  const int server = StartProcess(VELQ_SAMPLE_SERVER, {"--automation-name", name});
  setenv("DBUS_SESSION_BUS_ADDRESS", own.c_str(), 1);
  ASSERT_GT(server, 0);
  const std::string ask = "gdbus call --address '" + address +
                          "' --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus"
                          " --method org.freedesktop.DBus.NameHasOwner " + name;
  EXPECT_TRUE(WaitUntil([&] { return RunCommand(ask).find("true") != std::string::npos; }));
  KillProcess(daemon);
  int status = 0;
  EXPECT_TRUE(WaitForExit(server, 10000, &status));
  EXPECT_TRUE(WIFEXITED(status)) << status;
  KillProcess(server);
}

TEST_F(BusTest, EndingAStartedServerAsksThenKillsItAndNoOther) {
  ASSERT_TRUE(AfxRegisterServerProgram("Test.BusProbe", kProbeClsid, VELQ_SAMPLE_SERVER, "--ignore-quit"));
  void* object = nullptr;
  DWORD id = 0;
  ASSERT_EQ(AfxCreateObject(kProbeClsid, IID_IDispatch, &object, &id), S_OK);
  EXPECT_EQ(AfxEndInstance(id), S_OK);  // it does not quit when asked: it is killed
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(id); }));
  static_cast<IDispatch*>(object)->Release();

  // A process this one did not start is never ended.
  EXPECT_EQ(AfxEndInstance(static_cast<DWORD>(s_server->Pid())), E_INVALIDARG);
  Args none;
  EXPECT_EQ(Long(sample, "InstanceId", none), s_server->Pid());

  // A program that cannot start fails the creation.
  ASSERT_TRUE(AfxRegisterServerProgram("Test.BusProbe", kProbeClsid, "/nonexistent/program", ""));
  EXPECT_EQ(AfxCreateObject(kProbeClsid, IID_IDispatch, &object, &id), CO_E_SERVER_EXEC_FAILURE);
}

TEST_F(BusTest, AWorkerThreadThatStartsAServerCallsItOnAConnectionOfItsOwn) {
  // As the run controller's workers do: a worker activates a server program,
  // calls it on its own direct connection, hands it an object of this
  // process whose calls the main thread serves, and ends.
  ASSERT_TRUE(AfxRegisterServerProgram("Test.BusProbe", kProbeClsid, VELQ_SAMPLE_SERVER, ""));
  CSample* local = new CSample;
  local->m_name = "worker's";
  IDispatch* localDispatch = local->GetIDispatch(FALSE);
  std::atomic<bool> done{false};
  DWORD id = 0;
  bool connected = false;
  LONG pid = 0;
  std::string kept;
  std::thread worker([&] {
    void* object = nullptr;
    if (AfxCreateObject(kProbeClsid, IID_IDispatch, &object, &id) == S_OK) {
      auto* probe = static_cast<IDispatch*>(object);
      CString name;
      AfxBusProxyAddress(probe, &name, nullptr);
      connected = AfxBusConnectPeer(name) != FALSE;  // made by the activation already
      Args none;
      CallResult r;
      Call(probe, "ProcessId", DISPATCH_METHOD, none, r);
      pid = r.value.lVal;
      Args keep;
      keep.Object(localDispatch);
      CallResult k;
      Call(probe, "Keep", DISPATCH_METHOD, keep, k);
      CallResult name2;
      Call(probe, "KeptName", DISPATCH_METHOD, none, name2);
      if (name2.value.vt == VT_BSTR) kept = name2.value.bstrVal;
      probe->Release();
    }
    done = true;
  });
  // The main thread keeps handling events, as a program's main thread does.
  EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 30000));
  worker.join();
  EXPECT_TRUE(connected);
  EXPECT_EQ(pid, static_cast<LONG>(id));
  EXPECT_EQ(kept, "worker's");
  // Released by the worker, the single-use server ends, and lets go of this process's object.
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(id); }));
  EXPECT_TRUE(WaitUntil([] { return AfxBusExportedReferences() == 0; }));
  localDispatch->Release();
}

TEST_F(BusTest, OnlyTheStarterOrTheOneClientHoldingItsObjectsMayEndAServerProgram) {
  const std::string script = R"(
import dbus, sys
bus = dbus.SessionBus()
root = dbus.Interface(bus.get_object(sys.argv[1], '/'), 'com.wendmoor.Automation.Server')
def quit():
    try:
        root.Quit()
        return 'ended'
    except dbus.DBusException as e:
        return e.get_dbus_name()
print(quit())
held = root.CreateObject('Test.Sample')
print(quit())
)";
  // A program this process started: another client may not end it, holding
  // nothing or holding an object beside this process's.
  ASSERT_TRUE(AfxRegisterServerProgram("Test.BusProbe", kProbeClsid, VELQ_SAMPLE_SERVER, ""));
  void* object = nullptr;
  DWORD id = 0;
  ASSERT_EQ(AfxCreateObject(kProbeClsid, IID_IDispatch, &object, &id), S_OK);
  auto* probe = static_cast<IDispatch*>(object);
  CString started;
  ASSERT_TRUE(AfxBusProxyAddress(probe, &started, nullptr));
  EXPECT_EQ(RunPython(script, {std::string(started)}),
            "org.freedesktop.DBus.Error.AccessDenied\norg.freedesktop.DBus.Error.AccessDenied\n");
  Args none;
  EXPECT_EQ(Long(probe, "ProcessId", none), static_cast<LONG>(id));  // still serving
  // Its starter may, also while another client holds an object of it:
  // asked, the program ends by itself.
  const int holder = StartProcess(VELQ_SAMPLE_SERVER, {"--hold", std::string(started)});
  EXPECT_TRUE(WaitUntil([&] { return Long(probe, "References", none, DISPATCH_PROPERTYGET) == 2; }));
  AfxBusAskToQuit(started);
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(id); }, 2500));
  KillProcess(holder);
  probe->Release();

  // A program the user started has no starter: the one client holding its
  // objects may end it.
  Server user("com.wendmoor.Test.UserStarted");
  EXPECT_EQ(RunPython(script, {user.Name()}), "org.freedesktop.DBus.Error.AccessDenied\nended\n");
  EXPECT_TRUE(WaitForExit(user.Pid(), 5000));
}

TEST_F(BusTest, TheClassTableChoosesTheProgramOrTheLibrary) {
  ASSERT_TRUE(AfxRegisterServerProgram("Test.Sample", CSample::guid, VELQ_SAMPLE_SERVER, ""));
  COleDispatchDriver remote;
  ASSERT_TRUE(remote.CreateDispatch("Test.Sample"));
  EXPECT_EQ(CCmdTarget::FromIDispatch(remote.m_lpDispatch), nullptr);
  Args none;
  EXPECT_NE(Long(remote.m_lpDispatch, "InstanceId", none), static_cast<LONG>(getpid()));

  ASSERT_TRUE(AfxSetOutOfProcess("Test.Sample", FALSE));
  COleDispatchDriver local;
  ASSERT_TRUE(local.CreateDispatch("Test.Sample"));
  EXPECT_NE(CCmdTarget::FromIDispatch(local.m_lpDispatch), nullptr);
}

TEST_F(BusTest, TheFirstUserStartedProgramOwnsTheRunningName) {
  Server first("com.wendmoor.Test.User1", false, {"--register-running"});
  const CString running = AfxRunningObjectName("Test.Sample");
  EXPECT_STREQ(running, "com.wendmoor.Automation.Running.Test.Sample");
  ASSERT_TRUE(WaitForName(running, true));
  Server second("com.wendmoor.Test.User2", false, {"--register-running"});
  // The second stays unregistered on the bus.
  EXPECT_EQ(AfxBusNameOwner(running), AfxBusNameOwner(first.Name()));

  IUnknown* found = nullptr;
  ASSERT_EQ(GetActiveObject(CSample::guid, nullptr, &found), S_OK);
  auto* document = static_cast<IDispatch*>(found);
  Args none;
  EXPECT_EQ(Long(document, "InstanceId", none), first.Pid());
  CallResult name;
  Call(document, "Name", DISPATCH_PROPERTYGET, none, name);
  EXPECT_STREQ(name.value.bstrVal, "running");
  document->Release();
  EXPECT_EQ(AfxRunningObjectName("9Lives.App x"), "com.wendmoor.Automation.Running._9Lives.App_x");
}

}  // namespace
