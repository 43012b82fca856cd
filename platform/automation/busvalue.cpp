/*
 * Builds bus values, deriving the signature of a container from its parts, and checks text against
 * the rules for bus strings. Number and Text fill the one field that belongs to their type.
 */
#include "platform/automation/busvalue.h"

namespace qx_bus {

bool Value::Integer(std::int64_t* out) const {
  switch (Code()) {
    case 'y': case 'b': case 'n': case 'q': case 'i': case 'u': case 'x':
      *out = static_cast<std::int64_t>(bits);
      return true;
    case 't':
      // 9223372036854775808 and above would turn negative in the signed result.
      if (bits > static_cast<std::uint64_t>(INT64_MAX)) return false;
      *out = static_cast<std::int64_t>(bits);
      return true;
    default:
      return false;
  }
}

Value Value::Number(const char* type, std::uint64_t bits) {
  Value v;
  v.type = type;
  v.bits = bits;
  return v;
}

Value Value::Text(const char* type, std::string text) {
  Value v;
  v.type = type;
  v.text = std::move(text);
  return v;
}

Value Value::Double(double d) {
  Value v;
  v.type = "d";
  v.real = d;
  return v;
}

Value Value::Variant(Value content) {
  Value v;
  v.type = "v";
  v.items.push_back(std::move(content));
  return v;
}

Value Value::Struct(std::vector<Value> fields) {
  Value v;
  v.type = "(";
  // Fields of types "q" and "v" give "(qv)".
  for (const Value& f : fields) v.type += f.type;
  v.type += ")";
  v.items = std::move(fields);
  return v;
}

Value Value::Array(const std::string& element, std::vector<Value> elements) {
  Value v;
  // The element type is passed in because an empty array has no element to take it from.
  v.type = "a" + element;
  v.items = std::move(elements);
  return v;
}

bool IsBusText(const char* text, std::size_t size, bool lenient) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + size;
  while (p < end) {
    const unsigned char c = *p;
    if (c == 0) return false;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int more;
    std::uint32_t code;
    // 0xC0 and 0xC1 are left out, as they could only start overlong forms.
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // Checked before the loop reads ahead: a sequence needs more + 1 bytes.
    if (end - p <= more) return false;
    for (int i = 1; i <= more; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    // Indexed by the number of continuation bytes: E0 80 80 decodes to 0, below 0x800, and is
    // refused as overlong.
    static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (code < kLeast[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    // The mask finds the last two code points of each plane: 0x1FFFF & 0xFFFE is 0xFFFE.
    if (!lenient && ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE)) return false;
    p += more + 1;
  }
  return true;
}

}  // namespace qx_bus
