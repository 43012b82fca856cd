/*
 * Supports the dispatch maps: it makes a client's member name fit for a log line, converts
 * arguments, finds the storage behind by-reference ones and supplies the value that marks an
 * omitted one.
 */
#include "platform/automation/dispmap.h"

#include <cstdio>
#include <cstring>

std::string AfxLoggableName(const char* name) {
  if (!name) return std::string();
  const std::size_t size = std::strlen(name);
  std::string shown;
  std::size_t used = 0;
  for (; used < size; ++used) {
    const auto c = static_cast<unsigned char>(name[used]);
    char escaped[5] = {static_cast<char>(c), '\0'};
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
    // Measured with the whole escape, so none is cut in half: after 78 characters a four-character
    // escape no longer fits. The note on the length comes on top of the limit.
    if (shown.size() + std::strlen(escaped) > kLoggedNameLength) break;
    shown += escaped;
  }
  if (used < size) shown += "... (" + std::to_string(size) + " bytes)";
  return shown;
}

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
  // An empty VARIANT takes the wanted type with a zeroed or untouched value, ready for the member
  // to write.
  if (inner->vt == VT_EMPTY) {
    VariantInit(inner);
    inner->vt = vt;
  }
  // The value fields share one union, so the address of byref is that of the typed value.
  return inner->vt == vt ? static_cast<void*>(&inner->byref) : nullptr;
}

const VARIANT& MissingArgument() {
  static const VARIANT missing = MakeMissing();
  return missing;
}

}  // namespace qx_dispatch
