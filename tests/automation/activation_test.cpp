// Activation by ProgID, separate instances of outside programs, objects
// crossing between instances, the running-object table, and references
// held across the end of their instance.
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/automation/dispatchdriver.h"
#include "platform/automation/instance.h"
#include "tests/automation/served_objects.h"

namespace {

// Checks object activation, the running-object table and instance lifetime from inside one test
// process. SetUp registers the class factories and each test activates objects, calls their
// members by name through an Args list and reads a CallResult. TearDown then revokes the factories
// and expects both live-object counts to be zero, so a reference leaked in a test body fails
// there. Locals of a test are destroyed before TearDown runs, which is why some drivers and
// argument lists are left to go out of scope.
class ActivationTest : public ::testing::Test {
 protected:
  void SetUp() override { COleObjectFactory::RegisterAll(); }
  void TearDown() override {
    COleObjectFactory::RevokeAll();
    EXPECT_EQ(CSample::s_alive, 0);
    EXPECT_EQ(CSampleApp::s_alive, 0);
  }

  // Reads lVal without looking at vt, so it suits only members that return a VT_I4. A failed call
  // is recorded but does not stop the test, and the returned number then means nothing.
  static LONG CallLong(IDispatch* object, const char* name, WORD flags = DISPATCH_METHOD) {
    Args none;
    CallResult r;
    Call(object, name, flags, none, r);
    EXPECT_EQ(r.hr, S_OK) << name;
    return r.value.lVal;
  }

  static IDispatch* GetObject(IDispatch* object, const char* name) {
    Args none;
    CallResult r;
    Call(object, name, DISPATCH_PROPERTYGET, none, r);
    EXPECT_EQ(r.value.vt, VT_DISPATCH) << name;
    IDispatch* result = r.value.pdispVal;
    // Moves the reference out of the result: marked empty, it no longer releases the pointer when
    // cleared, and the caller has to call Release.
    r.value.vt = VT_EMPTY;
    return result;
  }
};

TEST_F(ActivationTest, ProgIdGivesANewObjectPerCall) {
  CLSID clsid{};
  // The lower-case spelling is deliberate: the lookup ignores case, as the same class is created
  // as "Test.Sample" below.
  EXPECT_EQ(CLSIDFromProgID("test.sample", &clsid), S_OK);
  EXPECT_EQ(clsid, CSample::guid);
  EXPECT_EQ(CLSIDFromProgID("Test.Unknown", &clsid), CO_E_CLASSSTRING);

  COleDispatchDriver first, second;
  ASSERT_TRUE(first.CreateDispatch("Test.Sample"));
  ASSERT_TRUE(second.CreateDispatch("Test.Sample"));
  EXPECT_NE(first.m_lpDispatch, second.m_lpDispatch);
  EXPECT_EQ(CSample::s_alive, 2);
  // Served by this instance: the objects are the process's own.
  EXPECT_NE(CCmdTarget::FromIDispatch(first.m_lpDispatch), nullptr);
  EXPECT_EQ(CallLong(first.m_lpDispatch, "InstanceId"), static_cast<LONG>(getpid()));
  first.ReleaseDispatch();
  second.ReleaseDispatch();

  // Starts as S_OK, so the code checked afterwards can only have been written by CreateDispatch.
  COleException error(S_OK);
  COleDispatchDriver unknown;
  EXPECT_FALSE(unknown.CreateDispatch("Test.Unknown", &error));
  EXPECT_EQ(error.m_sc, CO_E_CLASSSTRING);
  // The ProgID still resolves once the factories are revoked, so creation fails later and with a
  // different code than for an unknown name. TearDown revokes a second time, which therefore has
  // to be harmless.
  COleObjectFactory::RevokeAll();
  EXPECT_FALSE(CSample::factory.IsRegistered());
  EXPECT_FALSE(unknown.CreateDispatch("Test.Sample", &error));
  EXPECT_EQ(error.m_sc, CO_E_SERVER_EXEC_FAILURE);
}

TEST_F(ActivationTest, OutsideProgramsRunInInstancesOfTheirOwn) {
  COleDispatchDriver a, b;
  ASSERT_TRUE(a.CreateDispatch("Test.SampleApp"));
  ASSERT_TRUE(b.CreateDispatch("Test.SampleApp"));
  const LONG idA = CallLong(a.m_lpDispatch, "GetProcessID");
  const LONG idB = CallLong(b.m_lpDispatch, "GetProcessID");
  EXPECT_NE(idA, idB);
  EXPECT_NE(idA, static_cast<LONG>(getpid()));
  EXPECT_EQ(AfxGetInstanceId(), static_cast<DWORD>(getpid()));
  EXPECT_TRUE(AfxIsInstanceRunning(static_cast<DWORD>(idA)));
  EXPECT_EQ(CCmdTarget::FromIDispatch(a.m_lpDispatch), nullptr);
  // The static counter of this process sees both objects although their ids differ from getpid():
  // these instances live in the same address space.
  EXPECT_EQ(CSampleApp::s_alive, 2);

  // An object handed out by the instance runs there.
  IDispatch* document = GetObject(a.m_lpDispatch, "Document");
  EXPECT_EQ(CallLong(document, "InstanceId"), idA);
  // Arguments are copied in; the instance keeps its own copy of the text.
  Args name;
  name.Str("report");
  CallResult put;
  Call(document, "Name", DISPATCH_PROPERTYPUT, name, put);
  EXPECT_EQ(put.hr, S_OK);
  // Frees the client's text before the name is read back, so an instance that had kept the pointer
  // instead of a copy would be caught.
  VariantClear(&name.values[0]);
  Args none;
  CallResult got;
  Call(document, "Name", DISPATCH_PROPERTYGET, none, got);
  EXPECT_STREQ(got.value.bstrVal, "report");
  // Errors raised there reach the client.
  Args code;
  code.Add(MakeI4(3));
  CallResult failed;
  Call(document, "Fail", DISPATCH_METHOD, code, failed);
  EXPECT_EQ(failed.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(failed.info.wCode, 3);
  EXPECT_STREQ(failed.info.bstrDescription, "Failure");

  // An object of the instance sent back to it arrives as itself there.
  Args same;
  VARIANT documentArg;
  VariantInit(&documentArg);
  documentArg.vt = VT_DISPATCH;
  documentArg.pdispVal = document;
  // The argument list takes over one reference, while document itself is used further and released
  // separately.
  document->AddRef();
  same.Add(documentArg);
  CallResult isSample;
  Call(document, "IsSample", DISPATCH_METHOD, same, isSample);
  EXPECT_EQ(isSample.value.boolVal, VARIANT_TRUE);
  // A host object sent there is another instance's object: foreign, but callable.
  CSample* local = new CSample;
  Args foreign;
  VARIANT localArg;
  VariantInit(&localArg);
  localArg.vt = VT_DISPATCH;
  // FALSE adds no reference, so the list takes over the one the object was created with. That is
  // why local is never released here, and why its count is 1 after the calls.
  localArg.pdispVal = local->GetIDispatch(FALSE);
  foreign.Add(localArg);
  CallResult notSample;
  Call(document, "IsSample", DISPATCH_METHOD, foreign, notSample);
  EXPECT_EQ(notSample.value.boolVal, VARIANT_FALSE);
  CallResult visited;
  Call(a.m_lpDispatch, "Visit", DISPATCH_METHOD, foreign, visited);
  EXPECT_EQ(visited.value.boolVal, VARIANT_TRUE);
  EXPECT_STREQ(local->m_name, "visited");
  EXPECT_EQ(local->GetRefCount(), 1u);  // the instance let go of its reference

  // The reference added for the argument has to go as well: while it is held, the first instance
  // would still be running at the check below.
  VariantClear(&same.values[0]);
  document->Release();
  a.ReleaseDispatch();
  b.ReleaseDispatch();
  // Once every object it handed out is released, an instance ends.
  EXPECT_FALSE(AfxIsInstanceRunning(static_cast<DWORD>(idA)));
  EXPECT_FALSE(AfxIsInstanceRunning(static_cast<DWORD>(idB)));
}

TEST_F(ActivationTest, ByReferenceArgumentsComeBackAcrossInstances) {
  COleDispatchDriver app;
  ASSERT_TRUE(app.CreateDispatch("Test.SampleApp"));
  IDispatch* document = GetObject(app.m_lpDispatch, "Document");
  Args word;
  word.Str("w");
  CallResult set;
  Call(document, "Name", DISPATCH_PROPERTYPUT, word, set);

  // The document has no words: the text stays; then one word comes back.
  BSTR text = SysAllocString("keep");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_BSTR;
  // The callee writes through this pointer and may replace the string, so the test compares the
  // text, not the address, and later frees whatever text then holds. Clearing a by-reference
  // VARIANT does not free it.
  ref.pbstrVal = &text;
  Args args;
  args.Add(ref);
  CallResult none;
  Call(document, "NextWord", DISPATCH_METHOD, args, none);
  EXPECT_EQ(none.value.boolVal, VARIANT_FALSE);
  EXPECT_STREQ(text, "keep");

  VARIANT holder;
  VariantInit(&holder);
  VARIANT refVariant;
  VariantInit(&refVariant);
  refVariant.vt = VT_BYREF | VT_VARIANT;
  refVariant.pvarVal = &holder;
  Args echo;
  echo.Add(refVariant);
  CallResult echoed;
  Call(document, "Echo", DISPATCH_METHOD, echo, echoed);
  EXPECT_EQ(echoed.hr, S_OK);
  // The result is the value found in holder, which is empty, and not a by-reference VARIANT
  // pointing at the caller's storage.
  EXPECT_EQ(echoed.value.vt, VT_EMPTY);
  SysFreeString(text);
  document->Release();
}

TEST_F(ActivationTest, EndingAnInstanceDiscardsItsStateAndFailsHeldReferences) {
  COleDispatchDriver app;
  ASSERT_TRUE(app.CreateDispatch("Test.SampleApp"));
  const DWORD id = static_cast<DWORD>(CallLong(app.m_lpDispatch, "GetProcessID"));
  IDispatch* document = GetObject(app.m_lpDispatch, "Document");
  Args edits;
  // A value other than zero, so that the 0 read from the new activation at the end shows that
  // nothing was carried over.
  edits.I4(5);
  CallResult put;
  Call(app.m_lpDispatch, "Edits", DISPATCH_PROPERTYPUT, edits, put);
  // Looked up while the instance runs, because a lookup afterwards yields DISPID_UNKNOWN and the
  // Invoke below could not be tried on its own.
  const DISPID name = IdOf(document, "Name");
  EXPECT_EQ(CSample::s_alive, 1);

  // Neither the calling instance nor the main one can be ended.
  EXPECT_EQ(AfxEndInstance(AfxGetInstanceId()), E_ACCESSDENIED);
  Args self;
  self.I4(static_cast<LONG>(id));
  CallResult endSelf;
  Call(app.m_lpDispatch, "EndInstance", DISPATCH_METHOD, self, endSelf);
  // The refusal is the member's return value, so it is found in lVal and not in hr.
  EXPECT_EQ(endSelf.value.lVal, E_ACCESSDENIED);
  Args host;
  host.I4(static_cast<LONG>(getpid()));
  CallResult endHost;
  Call(app.m_lpDispatch, "EndInstance", DISPATCH_METHOD, host, endHost);
  EXPECT_EQ(endHost.value.lVal, E_ACCESSDENIED);

  // Succeeds although app and document are still held: the objects are destroyed regardless of
  // client references. The id is then unknown, so ending it again gives E_INVALIDARG.
  EXPECT_EQ(AfxEndInstance(id), S_OK);
  EXPECT_EQ(CSampleApp::s_alive, 0);
  EXPECT_EQ(CSample::s_alive, 0);
  EXPECT_FALSE(AfxIsInstanceRunning(id));
  EXPECT_EQ(AfxEndInstance(id), E_INVALIDARG);

  Args none;
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(document->Invoke(name, IID_NULL, 0, DISPATCH_PROPERTYGET, none.Get(), &result, nullptr, nullptr),
            RPC_S_SERVER_UNAVAILABLE_HR);
  EXPECT_EQ(IdOf(document, "Name"), DISPID_UNKNOWN);
  void* answer = nullptr;
  EXPECT_EQ(document->QueryInterface(IID_ISample, &answer), RPC_S_SERVER_UNAVAILABLE_HR);
  // A new activation starts afresh.
  COleDispatchDriver again;
  ASSERT_TRUE(again.CreateDispatch("Test.SampleApp"));
  CallResult fresh;
  Call(again.m_lpDispatch, "Edits", DISPATCH_PROPERTYGET, none, fresh);
  EXPECT_EQ(fresh.value.lVal, 0);
  // The reference outlives the object it stood for and still has to be released.
  document->Release();
}

// A host object the instance calls back ends the instance while the
// instance's call is still running: its objects go only after that call.
class CEnder : public CCmdTarget {
  DECLARE_DISPATCH_MAP()
 public:
  CEnder() { EnableAutomation(); }
  DWORD m_victim = 0;
  // Starts as S_FALSE to tell a setter that never ran from an AfxEndInstance that returned S_OK.
  HRESULT m_ended = S_FALSE;

 protected:
  BSTR GetName() { return nullptr; }
  // Visit sets the Name of the object it is given, so this runs nested inside the instance's own
  // call.
  void SetName(const char*) { m_ended = AfxEndInstance(m_victim); }
};

BEGIN_DISPATCH_MAP(CEnder, CCmdTarget)
  DISP_PROPERTY_EX(CEnder, "Name", GetName, SetName, VT_BSTR)
END_DISPATCH_MAP()

TEST_F(ActivationTest, AnInstanceEndedDuringItsOwnCallFinishesTheCallFirst) {
  COleDispatchDriver app;
  ASSERT_TRUE(app.CreateDispatch("Test.SampleApp"));
  CEnder ender;
  ender.m_victim = static_cast<DWORD>(CallLong(app.m_lpDispatch, "GetProcessID"));
  Args arg;
  VARIANT enderArg;
  VariantInit(&enderArg);
  enderArg.vt = VT_DISPATCH;
  // TRUE adds a reference for the argument list. The count of one that ender starts with belongs
  // to the stack object and must never be released.
  enderArg.pdispVal = ender.GetIDispatch(TRUE);
  arg.Add(enderArg);
  CallResult visited;
  Call(app.m_lpDispatch, "Visit", DISPATCH_METHOD, arg, visited);
  EXPECT_EQ(ender.m_ended, S_OK);
  EXPECT_EQ(visited.hr, S_OK);
  EXPECT_EQ(visited.value.boolVal, VARIANT_TRUE);
  // By the time the outer call has returned, the postponed destruction is complete.
  EXPECT_EQ(CSampleApp::s_alive, 0);
  Args none;
  CallResult after;
  Call(app.m_lpDispatch, "Edits", DISPATCH_PROPERTYGET, none, after);
  EXPECT_EQ(after.hr, RPC_S_SERVER_UNAVAILABLE_HR);
  // Drops the list's reference before ender leaves scope. A count above 1 afterwards would mean
  // that the ended instance had kept its own reference.
  VariantClear(&arg.values[0]);
  EXPECT_EQ(ender.GetRefCount(), 1u);
}

TEST_F(ActivationTest, RunningObjectTable) {
  CSample* local = new CSample;
  IDispatch* localDispatch = local->GetIDispatch(FALSE);
  DWORD cookie = 0;
  // A weak registration adds no reference, so the count stays at 1. It has to be revoked before
  // the last Release below, or the table would be left with a pointer to a destroyed object.
  ASSERT_EQ(RegisterActiveObject(localDispatch, CSample::guid, ACTIVEOBJECT_WEAK, &cookie), S_OK);
  EXPECT_EQ(local->GetRefCount(), 1u);
  IUnknown* found = nullptr;
  ASSERT_EQ(GetActiveObject(CSample::guid, nullptr, &found), S_OK);
  EXPECT_EQ(found, static_cast<IUnknown*>(localDispatch));
  // GetActiveObject returned a reference of its own, unlike the weak registration.
  found->Release();
  EXPECT_EQ(RevokeActiveObject(cookie, nullptr), S_OK);
  EXPECT_EQ(RevokeActiveObject(cookie, nullptr), E_INVALIDARG);
  EXPECT_EQ(GetActiveObject(CSample::guid, nullptr, &found), MK_E_UNAVAILABLE);
  localDispatch->Release();

  // An instance's registrations reach other instances and end with it.
  COleDispatchDriver app;
  ASSERT_TRUE(app.CreateDispatch("Test.SampleApp"));
  const LONG id = CallLong(app.m_lpDispatch, "GetProcessID");
  Args none;
  CallResult registered;
  Call(app.m_lpDispatch, "RegisterDocument", DISPATCH_METHOD, none, registered);
  ASSERT_EQ(GetActiveObject(CLSID_SampleDocument, nullptr, &found), S_OK);
  EXPECT_EQ(CallLong(static_cast<IDispatch*>(found), "InstanceId"), id);
  found->Release();
  // Nothing revokes the document's registration here; ending the instance removes it, even while
  // app is still held.
  EXPECT_EQ(AfxEndInstance(static_cast<DWORD>(id)), S_OK);
  EXPECT_EQ(GetActiveObject(CLSID_SampleDocument, nullptr, &found), MK_E_UNAVAILABLE);
}

// Locks are counted: two locks need two unlocks, so the application may exit only at 0, not at 1.
// The first check also needs a count of 0 at the start, and a lock left over from an earlier test
// would fail it.
TEST(ApplicationLockTest, LocksKeepTheApplication) {
  EXPECT_TRUE(AfxOleCanExitApp());
  AfxOleLockApp();
  AfxOleLockApp();
  EXPECT_FALSE(AfxOleCanExitApp());
  AfxOleUnlockApp();
  EXPECT_FALSE(AfxOleCanExitApp());
  AfxOleUnlockApp();
  EXPECT_TRUE(AfxOleCanExitApp());
}

}  // namespace
