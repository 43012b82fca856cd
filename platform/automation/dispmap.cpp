#include "platform/automation/dispmap.h"

namespace qx_dispatch {

namespace {

bool IsMissing(const VARIANT* arg) { return arg->vt == VT_ERROR && arg->scode == DISP_E_PARAMNOTFOUND; }

VARIANT MakeMissing() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

}  // namespace

HRESULT Coerce(const VARIANT* arg, VARTYPE vt, VARIANT& temp) {
  if (IsMissing(arg)) return DISP_E_PARAMNOTOPTIONAL;
  return SUCCEEDED(VariantChangeType(&temp, arg, 0, vt)) ? S_OK : DISP_E_TYPEMISMATCH;
}

void* ReferencedStorage(VARIANT* arg, VARTYPE vt) {
  if (arg->vt == (VT_BYREF | vt)) return arg->byref;
  if (arg->vt != (VT_BYREF | VT_VARIANT) || !arg->pvarVal) return nullptr;
  VARIANT* inner = arg->pvarVal;
  if (inner->vt == VT_EMPTY) {
    VariantInit(inner);
    inner->vt = vt;
  }
  return inner->vt == vt ? static_cast<void*>(&inner->byref) : nullptr;
}

const VARIANT& MissingArgument() {
  static const VARIANT missing = MakeMissing();
  return missing;
}

}  // namespace qx_dispatch
