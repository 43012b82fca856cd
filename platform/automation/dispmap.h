#pragma once
// Dispatch maps: the members a CCmdTarget class serves to automation
// clients, in map order, with their types.
//
//   // in the class:
//   DECLARE_DISPATCH_MAP()
//   // in the .cpp file:
//   BEGIN_DISPATCH_MAP(CMyTarget, CCmdTarget)
//     DISP_PROPERTY_EX(CMyTarget, "Name", GetName, SetName, VT_BSTR)
//     DISP_PROPERTY_PARAM(CMyTarget, "Item", GetItem, SetNotSupported, VT_DISPATCH, VTS_I4)
//     DISP_FUNCTION(CMyTarget, "Find", Find, VT_I4, VTS_BSTR VTS_VARIANT)
//   END_DISPATCH_MAP()
//
// A member's DISPID is its position in the map that holds it (low word,
// from 1) and the number of map levels between the object's own class and
// that map (high word, 0 for the class's own map). A member declared with
// an _ID macro has the DISPID it names instead (a published object model's
// fixed ids); such an id is looked up before the positions. Names match without
// regard to case; the object's own map is searched first, then each base map.
//
// The C++ types of the members follow the VARTYPEs: VT_I2 short, VT_I4 LONG,
// VT_R4 float, VT_R8 double, VT_CY CY, VT_DATE DATE, VT_BOOL BOOL, VT_ERROR
// SCODE, VT_I1 char, VT_UI1 BYTE, VT_UI2 USHORT, VT_UI4 ULONG, VT_INT int,
// VT_UINT UINT. Results: VT_BSTR a BSTR the client takes over, VT_DISPATCH
// and VT_UNKNOWN an interface carrying one reference for the client,
// VT_VARIANT a VARIANT the client takes over, VT_EMPTY void. Arguments and
// property values: VTS_BSTR const char* (never NULL), VTS_DISPATCH IDispatch*
// (borrowed, may be NULL), VTS_VARIANT const VARIANT& (as the client sent it,
// by-reference forms included), VTS_Pxxx a pointer to the client's storage.
//
// Arguments are converted to the declared types; a refusal fails the call
// with DISP_E_TYPEMISMATCH and the argument's index in rgvarg. Trailing
// VTS_VARIANT arguments may be left out: they arrive as VT_ERROR holding
// DISP_E_PARAMNOTFOUND. Other missing arguments, and too many, give
// DISP_E_BADPARAMCOUNT. GetNotSupported and SetNotSupported in place of a
// getter or setter make a property write-only or read-only.
#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/automation/bstr.h"
#include "platform/automation/idispatch.h"

class CCmdTarget;

// Calls one member. result is NULL for a put or when the client wants no
// result. Returns S_OK or a dispatch error; exceptions of the member pass.
using AfxDispInvoker = HRESULT (*)(CCmdTarget* object, DISPPARAMS* params, VARIANT* result, UINT* argErr);

enum class AfxDispKind : BYTE { method, property };

struct AFX_DISPMAP_ENTRY {
  const char* lpszName;  // NULL ends the map
  AfxDispKind kind;
  AfxDispInvoker pfnGet;  // method call or property get
  AfxDispInvoker pfnSet;  // property put
  const char* lpszParams;  // the VTS list of the arguments (a property's indices)
  VARTYPE vt;              // the result of a method, the type of a property
  DISPID lDispID = 0;     // the member's fixed DISPID; 0: its map position
};

struct AFX_DISPMAP {
  const AFX_DISPMAP* pBaseMap;
  const AFX_DISPMAP_ENTRY* lpEntries;
};

// The interface ids an object answers with its dispatch interface, besides
// IID_IUnknown and IID_IDispatch.
struct AFX_INTERFACEMAP_ENTRY {
  const IID* piid;  // NULL ends the map
};

struct AFX_INTERFACEMAP {
  const AFX_INTERFACEMAP* pBaseMap;
  const AFX_INTERFACEMAP_ENTRY* pEntries;
};

constexpr DISPID MakeDispId(unsigned position, unsigned level) {
  return static_cast<DISPID>((level << 16) | (position & 0xFFFF));
}

// A member name a client asked for, as a log line shows it: printable ASCII
// as it is, every other byte (and the quote and backslash) as \xNN, at most
// kLoggedNameLength characters; a longer name is cut and its length said:
// "aaaa... (1048576 bytes)". A client's name may be anything.
inline constexpr std::size_t kLoggedNameLength = 80;
std::string AfxLoggableName(const char* name);

// Parameter type strings: one byte per argument (the VARTYPE, | 0x40 by reference).
#define VTS_NONE ""
#define VTS_I2 "\x02"
#define VTS_I4 "\x03"
#define VTS_R4 "\x04"
#define VTS_R8 "\x05"
#define VTS_CY "\x06"
#define VTS_DATE "\x07"
#define VTS_BSTR "\x08"
#define VTS_DISPATCH "\x09"
#define VTS_SCODE "\x0A"
#define VTS_BOOL "\x0B"
#define VTS_VARIANT "\x0C"
#define VTS_UNKNOWN "\x0D"
#define VTS_I1 "\x10"
#define VTS_UI1 "\x11"
#define VTS_UI2 "\x12"
#define VTS_UI4 "\x13"
#define VTS_INT "\x16"
#define VTS_UINT "\x17"
#define VTS_PI2 "\x42"
#define VTS_PI4 "\x43"
#define VTS_PR4 "\x44"
#define VTS_PR8 "\x45"
#define VTS_PCY "\x46"
#define VTS_PDATE "\x47"
#define VTS_PBSTR "\x48"
#define VTS_PDISPATCH "\x49"
#define VTS_PSCODE "\x4A"
#define VTS_PBOOL "\x4B"
#define VTS_PVARIANT "\x4C"
#define VTS_PUNKNOWN "\x4D"
#define VTS_PI1 "\x50"
#define VTS_PUI1 "\x51"
#define VTS_PUI2 "\x52"
#define VTS_PUI4 "\x53"
#define VTS_PINT "\x56"
#define VTS_PUINT "\x57"

namespace qx_dispatch {

constexpr BYTE kByRefFlag = 0x40;

// A parameter type string as a template argument.
template <size_t N>
struct VtsList {
  char text[N];
  constexpr VtsList(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr size_t size() const { return N - 1; }
  constexpr BYTE operator[](size_t i) const { return static_cast<BYTE>(text[i]); }
};

// The VARIANT field of each plain type.
template <VARTYPE VT> struct Field;
#define QX_DISP_FIELD(vt_, type_, field_)                     \
  template <> struct Field<vt_> {                             \
    using type = type_;                                       \
    static type& Of(VARIANT& v) { return v.field_; }          \
  };
QX_DISP_FIELD(VT_I2, SHORT, iVal)
QX_DISP_FIELD(VT_I4, LONG, lVal)
QX_DISP_FIELD(VT_R4, FLOAT, fltVal)
QX_DISP_FIELD(VT_R8, DOUBLE, dblVal)
QX_DISP_FIELD(VT_CY, CY, cyVal)
QX_DISP_FIELD(VT_DATE, DATE, date)
QX_DISP_FIELD(VT_BSTR, BSTR, bstrVal)
QX_DISP_FIELD(VT_DISPATCH, IDispatch*, pdispVal)
QX_DISP_FIELD(VT_ERROR, SCODE, scode)
QX_DISP_FIELD(VT_BOOL, VARIANT_BOOL, boolVal)
QX_DISP_FIELD(VT_UNKNOWN, IUnknown*, punkVal)
QX_DISP_FIELD(VT_I1, CHAR, cVal)
QX_DISP_FIELD(VT_UI1, BYTE, bVal)
QX_DISP_FIELD(VT_UI2, USHORT, uiVal)
QX_DISP_FIELD(VT_UI4, ULONG, ulVal)
QX_DISP_FIELD(VT_INT, INT, intVal)
QX_DISP_FIELD(VT_UINT, UINT, uintVal)
#undef QX_DISP_FIELD

// The C++ type of a value of type VT: results and property values.
template <VARTYPE VT> struct ValueType { using type = typename Field<VT>::type; };
template <> struct ValueType<VT_EMPTY> { using type = void; };
template <> struct ValueType<VT_BOOL> { using type = BOOL; };
template <> struct ValueType<VT_VARIANT> { using type = VARIANT; };

// The C++ type of an argument of type string byte B.
template <BYTE B, bool ByRef = (B & kByRefFlag) != 0> struct ArgTypeOf;
template <BYTE B> struct ArgTypeOf<B, true> { using type = typename Field<(B & ~kByRefFlag)>::type*; };
template <BYTE B> struct ArgTypeOf<B, false> { using type = typename ValueType<B>::type; };
template <BYTE B> struct ArgType : ArgTypeOf<B> {};
template <> struct ArgType<VT_BSTR> { using type = const char*; };
template <> struct ArgType<VT_VARIANT> { using type = const VARIANT&; };
template <> struct ArgType<VT_VARIANT | kByRefFlag> { using type = VARIANT*; };

// Converts arg to vt into temp (empty on entry); DISP_E_TYPEMISMATCH or
// DISP_E_PARAMNOTOPTIONAL on refusal.
HRESULT Coerce(const VARIANT* arg, VARTYPE vt, VARIANT& temp);
// The storage a by-reference argument of type vt points at; NULL when arg is
// not a reference to a value of that type (an empty referenced VARIANT takes it).
void* ReferencedStorage(VARIANT* arg, VARTYPE vt);
// VT_ERROR holding DISP_E_PARAMNOTFOUND.
const VARIANT& MissingArgument();

// Reads one argument of type string byte B; NULL stands for a missing one.
template <BYTE B>
class Arg {
 public:
  using Type = typename ArgType<B>::type;
  static constexpr bool kOptional = B == VT_VARIANT;
  static constexpr bool kByRef = (B & kByRefFlag) != 0;

  Arg() { m_temp.vt = VT_EMPTY; }
  ~Arg() {
    if (m_temp.vt != VT_EMPTY) VariantClear(&m_temp);
  }
  Arg(const Arg&) = delete;
  Arg& operator=(const Arg&) = delete;

  HRESULT Load(VARIANT* arg) {
    if constexpr (kOptional) {
      m_value = arg ? arg : &MissingArgument();
      return S_OK;
    } else {
      if (!arg) return DISP_E_BADPARAMCOUNT;
      if constexpr (B == (VT_VARIANT | kByRefFlag)) {
        m_reference = arg->vt == (VT_BYREF | VT_VARIANT) ? arg->pvarVal : arg;
      } else if constexpr (kByRef) {
        m_reference = ReferencedStorage(arg, B & ~kByRefFlag);
      } else if (arg->vt == B) {
        m_value = arg;
        return S_OK;
      } else {
        const HRESULT hr = Coerce(arg, B, m_temp);
        m_value = &m_temp;
        return hr;
      }
      return m_reference ? S_OK : DISP_E_TYPEMISMATCH;
    }
  }

  Type Get() const {
    if constexpr (kOptional) {
      return *m_value;
    } else if constexpr (kByRef) {
      return static_cast<Type>(m_reference);
    } else {
      const auto value = Field<B>::Of(const_cast<VARIANT&>(*m_value));
      if constexpr (B == VT_BSTR)
        return value ? value : "";
      else if constexpr (B == VT_BOOL)
        return value ? TRUE : FALSE;
      else
        return value;
    }
  }

 private:
  VARIANT m_temp;
  const VARIANT* m_value = nullptr;
  void* m_reference = nullptr;
};

// Stores a member's result in the client's VARIANT (or frees it when the
// client wants none).
template <VARTYPE VT>
void StoreResult(VARIANT* result, typename ValueType<VT>::type value) {
  if constexpr (VT == VT_VARIANT) {
    if (result)
      *result = value;
    else
      VariantClear(&value);
  } else if (result) {
    result->vt = VT;
    if constexpr (VT == VT_BOOL)
      result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    else
      Field<VT>::Of(*result) = value;
  } else if constexpr (VT == VT_BSTR) {
    SysFreeString(value);
  } else if constexpr (VT == VT_DISPATCH || VT == VT_UNKNOWN) {
    if (value) value->Release();
  }
}

template <typename F> struct Member;
template <typename R, typename C, typename... A>
struct Member<R (C::*)(A...)> {
  using Class = C;
  using Result = R;
  using Args = std::tuple<A...>;
};

template <VtsList Params, size_t... I>
auto MakeArgs(std::index_sequence<I...>) -> std::tuple<Arg<Params[I]>...>;
template <VtsList Params>
using ArgTuple = decltype(MakeArgs<Params>(std::make_index_sequence<Params.size()>()));

template <VtsList Params, typename Args, size_t... I>
constexpr bool ArgsMatch(std::index_sequence<I...>) {
  return (std::is_same_v<typename ArgType<Params[I]>::type, std::tuple_element_t<I, Args>> && ...);
}

// Params with the type of a property's new value appended.
template <VtsList Params, VARTYPE Value>
constexpr auto WithValue() {
  char text[Params.size() + 2] = {};
  for (size_t i = 0; i < Params.size(); ++i) text[i] = Params.text[i];
  text[Params.size()] = static_cast<char>(Value);
  return VtsList<Params.size() + 2>(text);
}

// Reads the arguments of one call into args. The client's positional
// arguments stand in rgvarg in reverse order, the first at cArgs - 1; a
// property put's new value (the last of Params) stands at rgvarg[0].
template <VtsList Params, bool Put, size_t... I>
HRESULT LoadArgs(ArgTuple<Params>& args, const DISPPARAMS& params, UINT* argErr, std::index_sequence<I...>) {
  constexpr UINT declared = static_cast<UINT>(Params.size()) - (Put ? 1 : 0);
  if (Put && params.cArgs < 1) return DISP_E_BADPARAMCOUNT;
  const UINT positional = params.cArgs - (Put ? 1 : 0);
  if (positional > declared) return DISP_E_BADPARAMCOUNT;
  if (((I < declared && I >= positional && !std::tuple_element_t<I, ArgTuple<Params>>::kOptional) || ...))
    return DISP_E_BADPARAMCOUNT;
  HRESULT hr = S_OK;
  [[maybe_unused]] auto load = [&](auto& arg, UINT i) {
    UINT index = 0;
    VARIANT* source = nullptr;
    if (!(Put && i == declared) && i < positional) index = params.cArgs - 1 - i;
    if ((Put && i == declared) || i < positional) source = &params.rgvarg[index];
    hr = arg.Load(source);
    if (FAILED(hr)) *argErr = index;
    return SUCCEEDED(hr);
  };
  static_cast<void>((load(std::get<I>(args), static_cast<UINT>(I)) && ...));
  return hr;
}

template <typename C, auto Pmf, typename Tuple, size_t... I>
decltype(auto) Call(CCmdTarget* object, Tuple& args, std::index_sequence<I...>) {
  return (static_cast<C*>(object)->*Pmf)(std::get<I>(args).Get()...);
}

template <typename Pmf>
constexpr bool kNotSupported = std::is_same_v<Pmf, void (CCmdTarget::*)()>;

// Loads the arguments and calls the member; Put: the last of Params is the new value.
template <auto Pmf, VARTYPE Ret, VtsList Params, bool Put>
HRESULT CallMember(CCmdTarget* object, DISPPARAMS* params, VARIANT* result, UINT* argErr) {
  using M = Member<decltype(Pmf)>;
  static_assert(std::is_same_v<typename M::Result, typename ValueType<Ret>::type>,
                "the member's result type does not match the declared VARTYPE");
  static_assert(std::tuple_size_v<typename M::Args> == Params.size(), "argument count differs from the VTS list");
  static_assert(ArgsMatch<Params, typename M::Args>(std::make_index_sequence<Params.size()>()),
                "an argument type does not match the VTS list");
  constexpr auto indices = std::make_index_sequence<Params.size()>();
  ArgTuple<Params> args;
  const HRESULT hr = LoadArgs<Params, Put>(args, *params, argErr, indices);
  if (FAILED(hr)) return hr;
  if constexpr (Ret == VT_EMPTY)
    Call<typename M::Class, Pmf>(object, args, indices);
  else
    StoreResult<Ret>(result, Call<typename M::Class, Pmf>(object, args, indices));
  return S_OK;
}

template <auto Pmf, VARTYPE Ret, VtsList Params>
HRESULT Method(CCmdTarget* object, DISPPARAMS* params, VARIANT* result, UINT* argErr) {
  return CallMember<Pmf, Ret, Params, false>(object, params, result, argErr);
}

template <auto Get, VARTYPE Vt, VtsList Params>
HRESULT PropertyGet(CCmdTarget* object, DISPPARAMS* params, VARIANT* result, UINT* argErr) {
  if constexpr (kNotSupported<decltype(Get)>) {
    (object->*Get)();  // raises
    return DISP_E_MEMBERNOTFOUND;
  } else {
    return CallMember<Get, Vt, Params, false>(object, params, result, argErr);
  }
}

template <auto Set, VARTYPE Vt, VtsList Params>
HRESULT PropertyPut(CCmdTarget* object, DISPPARAMS* params, VARIANT*, UINT* argErr) {
  if constexpr (kNotSupported<decltype(Set)>) {
    (object->*Set)();  // raises
    return DISP_E_MEMBERNOTFOUND;
  } else {
    return CallMember<Set, VT_EMPTY, WithValue<Params, Vt>(), true>(object, params, nullptr, argErr);
  }
}

}  // namespace qx_dispatch

#define DECLARE_DISPATCH_MAP()                                 \
 private:                                                      \
  static const AFX_DISPMAP_ENTRY _dispatchEntries[];           \
                                                               \
 protected:                                                    \
  static const AFX_DISPMAP dispatchMap;                        \
                                                               \
 public:                                                       \
  const AFX_DISPMAP* GetDispatchMap() const override;

#define BEGIN_DISPATCH_MAP(theClass, baseClass)                                         \
  const AFX_DISPMAP* theClass::GetDispatchMap() const { return &theClass::dispatchMap; } \
  const AFX_DISPMAP theClass::dispatchMap = {&baseClass::dispatchMap, &theClass::_dispatchEntries[0]}; \
  const AFX_DISPMAP_ENTRY theClass::_dispatchEntries[] = {

#define END_DISPATCH_MAP() {nullptr, AfxDispKind::method, nullptr, nullptr, nullptr, VT_EMPTY}};

#define DISP_FUNCTION(theClass, szExternalName, pfnMember, vtRetVal, vtsParams)                        \
  {szExternalName, AfxDispKind::method,                                                                \
   &qx_dispatch::Method<&theClass::pfnMember, vtRetVal, qx_dispatch::VtsList{vtsParams}>, nullptr,     \
   vtsParams, vtRetVal},

#define DISP_PROPERTY_PARAM(theClass, szExternalName, pfnGet, pfnSet, vtPropType, vtsParams)          \
  {szExternalName, AfxDispKind::property,                                                              \
   &qx_dispatch::PropertyGet<&theClass::pfnGet, vtPropType, qx_dispatch::VtsList{vtsParams}>,         \
   &qx_dispatch::PropertyPut<&theClass::pfnSet, vtPropType, qx_dispatch::VtsList{vtsParams}>,         \
   vtsParams, vtPropType},

#define DISP_PROPERTY_EX(theClass, szExternalName, pfnGet, pfnSet, vtPropType) \
  DISP_PROPERTY_PARAM(theClass, szExternalName, pfnGet, pfnSet, vtPropType, VTS_NONE)

// The same members with a fixed DISPID (above 0).
#define DISP_FUNCTION_ID(theClass, szExternalName, dispid, pfnMember, vtRetVal, vtsParams)            \
  {szExternalName, AfxDispKind::method,                                                                \
   &qx_dispatch::Method<&theClass::pfnMember, vtRetVal, qx_dispatch::VtsList{vtsParams}>, nullptr,     \
   vtsParams, vtRetVal, dispid},

#define DISP_PROPERTY_PARAM_ID(theClass, szExternalName, dispid, pfnGet, pfnSet, vtPropType, vtsParams) \
  {szExternalName, AfxDispKind::property,                                                              \
   &qx_dispatch::PropertyGet<&theClass::pfnGet, vtPropType, qx_dispatch::VtsList{vtsParams}>,         \
   &qx_dispatch::PropertyPut<&theClass::pfnSet, vtPropType, qx_dispatch::VtsList{vtsParams}>,         \
   vtsParams, vtPropType, dispid},

#define DISP_PROPERTY_EX_ID(theClass, szExternalName, dispid, pfnGet, pfnSet, vtPropType) \
  DISP_PROPERTY_PARAM_ID(theClass, szExternalName, dispid, pfnGet, pfnSet, vtPropType, VTS_NONE)

#define DECLARE_INTERFACE_MAP()                                  \
 private:                                                        \
  static const AFX_INTERFACEMAP_ENTRY _interfaceEntries[];       \
                                                                 \
 protected:                                                      \
  static const AFX_INTERFACEMAP interfaceMap;                    \
                                                                 \
 public:                                                         \
  const AFX_INTERFACEMAP* GetInterfaceMap() const override;

#define BEGIN_INTERFACE_MAP(theClass, baseClass)                                                 \
  const AFX_INTERFACEMAP* theClass::GetInterfaceMap() const { return &theClass::interfaceMap; } \
  const AFX_INTERFACEMAP theClass::interfaceMap = {&baseClass::interfaceMap, &theClass::_interfaceEntries[0]}; \
  const AFX_INTERFACEMAP_ENTRY theClass::_interfaceEntries[] = {

// The object answers iid with its dispatch interface.
#define INTERFACE_PART(theClass, iid, localClass) {&iid},

#define END_INTERFACE_MAP() {nullptr}};
