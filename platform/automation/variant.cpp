/*
 * Clears, copies and converts VARIANT values. A conversion first follows references to a shallow
 * view, then builds a separate owned result from it, and only then frees the destination and moves
 * the result in, so a failed conversion leaves the destination as it was and source and
 * destination may be the same. ConvertScalar picks a helper by target type; most of them funnel
 * the source through ToInteger or ToReal. IsKnownVarType guards the public entry points, because
 * the type tag decides which union member is read or freed.
 */
#include "platform/automation/variant.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/automation/bstr.h"
#include "platform/automation/idispatch.h"
#include "platform/automation/oledate.h"
#include "platform/automation/safearray.h"
#include "platform/classlib/cstring.h"

namespace {

constexpr long long kCurrencyScale = 10000;
constexpr double kMinDate = -657434.0;  // 0100-01-01
constexpr double kMaxDate = 2958466.0;  // 10000-01-01

bool IsScalarType(VARTYPE base) {
  switch (base) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR: case VT_DISPATCH:
    case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

// Exact comparison: a tag with VT_ARRAY or VT_BYREF added does not count as an interface.
bool IsInterface(VARTYPE vt) { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }

// A shallow view of the value a by-reference VARIANT points at; the view
// owns nothing. E_INVALIDARG for a NULL reference.
HRESULT Dereference(const VARIANT* src, VARIANT& view) {
  // Longest chain of VT_BYREF|VT_VARIANT references followed: a chain that
  // loops is a type mismatch, not a hang.
  constexpr int kMaxReferenceDepth = 64;
  const VARIANT* current = src;
  for (int depth = 0;; ++depth) {
    // Checked before each VARIANT is read, so 64 links can be followed and the next is refused.
    if (depth > kMaxReferenceDepth) return DISP_E_TYPEMISMATCH;
    if (!IsKnownVarType(current->vt)) return DISP_E_BADVARTYPE;
    if (!(current->vt & VT_BYREF)) {
      view = *current;
      return S_OK;
    }
    if (!current->byref) return E_INVALIDARG;
    // An array of VARIANTs keeps its VT_ARRAY bit here, so it is read as an array below and not
    // followed as another link.
    const VARTYPE target = current->vt & ~VT_BYREF;
    if (target == VT_VARIANT) {
      current = current->pvarVal;
      continue;
    }
    if (!ReadReferenced(*current, &view)) return DISP_E_BADVARTYPE;
    return S_OK;
  }
}

// Rounds half to even, as the automation conversions do.
double RoundHalfEven(double x) {
  // 2.5 has floor 2, which is even, and gives 2; 3.5 gives 4. For -1.5 the floor is -2, also even,
  // so the result is -2.
  const double floor = std::floor(x);
  const double diff = x - floor;
  if (diff > 0.5) return floor + 1.0;
  if (diff < 0.5) return floor;
  return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

HRESULT RealToInteger(double value, long long& out) {
  if (!std::isfinite(value)) return DISP_E_OVERFLOW;
  const double rounded = RoundHalfEven(value);
  // The limit lies a little inside the 64-bit range (about 9.22e18), so the cast below is always
  // defined.
  if (rounded < -9.2e18 || rounded > 9.2e18) return DISP_E_OVERFLOW;
  out = static_cast<long long>(rounded);
  return S_OK;
}

long long CurrencyToInteger(long long cy) {
  // Integer arithmetic avoids the precision a double would lose. Division truncates toward zero,
  // so the correction follows the remainder's sign: 25000 (2.5) stays 2, 35000 becomes 4, and
  // -15000 goes from -1 to -2.
  long long q = cy / kCurrencyScale;
  const long long r = cy % kCurrencyScale;
  const long long twice = 2 * (r < 0 ? -r : r);
  if (twice > kCurrencyScale || (twice == kCurrencyScale && q % 2 != 0)) q += r < 0 ? -1 : 1;
  return q;
}

HRESULT ParseNumber(BSTR text, double& out) {
  if (!ParseDouble(text ? text : "", out)) return DISP_E_TYPEMISMATCH;
  // Text that is no number is a type mismatch, while a number too large for a double is an
  // overflow.
  return std::isfinite(out) ? S_OK : DISP_E_OVERFLOW;
}

HRESULT ToInteger(const VARIANT& v, long long& out) {
  switch (v.vt) {
    case VT_EMPTY: out = 0; return S_OK;
    case VT_I1: out = v.cVal; return S_OK;
    case VT_UI1: out = v.bVal; return S_OK;
    case VT_I2: out = v.iVal; return S_OK;
    case VT_UI2: out = v.uiVal; return S_OK;
    case VT_I4: out = v.lVal; return S_OK;
    case VT_UI4: out = v.ulVal; return S_OK;
    case VT_INT: out = v.intVal; return S_OK;
    case VT_UINT: out = v.uintVal; return S_OK;
    // Uses the stored bits, so VARIANT_TRUE becomes -1 and not 1.
    case VT_BOOL: out = v.boolVal; return S_OK;
    case VT_R4: return RealToInteger(v.fltVal, out);
    case VT_R8: case VT_DATE: return RealToInteger(v.dblVal, out);
    case VT_CY: out = CurrencyToInteger(v.cyVal.int64); return S_OK;
    // Text goes through a double, so "2.5" is accepted and rounds to 2.
    case VT_BSTR: {
      double value = 0.0;
      const HRESULT hr = ParseNumber(v.bstrVal, value);
      return FAILED(hr) ? hr : RealToInteger(value, out);
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToReal(const VARIANT& v, double& out) {
  switch (v.vt) {
    case VT_R4: out = v.fltVal; return S_OK;
    case VT_R8: case VT_DATE: out = v.dblVal; return S_OK;
    case VT_CY: out = static_cast<double>(v.cyVal.int64) / kCurrencyScale; return S_OK;
    case VT_BSTR: return ParseNumber(v.bstrVal, out);
    case VT_EMPTY: case VT_BOOL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_INT: case VT_UINT: {
      long long whole = 0;
      // The result code can be ignored because ToInteger cannot fail for the types listed in these
      // cases.
      ToInteger(v, whole);
      out = static_cast<double>(whole);
      return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToCurrency(const VARIANT& v, long long& out) {
  // Taken as it is, since a trip through a double would lose digits of large amounts.
  if (v.vt == VT_CY) {
    out = v.cyVal.int64;
    return S_OK;
  }
  double value = 0.0;
  const HRESULT hr = ToReal(v, value);
  if (FAILED(hr)) return hr;
  // An amount of 1.5 is stored as 15000; digits beyond the fourth decimal are rounded half to
  // even.
  const double scaled = RoundHalfEven(value * kCurrencyScale);
  // Written as a negated range test so that NaN, which fails every comparison, is refused too.
  if (!(scaled > -9.2e18 && scaled < 9.2e18)) return DISP_E_OVERFLOW;
  out = static_cast<long long>(scaled);
  return S_OK;
}

bool EqualsNoCase(const char* text, const char* word) { return CString(text).Trim().CompareNoCase(word) == 0; }

HRESULT ToBool(const VARIANT& v, bool& out) {
  // Only the two words are special. Other text falls through to the numeric test, so "0" is false
  // and "2" is true.
  if (v.vt == VT_BSTR) {
    const char* text = v.bstrVal ? v.bstrVal : "";
    if (EqualsNoCase(text, "True")) {
      out = true;
      return S_OK;
    }
    if (EqualsNoCase(text, "False")) {
      out = false;
      return S_OK;
    }
  }
  double value = 0.0;
  const HRESULT hr = ToReal(v, value);
  if (FAILED(hr)) return hr;
  out = value != 0.0;
  return S_OK;
}

// "YYYY-MM-DD", optionally followed by " HH:MM[:SS]" or "THH:MM[:SS]".
HRESULT ParseDate(const char* text, DATE& out) {
  CString trimmed(text ? text : "");
  trimmed.Trim();
  DateParts parts{};
  int consumed = 0;
  const char* s = trimmed.GetString();
  // The consumed length must be 10 because the widths in the format are only maximums: "2024-1-5"
  // yields three numbers but is 8 characters long and is refused.
  if (std::sscanf(s, "%4d-%2d-%2d%n", &parts.year, &parts.month, &parts.day, &consumed) != 3 || consumed != 10)
    return DISP_E_TYPEMISMATCH;
  s += consumed;
  if (*s == ' ' || *s == 'T') {
    ++s;
    int length = 0;
    // As with the date, the length check insists on two digits each, so "9:30" is refused.
    if (std::sscanf(s, "%2d:%2d%n", &parts.hour, &parts.minute, &length) != 2 || length != 5) return DISP_E_TYPEMISMATCH;
    s += length;
    if (*s == ':') {
      ++s;
      if (std::sscanf(s, "%2d%n", &parts.second, &length) != 1 || length != 2) return DISP_E_TYPEMISMATCH;
      s += length;
    }
  }
  // Anything left over, such as a zone suffix or fractional seconds, makes the whole text invalid.
  if (*s) return DISP_E_TYPEMISMATCH;
  return DateFromParts(parts, &out) ? S_OK : DISP_E_TYPEMISMATCH;
}

HRESULT ToDate(const VARIANT& v, DATE& out) {
  if (v.vt == VT_BSTR) return ParseDate(v.bstrVal, out);
  double value = 0.0;
  const HRESULT hr = ToReal(v, value);
  if (FAILED(hr)) return hr;
  // The fraction of a negative DATE is a time of day within that day, so -657434.5 is noon on the
  // first allowed day. The extra day in the lower limit admits such values, and NaN fails the
  // test.
  if (!(value > kMinDate - 1.0 && value < kMaxDate)) return DISP_E_OVERFLOW;
  out = value;
  return S_OK;
}

CString CurrencyText(long long cy) {
  const bool negative = cy < 0;
  // Negating as unsigned also works for the most negative value, whose magnitude does not fit in a
  // signed 64-bit integer.
  const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(cy) : static_cast<unsigned long long>(cy);
  CString text = CString::Formatted("%s%llu", negative ? "-" : "", magnitude / kCurrencyScale);
  unsigned fraction = static_cast<unsigned>(magnitude % kCurrencyScale);
  if (fraction) {
    // Padding to four digits keeps the place value: 10050 has the fraction 50, which becomes
    // "0050" and then "005", giving "1.005". A nonzero fraction has a nonzero digit, so the
    // trimming ends.
    CString digits = CString::Formatted("%04u", fraction);
    while (digits.Right(1) == "0") digits = digits.Left(digits.GetLength() - 1);
    text += "." + digits;
  }
  return text;
}

HRESULT DateText(DATE date, CString& text) {
  DateParts p;
  if (!PartsFromDate(date, &p)) return DISP_E_OVERFLOW;
  text.Format("%04d-%02d-%02d", p.year, p.month, p.day);
  // A time of exactly midnight is left out, so 2.0 gives "1900-01-01" and 2.5 gives "1900-01-01
  // 12:00:00". ParseDate reads both forms.
  if (p.hour || p.minute || p.second) text += CString::Formatted(" %02d:%02d:%02d", p.hour, p.minute, p.second);
  return S_OK;
}

HRESULT ToText(const VARIANT& v, USHORT flags, BSTR& out) {
  CString text;
  switch (v.vt) {
    case VT_EMPTY: break;
    case VT_BOOL:
      // The flags matter only for truth values; without either one the text is the number.
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
        text = v.boolVal ? "True" : "False";
      else
        text = v.boolVal ? "-1" : "0";
      break;
    case VT_R4: text.Format("%.7G", static_cast<double>(v.fltVal)); break;
    case VT_R8: text.Format("%.15G", v.dblVal); break;
    case VT_CY: text = CurrencyText(v.cyVal.int64); break;
    case VT_DATE: {
      const HRESULT hr = DateText(v.date, text);
      if (FAILED(hr)) return hr;
      break;
    }
    case VT_UI4: case VT_UINT: text.Format("%u", v.ulVal); break;
    default: {
      // Interfaces and error codes have no text form. The integer types not handled above are
      // widened so that one format prints them.
      if (!IsScalarType(v.vt) || IsInterface(v.vt) || v.vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
      long long whole = 0;
      const HRESULT hr = ToInteger(v, whole);
      if (FAILED(hr)) return hr;
      text.Format("%lld", whole);
    }
  }
  // An empty VARIANT still gets an allocated empty text, so NULL here can only mean that memory
  // ran out.
  out = SysAllocStringLen(text.GetString(), static_cast<UINT>(text.GetLength()));
  return out ? S_OK : E_OUTOFMEMORY;
}

template <typename T>
HRESULT ToRangedInteger(const VARIANT& v, T& out) {
  long long whole = 0;
  const HRESULT hr = ToInteger(v, whole);
  if (FAILED(hr)) return hr;
  // A truth value keeps its bit pattern (-1 gives the type's maximum).
  if (v.vt == VT_BOOL) {
    out = static_cast<T>(whole);
    return S_OK;
  }
  // Each target type fits in 64 bits, so the comparison is exact: 40000 is refused for VT_I2 but
  // accepted for VT_UI2.
  if (whole < static_cast<long long>(std::numeric_limits<T>::min()) ||
      whole > static_cast<long long>(std::numeric_limits<T>::max()))
    return DISP_E_OVERFLOW;
  out = static_cast<T>(whole);
  return S_OK;
}

HRESULT ToInterface(const VARIANT& v, VARTYPE vt, VARIANT& out) {
  out.vt = vt;
  // Set before anything can fail, so that clearing a failed result has no interface to release.
  out.punkVal = nullptr;
  if (v.vt == VT_EMPTY) return S_OK;
  if (!IsInterface(v.vt)) return DISP_E_TYPEMISMATCH;
  if (!v.punkVal) return S_OK;
  if (vt == VT_UNKNOWN) {
    // The result needs its own reference, since v is a view that owns none.
    v.punkVal->AddRef();
    out.punkVal = v.punkVal;
    return S_OK;
  }
  void* dispatch = nullptr;
  if (FAILED(v.punkVal->QueryInterface(IID_IDispatch, &dispatch))) return DISP_E_TYPEMISMATCH;
  // QueryInterface has already added the reference that the result now owns, so no AddRef follows.
  out.pdispVal = static_cast<IDispatch*>(dispatch);
  return S_OK;
}

// Converts the plain (not by-reference, not array) value v to vt into out,
// which is empty on entry and owns the result.
HRESULT ConvertScalar(const VARIANT& v, USHORT flags, VARTYPE vt, VARIANT& out) {
  // Null and error values convert to nothing, not even text; VariantChangeType copies them when
  // the requested type is the same.
  if (v.vt == VT_NULL || v.vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
  if ((IsInterface(v.vt) && !IsInterface(vt))) return DISP_E_TYPEMISMATCH;
  // Set before the conversion so that the caller can tell from the tag what a failed result might
  // own. The value is still zero then, so clearing it is harmless.
  out.vt = vt;
  switch (vt) {
    case VT_I1: return ToRangedInteger(v, out.cVal);
    case VT_UI1: return ToRangedInteger(v, out.bVal);
    case VT_I2: return ToRangedInteger(v, out.iVal);
    case VT_UI2: return ToRangedInteger(v, out.uiVal);
    case VT_I4: return ToRangedInteger(v, out.lVal);
    case VT_UI4: return ToRangedInteger(v, out.ulVal);
    case VT_INT: return ToRangedInteger(v, out.intVal);
    case VT_UINT: return ToRangedInteger(v, out.uintVal);
    case VT_R4: {
      double value = 0.0;
      const HRESULT hr = ToReal(v, value);
      if (FAILED(hr)) return hr;
      // Checked while still a double, because casting a value such as 1e39 to float is out of
      // range.
      if (std::fabs(value) > FLT_MAX) return DISP_E_OVERFLOW;
      out.fltVal = static_cast<float>(value);
      return S_OK;
    }
    case VT_R8: return ToReal(v, out.dblVal);
    case VT_DATE: return ToDate(v, out.date);
    case VT_CY: return ToCurrency(v, out.cyVal.int64);
    case VT_BOOL: {
      bool value = false;
      const HRESULT hr = ToBool(v, value);
      if (SUCCEEDED(hr)) out.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
      return hr;
    }
    case VT_BSTR: return ToText(v, flags, out.bstrVal);
    case VT_DISPATCH: case VT_UNKNOWN: return ToInterface(v, vt, out);
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Copies a plain value into out (empty on entry).
HRESULT CopyPlain(const VARIANT& src, VARIANT& out) {
  out = src;
  // A reference is copied as a pointer: both VARIANTs then refer to the same storage and neither
  // owns it.
  if (src.vt & VT_BYREF) return S_OK;
  if (src.vt & VT_ARRAY) {
    // Drops the pointer just copied from the source, so a failed copy cannot leave two owners of
    // one array.
    out.parray = nullptr;
    return SafeArrayCopy(src.parray, &out.parray);
  }
  if (src.vt == VT_BSTR && src.bstrVal) {
    out.bstrVal = SysAllocStringLen(src.bstrVal, SysStringLen(src.bstrVal));
    return out.bstrVal ? S_OK : E_OUTOFMEMORY;
  }
  if (IsInterface(src.vt) && src.punkVal) src.punkVal->AddRef();
  return S_OK;
}

// dest := value, after freeing what dest held.
HRESULT Replace(VARIANT* dest, VARIANT& value) {
  // Clearing fails when dest holds an unknown type or a locked array. The new value is then freed
  // here, so callers never clean up after this call.
  const HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&value);
    return hr;
  }
  *dest = value;
  return S_OK;
}

}  // namespace

bool IsKnownVarType(VARTYPE vt) {
  const VARTYPE base = vt & VT_TYPEMASK;
  const VARTYPE modifiers = vt & ~VT_TYPEMASK;
  if (modifiers & ~(VT_ARRAY | VT_BYREF)) return false;
  // A bare VT_VARIANT is refused because a VARIANT holds another only through a reference or an
  // array. Empty and null are the reverse: valid alone, but not with a modifier.
  if (modifiers == 0) return base == VT_EMPTY || base == VT_NULL || IsScalarType(base);
  return IsScalarType(base) || base == VT_VARIANT;
}

// The reference must not be NULL; Dereference checks that first. The view shares texts, objects
// and arrays with the referenced storage, so it must not be cleared.
bool ReadReferenced(const VARIANT& ref, VARIANT* view) {
  VariantInit(view);
  view->vt = ref.vt & ~VT_BYREF;
  if (view->vt & VT_ARRAY) {
    view->parray = *ref.pparray;
    return true;
  }
  switch (view->vt) {
    // Types of equal width share one union member, since only the bits are moved; the tag in
    // view->vt keeps the signedness.
    case VT_I1: case VT_UI1: view->bVal = *ref.pbVal; return true;
    case VT_I2: case VT_UI2: case VT_BOOL: view->iVal = *ref.piVal; return true;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: view->lVal = *ref.plVal; return true;
    case VT_R4: view->fltVal = *ref.pfltVal; return true;
    case VT_R8: case VT_DATE: view->dblVal = *ref.pdblVal; return true;
    case VT_CY: view->cyVal = *ref.pcyVal; return true;
    case VT_BSTR: view->bstrVal = *ref.pbstrVal; return true;
    case VT_DISPATCH: case VT_UNKNOWN: view->punkVal = *ref.ppunkVal; return true;
    default: return false;
  }
}

// The value's own tag selects the storage width and the reference's tag is not consulted, so the
// caller must make sure they match. Texts, objects and arrays are stored as pointers without
// copying, and the old content is overwritten without being freed, so ownership is the caller's to
// settle.
void WriteReferenced(const VARIANT& ref, const VARIANT& value) {
  if (value.vt & VT_ARRAY) {
    *ref.pparray = value.parray;
    return;
  }
  switch (value.vt) {
    case VT_I1: case VT_UI1: *ref.pbVal = value.bVal; break;
    case VT_I2: case VT_UI2: case VT_BOOL: *ref.piVal = value.iVal; break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: *ref.plVal = value.lVal; break;
    case VT_R4: *ref.pfltVal = value.fltVal; break;
    case VT_R8: case VT_DATE: *ref.pdblVal = value.dblVal; break;
    case VT_CY: *ref.pcyVal = value.cyVal; break;
    case VT_BSTR: *ref.pbstrVal = value.bstrVal; break;
    case VT_DISPATCH: case VT_UNKNOWN: *ref.ppunkVal = value.punkVal; break;
    default: break;
  }
}

// All zero bits are VT_EMPTY. Nothing is freed, so use it on raw storage or after the content has
// been released or moved away.
void VariantInit(VARIANT* v) { std::memset(v, 0, sizeof(VARIANT)); }

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!IsKnownVarType(v->vt)) return DISP_E_BADVARTYPE;
  // A by-reference VARIANT does not own its target, so only the reference itself is dropped.
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      const HRESULT hr = SafeArrayDestroy(v->parray);
      // A locked array leaves v unchanged, so the caller can unlock it and clear again.
      if (FAILED(hr)) return hr;
    } else if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if (IsInterface(v->vt) && v->punkVal) {
      v->punkVal->Release();
    }
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  if (!IsKnownVarType(src->vt)) return DISP_E_BADVARTYPE;
  VARIANT copy;
  VariantInit(&copy);
  // The copy is complete before dest is cleared, so src may lie inside something dest owns, such
  // as an element of its array.
  const HRESULT hr = CopyPlain(*src, copy);
  if (FAILED(hr)) return hr;
  return Replace(dest, copy);
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsKnownVarType(src->vt)) return DISP_E_BADVARTYPE;
  VARIANT view;
  HRESULT hr = Dereference(src, view);
  if (FAILED(hr)) return hr;
  VARIANT copy;
  VariantInit(&copy);
  // The view only borrows its content, so it is copied in full before Replace may free the storage
  // it came from.
  hr = CopyPlain(view, copy);
  if (FAILED(hr)) return hr;
  return Replace(dest, copy);
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsKnownVarType(src->vt) || (vt & VT_BYREF) || (vt != VT_EMPTY && !IsKnownVarType(vt)))
    return DISP_E_BADVARTYPE;
  VARIANT view;
  HRESULT hr = Dereference(src, view);
  if (FAILED(hr)) return hr;
  VARIANT result;
  VariantInit(&result);
  // Asking for VT_EMPTY keeps the empty result, so dest simply ends up cleared.
  if (vt == VT_EMPTY) {
    hr = S_OK;
  } else if (view.vt == vt) {
    // Equal types are duplicated without conversion; this is the one way an array gets through,
    // since the next branch refuses the rest.
    hr = CopyPlain(view, result);
  } else if ((view.vt & VT_ARRAY) || (vt & VT_ARRAY)) {
    hr = DISP_E_TYPEMISMATCH;
  } else {
    hr = ConvertScalar(view, flags, vt, result);
  }
  if (FAILED(hr)) {
    // Only texts and interfaces could own anything after a failure. dest has not been touched yet
    // and keeps its value.
    if (result.vt == VT_BSTR || IsInterface(result.vt)) VariantClear(&result);
    return hr;
  }
  return Replace(dest, result);
}

// The locale has no effect: numbers, dates and truth values convert the same way for every LCID.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID, USHORT flags, VARTYPE vt) {
  return VariantChangeType(dest, src, flags, vt);
}

void ClearExcepInfo(EXCEPINFO* info) {
  if (!info) return;
  SysFreeString(info->bstrSource);
  SysFreeString(info->bstrDescription);
  SysFreeString(info->bstrHelpFile);
  // Zeroing the whole structure leaves no stale text pointers, so it can be filled or cleared
  // again.
  std::memset(info, 0, sizeof(EXCEPINFO));
}
