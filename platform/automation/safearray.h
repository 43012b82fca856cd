#pragma once
// SAFEARRAY: an array of automation values with a lower bound per dimension.
// Elements of type VT_BSTR, VT_VARIANT, VT_DISPATCH and VT_UNKNOWN are owned
// by the array: putting copies them, getting hands out a copy, destroying
// frees them. Use the functions below rather than the fields.
#include "platform/automation/variant.h"

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct tagSAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  VARTYPE vt;
  // cDims bounds, the first dimension first.
  SAFEARRAYBOUND* rgsabound;
};

// A zero-filled array; NULL for an element type the runtime cannot hold, no
// dimensions, or bounds whose last index does not fit in a LONG.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
// Frees the array and its elements; DISP_E_ARRAYISLOCKED while it is accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy);

UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// Bounds of dimension dim (1-based); for an empty dimension the upper bound
// is the lower bound - 1.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);

// indices holds one index per dimension, the first dimension first.
// DISP_E_BADINDEX for an index outside its bounds. Getting copies the element
// to the storage value points at. Putting copies from value, which is the
// BSTR or interface itself for those types and the address of the value for
// all others.
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value);
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, const void* value);

HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
// The element storage, the first index of the first dimension changing fastest.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
