#pragma once
// VARIANT: a tagged value of one of the automation types, directly, by
// reference (VT_BYREF) or as an array (VT_ARRAY).
//
// A VARIANT owns what it holds directly: its BSTR, one reference to its
// object, its SAFEARRAY. By-reference forms point at storage they do not own.
#include "platform/automation/oletypes.h"

struct IUnknown;
struct IDispatch;
struct tagSAFEARRAY;
typedef tagSAFEARRAY SAFEARRAY;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    CHAR cVal;
    BYTE bVal;
    SHORT iVal;
    USHORT uiVal;
    LONG lVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    CHAR* pcVal;
    BYTE* pbVal;
    SHORT* piVal;
    USHORT* puiVal;
    LONG* plVal;
    ULONG* pulVal;
    INT* pintVal;
    UINT* puintVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    CY* pcyVal;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
  };
};
using VARIANTARG = VARIANT;

// Flags of VariantChangeType.
enum : USHORT {
  VARIANT_NOVALUEPROP = 0x01,
  VARIANT_ALPHABOOL = 0x02,  // truth values become "True"/"False" rather than "-1"/"0"
  VARIANT_NOUSEROVERRIDE = 0x04,
  VARIANT_LOCALBOOL = 0x10,
};

void VariantInit(VARIANT* v);
// Frees what v owns and leaves it VT_EMPTY. DISP_E_BADVARTYPE for a type
// the runtime does not know (v is then left as it was).
HRESULT VariantClear(VARIANT* v);
// dest := a deep copy of src (texts copied, objects referenced once more,
// arrays copied); by-reference forms are copied as references.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// As VariantCopy, but by-reference forms are followed and their values copied.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// dest := src converted to type vt. dest may be src. Conversions are
// independent of the locale: numbers use a decimal point and decimal digits
// only, dates the form "YYYY-MM-DD HH:MM:SS". Failures: DISP_E_TYPEMISMATCH,
// DISP_E_OVERFLOW, DISP_E_BADVARTYPE; dest is then unchanged.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt);

// TRUE when vt names a type the runtime holds (with VT_ARRAY or VT_BYREF).
bool IsKnownVarType(VARTYPE vt);

// The value a by-reference VARIANT (not VT_BYREF|VT_VARIANT) points at, one
// level, as a shallow view that owns nothing; FALSE for a referenced type
// that holds no plain value.
bool ReadReferenced(const VARIANT& ref, VARIANT* view);
// Stores value, of the referenced type, where ref points; shallow.
void WriteReferenced(const VARIANT& ref, const VARIANT& value);
