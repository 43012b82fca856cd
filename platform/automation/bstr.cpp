/*
 * Keeps each text in one malloc block, a 32-bit byte count and then the characters, and hands out
 * the address past the count, from which freeing and length reads step back.
 */
#include "platform/automation/bstr.h"

#include <cstdlib>
#include <cstring>

namespace {

using Length = std::uint32_t;

Length* Header(BSTR text) { return reinterpret_cast<Length*>(text) - 1; }

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // "abc" takes 4 + 3 + 1 = 8 bytes; the stored count, 3, leaves out the NUL.
  auto* block = static_cast<Length*>(std::malloc(sizeof(Length) + length + 1));
  if (!block) return nullptr;
  *block = length;
  auto* data = reinterpret_cast<OLECHAR*>(block + 1);
  if (text)
    std::memcpy(data, text, length);
  else
    std::memset(data, 0, length);
  data[length] = '\0';
  return data;
}

BSTR SysAllocString(const OLECHAR* text) {
  return text ? SysAllocStringLen(text, static_cast<UINT>(std::strlen(text))) : nullptr;
}

BOOL SysReAllocString(BSTR* target, const OLECHAR* text) {
  BSTR copy = SysAllocString(text);
  if (text && !copy) return FALSE;
  // Freed only after copying, so text may point into *target, and a failed allocation leaves
  // *target as it was.
  SysFreeString(*target);
  *target = copy;
  return TRUE;
}

void SysFreeString(BSTR text) {
  if (text) std::free(Header(text));
}

UINT SysStringLen(BSTR text) { return text ? *Header(text) : 0; }

UINT SysStringByteLen(BSTR text) { return SysStringLen(text); }
