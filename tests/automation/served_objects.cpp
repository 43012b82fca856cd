/*
 * Implements the objects that the automation tests serve and the helpers that call them through
 * raw IDispatch. A call made with Call looks up the member's id by name, takes its arguments from
 * an Args in reversed order and leaves its outcome in a CallResult; the dispatch maps then lead to
 * the C++ methods. Reference counts tie the parts together: GetIDispatch(TRUE) gives the receiver
 * a reference of its own, while GetIDispatch(FALSE) adds none. Args and CallResult own the
 * VARIANTs put in them and clear them when they go out of scope.
 */
#include "tests/automation/served_objects.h"

#include <unistd.h>

#include "platform/automation/instance.h"
#include "platform/automation/oleexception.h"

// ---- CSample ---------------------------------------------------------------------

int CSample::s_alive = 0;

IMPLEMENT_DYNCREATE(CSample, CCmdTarget)
IMPLEMENT_OLECREATE(CSample, "Test.Sample", 0x5a1e0002, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02)

BEGIN_DISPATCH_MAP(CSample, CCmdTarget)
  DISP_PROPERTY_EX(CSample, "Name", GetName, SetName, VT_BSTR)
  DISP_PROPERTY_EX(CSample, "Count", GetCount, SetNotSupported, VT_I4)
  DISP_PROPERTY_PARAM(CSample, "Value", GetValue, SetValue, VT_R8, VTS_I4)
  DISP_PROPERTY_EX(CSample, "WriteOnly", GetNotSupported, SetWriteOnly, VT_I4)
  DISP_FUNCTION(CSample, "Add", Add, VT_I4, VTS_I4 VTS_I4)
  DISP_FUNCTION(CSample, "Scale", Scale, VT_I4, VTS_I4 VTS_VARIANT)
  DISP_FUNCTION(CSample, "Negate", Negate, VT_BOOL, VTS_BOOL)
  DISP_FUNCTION(CSample, "Fail", Fail, VT_EMPTY, VTS_I2)
  DISP_FUNCTION(CSample, "NextWord", NextWord, VT_BOOL, VTS_PBSTR)
  DISP_FUNCTION(CSample, "Self", Self, VT_DISPATCH, VTS_NONE)
  DISP_FUNCTION(CSample, "MakeChild", MakeChild, VT_DISPATCH, VTS_NONE)
  DISP_FUNCTION(CSample, "IsSample", IsSample, VT_BOOL, VTS_DISPATCH)
  DISP_FUNCTION(CSample, "Echo", Echo, VT_VARIANT, VTS_VARIANT)
  DISP_FUNCTION(CSample, "InstanceId", InstanceId, VT_I4, VTS_NONE)
  DISP_FUNCTION(CSample, "Sum", Sum, VT_R8, VTS_R8 VTS_R8 VTS_VARIANT VTS_VARIANT)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CSample, CCmdTarget)
  INTERFACE_PART(CSample, IID_ISample, Dispatch)
END_INTERFACE_MAP()

CSample::CSample() {
  EnableAutomation();
  ++s_alive;
}

CSample::~CSample() { --s_alive; }

// Allocates a new string on each call, and the receiver has to free it.
BSTR CSample::GetName() { return SysAllocString(m_name); }
void CSample::SetName(const char* name) { m_name = name; }
LONG CSample::GetCount() { return static_cast<LONG>(m_words.size()); }

double CSample::GetValue(LONG index) {
  // Valid indexes are 0 to 3. The exception leaves the method before the array is touched, so
  // index 4 or -1 reads nothing.
  if (index < 0 || index >= 4) AfxThrowOleDispatchException(3, "Index out of range", 0);
  return m_values[index];
}

void CSample::SetValue(LONG index, double value) {
  if (index < 0 || index >= 4) AfxThrowOleDispatchException(3, "Index out of range", 0);
  m_values[index] = value;
}

void CSample::SetWriteOnly(LONG value) { m_written = value; }
// Any two numbers a client sends: the sum wraps around as the machine's does.
LONG CSample::Add(LONG a, LONG b) { return static_cast<LONG>(static_cast<ULONG>(a) + static_cast<ULONG>(b)); }

LONG CSample::Scale(LONG value, const VARIANT& factor) {
  // An omitted optional argument arrives as this error value, not as VT_EMPTY, and leaves the
  // number unscaled. This test must precede the type check, which would otherwise reject it.
  if (factor.vt == VT_ERROR && factor.scode == DISP_E_PARAMNOTFOUND) return value;
  if (factor.vt != VT_I4) AfxThrowOleDispatchException(5, "Wrong type at 2", 0);
  // Multiplying as unsigned makes a product too large for a LONG wrap around instead of being
  // undefined signed overflow.
  return static_cast<LONG>(static_cast<ULONG>(value) * static_cast<ULONG>(factor.lVal));
}

BOOL CSample::Negate(BOOL flag) { return flag ? FALSE : TRUE; }

void CSample::Fail(short code) {
  // Built by hand so that the source and help file can be filled in before the throw. The code
  // becomes unsigned: -1 is carried as 65535.
  COleDispatchException e("Failure", 77, static_cast<WORD>(code));
  e.m_strSource = "Sample";
  e.m_strHelpFile = "sample.hlp";
  throw e;
}

BOOL CSample::NextWord(BSTR* word) {
  // With no words left the caller's string stays as it was, and only the FALSE result tells.
  if (m_words.empty()) return FALSE;
  // The in/out string belongs to the caller, so the old one is freed before its pointer is
  // overwritten.
  SysFreeString(*word);
  *word = SysAllocString(m_words.front());
  m_words.erase(m_words.begin());
  return TRUE;
}

// The caller gets a counted reference, because this object goes on living under its other holders.
IDispatch* CSample::Self() { return GetIDispatch(TRUE); }
// The new object's creation reference passes to the caller, so releasing it once ends the child.
// TRUE here would leave one reference that nobody holds.
IDispatch* CSample::MakeChild() { return (new CSample)->GetIDispatch(FALSE); }

BOOL CSample::IsSample(IDispatch* other) {
  CCmdTarget* target = CCmdTarget::FromIDispatch(other);
  // A null target, for an object that is no CCmdTarget of this process, gives FALSE. IsKindOf also
  // accepts derived classes such as CDerivedSample.
  return target && target->IsKindOf(RUNTIME_CLASS(CSample));
}

VARIANT CSample::Echo(const VARIANT& value) {
  VARIANT copy;
  VariantInit(&copy);
  // Follows a by-reference argument and copies its value, so the result does not point into the
  // caller's storage.
  VariantCopyInd(&copy, &value);
  return copy;
}

LONG CSample::InstanceId() { return static_cast<LONG>(AfxGetInstanceId()); }

double CSample::Sum(double a, double b, const VARIANT& c, const VARIANT& d) {
  double total = a + b;
  // The two optional numbers count only when they are VT_R8; an omitted one or another type adds
  // nothing. For 1, 2, 3.0 and a missing fourth the sum is 6.
  for (const VARIANT* v : {&c, &d})
    if (v->vt == VT_R8) total += v->dblVal;
  return total;
}

// ---- CDerivedSample ----------------------------------------------------------------

IMPLEMENT_DYNCREATE(CDerivedSample, CSample)

BEGIN_DISPATCH_MAP(CDerivedSample, CSample)
  DISP_FUNCTION(CDerivedSample, "Extra", Extra, VT_I4, VTS_NONE)
  DISP_PROPERTY_EX(CDerivedSample, "Kind", GetKind, SetNotSupported, VT_BSTR)
END_DISPATCH_MAP()

LONG CDerivedSample::Extra() { return 42; }
BSTR CDerivedSample::GetKind() { return SysAllocString("derived"); }

// ---- CSampleApp --------------------------------------------------------------------

int CSampleApp::s_alive = 0;

IMPLEMENT_DYNCREATE(CSampleApp, CCmdTarget)
COleObjectFactory CSampleApp::factory({0x5a1e0003, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x03}},
                                      RUNTIME_CLASS(CSampleApp), TRUE, "Test.SampleApp");

BEGIN_DISPATCH_MAP(CSampleApp, CCmdTarget)
  DISP_FUNCTION(CSampleApp, "GetProcessID", GetProcessID, VT_I4, VTS_NONE)
  DISP_PROPERTY_EX(CSampleApp, "Document", GetDocument, SetNotSupported, VT_DISPATCH)
  DISP_PROPERTY_EX(CSampleApp, "Edits", GetEdits, SetEdits, VT_I4)
  DISP_FUNCTION(CSampleApp, "Visit", Visit, VT_BOOL, VTS_DISPATCH)
  DISP_FUNCTION(CSampleApp, "EndInstance", EndInstance, VT_I4, VTS_I4)
  DISP_FUNCTION(CSampleApp, "RegisterDocument", RegisterDocument, VT_EMPTY, VTS_NONE)
END_DISPATCH_MAP()

CSampleApp::CSampleApp() : m_document(new CSample) {
  // Starts with the one reference to m_document that creation gave. The application lock taken
  // next is matched by the unlock in the destructor.
  EnableAutomation();
  AfxOleLockApp();
  ++s_alive;
}

CSampleApp::~CSampleApp() {
  // Gives up only this object's own reference: a client that still holds Document keeps the sample
  // alive after the application object has gone.
  m_document->InternalRelease();
  --s_alive;
  AfxOleUnlockApp();
}

// This is the instance id, as in CSample::InstanceId, and EndInstance takes an id of the same
// kind.
LONG CSampleApp::GetProcessID() { return static_cast<LONG>(AfxGetInstanceId()); }
IDispatch* CSampleApp::GetDocument() { return m_document->GetIDispatch(TRUE); }
LONG CSampleApp::GetEdits() { return m_edits; }
void CSampleApp::SetEdits(LONG edits) { m_edits = edits; }

// Calls back into the object it is given: its name becomes "visited".
BOOL CSampleApp::Visit(IDispatch* object) {
  // Turns away null and objects implemented in this process, so the call back below is made only
  // on an object from elsewhere.
  if (!object || CCmdTarget::FromIDispatch(object)) return FALSE;
  Args args;
  args.Str("visited");
  CallResult result;
  Call(object, "Name", DISPATCH_PROPERTYPUT, args, result);
  return SUCCEEDED(result.hr);
}

LONG CSampleApp::EndInstance(LONG id) { return AfxEndInstance(static_cast<DWORD>(id)); }

void CSampleApp::RegisterDocument() {
  DWORD cookie = 0;
  // The call adds no reference for the registration, since a strong registration holds the object
  // by itself.
  RegisterActiveObject(m_document->GetIDispatch(FALSE), CLSID_SampleDocument, ACTIVEOBJECT_STRONG, &cookie);
}

// ---- Raw call helpers ----------------------------------------------------------------

Args::~Args() {
  // Frees strings and releases objects, which is why a VARIANT given to Add must not be cleared by
  // its giver as well.
  for (VARIANT& v : values) VariantClear(&v);
}

Args& Args::Add(const VARIANT& value) {
  // Inserting at the front yields Invoke's reversed order: I4(1).I4(2) stores 2, 1. The VARIANT is
  // copied bit by bit, so ownership of its string or object moves here.
  values.insert(values.begin(), value);
  return *this;
}

Args& Args::I4(LONG v) { return Add(MakeI4(v)); }
Args& Args::R8(double v) { return Add(MakeR8(v)); }
Args& Args::Str(const char* text) { return Add(MakeStr(text)); }

Args& Args::Object(IDispatch* object) {
  // Balances the release that VariantClear makes in the destructor; the caller keeps its own
  // reference.
  object->AddRef();
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  return Add(v);
}

DISPPARAMS* Args::Get(bool put) {
  // The result points into values and this object, so it holds only until the next Add or the end
  // of the Args.
  params.rgvarg = values.empty() ? nullptr : values.data();
  params.cArgs = static_cast<UINT>(values.size());
  // A property put must name its new value. The single name applies to rgvarg[0], which is the
  // argument added last.
  params.rgdispidNamedArgs = put ? &named : nullptr;
  params.cNamedArgs = put ? 1 : 0;
  return &params;
}

VARIANT MakeI4(LONG v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}

VARIANT MakeR8(double v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_R8;
  r.dblVal = v;
  return r;
}

VARIANT MakeBool(bool v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BOOL;
  // Automation's true is -1 and not 1, so the bool cannot be assigned directly.
  r.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return r;
}

VARIANT MakeStr(const char* text) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BSTR;
  r.bstrVal = SysAllocString(text);
  return r;
}

VARIANT MakeMissing() {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_ERROR;
  r.scode = DISP_E_PARAMNOTFOUND;
  return r;
}

DISPID IdOf(IDispatch* object, const char* name) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  // The lookup's HRESULT is not passed on; an id that is still DISPID_UNKNOWN afterwards means
  // that no member was found.
  DISPID id = DISPID_UNKNOWN;
  object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  return id;
}

CallResult::~CallResult() {
  VariantClear(&value);
  ClearExcepInfo(&info);
}

void Call(IDispatch* object, const char* name, WORD flags, Args& args, CallResult& out) {
  // Both kinds of put name their value and get no result pointer, so out.value keeps what it had.
  // Use a fresh CallResult for each call, as nothing here clears an old one.
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  out.hr = object->Invoke(IdOf(object, name), IID_NULL, LOCALE_USER_DEFAULT, flags, args.Get(put),
                          put ? nullptr : &out.value, &out.info, &out.argErr);
}
