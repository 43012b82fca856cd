#pragma once
// One late-bound call on an object, with its arguments in order: the one way
// every client wrapper calls a served member.
//
//   comcall::Put(layer, "YoungsFreq", LONG(i), hz);     // put: the value last
//   double v = comcall::GetR8(trim, "AppliedArea");
//   IDispatch* face = comcall::GetObject(trims, "TrimFace", LONG(0));
//
// The target is a client wrapper (CQxCOMObject) or a CDispatch. Argument
// types: LONG (int) is sent as VT_I4, comcall::Int as VT_INT, short as VT_I2,
// double as VT_R8, const char* and CString as VT_BSTR, comcall::Bool as
// VT_BOOL (TRUE as -1), IDispatch* as VT_DISPATCH, a wrapper pointer as
// VT_DISPATCH of the object it holds, const VARIANT* as a copy of the VARIANT
// (arrays travel this way). A wrapper's object is taken after the arguments
// are built, so an empty wrapper (target or argument) raises
// "QX_COM:Null Dispatch" before anything is sent.
//
// Object results carry one reference for the caller; VARIANT results are
// the caller's to clear.
#include "datacore/dispatch.h"
#include "datacore/qxcom.h"
#include "platform/automation/oleexception.h"

namespace comcall {

struct Bool {
  BOOL value;
};

// An int sent as VT_INT rather than VT_I4.
struct Int {
  int value;
};

inline void StoreArg(CDispParams& params, int i, LONG value) { params.SetLong(i, value); }
inline void StoreArg(CDispParams& params, int i, Int value) { params.SetInt(i, value.value); }
inline void StoreArg(CDispParams& params, int i, short value) { params.SetShort(i, value); }
inline void StoreArg(CDispParams& params, int i, double value) { params.SetDouble(i, value); }
inline void StoreArg(CDispParams& params, int i, const char* value) { params.SetString(i, value); }
inline void StoreArg(CDispParams& params, int i, const CString& value) { params.SetString(i, value.GetString()); }
inline void StoreArg(CDispParams& params, int i, Bool value) { params.SetBool(i, value.value); }
inline void StoreArg(CDispParams& params, int i, IDispatch* value) { params.SetDispatch(i, value); }
inline void StoreArg(CDispParams& params, int i, const VARIANT* value) { params.SetVariant(i, value); }
inline void StoreArg(CDispParams& params, int i, const CQxCOMObject* wrapper) {
  if (!wrapper) AfxThrowOleDispatchException(2, "QX_COM:Null Dispatch", 0);
  CDispatch temp;
  params.SetDispatch(i, wrapper->GetDispatch(temp).GetDispatchPtr());
}

class Args : public CDispParams {
 public:
  template <typename... A>
  explicit Args(const A&... args) : CDispParams(static_cast<int>(sizeof...(A))) {
    int i = 0;
    (StoreArg(*this, i++, args), ...);
  }
};

// The object a call goes to.
inline CDispatch& Target(const CQxCOMObject& wrapper, CDispatch& temp) { return wrapper.GetDispatch(temp); }
inline CDispatch& Target(CDispatch& object, CDispatch&) { return object; }

template <typename T, typename Read, typename... A>
auto Invoke(T& target, Read read, const char* member, const A&... args) {
  Args params(args...);
  CDispatch temp;
  return (Target(target, temp).*read)(member, &params);
}

template <typename T, typename... A>
double GetR8(T& t, const char* member, const A&... args) {
  return Invoke(t, &CDispatch::GetDoubleProperty, member, args...);
}
template <typename T, typename... A>
LONG GetI4(T& t, const char* member, const A&... args) {
  return Invoke(t, &CDispatch::GetLongProperty, member, args...);
}
template <typename T, typename... A>
short GetI2(T& t, const char* member, const A&... args) {
  return Invoke(t, &CDispatch::GetShortProperty, member, args...);
}
template <typename T, typename... A>
DATE GetDate(T& t, const char* member, const A&... args) {
  return Invoke(t, &CDispatch::GetDateProperty, member, args...);
}
template <typename T, typename... A>
CString GetText(T& t, const char* member, const A&... args) {
  return Invoke(t, &CDispatch::GetStringProperty, member, args...);
}
template <typename T, typename... A>
BOOL GetBool(T& t, const char* member, const A&... args) {
  return Invoke(t, &CDispatch::GetBoolProperty, member, args...);
}
template <typename T, typename... A>
IDispatch* GetObject(T& t, const char* member, const A&... args) {
  return Invoke(t, &CDispatch::GetDispatchProperty, member, args...);
}
template <typename T, typename... A>
double CallR8(T& t, const char* member, const A&... args) {
  return Invoke(t, &CDispatch::CallDoubleMethod, member, args...);
}
template <typename T, typename... A>
LONG CallI4(T& t, const char* member, const A&... args) {
  return Invoke(t, &CDispatch::CallLongMethod, member, args...);
}
template <typename T, typename... A>
short CallI2(T& t, const char* member, const A&... args) {
  return Invoke(t, &CDispatch::CallShortMethod, member, args...);
}
template <typename T, typename... A>
CString CallText(T& t, const char* member, const A&... args) {
  return Invoke(t, &CDispatch::CallStringMethod, member, args...);
}
template <typename T, typename... A>
BOOL CallBool(T& t, const char* member, const A&... args) {
  return Invoke(t, &CDispatch::CallBoolMethod, member, args...);
}
template <typename T, typename... A>
IDispatch* CallObject(T& t, const char* member, const A&... args) {
  return Invoke(t, &CDispatch::CallDispatchMethod, member, args...);
}
// The result as it came, owned by the caller (VariantClear).
template <typename T, typename... A>
VARIANT CallVariant(T& t, const char* member, const A&... args) {
  return Invoke(t, &CDispatch::CallVariantMethod, member, args...);
}

// A property put; the new value is the last argument.
template <typename T, typename... A>
void Put(T& t, const char* member, const A&... args) {
  Args params(args...);
  CDispatch temp;
  Target(t, temp).SetProperty(member, &params);
}

// A method without a result.
template <typename T, typename... A>
void Call(T& t, const char* member, const A&... args) {
  Args params(args...);
  CDispatch temp;
  Target(t, temp).CallMethod(member, &params);
}

}  // namespace comcall
