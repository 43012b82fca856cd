/*
 * Makes late-bound calls through IDispatch: arguments are packed into VARIANTs, a member name
 * becomes a DISPID, and the reply is converted to the type asked for. The typed readers go through
 * Read to GetProperty or CallMethod, then to Call, which sets the named argument of a put, and to
 * InvokeDisp, which ends in StoreResult or ThrowInvokeFailure. CDispParams owns what its arguments
 * hold and frees it in its destructor, also when a call throws. GetDoubleProperties sends several
 * argument sets for one member in a single call where the object supports it.
 */
#include "datacore/dispatch.h"

#include <cstring>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/oleexception.h"

namespace {

// The named argument of every property put; never written.
const DISPID kPropertyPut = DISPID_PROPERTYPUT;

// arg must be cleared beforehand, since its old content is overwritten without being freed. value
// is the address of the data, so for strings and interfaces it is the address of the pointer.
void StoreValue(VARIANT& arg, VARTYPE type, const void* value) {
  arg.vt = type;
  if (type & VT_BYREF) {
    // The VARIANT only borrows the variable pointed to; clearing it frees nothing, so the variable
    // has to outlive the call.
    std::memcpy(&arg.byref, value, sizeof(void*));
    return;
  }
  switch (type) {
    case VT_I1: case VT_UI1: std::memcpy(&arg.bVal, value, 1); break;
    case VT_I2: case VT_UI2: case VT_BOOL: std::memcpy(&arg.iVal, value, 2); break;
    case VT_I4: case VT_R4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: std::memcpy(&arg.lVal, value, 4); break;
    case VT_R8: case VT_CY: case VT_DATE: std::memcpy(&arg.dblVal, value, 8); break;
    case VT_BSTR: {
      BSTR text = nullptr;
      std::memcpy(&text, value, sizeof(BSTR));
      // Copied by length so that embedded NULs survive; a null string stays null and is no error.
      arg.bstrVal = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
      if (text && !arg.bstrVal) {
        arg.vt = VT_EMPTY;
        AfxThrowOleException(E_OUTOFMEMORY);
      }
      break;
    }
    case VT_DISPATCH: case VT_UNKNOWN:
      std::memcpy(&arg.punkVal, value, sizeof(void*));
      // VariantClear will release one reference, so the argument takes its own and the caller
      // keeps the one it had.
      if (arg.punkVal) arg.punkVal->AddRef();
      break;
    case VT_VARIANT: {
      // VariantCopy clears its destination first, which needs a valid type there; plain VT_VARIANT
      // is not one.
      arg.vt = VT_EMPTY;
      const HRESULT hr = VariantCopy(&arg, static_cast<const VARIANT*>(value));
      if (FAILED(hr)) AfxThrowOleException(hr);
      break;
    }
    default: break;
  }
}

}  // namespace

// ---- CDispParams ---------------------------------------------------------------

CDispParams::CDispParams() : DISPPARAMS{nullptr, nullptr, 0, 0} {}

// Delegating first leaves a valid empty block, and the destructor then runs even if SetArgCount
// throws.
CDispParams::CDispParams(int count) : CDispParams() { SetArgCount(count); }

CDispParams::~CDispParams() { SetArgCount(0); }

// Zero frees the block. Another count is accepted only while the block is empty, so a new size
// needs SetArgCount(0) first.
void CDispParams::SetArgCount(int count) {
  if (count < 0) AfxThrowOleException(E_INVALIDARG);
  if (count == 0) {
    ClearArgs();
    delete[] rgvarg;
    rgvarg = nullptr;
    cArgs = 0;
    return;
  }
  if (cArgs != 0) AfxThrowOleException(E_UNEXPECTED);
  rgvarg = new VARIANT[static_cast<size_t>(count)];
  // The setters clear an argument before they store, which needs a valid VT_EMPTY in each slot.
  // cArgs is set last so that it does not count slots before they are initialised.
  for (int i = 0; i < count; ++i) VariantInit(&rgvarg[i]);
  cArgs = static_cast<UINT>(count);
}

VARIANT& CDispParams::Arg(int index) {
  if (index < 0 || static_cast<UINT>(index) >= cArgs) AfxThrowOleException(DISP_E_BADINDEX);
  // DISPPARAMS holds the arguments last first: of three, index 0 is rgvarg[2]. The last one, the
  // new value in a put, lands in rgvarg[0], where the named argument is expected.
  return rgvarg[cArgs - 1 - static_cast<UINT>(index)];
}

void CDispParams::SetArg(int index, VARTYPE type, const void* value) {
  VARIANT& arg = Arg(index);
  VariantClear(&arg);
  if (!value) {
    arg.vt = type == VT_VARIANT ? VARTYPE(VT_EMPTY) : type;  // the type with a zero value
    return;
  }
  StoreValue(arg, type, value);
}

void CDispParams::SetShort(int index, short value) { SetArg(index, VT_I2, &value); }
void CDispParams::SetLong(int index, LONG value) { SetArg(index, VT_I4, &value); }
void CDispParams::SetInt(int index, int value) { SetArg(index, VT_INT, &value); }
void CDispParams::SetDouble(int index, double value) { SetArg(index, VT_R8, &value); }

void CDispParams::SetBool(int index, BOOL value) {
  // Automation's true is a 16-bit -1, so BOOL 1 is mapped to it before StoreValue copies two
  // bytes.
  const VARIANT_BOOL flag = value ? VARIANT_TRUE : VARIANT_FALSE;
  SetArg(index, VT_BOOL, &flag);
}

void CDispParams::SetString(int index, const char* text) {
  VARIANT& arg = Arg(index);
  VariantClear(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = SysAllocString(text);
  // SysAllocString also gives null for null text, which is accepted; only null for real text means
  // that memory ran out.
  if (text && !arg.bstrVal) {
    arg.vt = VT_EMPTY;
    AfxThrowOleException(E_OUTOFMEMORY);
  }
}

// StoreValue reads the pointer from the address it gets, hence &object. A null object becomes a
// VT_DISPATCH holding null.
void CDispParams::SetDispatch(int index, IDispatch* object) { SetArg(index, VT_DISPATCH, &object); }

// A null value leaves the argument VT_EMPTY. value must not point at this same argument, which is
// cleared before the copy.
void CDispParams::SetVariant(int index, const VARIANT* value) {
  VARIANT& arg = Arg(index);
  VariantClear(&arg);
  if (value) StoreValue(arg, VT_VARIANT, value);
}

void CDispParams::ClearArg(int index) { VariantClear(&Arg(index)); }

// The count stays, so the arguments can be set again without SetArgCount.
void CDispParams::ClearArgs() {
  for (UINT i = 0; i < cArgs; ++i) VariantClear(&rgvarg[i]);
}

void CDispParams::SetPutNamedArg(DISPPARAMS* params, WORD flags) {
  if (!params) return;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params->cNamedArgs = 1;
    params->rgdispidNamedArgs = const_cast<DISPID*>(&kPropertyPut);
  } else {
    // A block that served a put before must lose its named argument, or a get or method call would
    // carry it along.
    params->cNamedArgs = 0;
    params->rgdispidNamedArgs = nullptr;
  }
}

// ---- CDispatch -----------------------------------------------------------------

// A member the object does not serve is looked up as -1, and a call by its
// name then does nothing. A lookup that fails because the object or its
// server has gone raises instead, as a call by DISPID does: read as -1, a
// call by name would return zeros as if they were the program's answers.
DISPID CDispatch::GetDispID(const char* member) const {
  if (!m_lpDispatch || !member) return DISPID_UNKNOWN;
  LPOLESTR name = const_cast<LPOLESTR>(member);
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = m_lpDispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
  // Has to precede the FAILED test, which would turn these two codes into DISPID_UNKNOWN as well.
  if (hr == RPC_S_SERVER_UNAVAILABLE_HR || hr == RPC_E_DISCONNECTED) AfxThrowOleException(hr);
  if (FAILED(hr)) return DISPID_UNKNOWN;
  return id;
}

namespace {

// The failure of one invocation, as the caller sees it.
[[noreturn]] void ThrowInvokeFailure(HRESULT hr, EXCEPINFO& info) {
  if (hr != DISP_E_EXCEPTION) {
    ClearExcepInfo(&info);
    AfxThrowOleException(hr);
  }
  // A server may put off filling in the texts until they are wanted, so this call comes before
  // they are read.
  if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
  COleDispatchException error(info.bstrDescription, info.dwHelpContext, info.wCode);
  error.m_strSource = info.bstrSource;
  error.m_strHelpFile = info.bstrHelpFile;
  error.m_scError = info.scode;
  ClearExcepInfo(&info);
  throw error;
}

// Stores reply, changed to resultType, at result (see InvokeDisp) and frees
// what result does not take.
void StoreResult(VARIANT& reply, VARTYPE resultType, void* result) {
  // The conversion works in place: a VT_I4 reply of 3 read as VT_R8 becomes 3.0. A VT_VARIANT
  // request skips it and keeps the type the object sent.
  if (resultType != VT_VARIANT && reply.vt != resultType) {
    const HRESULT hr = VariantChangeType(&reply, &reply, 0, resultType);
    if (FAILED(hr)) {
      VariantClear(&reply);
      AfxThrowOleException(hr);
    }
  }
  if (!result) {
    VariantClear(&reply);
    return;
  }
  switch (resultType) {
    case VT_I2: *static_cast<short*>(result) = reply.iVal; break;
    case VT_I4: *static_cast<LONG*>(result) = reply.lVal; break;
    case VT_R4: *static_cast<float*>(result) = reply.fltVal; break;
    case VT_ERROR: *static_cast<SCODE*>(result) = reply.scode; break;
    case VT_R8: case VT_DATE: *static_cast<double*>(result) = reply.dblVal; break;
    case VT_CY: *static_cast<CY*>(result) = reply.cyVal; break;
    case VT_UI1: *static_cast<BYTE*>(result) = reply.bVal; break;
    // VARIANT_TRUE (-1) becomes 1, written as a full BOOL rather than 16 bits.
    case VT_BOOL: *static_cast<BOOL*>(result) = reply.boolVal ? 1 : 0; break;
    // The reference the result held passes to the caller.
    case VT_DISPATCH: *static_cast<IDispatch**>(result) = reply.pdispVal; return;
    case VT_UNKNOWN: *static_cast<IUnknown**>(result) = reply.punkVal; return;
    // The caller now owns what the VARIANT holds, so reply is not cleared. Whatever stood at
    // result is overwritten without being freed.
    case VT_VARIANT: *static_cast<VARIANT*>(result) = reply; return;
    case VT_BSTR: *static_cast<CString*>(result) = CString(reply.bstrVal, static_cast<int>(SysStringLen(reply.bstrVal))); break;
    default: break;
  }
  VariantClear(&reply);
}

}  // namespace

void CDispatch::InvokeDisp(DISPID id, WORD flags, DISPPARAMS* params, VARTYPE resultType, void* result) {
  // *result keeps its value here, so it must be preset; Read and CallVariantMethod do that.
  if (!m_lpDispatch || id == DISPID_UNKNOWN) return;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT reply;
  VariantInit(&reply);
  EXCEPINFO info;
  std::memset(&info, 0, sizeof info);
  UINT argErr = static_cast<UINT>(-1);
  // Without a result type the reply pointer is null, which tells the object that no result is
  // wanted. Invoke needs a parameter block, so null params become an empty one.
  const HRESULT hr = m_lpDispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, params ? params : &none,
                                          resultType != VT_EMPTY ? &reply : nullptr, &info, &argErr);
  if (FAILED(hr)) {
    VariantClear(&reply);
    ThrowInvokeFailure(hr, info);
  }
  ClearExcepInfo(&info);
  if (resultType == VT_EMPTY) return;
  StoreResult(reply, resultType, result);
}

void CDispatch::GetDoubleProperties(DISPID id, DISPPARAMS* const* params, int count, double* results) {
  if (!m_lpDispatch || id == DISPID_UNKNOWN || count <= 0) return;
  IDispatchEach* each = nullptr;
  // Without IDispatchEach each set costs one call; results fill up to the first failure, which
  // then raises. The batch path below keeps to the same outcome.
  if (FAILED(m_lpDispatch->QueryInterface(IID_IDispatchEach, reinterpret_cast<void**>(&each))) || !each) {
    for (int i = 0; i < count; ++i) GetProperty(id, params[i], VT_R8, &results[i]);
    return;
  }
  // Call does this for single requests; InvokeEach bypasses it.
  for (int i = 0; i < count; ++i) CDispParams::SetPutNamedArg(params[i], DISPATCH_PROPERTYGET);
  // Value-initialised VARIANTs are VT_EMPTY, so slots that were not written can still be cleared.
  std::vector<VARIANT> replies(static_cast<size_t>(count));
  EXCEPINFO info;
  std::memset(&info, 0, sizeof info);
  UINT argErr = static_cast<UINT>(-1), failed = 0;
  const HRESULT hr = each->InvokeEach(id, DISPATCH_PROPERTYGET, params, static_cast<UINT>(count), replies.data(), &info,
                                      &argErr, &failed);
  each->Release();
  // On failure, failed is taken as the number of sets answered: with count 5 and failed 2,
  // results[0] and results[1] are stored before the error is raised.
  const int answered = FAILED(hr) ? static_cast<int>(failed) : count;
  try {
    for (int i = 0; i < answered; ++i) StoreResult(replies[static_cast<size_t>(i)], VT_R8, &results[i]);
  } catch (...) {
    for (VARIANT& reply : replies) VariantClear(&reply);
    ClearExcepInfo(&info);
    throw;
  }
  // StoreResult has emptied the replies it took; this frees those beyond answered.
  for (VARIANT& reply : replies) VariantClear(&reply);
  if (FAILED(hr)) ThrowInvokeFailure(hr, info);
  ClearExcepInfo(&info);
}

void CDispatch::Call(DISPID id, WORD flags, DISPPARAMS* params, VARTYPE resultType, void* result) {
  CDispParams::SetPutNamedArg(params, flags);
  InvokeDisp(id, flags, params, resultType, result);
}

// Calling by name costs a lookup on the object before the call itself; for repeated use, GetDispID
// once and the DISPID overload avoid it.
void CDispatch::GetProperty(const char* member, DISPPARAMS* params, VARTYPE resultType, void* result) {
  GetProperty(GetDispID(member), params, resultType, result);
}
void CDispatch::GetProperty(DISPID id, DISPPARAMS* params, VARTYPE resultType, void* result) {
  Call(id, DISPATCH_PROPERTYGET, params, resultType, result);
}
void CDispatch::SetProperty(const char* member, DISPPARAMS* params) { SetProperty(GetDispID(member), params); }
// VT_EMPTY means no reply is requested. The new value has to be the last argument in params.
void CDispatch::SetProperty(DISPID id, DISPPARAMS* params) { Call(id, DISPATCH_PROPERTYPUT, params, VT_EMPTY, nullptr); }
void CDispatch::CallMethod(const char* member, DISPPARAMS* params, VARTYPE resultType, void* result) {
  CallMethod(GetDispID(member), params, resultType, result);
}
void CDispatch::CallMethod(DISPID id, DISPPARAMS* params, VARTYPE resultType, void* result) {
  Call(id, DISPATCH_METHOD, params, resultType, result);
}

namespace {

// T must be the type StoreResult writes for type, such as BOOL for VT_BOOL or CString for VT_BSTR,
// because the pointer passes through void*.
template <typename T>
T Read(CDispatch& object, void (CDispatch::*call)(const char*, DISPPARAMS*, VARTYPE, void*), const char* member,
       DISPPARAMS* params, VARTYPE type) {
  // Zero, null or empty text is what the caller gets when the object is null or does not serve the
  // member.
  T value{};
  (object.*call)(member, params, type, &value);
  return value;
}

}  // namespace

using Getter = void (CDispatch::*)(const char*, DISPPARAMS*, VARTYPE, void*);
// The Getter casts below pick the overloads that take a member name.
#define QX_READ(name, T, getter, vt) \
  T CDispatch::name(const char* member, DISPPARAMS* params) { return Read<T>(*this, getter, member, params, vt); }
QX_READ(GetShortProperty, short, static_cast<Getter>(&CDispatch::GetProperty), VT_I2)
QX_READ(GetLongProperty, LONG, static_cast<Getter>(&CDispatch::GetProperty), VT_I4)
QX_READ(GetFloatProperty, float, static_cast<Getter>(&CDispatch::GetProperty), VT_R4)
QX_READ(GetDoubleProperty, double, static_cast<Getter>(&CDispatch::GetProperty), VT_R8)
QX_READ(GetDateProperty, DATE, static_cast<Getter>(&CDispatch::GetProperty), VT_DATE)
QX_READ(GetStringProperty, CString, static_cast<Getter>(&CDispatch::GetProperty), VT_BSTR)
QX_READ(GetDispatchProperty, IDispatch*, static_cast<Getter>(&CDispatch::GetProperty), VT_DISPATCH)
QX_READ(GetBoolProperty, BOOL, static_cast<Getter>(&CDispatch::GetProperty), VT_BOOL)
QX_READ(CallShortMethod, short, static_cast<Getter>(&CDispatch::CallMethod), VT_I2)
QX_READ(CallLongMethod, LONG, static_cast<Getter>(&CDispatch::CallMethod), VT_I4)
QX_READ(CallDoubleMethod, double, static_cast<Getter>(&CDispatch::CallMethod), VT_R8)
QX_READ(CallStringMethod, CString, static_cast<Getter>(&CDispatch::CallMethod), VT_BSTR)
QX_READ(CallDispatchMethod, IDispatch*, static_cast<Getter>(&CDispatch::CallMethod), VT_DISPATCH)
QX_READ(CallBoolMethod, BOOL, static_cast<Getter>(&CDispatch::CallMethod), VT_BOOL)
#undef QX_READ

VARIANT CDispatch::CallVariantMethod(const char* member, DISPPARAMS* params) {
  VARIANT value;
  // Stays VT_EMPTY if the call does nothing, so the caller can clear the result either way.
  VariantInit(&value);
  CallMethod(member, params, VT_VARIANT, &value);
  return value;
}
