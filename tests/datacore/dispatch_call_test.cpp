// Late-bound calls by member name: the argument list and CDispatch against
// a served object, in this instance and in an instance of its own.
#include <gtest/gtest.h>

#include <algorithm>

#include "datacore/dispatch.h"
#include "platform/automation/bstr.h"
#include "platform/automation/factory.h"
#include "platform/automation/instance.h"
#include "platform/automation/safearray.h"
#include "platform/classlib/cmdtarget.h"

namespace {

// The served object. Its members return different variant types, so each conversion on the calling
// side can be tried on a known value. LastArgs and InstanceId report what arrived and where the
// object runs, which a caller in another instance cannot see directly.
class CCallTarget : public CCmdTarget {
  DECLARE_DYNCREATE(CCallTarget)
  DECLARE_DISPATCH_MAP()
 public:
  // Without this call the object has no IDispatch to hand out.
  CCallTarget() { EnableAutomation(); }
  // Ties the class to the name "Test.CallServer", by which CreateDispatch finds it.
  static COleObjectFactory factory;
  double m_values[3] = {0.5, 1.5, 2.5};
  CString m_name = "target";
  CString m_lastArgs;

 protected:
  double GetValue(LONG band) {
    // The code 3 and the text travel to the caller, who gets them back as m_wCode and
    // m_strDescription of a COleDispatchException.
    if (band < 0 || band >= 3) AfxThrowOleDispatchException(3, "Band out of range", 0);
    return m_values[band];
  }
  void SetValue(LONG band, double value) {
    if (band < 0 || band >= 3) AfxThrowOleDispatchException(3, "Band out of range", 0);
    m_values[band] = value;
  }
  // The returned string belongs to the caller, so each call allocates a new one.
  BSTR GetName() { return SysAllocString(m_name); }
  void SetName(const char* name) { m_name = name; }
  LONG GetOne() { return 1; }
  BSTR GetText() { return SysAllocString("abc"); }
  short GetShort() { return -7; }
  DATE GetStamp() { return 36526.5; }
  float GetHalf() { return 0.5f; }
  // TRUE adds the reference that the caller will release. With FALSE that release would take away
  // a reference someone else holds.
  IDispatch* GetSelf() { return GetIDispatch(TRUE); }
  IDispatch* GetNothing() { return nullptr; }
  // Records the types and values it was sent, first argument first.
  void Record(const VARIANT& a, const VARIANT& b, const VARIANT& c) {
    m_lastArgs.Empty();
    for (const VARIANT* v : {&a, &b, &c}) {
      VARIANT text;
      VariantInit(&text);
      // The argument is converted into a separate variant, leaving the original type for the "%d".
      // A LONG 7 becomes "3:7 ". The text may be a null BSTR, which is written as empty.
      VariantChangeType(&text, v, 0, VT_BSTR);
      m_lastArgs += CString::Formatted("%d:%s ", v->vt, text.bstrVal ? text.bstrVal : "");
      VariantClear(&text);
    }
  }
  VARIANT Pair() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_BSTR;
    v.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
    for (LONG i = 0; i < 2; ++i) {
      BSTR name = SysAllocString(i ? "b" : "a");
      // SafeArrayPutElement stores a copy of the string, so the local one is freed on each pass.
      // The array itself goes to the caller inside the variant.
      SafeArrayPutElement(v.parray, &i, name);
      SysFreeString(name);
    }
    return v;
  }
  double Twice(double x) { return 2 * x; }
  BSTR GetLastArgs() { return SysAllocString(m_lastArgs); }
  LONG GetInstanceId() { return static_cast<LONG>(AfxGetInstanceId()); }
};

IMPLEMENT_DYNCREATE(CCallTarget, CCmdTarget)
COleObjectFactory CCallTarget::factory({0x7e570001, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x01}},
                                       RUNTIME_CLASS(CCallTarget), TRUE, "Test.CallServer");

// The type codes must match the handlers' C++ signatures, because calls are made by what the map
// declares. "Value" takes one index before its value; SetNotSupported makes a property read-only.
BEGIN_DISPATCH_MAP(CCallTarget, CCmdTarget)
  DISP_PROPERTY_PARAM(CCallTarget, "Value", GetValue, SetValue, VT_R8, VTS_I4)
  DISP_PROPERTY_EX(CCallTarget, "Name", GetName, SetName, VT_BSTR)
  DISP_PROPERTY_EX(CCallTarget, "One", GetOne, SetNotSupported, VT_I4)
  DISP_PROPERTY_EX(CCallTarget, "Text", GetText, SetNotSupported, VT_BSTR)
  DISP_PROPERTY_EX(CCallTarget, "Short", GetShort, SetNotSupported, VT_I2)
  DISP_PROPERTY_EX(CCallTarget, "Stamp", GetStamp, SetNotSupported, VT_DATE)
  DISP_PROPERTY_EX(CCallTarget, "Half", GetHalf, SetNotSupported, VT_R4)
  DISP_PROPERTY_EX(CCallTarget, "Self", GetSelf, SetNotSupported, VT_DISPATCH)
  DISP_PROPERTY_EX(CCallTarget, "Nothing", GetNothing, SetNotSupported, VT_DISPATCH)
  DISP_FUNCTION(CCallTarget, "Record", Record, VT_EMPTY, VTS_VARIANT VTS_VARIANT VTS_VARIANT)
  DISP_FUNCTION(CCallTarget, "Pair", Pair, VT_VARIANT, VTS_NONE)
  DISP_FUNCTION(CCallTarget, "Twice", Twice, VT_R8, VTS_R8)
  DISP_PROPERTY_EX(CCallTarget, "LastArgs", GetLastArgs, SetNotSupported, VT_BSTR)
  DISP_PROPERTY_EX(CCallTarget, "InstanceId", GetInstanceId, SetNotSupported, VT_I4)
END_DISPATCH_MAP()

TEST(DispParamsTest, ArgumentsStandInReverseOrderAndAreOwned) {
  // Argument i stands at rgvarg[cArgs - 1 - i]: with three arguments, index 0 is found at 2 and
  // index 2 at 0.
  CDispParams params(3);
  params.SetLong(0, 7);
  params.SetString(1, "x");
  params.SetBool(2, TRUE);
  ASSERT_EQ(params.cArgs, 3u);
  EXPECT_EQ(params.rgvarg[0].vt, VT_BOOL);
  // A C++ TRUE of 1 has to become VARIANT_TRUE, which is -1.
  EXPECT_EQ(params.rgvarg[0].boolVal, VARIANT_TRUE);
  EXPECT_EQ(params.rgvarg[1].vt, VT_BSTR);
  EXPECT_STREQ(params.rgvarg[1].bstrVal, "x");
  EXPECT_EQ(params.rgvarg[2].vt, VT_I4);
  EXPECT_EQ(params.rgvarg[2].lVal, 7);
  params.SetInt(0, 5);
  EXPECT_EQ(params.rgvarg[2].vt, VT_INT);

  // Setting a text over a text frees the first; the list keeps its own copies.
  params.SetString(1, "first");
  params.SetString(1, "second");
  EXPECT_STREQ(params.rgvarg[1].bstrVal, "second");
  VARIANT caller;
  VariantInit(&caller);
  caller.vt = VT_BSTR;
  caller.bstrVal = SysAllocString("caller's");
  params.SetVariant(1, &caller);
  // Different pointers prove a deep copy. Sharing the string would free it twice, once by
  // VariantClear below and once by the list.
  EXPECT_NE(params.rgvarg[1].bstrVal, caller.bstrVal);
  // SetArg takes the address of the value. For VT_VARIANT the content is copied, so the slot
  // carries the inner type VT_BSTR.
  params.SetArg(2, VT_VARIANT, &caller);
  EXPECT_EQ(params.rgvarg[0].vt, VT_BSTR);
  VariantClear(&caller);
  const BSTR text = SysAllocString("raw");
  params.SetArg(2, VT_BSTR, &text);
  EXPECT_STREQ(params.rgvarg[0].bstrVal, "raw");
  SysFreeString(text);
  // Pointers keep their full width.
  double value = 1.0;
  double* pointer = &value;
  params.SetArg(0, VT_BYREF | VT_R8, &pointer);
  EXPECT_EQ(params.rgvarg[2].pdblVal, &value);
  const CY money{123456789012345LL};
  params.SetArg(0, VT_CY, &money);
  EXPECT_EQ(params.rgvarg[2].cyVal.int64, 123456789012345LL);
  // A null text remains a string argument, with a null pointer, and does not turn into an empty
  // variant.
  params.SetString(0, nullptr);
  EXPECT_EQ(params.rgvarg[2].vt, VT_BSTR);
  EXPECT_EQ(params.rgvarg[2].bstrVal, nullptr);

  EXPECT_THROW(params.SetLong(3, 1), COleException);
  EXPECT_THROW(params.SetLong(-1, 1), COleException);
  EXPECT_THROW(params.SetArgCount(2), COleException);  // not resized while it holds arguments
  // Going to 0 releases the arguments, after which another count may be set. New slots start as
  // VT_EMPTY.
  params.SetArgCount(0);
  EXPECT_EQ(params.cArgs, 0u);
  EXPECT_EQ(params.rgvarg, nullptr);
  params.SetArgCount(1);
  EXPECT_EQ(params.rgvarg[0].vt, VT_EMPTY);

  // A property put has to name its new value with DISPID_PROPERTYPUT. Preparing the same list for
  // a method removes the mark again.
  CDispParams::SetPutNamedArg(&params, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(params.cNamedArgs, 1u);
  EXPECT_EQ(params.rgdispidNamedArgs[0], DISPID_PROPERTYPUT);
  CDispParams::SetPutNamedArg(&params, DISPATCH_METHOD);
  EXPECT_EQ(params.cNamedArgs, 0u);
  EXPECT_EQ(params.rgdispidNamedArgs, nullptr);
}

TEST(DispParamsTest, ObjectArgumentsAreReferencedOnceAndReleasedOnce) {
  auto* target = new CCallTarget;
  // FALSE adds no reference, so object stands for the one from construction. Two arguments raise
  // the count to 3, ClearArg lowers it to 2 and the list's destructor to 1; the final Release
  // destroys the target.
  IDispatch* object = target->GetIDispatch(FALSE);
  {
    CDispParams params(2);
    params.SetDispatch(0, object);
    params.SetDispatch(1, object);
    EXPECT_EQ(target->GetRefCount(), 3u);
    params.ClearArg(0);
    EXPECT_EQ(target->GetRefCount(), 2u);
  }
  EXPECT_EQ(target->GetRefCount(), 1u);
  object->Release();
}

// Calls by name against one served object; the fixture serves it from this
// instance or, for the second run, from an instance of its own.
class DispatchCallTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      ASSERT_TRUE(object.CreateDispatch("Test.CallServer"));
    } else {
      local = new CCallTarget;
      // The wrapper takes over the creation reference and releases it when it goes. The count
      // therefore starts at 1, and local is only a borrowed pointer for looking at it.
      object.AttachDispatch(local->GetIDispatch(FALSE), TRUE);
    }
  }

  CDispatch object;
  // Null when the object lives in its own instance; reference counts are checked only where it is
  // set.
  CCallTarget* local = nullptr;
};

TEST_P(DispatchCallTest, TypedReadsPutsAndMethods) {
  CDispParams band(1);
  band.SetLong(0, 1);
  EXPECT_EQ(object.GetDoubleProperty("Value", &band), 1.5);
  // Member names are found regardless of case.
  EXPECT_EQ(object.GetDoubleProperty("value", &band), 1.5);
  EXPECT_EQ(object.GetLongProperty("Value", &band), 2);  // 1.5 rounds to even
  EXPECT_EQ(object.GetStringProperty("Value", &band), "1.5");

  // A put with an index: the index first, the value last; named put argument.
  CDispParams put(2);
  put.SetLong(0, 2);
  put.SetDouble(1, 9.25);
  object.SetProperty("Value", &put);
  // The put marks the caller's own list, and the mark is still there afterwards.
  EXPECT_EQ(put.cNamedArgs, 1u);
  EXPECT_EQ(put.rgvarg[0].dblVal, 9.25);
  band.SetLong(0, 2);
  EXPECT_EQ(object.GetDoubleProperty("Value", &band), 9.25);

  CDispParams name(1);
  name.SetString(0, "renamed");
  object.SetProperty("Name", &name);
  EXPECT_EQ(object.GetStringProperty("Name"), "renamed");
  EXPECT_EQ(object.GetShortProperty("Short"), -7);
  EXPECT_EQ(object.GetFloatProperty("Half"), 0.5f);
  EXPECT_EQ(object.GetDateProperty("Stamp"), 36526.5);
  EXPECT_EQ(object.GetBoolProperty("One"), 1);  // VT_I4 1 read as a truth value
  // "abc" cannot be converted to a number, and that raises; it does not read as zero the way an
  // unknown member does.
  EXPECT_THROW(object.GetLongProperty("Text"), COleException);

  CDispParams x(1);
  x.SetDouble(0, 4.0);
  EXPECT_EQ(object.CallDoubleMethod("Twice", &x), 8.0);
  // The method returns a double each time; the wrapper converts it to the type asked for, so 8.0
  // becomes 8, "8" and, being nonzero, 1.
  EXPECT_EQ(object.CallLongMethod("Twice", &x), 8);
  EXPECT_EQ(object.CallStringMethod("Twice", &x), "8");
  EXPECT_EQ(object.CallBoolMethod("Twice", &x), 1);
  VARIANT pair = object.CallVariantMethod("Pair");
  ASSERT_EQ(pair.vt, VT_ARRAY | VT_BSTR);
  LONG index = 1;
  BSTR second = nullptr;
  // SafeArrayGetElement hands out a copy, to be freed apart from the array that VariantClear
  // releases.
  SafeArrayGetElement(pair.parray, &index, &second);
  EXPECT_STREQ(second, "b");
  SysFreeString(second);
  VariantClear(&pair);

  CDispParams record(3);
  record.SetLong(0, 7);
  record.SetString(1, "s");
  record.SetBool(2, TRUE);
  object.CallMethod("Record", &record);
  // Each entry is type:text in calling order: 3 is VT_I4, 8 is VT_BSTR and 11 is VT_BOOL, whose
  // true value converts to -1.
  EXPECT_EQ(object.GetStringProperty("LastArgs"), "3:7 8:s 11:-1 ");
}

TEST_P(DispatchCallTest, ObjectResultsCarryOneReferenceForTheCaller) {
  IDispatch* self = object.GetDispatchProperty("Self");
  ASSERT_NE(self, nullptr);
  // The wrapper takes over the reference that came with the result. In this instance the count is
  // then 2, one for object and one for copy.
  CDispatch copy(self, TRUE);
  EXPECT_EQ(copy.GetStringProperty("Name"), "target");
  EXPECT_EQ(object.GetDispatchProperty("Nothing"), nullptr);
  EXPECT_EQ(object.CallDispatchMethod("Nothing"), nullptr);
  if (local) {
    EXPECT_EQ(self, object.GetDispatchPtr());
    EXPECT_EQ(local->GetRefCount(), 2u);
  }
}

TEST_P(DispatchCallTest, UnknownMembersAndMissingObjectsReadAsZero) {
  EXPECT_EQ(object.GetDispID("Missing"), DISPID_UNKNOWN);
  EXPECT_EQ(object.GetDoubleProperty("Missing"), 0.0);
  EXPECT_EQ(object.GetStringProperty("Missing"), "");
  EXPECT_EQ(object.GetDispatchProperty("Missing"), nullptr);
  VARIANT nothing = object.CallVariantMethod("Missing");
  EXPECT_EQ(nothing.vt, VT_EMPTY);
  CDispParams value(1);
  value.SetLong(0, 1);
  // A put to an unknown member is dropped without raising.
  object.SetProperty("Missing", &value);

  // A wrapper without an object answers like an object without the member.
  CDispatch empty;
  EXPECT_EQ(empty.GetDispID("Value"), DISPID_UNKNOWN);
  EXPECT_EQ(empty.GetLongProperty("One"), 0);
  EXPECT_EQ(empty.CallStringMethod("Twice"), "");
}

TEST_P(DispatchCallTest, ErrorsOfTheObjectAndFailedCalls) {
  CDispParams band(1);
  band.SetLong(0, 3);
  try {
    object.GetDoubleProperty("Value", &band);
    // Reached only when nothing was raised; the same holds for the other FAIL() calls in these try
    // blocks.
    FAIL();
  } catch (const COleDispatchException& e) {
    EXPECT_EQ(e.m_wCode, 3);
    EXPECT_EQ(e.m_strDescription, "Band out of range");
  }
  // A read-only property refuses a put; a wrong argument count fails the call.
  CDispParams one(1);
  one.SetLong(0, 5);
  try {
    object.SetProperty("One", &one);
    FAIL();
  } catch (const COleDispatchException& e) {
    EXPECT_EQ(e.m_scError, CTL_E_SETNOTSUPPORTED);
  }
  try {
    // The index is missing, so the call fails before the handler runs. Such failures arrive as
    // COleException with the HRESULT in m_sc.
    object.GetDoubleProperty("Value");
    FAIL();
  } catch (const COleException& e) {
    EXPECT_EQ(e.m_sc, DISP_E_BADPARAMCOUNT);
  }
  CDispParams text(1);
  // The map declares the index as VTS_I4, and "two" has no numeric value to convert.
  text.SetString(0, "two");
  try {
    object.GetDoubleProperty("Value", &text);
    FAIL();
  } catch (const COleException& e) {
    EXPECT_EQ(e.m_sc, DISP_E_TYPEMISMATCH);
  }
}

// Several reads of one property in one go: the same values as one read
// after the other, and a failure raises as its own read would, the values
// before it stored.
void CheckSeveralReadsInOneGo(CDispatch& object) {
  const DISPID value = object.GetDispID("Value");
  CDispParams bands[3];
  DISPPARAMS* params[3];
  for (int b = 0; b < 3; ++b) {
    bands[b].SetArgCount(1);
    // The bands asked for are 0, 1 and 1, so a repeated argument must get its own result too.
    bands[b].SetLong(0, b == 2 ? 1 : b);
    // Only the addresses are kept; changing bands[1] below therefore changes the second request of
    // the next run.
    params[b] = &bands[b];
  }
  // No property value is -1, so a -1 left over shows a slot that was not written.
  double read[3] = {-1, -1, -1};
  object.GetDoubleProperties(value, params, 3, read);
  EXPECT_EQ(read[0], 0.5);
  EXPECT_EQ(read[1], 1.5);
  EXPECT_EQ(read[2], 1.5);

  bands[1].SetLong(0, 7);  // out of range
  std::fill(read, read + 3, -1.0);
  try {
    object.GetDoubleProperties(value, params, 3, read);
    FAIL();
  } catch (const COleDispatchException& e) {
    EXPECT_EQ(e.m_wCode, 3);
    EXPECT_EQ(e.m_strDescription, "Band out of range");
  }
  EXPECT_EQ(read[0], 0.5);
  EXPECT_EQ(read[1], -1);
  // Band 1 is a valid request, but it stands behind the failed one and so stays unwritten.
  EXPECT_EQ(read[2], -1);
  CDispParams band(1);
  band.SetLong(0, 2);
  // A failed run leaves the object usable for single reads.
  EXPECT_EQ(object.GetDoubleProperty("Value", &band), 2.5);
}

TEST_P(DispatchCallTest, SeveralReadsInOneGoAreTheReadsOneAfterTheOther) { CheckSeveralReadsInOneGo(object); }

// An object that takes several invocations in one go, as one of another
// process does (there they travel together), here one after the other.
class CInvokedInOneGo final : public IDispatch, public IDispatchEach {
 public:
  // Takes over the caller's reference to inner, which the last Release gives back.
  explicit CInvokedInOneGo(IDispatch* inner) : m_inner(inner) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    // Each base has its own table of functions, so the cast must pick the right one. IUnknown is
    // answered through IDispatch, giving the object a single identity.
    if (IsEqualIID(iid, IID_IDispatchEach)) *object = static_cast<IDispatchEach*>(this);
    else if (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IUnknown)) *object = static_cast<IDispatch*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    if (--m_refs) return m_refs;
    m_inner->Release();
    delete this;
    return 0;
  }
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return m_inner->GetIDsOfNames(iid, names, count, lcid, ids);
  }
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* info, UINT* argErr) override {
    return m_inner->Invoke(id, iid, lcid, flags, params, result, info, argErr);
  }
  HRESULT InvokeEach(DISPID id, WORD flags, DISPPARAMS* const* params, UINT count, VARIANT* results,
                     EXCEPINFO* info, UINT* argErr, UINT* failed) override {
    // Counted before any work, so a run that fails is counted as well.
    ++eachCalls;
    // All results are initialised before the first call. After an early failure the caller can
    // then clear every slot, including those never reached.
    for (UINT i = 0; i < count; ++i) VariantInit(&results[i]);
    for (UINT i = 0; i < count; ++i) {
      const HRESULT hr = Invoke(id, IID_NULL, 0, flags, params[i], &results[i], info, argErr);
      if (FAILED(hr)) {
        *failed = i;
        // Stops at the first failure and reports its position. Earlier results stay in place,
        // which is how the values before it can still be stored.
        return hr;
      }
    }
    return S_OK;
  }
  int eachCalls = 0;

 private:
  // Private, so the object can neither stand on the stack nor be deleted directly; only Release
  // ends it.
  ~CInvokedInOneGo() = default;
  IDispatch* m_inner;
  ULONG m_refs = 1;
};

TEST(DispatchInOneGoTest, AnObjectThatTakesSeveralCallsInOneGoIsReadAsOneReadAfterTheOther) {
  CCallTarget* target = new CCallTarget;
  CInvokedInOneGo* inOneGo = new CInvokedInOneGo(target->GetIDispatch(FALSE));
  CDispatch object(inOneGo, TRUE);
  CheckSeveralReadsInOneGo(object);
  // The check makes two runs, one of them failing, and each must arrive as a single InvokeEach.
  // Its closing single read does not count.
  EXPECT_EQ(inOneGo->eachCalls, 2);
}

TEST_P(DispatchCallTest, CopiesShareTheObject) {
  {
    CDispatch copy(object);
    CDispatch assigned;
    assigned = copy;
    // Self-assignment must leave the reference balanced. The three wrappers then hold one each,
    // and leaving the scope gives back two.
    assigned = assigned;
    EXPECT_EQ(assigned.GetDispatchPtr(), object.GetDispatchPtr());
    if (local) {
      EXPECT_EQ(local->GetRefCount(), 3u);
    }
  }
  if (local) {
    EXPECT_EQ(local->GetRefCount(), 1u);
  }
  EXPECT_EQ(object.GetStringProperty("Name"), "target");
}

INSTANTIATE_TEST_SUITE_P(Served, DispatchCallTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InOwnInstance" : "InThisInstance"; });

// A reference held across the end of its instance: calls by a known DISPID
// raise; calls by name find no member and read as zero.
TEST(DispatchInstanceEndTest, HeldReferencesFailAfterTheInstanceEnds) {
  CDispatch object;
  ASSERT_TRUE(object.CreateDispatch("Test.CallServer"));
  // Looked up while the server still runs, so that the call below fails in the invocation and not
  // in the lookup.
  const DISPID value = object.GetDispID("Value");
  CDispatch copy(object);
  // The object reports the id of the instance it runs in; the next line makes sure that ending it
  // will not end the test's own.
  const DWORD server = static_cast<DWORD>(object.GetLongProperty("InstanceId"));
  EXPECT_NE(server, AfxGetInstanceId());
  // The instance ends while object and copy still hold references to it.
  ASSERT_EQ(AfxEndInstance(server), S_OK);

  CDispParams band(1);
  band.SetLong(0, 0);
  double result = 0;
  try {
    object.GetProperty(value, &band, VT_R8, &result);
    FAIL();
  } catch (const COleException& e) {
    EXPECT_EQ(e.m_sc, RPC_S_SERVER_UNAVAILABLE_HR);
  }
  // By name too: the lookup meets the dead server and raises, where an
  // unknown member would read as zero.
  try {
    copy.GetDoubleProperty("Value", &band);
    FAIL();
  } catch (const COleException& e) {
    EXPECT_EQ(e.m_sc, RPC_S_SERVER_UNAVAILABLE_HR);
  }
}

}  // namespace
