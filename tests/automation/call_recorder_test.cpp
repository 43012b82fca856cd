// The call observer: what a served object received, in order, in the
// instance that served it; and activation that tells the instance it started.
#include <gtest/gtest.h>

#include "platform/automation/callrecorder.h"
#include "platform/automation/dispatchdriver.h"
#include "platform/automation/instance.h"
#include "platform/automation/safearray.h"
#include "tests/automation/served_objects.h"

namespace {

// Registration is redone around each test, so a test may revoke the factories itself, as the
// activation test does, and the next one still finds them registered.
class CallRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { COleObjectFactory::RegisterAll(); }
  void TearDown() override { COleObjectFactory::RevokeAll(); }
};

TEST_F(CallRecorderTest, RecordsEveryCallWithItsArgumentsInCallOrder) {
  COleDispatchDriver app;
  DWORD started = 0;
  void* object = nullptr;
  // A nonzero started that differs from this instance's own id shows that the activation launched
  // another instance. The first recorded call must later carry the same id.
  ASSERT_EQ(AfxCreateObject(CSampleApp::factory.GetClassID(), IID_IDispatch, &object, &started), S_OK);
  app.AttachDispatch(static_cast<IDispatch*>(object));
  ASSERT_NE(started, 0u);
  EXPECT_NE(started, AfxGetInstanceId());

  // Recording begins only after the activation, so the record holds just the three calls made
  // below. A call made above this line would upset the count and the indexes.
  CDispatchCallRecorder recorder;
  {
    Args args;
    args.I4(7);
    CallResult r;
    Call(app.m_lpDispatch, "Edits", DISPATCH_PROPERTYPUT, args, r);
    ASSERT_EQ(r.hr, S_OK);
  }
  COleDispatchDriver sample;
  ASSERT_TRUE(sample.CreateDispatch("Test.Sample"));
  {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 2);
    for (LONG i = 0; i < 2; ++i) {
      // The elements are 10 and 11, so the recorded array must give back 11 at index 1.
      const LONG value = 10 + i;
      SafeArrayPutElement(array, &i, &value);
    }
    VARIANT list;
    VariantInit(&list);
    list.vt = VT_ARRAY | VT_I4;
    list.parray = array;
    Args args;
    // The list goes over to the argument list along with the other values, which is why the array
    // is not destroyed here.
    args.R8(1.5).R8(2.0).Add(MakeBool(true)).Add(list);
    CallResult r;
    Call(sample.m_lpDispatch, "Sum", DISPATCH_METHOD, args, r);
  }
  {
    VARIANT other;
    VariantInit(&other);
    other.vt = VT_DISPATCH;
    other.pdispVal = app.m_lpDispatch;
    other.pdispVal->AddRef();  // the argument list releases it
    Args args;
    args.Add(other);
    CallResult r;
    Call(sample.m_lpDispatch, "IsSample", DISPATCH_METHOD, args, r);
  }

  // Take hands the records over and leaves the recorder empty, as the second Take at the end
  // confirms.
  const std::vector<CRecordedCall> calls = recorder.Take();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].instanceId, started);
  EXPECT_EQ(calls[0].member, "Edits");
  EXPECT_EQ(calls[0].flags, DISPATCH_PROPERTYPUT);
  ASSERT_EQ(calls[0].args.size(), 1u);
  EXPECT_EQ(calls[0].args[0].Value().lVal, 7);

  EXPECT_EQ(calls[1].instanceId, AfxGetInstanceId());
  EXPECT_EQ(calls[1].member, "Sum");
  ASSERT_EQ(calls[1].args.size(), 4u);
  // Recorded arguments stand in the order they were added, although DISPPARAMS carries them last
  // first.
  EXPECT_EQ(calls[1].args[0].Value().dblVal, 1.5);
  EXPECT_EQ(calls[1].args[1].Value().dblVal, 2.0);
  EXPECT_EQ(calls[1].args[2].Value().vt, VT_BOOL);
  EXPECT_EQ(calls[1].args[2].Value().boolVal, VARIANT_TRUE);
  // The argument list that carried the array has left its scope by now, so this reads the
  // recorder's own copy.
  const VARIANT& array = calls[1].args[3].Value();
  ASSERT_EQ(array.vt, VT_ARRAY | VT_I4);
  // The starting values differ from the expected 0, 1 and 11, so a call that failed without
  // writing could not pass.
  LONG lower = -1, upper = -1, second = 0;
  SafeArrayGetLBound(array.parray, 1, &lower);
  SafeArrayGetUBound(array.parray, 1, &upper);
  const LONG index = 1;
  SafeArrayGetElement(array.parray, &index, &second);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 1);
  EXPECT_EQ(second, 11);

  // An object argument keeps its type only: the record holds nothing alive.
  ASSERT_EQ(calls[2].args.size(), 1u);
  EXPECT_EQ(calls[2].args[0].SentType(), VT_DISPATCH);
  EXPECT_EQ(calls[2].args[0].Value().pdispVal, nullptr);
  EXPECT_TRUE(recorder.Take().empty());
}

// Recorders nest like a stack: each one restores the observer it found, so they must end in
// reverse order of their creation.
TEST_F(CallRecorderTest, IsOffOutsideItsLifetimeAndPutsThePreviousObserverBack) {
  EXPECT_EQ(AfxGetDispatchCallObserver(), nullptr);
  {
    CDispatchCallRecorder outer;
    {
      CDispatchCallRecorder inner;
      EXPECT_EQ(AfxGetDispatchCallObserver(), &inner);
    }
    EXPECT_EQ(AfxGetDispatchCallObserver(), &outer);
  }
  EXPECT_EQ(AfxGetDispatchCallObserver(), nullptr);
}

TEST_F(CallRecorderTest, ActivationFromARunningInstanceStartsNone) {
  // Test.Sample is served by the instance that registered it.
  DWORD started = 123;
  void* object = nullptr;
  ASSERT_EQ(AfxCreateObject(CSample::guid, IID_IDispatch, &object, &started), S_OK);
  EXPECT_EQ(started, 0u);
  static_cast<IDispatch*>(object)->Release();
  COleObjectFactory::RevokeAll();
  started = 123;
  // The variable object still holds the pointer released above, so the null check below shows that
  // a failed activation clears it.
  EXPECT_EQ(AfxCreateObject(CSample::guid, IID_IDispatch, &object, &started), CO_E_SERVER_EXEC_FAILURE);
  EXPECT_EQ(started, 0u);
  EXPECT_EQ(object, nullptr);
}

TEST_F(CallRecorderTest, TheLatestFactoryOfAProgIdWinsUntilItGoes) {
  CLSID clsid{};
  {
    const CLSID other = {0x5a1e00ff, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0xff}};
    // Constructing the factory is enough to take over the ProgID, and leaving the block gives it
    // up. The earlier registration is hidden meanwhile, not lost, so the second lookup finds
    // CSample::guid again.
    COleObjectFactory replacement(other, RUNTIME_CLASS(CSampleApp), TRUE, "Test.Sample");
    ASSERT_EQ(CLSIDFromProgID("Test.Sample", &clsid), S_OK);
    EXPECT_EQ(clsid, other);
  }
  ASSERT_EQ(CLSIDFromProgID("Test.Sample", &clsid), S_OK);
  EXPECT_EQ(clsid, CSample::guid);
}

}  // namespace
