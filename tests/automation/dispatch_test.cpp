// Dispatch maps: member lookup, DISPIDs by position and level, every member
// kind, argument conversion and the errors with their argument positions.
#include <gtest/gtest.h>

#include "platform/automation/oleexception.h"
#include "tests/automation/served_objects.h"

namespace {

// Each test gets a new object whose single reference is held through the interface pointer. The
// class pointer is a second view of the same object, for checking its fields and count directly;
// it owns nothing and must not be deleted, since the Release in TearDown gives up the creation's
// reference.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sample = new CSample;
    object = sample->GetIDispatch(FALSE);  // the creation's reference
  }
  void TearDown() override { object->Release(); }

  CSample* sample = nullptr;
  IDispatch* object = nullptr;
};

// The position counts from 1 within one class's map, and the level counts from 0 at the object's
// own class towards its bases. Name is therefore (1, 0) on the sample but (1, 1) on the derived
// object, so an id is valid only for the class it was looked up on.
TEST_F(DispatchTest, NamesMatchWithoutCaseAndNumberByPositionAndLevel) {
  EXPECT_EQ(IdOf(object, "Name"), MakeDispId(1, 0));
  EXPECT_EQ(IdOf(object, "nAmE"), MakeDispId(1, 0));
  EXPECT_EQ(IdOf(object, "SUM"), MakeDispId(15, 0));
  EXPECT_EQ(IdOf(object, "Nothing"), DISPID_UNKNOWN);

  CDerivedSample* derived = new CDerivedSample;
  IDispatch* d = derived->GetIDispatch(FALSE);
  EXPECT_EQ(IdOf(d, "extra"), MakeDispId(1, 0));
  EXPECT_EQ(IdOf(d, "Kind"), MakeDispId(2, 0));
  EXPECT_EQ(IdOf(d, "Name"), MakeDispId(1, 1));
  EXPECT_EQ(IdOf(d, "Value"), MakeDispId(3, 1));

  // The first name is the member and the second one of its parameters. Parameter names are not
  // resolved, so the whole lookup reports failure, yet the member's id is still filled in.
  LPOLESTR names[] = {const_cast<LPOLESTR>("Add"), const_cast<LPOLESTR>("a")};
  DISPID ids[2] = {};
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], MakeDispId(5, 1));
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);

  Args none;
  VARIANT result;
  // These are a position past the end of the derived map, one past the end of the base map, a
  // level that does not exist, zero and a negative id. Each must be refused before any member
  // runs.
  for (DISPID bad : {MakeDispId(3, 0), MakeDispId(16, 1), MakeDispId(1, 3), DISPID(0), DISPID(-5)})
    EXPECT_EQ(d->Invoke(bad, IID_NULL, 0, DISPATCH_METHOD, none.Get(), &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND)
        << bad;
  CallResult r;
  Call(d, "Extra", DISPATCH_METHOD, none, r);
  EXPECT_EQ(r.value.lVal, 42);
  d->Release();
}

TEST_F(DispatchTest, PropertiesGetAndPut) {
  Args name;
  name.Str("first");
  CallResult put;
  Call(object, "name", DISPATCH_PROPERTYPUT, name, put);
  EXPECT_EQ(put.hr, S_OK);
  // Reading the field directly checks the put on its own, so a matching mistake in put and get
  // could not hide.
  EXPECT_STREQ(sample->m_name, "first");

  Args none;
  CallResult get;
  Call(object, "Name", DISPATCH_PROPERTYGET, none, get);
  ASSERT_EQ(get.value.vt, VT_BSTR);
  EXPECT_STREQ(get.value.bstrVal, "first");

  // An indexed property takes the index before the value; the value stands at rgvarg[0].
  Args value;
  value.I4(2).R8(2.5);
  CallResult putValue;
  Call(object, "Value", DISPATCH_PROPERTYPUT, value, putValue);
  EXPECT_EQ(putValue.hr, S_OK);
  EXPECT_EQ(sample->m_values[2], 2.5);
  Args index;
  index.I4(2);
  CallResult getValue;
  // Clients send both flags when their syntax cannot tell an indexed property from a method call,
  // so the property must answer the combination too.
  Call(object, "Value", DISPATCH_PROPERTYGET | DISPATCH_METHOD, index, getValue);
  EXPECT_EQ(getValue.value.vt, VT_R8);
  EXPECT_EQ(getValue.value.dblVal, 2.5);
}

TEST_F(DispatchTest, ReadOnlyWriteOnlyAndMethodKinds) {
  Args value;
  value.I4(5);
  CallResult putCount;
  Call(object, "Count", DISPATCH_PROPERTYPUT, value, putCount);
  EXPECT_EQ(putCount.hr, DISP_E_EXCEPTION);
  // EXCEPINFO carries its error in either wCode or scode, with the other left at zero. Here the
  // full code stands in scode; errors raised with a short code, as in Fail, use wCode.
  EXPECT_EQ(putCount.info.wCode, 0);
  EXPECT_EQ(putCount.info.scode, CTL_E_SETNOTSUPPORTED);

  Args none;
  CallResult getWriteOnly;
  Call(object, "WriteOnly", DISPATCH_PROPERTYGET, none, getWriteOnly);
  EXPECT_EQ(getWriteOnly.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(getWriteOnly.info.scode, CTL_E_GETNOTSUPPORTED);
  CallResult putWriteOnly;
  Call(object, "WriteOnly", DISPATCH_PROPERTYPUT, value, putWriteOnly);
  EXPECT_EQ(putWriteOnly.hr, S_OK);
  EXPECT_EQ(sample->m_written, 5);

  // A method answers a method call, a get, and both together; never a put.
  Args add;
  add.I4(2).I4(3);
  for (WORD flags : {WORD(DISPATCH_METHOD), WORD(DISPATCH_PROPERTYGET), WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET)}) {
    CallResult r;
    Call(object, "Add", flags, add, r);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.value.lVal, 5);
  }
  CallResult putMethod;
  Call(object, "Add", DISPATCH_PROPERTYPUT, add, putMethod);
  // A method has no put side at all, so the member counts as not found, whereas a put to a
  // read-only property raises an exception.
  EXPECT_EQ(putMethod.hr, DISP_E_MEMBERNOTFOUND);
  // Named arguments other than the put value are refused.
  CallResult named;
  Call(object, "Add", DISPATCH_METHOD, add, named);
  // Even the put value's own id is refused as a named argument when the call is not a put. The id
  // is referred to by address, so it must live until Invoke returns.
  DISPID id = DISPID_PROPERTYPUT;
  DISPPARAMS* params = add.Get();
  params->rgdispidNamedArgs = &id;
  params->cNamedArgs = 1;
  VARIANT result;
  EXPECT_EQ(object->Invoke(IdOf(object, "Add"), IID_NULL, 0, DISPATCH_METHOD, params, &result, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
}

TEST_F(DispatchTest, ArgumentsAreConvertedAndRefusalsGiveTheirIndex) {
  struct Case {
    VARIANT first, second;
    HRESULT hr;
    LONG result;
    UINT argErr;  // index in rgvarg: the second argument stands at 0
  };
  // Worked rows: "12" and 2.5 become 12 and 2, giving 14; true converts to -1, so adding 1 gives
  // 0. A value beyond the range of LONG, such as 1e12, is reported as a type mismatch, not as an
  // overflow. The index 0xFFFFFFFF means that no argument was blamed; a bad first argument gives 1
  // because the arguments travel in reverse.
  const Case cases[] = {
      {MakeI4(2), MakeI4(3), S_OK, 5, 0xFFFFFFFF},
      {MakeStr("12"), MakeR8(2.5), S_OK, 14, 0xFFFFFFFF},  // 2.5 rounds to even
      {MakeBool(true), MakeI4(1), S_OK, 0, 0xFFFFFFFF},
      {MakeStr("abc"), MakeI4(1), DISP_E_TYPEMISMATCH, 0, 1},
      {MakeI4(1), MakeStr("1,5"), DISP_E_TYPEMISMATCH, 0, 0},
      {MakeI4(1), MakeR8(1e12), DISP_E_TYPEMISMATCH, 0, 0},
      {MakeMissing(), MakeI4(1), DISP_E_PARAMNOTOPTIONAL, 0, 1},
  };
  for (const Case& c : cases) {
    Args args;
    // Add takes over the content of the variant, so a row's strings belong to the argument list
    // afterwards and each row can be sent only once.
    args.Add(c.first).Add(c.second);
    CallResult r;
    Call(object, "Add", DISPATCH_METHOD, args, r);
    EXPECT_EQ(r.hr, c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(r.value.lVal, c.result);
    }
    EXPECT_EQ(r.argErr, c.argErr);
  }
}

TEST_F(DispatchTest, CountsAndOptionalArguments) {
  struct Case {
    int given;  // arguments sent to Sum(a, b, [c], [d])
    HRESULT hr;
    double result;
  };
  // The counts run from one too few to one too many. The values sent are 1, 2, 3 and so on, so
  // four arguments give 1 + 2 + 3 + 4 = 10 and an omitted one adds nothing.
  for (const Case& c : {Case{1, DISP_E_BADPARAMCOUNT, 0}, Case{2, S_OK, 3}, Case{3, S_OK, 6}, Case{4, S_OK, 10},
                        Case{5, DISP_E_BADPARAMCOUNT, 0}}) {
    Args args;
    for (int i = 1; i <= c.given; ++i) args.R8(i);
    CallResult r;
    Call(object, "Sum", DISPATCH_METHOD, args, r);
    EXPECT_EQ(r.hr, c.hr) << c.given;
    if (c.hr == S_OK) {
      EXPECT_EQ(r.value.dblVal, c.result) << c.given;
    }
  }
  // A missing optional argument arrives as VT_ERROR / DISP_E_PARAMNOTFOUND,
  // whether left out or sent so.
  Args leftOut;
  leftOut.I4(7);
  CallResult r1;
  Call(object, "Scale", DISPATCH_METHOD, leftOut, r1);
  EXPECT_EQ(r1.value.lVal, 7);
  Args sent;
  // Sending the missing marker must give the same 7 as leaving the argument out; a real factor of
  // 3 gives 21 below.
  sent.I4(7).Add(MakeMissing());
  CallResult r2;
  Call(object, "Scale", DISPATCH_METHOD, sent, r2);
  EXPECT_EQ(r2.value.lVal, 7);
  Args given;
  given.I4(7).I4(3);
  CallResult r3;
  Call(object, "Scale", DISPATCH_METHOD, given, r3);
  EXPECT_EQ(r3.value.lVal, 21);
  // A VARIANT argument arrives as sent, by-reference forms included.
  LONG three = 3;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &three;
  Args byRef;
  byRef.I4(7).Add(ref);
  CallResult r4;
  Call(object, "Scale", DISPATCH_METHOD, byRef, r4);
  // Had the reference been resolved on the way, the result would be 21. Scale raises its error 5
  // instead, which shows that it received the by-reference form itself.
  EXPECT_EQ(r4.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r4.info.wCode, 5);
}

TEST_F(DispatchTest, RaisedErrorsReachTheClientWithCodeAndTexts) {
  Args args;
  args.Add(MakeI4(3));
  CallResult r;
  Call(object, "Fail", DISPATCH_METHOD, args, r);
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r.info.wCode, 3);
  // The short code is in use here, so scode stays zero.
  EXPECT_EQ(r.info.scode, 0);
  EXPECT_STREQ(r.info.bstrDescription, "Failure");
  EXPECT_STREQ(r.info.bstrSource, "Sample");
  EXPECT_STREQ(r.info.bstrHelpFile, "sample.hlp");
  EXPECT_EQ(r.info.dwHelpContext, 77u);
}

TEST_F(DispatchTest, ByReferenceOutArgumentAndResultsOfEveryKind) {
  sample->m_words = {"alpha"};
  // The string belongs to the test throughout, as a by-reference variant does not own what it
  // points to. The first call replaces "old" in place, and the test frees whatever the variable
  // holds at the end.
  BSTR word = SysAllocString("old");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &word;
  Args args;
  args.Add(ref);
  CallResult r;
  Call(object, "NextWord", DISPATCH_METHOD, args, r);
  EXPECT_EQ(r.value.vt, VT_BOOL);
  EXPECT_EQ(r.value.boolVal, VARIANT_TRUE);
  EXPECT_STREQ(word, "alpha");
  CallResult again;
  // The single word is used up, so this call returns false and leaves the caller's string as it
  // was.
  Call(object, "NextWord", DISPATCH_METHOD, args, again);
  EXPECT_EQ(again.value.boolVal, VARIANT_FALSE);
  EXPECT_STREQ(word, "alpha");
  SysFreeString(word);
  // A plain text where a reference is wanted is refused.
  Args plain;
  plain.Str("x");
  CallResult refused;
  Call(object, "NextWord", DISPATCH_METHOD, plain, refused);
  EXPECT_EQ(refused.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(refused.argErr, 0u);

  Args flag;
  flag.Add(MakeBool(false));
  CallResult negated;
  Call(object, "Negate", DISPATCH_METHOD, flag, negated);
  EXPECT_EQ(negated.value.boolVal, VARIANT_TRUE);

  Args echo;
  echo.Str("text");
  CallResult echoed;
  Call(object, "Echo", DISPATCH_METHOD, echo, echoed);
  EXPECT_EQ(echoed.value.vt, VT_BSTR);
  EXPECT_STREQ(echoed.value.bstrVal, "text");

  // A result the client does not want is freed.
  Args none;
  EXPECT_EQ(object->Invoke(IdOf(object, "MakeChild"), IID_NULL, 0, DISPATCH_METHOD, none.Get(), nullptr, nullptr,
                           nullptr),
            S_OK);
  // Only the fixture's sample is left; a child that was not released would make this 2.
  EXPECT_EQ(CSample::s_alive, 1);
}

TEST_F(DispatchTest, ObjectResultsAndArgumentsCountReferences) {
  EXPECT_EQ(sample->GetRefCount(), 1u);
  Args none;
  CallResult self;
  Call(object, "Self", DISPATCH_METHOD, none, self);
  EXPECT_EQ(self.value.vt, VT_DISPATCH);
  EXPECT_EQ(self.value.pdispVal, object);
  // The returned pointer carries a reference of its own: one from the creation and one held by the
  // result.
  EXPECT_EQ(sample->GetRefCount(), 2u);
  EXPECT_EQ(CCmdTarget::FromIDispatch(self.value.pdispVal), sample);

  CallResult child;
  Call(object, "MakeChild", DISPATCH_METHOD, none, child);
  EXPECT_EQ(CSample::s_alive, 2);
  Args arg;
  arg.Add(child.value);
  // Without this, both the result and the argument list would release the same single reference.
  child.value.vt = VT_EMPTY;  // passed on to the argument list
  CallResult isSample;
  Call(object, "IsSample", DISPATCH_METHOD, arg, isSample);
  EXPECT_EQ(isSample.value.boolVal, VARIANT_TRUE);
  // The reference is released by hand so that the child's end can be checked while the list still
  // exists. Marking the value empty then keeps the list from releasing it again.
  arg.values[0].pdispVal->Release();
  arg.values[0].vt = VT_EMPTY;
  EXPECT_EQ(CSample::s_alive, 1);

  void* answer = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_ISample, &answer), S_OK);
  // The sample's own interface is the same pointer as its IDispatch, and a successful query adds a
  // reference, which the next line gives back.
  EXPECT_EQ(answer, object);
  static_cast<IUnknown*>(answer)->Release();
  const IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(object->QueryInterface(other, &answer), E_NOINTERFACE);
  // The variable still held the earlier pointer, so this shows that a failed query clears it.
  EXPECT_EQ(answer, nullptr);
}

// An object deleted by its owner while a client still holds it: the
// client's calls fail and its release frees the detached interface.
TEST(DeletedObjectTest, CallsFailWithoutTouchingTheObject) {
  auto* owned = new CSample;
  IDispatch* held = owned->GetIDispatch(TRUE);
  // The id is taken while the object is alive, to compare with the lookup after its deletion.
  const DISPID name = IdOf(held, "Name");
  delete owned;
  EXPECT_EQ(CCmdTarget::FromIDispatch(held), nullptr);
  EXPECT_EQ(IdOf(held, "name"), name);  // names still resolve
  Args none;
  CallResult r;
  Call(held, "Name", DISPATCH_PROPERTYGET, none, r);
  EXPECT_EQ(r.hr, RPC_E_DISCONNECTED);

  // The raiser replaces the default RPC_E_DISCONNECTED: what it throws reaches the client as an
  // ordinary raised error. It is shared by all objects, so it is reset straight after the call,
  // before the checks and before other tests can meet it.
  CCmdTarget::SetDeletedObjectRaiser([] { AfxThrowOleDispatchException(4, "Null object", 0); });
  CallResult raised;
  Call(held, "Name", DISPATCH_PROPERTYGET, none, raised);
  CCmdTarget::SetDeletedObjectRaiser(nullptr);
  EXPECT_EQ(raised.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(raised.info.wCode, 4);
  EXPECT_STREQ(raised.info.bstrDescription, "Null object");
  // Deleting the object dropped the creation's reference, leaving only the client's. The count
  // therefore goes from 1 to 2 here, then back to 1 and to 0, where the detached interface is
  // freed.
  held->AddRef();
  EXPECT_EQ(held->Release(), 1u);
  EXPECT_EQ(held->Release(), 0u);
}

TEST(DeletedObjectTest, AutomationMustBeEnabled) {
  CCmdTarget plain;
  // A target that has not enabled automation gives out no interface, even when a reference is
  // asked for.
  EXPECT_EQ(plain.GetIDispatch(TRUE), nullptr);
  EXPECT_EQ(CCmdTarget::FromIDispatch(nullptr), nullptr);
}

TEST(LoggableNameTest, ANameIsShownCutAndWithoutControlCharacters) {
  const std::string huge(1 << 20, 'a');
  // Quotes, backslashes, control characters and bytes outside ASCII each become a four-character
  // escape, so a backslash in the output always begins one. In the last row, 78 letters plus an
  // escape would make 82 characters, over the limit of 80, so the escape is dropped whole. The
  // size shown is that of the original name, 79 bytes, not of the shown text.
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"IsVisisble", "IsVisisble"},
      {"", ""},
      {huge, std::string(kLoggedNameLength, 'a') + "... (1048576 bytes)"},
      {"line\nnext\x1b[2J", "line\\x0Anext\\x1B[2J"},
      {"say \"hi\" \\ \xE6\x97\xA5", "say \\x22hi\\x22 \\x5C \\xE6\\x97\\xA5"},
      // An escape is never cut in half.
      {std::string(kLoggedNameLength - 2, 'b') + "\n", std::string(kLoggedNameLength - 2, 'b') + "... (79 bytes)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AfxLoggableName(c.name.c_str()), c.shown) << c.name.size();
    // The limit covers the name's text alone, and the extra 32 leave room for the size note, which
    // takes 19 characters for the largest name here.
    EXPECT_LE(AfxLoggableName(c.name.c_str()).size(), kLoggedNameLength + 32);
  }
}

}  // namespace
