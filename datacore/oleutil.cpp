/*
 * Turns VARIANT arguments into C++ values or appended array elements, and builds the errors that
 * reject a dispatch call. Both conversions rest on one type test: it picks the accepted VARTYPEs
 * for the target, and a plain value that passes it is copied out, while a by-reference value is
 * first loaded into a plain temporary VARIANT. Array reading sends each element through the scalar
 * path, so both follow the same type rules. The error helpers finish formatting their text before
 * they throw. The two global lists serve only the reset and dump functions here.
 */
#include "datacore/oleutil.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "platform/automation/factory.h"
#include "platform/automation/oleexception.h"
#include "platform/automation/safearray.h"
#include "platform/system/messages.h"

CArray<CString, const CString&> g_saLockedObjects;
CArray<CObject*, CObject*> g_oaLockedObjects;

namespace {

// bool is an integral type in C++, so it is taken out here; otherwise a bool target would accept
// VT_I4 and the like.
template <typename T>
constexpr bool kIsInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// Matches the bare type only: a VARTYPE that still carries VT_BYREF or VT_ARRAY gives false, which
// lets ConvertScalar tell plain values from references.
bool IsIntegerType(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: return true;
    default: return false;
  }
}

// The VARTYPEs that target T takes.
template <typename T>
bool Accepts(VARTYPE vt) {
  if constexpr (kIsInteger<T>) return IsIntegerType(vt);
  else if constexpr (std::is_floating_point_v<T>) return vt == VT_R4 || vt == VT_R8;
  else if constexpr (std::is_same_v<T, bool>) return vt == VT_BOOL;
  else if constexpr (std::is_same_v<T, CString>) return vt == VT_BSTR;
  else if constexpr (std::is_same_v<T, IUnknown*>) return vt == VT_UNKNOWN;
  else return vt == VT_DISPATCH;
}

// The integer value of a plain integer VARIANT, with the sign of its type.
long long IntegerValue(const VARIANT& v) {
  switch (v.vt) {
    // The signedness of plain char depends on the platform, so the cast makes the byte 0xFF read
    // as -1 everywhere.
    case VT_I1: return static_cast<signed char>(v.cVal);
    case VT_UI1: return v.bVal;
    case VT_I2: return v.iVal;
    case VT_UI2: return v.uiVal;
    case VT_I4: return v.lVal;
    case VT_INT: return v.intVal;
    case VT_UI4: return v.ulVal;
    default: return v.uintVal;
  }
}

// Cuts to T's width (two's complement); long and unsigned long hold 32 bits.
template <typename T>
T CutTo(long long value) {
  // long can be wider than 32 bits, so the value passes through a 32-bit type first: VT_UI4
  // 4294967295 becomes -1 in a long. Narrower targets keep the low bits, so 300 becomes 44 in an
  // unsigned char.
  if constexpr (std::is_same_v<T, long>) return static_cast<std::int32_t>(value);
  else if constexpr (std::is_same_v<T, unsigned long>) return static_cast<std::uint32_t>(value);
  else return static_cast<T>(value);
}

// Converts a plain VARIANT of an accepted type.
template <typename T>
void ConvertValue(const VARIANT& v, T* out) {
  // The caller has already checked the type, so each branch reads the union member that fits it. A
  // null BSTR becomes empty text, and both interface pointer types are read through the same
  // pointer-sized slot of the union.
  if constexpr (kIsInteger<T>) *out = CutTo<T>(IntegerValue(v));
  else if constexpr (std::is_floating_point_v<T>) *out = v.vt == VT_R4 ? static_cast<T>(v.fltVal) : static_cast<T>(v.dblVal);
  else if constexpr (std::is_same_v<T, bool>) *out = v.boolVal != 0;
  else if constexpr (std::is_same_v<T, CString>) *out = CString(v.bstrVal ? v.bstrVal : "");
  else *out = reinterpret_cast<T>(v.punkVal);
}

// Longest chain of VT_BYREF|VT_VARIANT references followed.
constexpr int kMaxReferenceDepth = 64;

// The referenced value of a VT_BYREF|vt VARIANT as a plain VARIANT (shallow).
VARIANT Referenced(const VARIANT& ref) {
  // Strings and interface pointers stay owned by the referenced variable. The result must
  // therefore not be passed to VariantClear, which would free something it does not own.
  VARIANT v;
  VariantInit(&v);
  v.vt = ref.vt & ~VT_BYREF;
  switch (v.vt) {
    // Signed and unsigned types of equal width share a case, because only the bits are copied;
    // v.vt keeps the type that later decides the sign.
    case VT_I1: case VT_UI1: v.bVal = *ref.pbVal; break;
    case VT_I2: case VT_UI2: case VT_BOOL: v.iVal = *ref.piVal; break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: v.lVal = *ref.plVal; break;
    case VT_R4: v.fltVal = *ref.pfltVal; break;
    case VT_R8: v.dblVal = *ref.pdblVal; break;
    case VT_BSTR: v.bstrVal = *ref.pbstrVal; break;
    case VT_UNKNOWN: case VT_DISPATCH: v.punkVal = *ref.ppunkVal; break;
    default: break;
  }
  return v;
}

template <typename T>
HRESULT ConvertScalar(const VARIANT* source, T* out, int allowByRef) {
  if (!source || !out) return E_FAIL;
  // A chain of references that loops (or runs on beyond any sensible depth)
  // is a type mismatch, not a hang.
  for (int depth = 0; source->vt == (VT_BYREF | VT_VARIANT); ++depth) {
    // Up to 64 references are followed; a 65th fails, as does a null link.
    if (allowByRef != 1 || !source->pvarVal || depth >= kMaxReferenceDepth) return E_FAIL;
    source = source->pvarVal;
  }
  if (Accepts<T>(source->vt)) {
    ConvertValue(*source, out);
    return S_OK;
  }
  // Reached only when the type with its flags was not accepted, for example VT_BYREF|VT_I4 for an
  // int, which passes once the flag is removed.
  if ((source->vt & VT_BYREF) && Accepts<T>(source->vt & ~VT_BYREF)) {
    if (allowByRef != 1 || !source->byref) return E_FAIL;
    ConvertValue(Referenced(*source), out);
    return S_OK;
  }
  return E_FAIL;
}

template <typename T>
HRESULT ConvertArray(const VARIANT* source, CArray<T, T>* out, int allowByRef) {
  if (!source || !out) return E_FAIL;
  VARTYPE vt = source->vt;
  SAFEARRAY* array = nullptr;
  // Only an array reference points at a SAFEARRAY pointer.
  if (!(vt & VT_ARRAY)) return E_FAIL;
  if (vt & VT_BYREF) {
    if (allowByRef != 1 || !source->pparray) return E_FAIL;
    array = *source->pparray;
    vt &= ~VT_BYREF;
  } else {
    array = source->parray;
  }
  if (!(vt & VT_ARRAY)) return E_FAIL;
  const VARTYPE element = vt & ~VT_ARRAY;
  // An array of VT_VARIANT passes for every T, since its elements carry their own types and are
  // tested one by one below.
  if (element != VT_VARIANT && !Accepts<T>(element)) return E_FAIL;
  // The array must hold what the VARIANT says it holds.
  VARTYPE stored = VT_EMPTY;
  // A wrong element type would make the reads below store a value of another width or meaning in
  // the item.
  if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &stored)) || stored != element)
    return E_FAIL;
  LONG lower = 0, upper = 0;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  // Computed in 64 bits because the span of two LONG bounds can exceed a LONG. Bounds 3 and 5 give
  // 3 elements; bounds 0 and -1 give none, and the call succeeds.
  const long long count = static_cast<long long>(upper) - lower + 1;
  const int first = out->GetSize();
  if (count > INT_MAX - first) return E_FAIL;
  // The array grows once for all elements, and stays at that size even when a later element fails.
  out->SetSize(first + static_cast<int>(count));
  for (long long i = 0; i < count; ++i) {
    const LONG index = static_cast<LONG>(lower + i);
    VARIANT item;
    VariantInit(&item);
    HRESULT hr;
    if (element == VT_VARIANT) {
      hr = SafeArrayGetElement(array, &index, &item);
    } else {
      item.vt = element;
      // The members of the union share one address, so the address of byref receives an element of
      // whatever type the array holds.
      hr = SafeArrayGetElement(array, &index, &item.byref);
    }
    T value{};
    // By-reference elements inside a VT_VARIANT array are followed whatever the caller passed as
    // allowByRef, which governs only the outer reference.
    if (SUCCEEDED(hr)) hr = ConvertScalar(&item, &value, 1);
    if (SUCCEEDED(hr)) {
      // The item's own reference goes away in VariantClear below, so the stored pointer needs one
      // of its own.
      if constexpr (std::is_pointer_v<T>)
        if (value) value->AddRef();
      out->SetAt(first + static_cast<int>(i), value);
    }
    // Runs before the failure test, so the element's copied string or reference is released on
    // both paths.
    VariantClear(&item);
    if (FAILED(hr)) return E_FAIL;
  }
  return S_OK;
}

CString FormatText(const char* format, va_list args) {
  CString text;
  text.FormatV(format ? format : "", args);
  return text;
}

}  // namespace

// Generates the exported scalar and array overloads for one target type; the templates stay
// private to this source.
#define QX_VARIANT_TO(T)                                                                 \
  HRESULT VariantToXXX(const VARIANT* source, T* out, int allowByRef) {                  \
    return ConvertScalar(source, out, allowByRef);                                       \
  }                                                                                      \
  HRESULT VariantToXXXArray(const VARIANT* source, CArray<T, T>* out, int allowByRef) {  \
    return ConvertArray(source, out, allowByRef);                                        \
  }
QX_VARIANT_TO(char)
QX_VARIANT_TO(unsigned char)
QX_VARIANT_TO(short)
QX_VARIANT_TO(unsigned short)
QX_VARIANT_TO(long)
QX_VARIANT_TO(int)
QX_VARIANT_TO(unsigned long)
QX_VARIANT_TO(unsigned int)
QX_VARIANT_TO(float)
QX_VARIANT_TO(double)
QX_VARIANT_TO(bool)
QX_VARIANT_TO(CString)
QX_VARIANT_TO(IUnknown*)
QX_VARIANT_TO(IDispatch*)
#undef QX_VARIANT_TO

void QfxThrowOleDispatchException(WORD code, const char* format, UINT helpId, ...) {
  va_list args;
  va_start(args, helpId);
  const CString text = FormatText(format, args);
  va_end(args);
  AfxThrowOleDispatchException(code, text, helpId);
}

void QfxThrowOleDispatchException(WORD code, UINT formatId, UINT helpId, ...) {
  CString format;
  CTextTable::Find(formatId, format);
  va_list args;
  va_start(args, helpId);
  const CString text = FormatText(format, args);
  va_end(args);
  AfxThrowOleDispatchException(code, text, helpId);
}

// The cases need no break because each call throws. The position is used only by the formats of
// codes 2 to 5, and an unknown code is raised with empty text.
void QfxThrowDispatchError(WORD code, int position) {
  switch (code) {
    case QXDISP_CREATE_FAILED: QfxThrowOleDispatchException(code, IDS_QXDISP_CREATE_FAILED, 0);
    case QXDISP_BAD_ARGUMENT: QfxThrowOleDispatchException(code, IDS_QXDISP_BAD_ARGUMENT, 0, position);
    case QXDISP_OUT_OF_RANGE: QfxThrowOleDispatchException(code, IDS_QXDISP_OUT_OF_RANGE, 0, position);
    case QXDISP_NULL_OBJECT: QfxThrowOleDispatchException(code, IDS_QXDISP_NULL_OBJECT, 0, position);
    case QXDISP_WRONG_TYPE: QfxThrowOleDispatchException(code, IDS_QXDISP_WRONG_TYPE, 0, position);
    case QXDISP_NO_SUBSYSTEM_TABLE: QfxThrowOleDispatchException(code, IDS_QXDISP_NO_SUBSYSTEM_TABLE, 0);
    default: AfxThrowOleDispatchException(code, "", 0);
  }
}

ULONG SafeAddRef(IUnknown* object) { return object ? object->AddRef() : 0xFFFFFFFFu; }
ULONG SafeRelease(IUnknown* object) { return object ? object->Release() : 0xFFFFFFFFu; }
ULONG SafeAddRef(CCmdTarget* object) { return object ? object->ExternalAddRef() : 0xFFFFFFFFu; }
ULONG SafeRelease(CCmdTarget* object) { return object ? object->ExternalRelease() : 0xFFFFFFFFu; }

void QfxOleLockApp(CObject*) { AfxOleLockApp(); }
void QfxOleUnlockApp(CObject*) { AfxOleUnlockApp(); }

// Forgets the entries without deleting the objects, which the list does not own.
void QfxOleInitLockedList() {
  g_saLockedObjects.RemoveAll();
  g_oaLockedObjects.RemoveAll();
}

void QfxOleDumpLockedObject(const char* path) {
  std::FILE* file = path ? std::fopen(path, "w") : nullptr;
  if (!file) return;
  std::fputs("[g_saLockedObjects]\n[INDEX]\t[CLASS NAME]\n", file);
  for (int i = 0; i < g_saLockedObjects.GetSize(); ++i) std::fprintf(file, "%d\t%s\n", i, g_saLockedObjects[i].GetString());
  std::fputs("\n[g_oaLockedObjects]\n[INDEX]\t[CLASS NAME]\n", file);
  // Null entries are skipped but still count, so the printed index is the position in the list and
  // can have gaps.
  for (int i = 0; i < g_oaLockedObjects.GetSize(); ++i)
    if (const CObject* object = g_oaLockedObjects[i])
      std::fprintf(file, "%d\t%s\n", i, object->GetRuntimeClass()->m_lpszClassName);
  std::fclose(file);
}
