/*
 * Fills GUIDs from a random engine that each thread seeds once, and formats them as braced
 * upper-case hex text.
 */
#include "platform/automation/guid.h"

#include <cstdio>
#include <random>

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  const std::uint64_t a = engine();
  const std::uint64_t b = engine();
  guid->Data1 = static_cast<std::uint32_t>(a >> 32);
  guid->Data2 = static_cast<std::uint16_t>(a >> 16);
  // The top four bits become 0100, version 4: a low half of 0xABCD gives 0x4BCD.
  guid->Data3 = static_cast<std::uint16_t>((a & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i) guid->Data4[i] = static_cast<std::uint8_t>(b >> (8 * i));
  // The top two bits become 10, the RFC 4122 variant, so 0xFF turns into 0xBF.
  guid->Data4[0] = static_cast<std::uint8_t>((guid->Data4[0] & 0x3F) | 0x80);
  return S_OK;
}

int StringFromGUID2(REFGUID guid, LPOLESTR text, int size) {
  if (!text || size < 39) return 0;
  std::snprintf(text, static_cast<size_t>(size), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return 39;
}
