#pragma once
// One late-bound call on the object a wrapper holds, with its arguments
// in order:
//
//   comcall::Put(layer, "YoungsFreq", LONG(i), hz);     // put: the value last
//   double v = comcall::GetR8(trim, "AppliedArea");
//   IDispatch* face = comcall::GetObject(trims, "TrimFace", LONG(0));
//
// Argument types: LONG is sent as VT_I4, short as VT_I2, double as VT_R8,
// const char* as VT_BSTR, comcall::Bool as VT_BOOL (TRUE as -1). The
// wrapper's object is taken after the arguments are built, so an empty
// wrapper raises "QX_COM:Null Dispatch" before anything is sent.
#include "app/engine/comresult.h"

namespace comcall {

struct Bool {
  BOOL value;
};

inline void StoreArg(CDispParams& params, int i, LONG value) { params.SetLong(i, value); }
inline void StoreArg(CDispParams& params, int i, short value) { params.SetShort(i, value); }
inline void StoreArg(CDispParams& params, int i, double value) { params.SetDouble(i, value); }
inline void StoreArg(CDispParams& params, int i, const char* value) { params.SetString(i, value); }
inline void StoreArg(CDispParams& params, int i, Bool value) { params.SetBool(i, value.value); }

class Args : public CDispParams {
 public:
  template <typename... A>
  explicit Args(A... args) : CDispParams(static_cast<int>(sizeof...(A))) {
    int i = 0;
    (StoreArg(*this, i++, args), ...);
  }
};

template <typename Read, typename... A>
auto Invoke(CQxCOMObject& wrapper, Read read, const char* member, A... args) {
  Args params(args...);
  CDispatch temp;
  return (wrapper.GetDispatch(temp).*read)(member, &params);
}

template <typename... A>
double GetR8(CQxCOMObject& w, const char* member, A... args) {
  return Invoke(w, &CDispatch::GetDoubleProperty, member, args...);
}
template <typename... A>
LONG GetI4(CQxCOMObject& w, const char* member, A... args) {
  return Invoke(w, &CDispatch::GetLongProperty, member, args...);
}
template <typename... A>
CString GetText(CQxCOMObject& w, const char* member, A... args) {
  return Invoke(w, &CDispatch::GetStringProperty, member, args...);
}
template <typename... A>
BOOL GetBool(CQxCOMObject& w, const char* member, A... args) {
  return Invoke(w, &CDispatch::GetBoolProperty, member, args...);
}
template <typename... A>
IDispatch* GetObject(CQxCOMObject& w, const char* member, A... args) {
  return Invoke(w, &CDispatch::GetDispatchProperty, member, args...);
}
template <typename... A>
double CallR8(CQxCOMObject& w, const char* member, A... args) {
  return Invoke(w, &CDispatch::CallDoubleMethod, member, args...);
}
template <typename... A>
LONG CallI4(CQxCOMObject& w, const char* member, A... args) {
  return Invoke(w, &CDispatch::CallLongMethod, member, args...);
}
template <typename... A>
CString CallText(CQxCOMObject& w, const char* member, A... args) {
  return Invoke(w, &CDispatch::CallStringMethod, member, args...);
}
template <typename... A>
BOOL CallBool(CQxCOMObject& w, const char* member, A... args) {
  return Invoke(w, &CDispatch::CallBoolMethod, member, args...);
}
template <typename... A>
IDispatch* CallObject(CQxCOMObject& w, const char* member, A... args) {
  return Invoke(w, &CDispatch::CallDispatchMethod, member, args...);
}

// A property put; the new value is the last argument.
template <typename... A>
void Put(CQxCOMObject& w, const char* member, A... args) {
  Args params(args...);
  CDispatch temp;
  w.GetDispatch(temp).SetProperty(member, &params);
}

// A method without a result.
template <typename... A>
void Call(CQxCOMObject& w, const char* member, A... args) {
  Args params(args...);
  CDispatch temp;
  w.GetDispatch(temp).CallMethod(member, &params);
}

}  // namespace comcall
