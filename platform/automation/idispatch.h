#pragma once
// IUnknown and IDispatch, the two interfaces that cross between a client and
// a served object, with the argument list and error record of one call.
#include "platform/automation/variant.h"

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Invoke flags.
enum : WORD {
  DISPATCH_METHOD = 0x1,
  DISPATCH_PROPERTYGET = 0x2,
  DISPATCH_PROPERTYPUT = 0x4,
  DISPATCH_PROPERTYPUTREF = 0x8,
};

// The named argument of a property put: the new value.
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_UNKNOWN = -1;

// The arguments of one call. rgvarg holds them in reverse order: the last
// argument first. Named arguments (only DISPID_PROPERTYPUT is used) stand at
// the front of rgvarg.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;  // the server's error code, or 0 when scode is set
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

struct IDispatch : IUnknown {
  // One DISPID per name; names match without regard to case. Only the first
  // name (the member) is looked up; argument names are not supported.
  virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
  // argErr receives the index in rgvarg of a refused argument.
  virtual HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excepInfo, UINT* argErr) = 0;

 protected:
  ~IDispatch() = default;
};

// Several invocations of one member in one go. An object of another process
// has it: it sends the calls together and reads their answers in order, one
// wait instead of one per call. Objects of this process do not; their
// callers invoke one by one.
struct IDispatchEach : IUnknown {
  // Invokes id with each of params[0..count) in turn as Invoke would, into
  // results[i] (VariantInit'ed here). Stops at the first failure: its code,
  // *failed its position and excepInfo and argErr as Invoke fills them; the
  // results from there on stay empty.
  virtual HRESULT InvokeEach(DISPID id, WORD flags, DISPPARAMS* const* params, UINT count, VARIANT* results,
                             EXCEPINFO* excepInfo, UINT* argErr, UINT* failed) = 0;

 protected:
  ~IDispatchEach() = default;
};

inline constexpr IID IID_IDispatchEach = {0x5f0c2a31, 0x6d4e, 0x4b8a, {0x9e, 0x27, 0x3c, 0x81, 0xd0, 0x4a, 0x6b, 0x15}};

// Frees the texts of an error record and clears it.
void ClearExcepInfo(EXCEPINFO* info);
