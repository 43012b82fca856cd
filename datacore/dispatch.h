#pragma once
// Late-bound calls by member name: the argument list of one call
// (CDispParams) and the holder of an object that looks members up by name
// and invokes them with a wanted result type (CDispatch).
//
//   CDispParams params(2);
//   params.SetLong(0, band);
//   params.SetLong(1, subsystem);
//   double value = object.GetDoubleProperty("Value", &params);
//
// An object that is missing, or a member it does not know, gives the zero
// result silently. An error the object raises comes as COleDispatchException
// with its code and texts; any other failed call as COleException.
#include "platform/automation/dispatchdriver.h"
#include "platform/automation/idispatch.h"
#include "platform/classlib/cstring.h"

// The arguments of one call. Argument i (0 = the first) stands at
// rgvarg[count - 1 - i]. The list holds its own copy of every argument
// (texts, object references, VARIANTs) and frees it once.
class CDispParams : public DISPPARAMS {
 public:
  CDispParams();
  explicit CDispParams(int count);
  virtual ~CDispParams();
  CDispParams(const CDispParams&) = delete;
  CDispParams& operator=(const CDispParams&) = delete;

  // Allocates count empty arguments on an empty list; 0 frees all. A list
  // that holds arguments is not resized (COleException E_UNEXPECTED).
  void SetArgCount(int count);

  // Stores a value of type read from value: 1 byte for VT_I1 and VT_UI1,
  // 2 for VT_I2, VT_UI2 and VT_BOOL, 4 for VT_I4, VT_R4, VT_UI4, VT_INT,
  // VT_UINT and VT_ERROR, 8 for VT_R8, VT_CY and VT_DATE, a pointer for
  // VT_BSTR (copied), VT_DISPATCH and VT_UNKNOWN (referenced once more) and
  // the by-reference types, a whole VARIANT for VT_VARIANT (copied). Any other
  // type is stored without a value. An index outside the list throws
  // COleException DISP_E_BADINDEX.
  void SetArg(int index, VARTYPE type, const void* value);
  void SetShort(int index, short value);
  void SetLong(int index, LONG value);
  void SetInt(int index, int value);
  void SetDouble(int index, double value);
  void SetBool(int index, BOOL value);
  void SetString(int index, const char* text);
  void SetDispatch(int index, IDispatch* object);
  // A copy of the caller's VARIANT (arrays travel this way).
  void SetVariant(int index, const VARIANT* value);
  void ClearArg(int index);
  void ClearArgs();

  // Named argument DISPID_PROPERTYPUT for a property put, none otherwise.
  static void SetPutNamedArg(DISPPARAMS* params, WORD flags);

 private:
  VARIANT& Arg(int index);
};

class CDispatch : public COleDispatchDriver {
 public:
  CDispatch() = default;
  // Takes the pointer as it is (no AddRef).
  CDispatch(IDispatch* object, BOOL autoRelease) : COleDispatchDriver(object, autoRelease) {}
  CDispatch(const CDispatch& other) = default;
  CDispatch& operator=(const CDispatch& other) = default;

  IDispatch* GetDispatchPtr() const { return m_lpDispatch; }
  // The member's DISPID; -1 without an object or for an unknown member.
  DISPID GetDispID(const char* member) const;

  // The one invocation: nothing without an object or for DISPID -1; the
  // result changed to resultType and stored at result (see the typed reads).
  virtual void InvokeDisp(DISPID id, WORD flags, DISPPARAMS* params, VARTYPE resultType, void* result);

  // result points at: short (VT_I2), LONG (VT_I4), float (VT_R4), double
  // (VT_R8, VT_DATE), CString (VT_BSTR), IDispatch* (VT_DISPATCH, one
  // reference for the caller), BOOL (VT_BOOL, 0 or 1), VARIANT (VT_VARIANT,
  // owned by the caller). params may be NULL for no arguments.
  void GetProperty(const char* member, DISPPARAMS* params, VARTYPE resultType, void* result);
  void GetProperty(DISPID id, DISPPARAMS* params, VARTYPE resultType, void* result);
  // The property once for each argument list in turn, as that many
  // GetProperty calls would (VT_R8 results): an object of another process
  // takes them in one go. A failure raises as its own call would, with the
  // values before it stored.
  void GetDoubleProperties(DISPID id, DISPPARAMS* const* params, int count, double* results);
  // The new value is the last argument of params.
  void SetProperty(const char* member, DISPPARAMS* params);
  void SetProperty(DISPID id, DISPPARAMS* params);
  void CallMethod(const char* member, DISPPARAMS* params, VARTYPE resultType = VT_EMPTY, void* result = nullptr);
  void CallMethod(DISPID id, DISPPARAMS* params, VARTYPE resultType = VT_EMPTY, void* result = nullptr);

  short GetShortProperty(const char* member, DISPPARAMS* params = nullptr);
  LONG GetLongProperty(const char* member, DISPPARAMS* params = nullptr);
  float GetFloatProperty(const char* member, DISPPARAMS* params = nullptr);
  double GetDoubleProperty(const char* member, DISPPARAMS* params = nullptr);
  DATE GetDateProperty(const char* member, DISPPARAMS* params = nullptr);
  CString GetStringProperty(const char* member, DISPPARAMS* params = nullptr);
  IDispatch* GetDispatchProperty(const char* member, DISPPARAMS* params = nullptr);
  BOOL GetBoolProperty(const char* member, DISPPARAMS* params = nullptr);
  short CallShortMethod(const char* member, DISPPARAMS* params = nullptr);
  LONG CallLongMethod(const char* member, DISPPARAMS* params = nullptr);
  double CallDoubleMethod(const char* member, DISPPARAMS* params = nullptr);
  CString CallStringMethod(const char* member, DISPPARAMS* params = nullptr);
  IDispatch* CallDispatchMethod(const char* member, DISPPARAMS* params = nullptr);
  BOOL CallBoolMethod(const char* member, DISPPARAMS* params = nullptr);
  VARIANT CallVariantMethod(const char* member, DISPPARAMS* params = nullptr);

 private:
  void Call(DISPID id, WORD flags, DISPPARAMS* params, VARTYPE resultType, void* result);
};
