/*
 * Builds, copies, indexes, locks and frees multi-dimensional arrays of automation values.
 * ElementSize, CopyElement and FreeElement hold the per-type knowledge, so the public functions
 * can treat elements as slots of cbElements bytes. An array is two heap blocks, one for header and
 * bounds and one for zero-filled elements, so a slot can be freed even before a value is put in
 * it. Element access turns indices into an address with ElementAt and then copies. The lock and
 * access functions share the cLocks count, which must be back at zero before SafeArrayDestroy will
 * free anything.
 */
#include "platform/automation/safearray.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/automation/bstr.h"
#include "platform/automation/idispatch.h"

namespace {

constexpr USHORT FADF_HAVEVARTYPE = 0x80;

// Size of one element of type vt; 0 for a type an array cannot hold.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_R8: case VT_CY: case VT_DATE: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_DISPATCH: case VT_UNKNOWN: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

// A text or interface slot still holds its old pointer afterwards, so the caller must overwrite or
// discard the slot. Numeric types own nothing.
void FreeElement(VARTYPE vt, void* element) {
  switch (vt) {
    case VT_BSTR: SysFreeString(*static_cast<BSTR*>(element)); break;
    case VT_VARIANT: VariantClear(static_cast<VARIANT*>(element)); break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (IUnknown* object = *static_cast<IUnknown**>(element)) object->Release();
      break;
    default: break;
  }
}

// Copies one element into uninitialised storage.
HRESULT CopyElement(VARTYPE vt, ULONG size, void* to, const void* from) {
  switch (vt) {
    case VT_BSTR: {
      const BSTR text = *static_cast<const BSTR*>(from);
      // Copying by stored length keeps embedded zero characters. A NULL text stays NULL and does
      // not count as a failure.
      BSTR copy = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
      if (text && !copy) return E_OUTOFMEMORY;
      *static_cast<BSTR*>(to) = copy;
      return S_OK;
    }
    case VT_VARIANT:
      // VariantCopy clears its destination first, so raw storage must be made empty or its stray
      // bits would be taken for a value to free.
      VariantInit(static_cast<VARIANT*>(to));
      return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown* object = *static_cast<IUnknown* const*>(from);
      if (object) object->AddRef();
      *static_cast<IUnknown**>(to) = object;
      return S_OK;
    }
    default: std::memcpy(to, from, size); return S_OK;
  }
}

// One empty dimension makes the product 0, so a 3 by 0 array has no elements to walk.
size_t ElementCount(const SAFEARRAY* array) {
  size_t count = 1;
  for (UINT d = 0; d < array->cDims; ++d) count *= array->rgsabound[d].cElements;
  return count;
}

// Address of the element at indices, or nullptr when an index is out of bounds.
void* ElementAt(SAFEARRAY* array, const LONG* indices) {
  // With 3 and 4 elements and lower bounds 1 and 0, indices (2, 3) give 1 * 1 + 3 * 3 = slot 10.
  size_t offset = 0;
  size_t stride = 1;
  for (UINT d = 0; d < array->cDims; ++d) {
    const SAFEARRAYBOUND& bound = array->rgsabound[d];
    // Subtracting in 64 bits keeps a large index minus a negative lower bound from overflowing a
    // LONG.
    const long long i = static_cast<long long>(indices[d]) - bound.lLbound;
    if (i < 0 || i >= static_cast<long long>(bound.cElements)) return nullptr;
    offset += static_cast<size_t>(i) * stride;
    stride *= bound.cElements;
  }
  return static_cast<char*>(array->pvData) + offset * array->cbElements;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  const ULONG size = ElementSize(vt);
  if (size == 0 || dims == 0 || dims > 0xFFFF || !bounds) return nullptr;
  size_t count = 1;
  for (UINT d = 0; d < dims; ++d) {
    // The last index is lower bound + count - 1: a lower bound of 2147483647 allows one element
    // but not two.
    if (static_cast<long long>(bounds[d].lLbound) + bounds[d].cElements - 1 > std::numeric_limits<LONG>::max())
      return nullptr;
    // Dividing the limit avoids the very overflow being tested for. Empty dimensions are skipped
    // because they would divide by zero.
    if (bounds[d].cElements != 0 && count > std::numeric_limits<size_t>::max() / size / bounds[d].cElements)
      return nullptr;
    count *= bounds[d].cElements;
  }
  // Header and bounds in one block, the elements in a second.
  void* block = std::malloc(sizeof(SAFEARRAY) + dims * sizeof(SAFEARRAYBOUND));
  // Zero bytes mean a NULL text, a NULL interface or an empty VARIANT, which FreeElement accepts.
  // An empty array still asks for one element, since calloc may return NULL for zero bytes and
  // that would look like a failure.
  void* data = std::calloc(count ? count : 1, size);
  if (!block || !data) {
    std::free(block);
    std::free(data);
    return nullptr;
  }
  auto* array = new (block) SAFEARRAY{};
  array->cDims = static_cast<USHORT>(dims);
  array->fFeatures = FADF_HAVEVARTYPE;
  array->cbElements = size;
  array->pvData = data;
  array->vt = vt;
  array->rgsabound = reinterpret_cast<SAFEARRAYBOUND*>(array + 1);
  std::memcpy(array->rgsabound, bounds, dims * sizeof(SAFEARRAYBOUND));
  return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
  const SAFEARRAYBOUND bound{count, lowerBound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  if (array->cLocks) return DISP_E_ARRAYISLOCKED;
  // Only these types own something outside their slot; for the others the walk is skipped.
  if (array->vt == VT_BSTR || array->vt == VT_VARIANT || array->vt == VT_DISPATCH || array->vt == VT_UNKNOWN) {
    char* element = static_cast<char*>(array->pvData);
    for (size_t i = 0, n = ElementCount(array); i < n; ++i, element += array->cbElements) FreeElement(array->vt, element);
  }
  std::free(array->pvData);
  // The header was made by placement new, so it is destroyed by hand; freeing its block also frees
  // the bounds behind it.
  array->~tagSAFEARRAY();
  std::free(array);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  if (!source) return S_OK;
  SAFEARRAY* result = SafeArrayCreate(source->vt, source->cDims, source->rgsabound);
  if (!result) return E_OUTOFMEMORY;
  const char* from = static_cast<const char*>(source->pvData);
  char* to = static_cast<char*>(result->pvData);
  // Both arrays have the same bounds and so the same layout, which lets a flat walk replace
  // per-dimension indexing.
  for (size_t i = 0, n = ElementCount(source); i < n; ++i) {
    const HRESULT hr = CopyElement(source->vt, source->cbElements, to + i * source->cbElements,
                                   from + i * source->cbElements);
    if (FAILED(hr)) {
      // Slots not yet reached are still zero, so destroying the half-filled copy frees just what
      // was copied.
      SafeArrayDestroy(result);
      return hr;
    }
  }
  *copy = result;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
  if (!array || !vt) return E_INVALIDARG;
  *vt = array->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  *bound = array->rgsabound[dim - 1].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  // The sum is made in 64 bits because mixing LONG and ULONG would turn a negative lower bound
  // unsigned. Lower bound -1 with 3 elements gives 1.
  const SAFEARRAYBOUND& b = array->rgsabound[dim - 1];
  *bound = static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

// The target is treated as raw storage: a text or object already there is not freed, and the
// caller owns the copy it receives.
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value) {
  if (!array || !indices || !value) return E_INVALIDARG;
  const void* element = ElementAt(array, indices);
  if (!element) return DISP_E_BADINDEX;
  return CopyElement(array->vt, array->cbElements, value, element);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, const void* value) {
  if (!array || !indices) return E_INVALIDARG;
  // For texts and interfaces a NULL value is itself a valid element; for other types it would be a
  // missing address.
  if (!value && array->vt != VT_BSTR && array->vt != VT_DISPATCH && array->vt != VT_UNKNOWN) return E_INVALIDARG;
  void* element = ElementAt(array, indices);
  if (!element) return DISP_E_BADINDEX;
  // Texts and objects are passed as themselves, other types by address.
  const bool direct = array->vt == VT_BSTR || array->vt == VT_DISPATCH || array->vt == VT_UNKNOWN;
  // Taking the parameter's own address gives CopyElement a pointer to the BSTR or interface, the
  // same shape as a slot.
  const void* from = direct ? static_cast<const void*>(&value) : value;
  // Copy first, so that putting an element's own value is safe.
  alignas(VARIANT) unsigned char copy[sizeof(VARIANT)];
  const HRESULT hr = CopyElement(array->vt, array->cbElements, copy, from);
  if (FAILED(hr)) return hr;
  FreeElement(array->vt, element);
  // The bitwise move hands the copy's ownership to the array, so the local buffer must not be
  // freed.
  std::memcpy(element, copy, array->cbElements);
  return S_OK;
}

// Locks nest, and each needs its own unlock. The count holds off destruction only; getting and
// putting elements do not look at it.
HRESULT SafeArrayLock(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  ++array->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return E_INVALIDARG;
  // Counts as a lock, so the returned pointer stays valid until the matching
  // SafeArrayUnaccessData.
  ++array->cLocks;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }
