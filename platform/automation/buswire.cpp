/*
 * Turns messages into bytes and back. WriteMessage lays down the fixed header with both lengths
 * zero, then the header fields and the body through one Writer, and patches the lengths in last; a
 * failure cuts the output back to where it began. ReadMessage decodes the fixed 16 bytes first,
 * then uses one Reader bounded to the header fields and another bounded to the whole message.
 * SkipType holds the grammar of signatures for both directions, and a signature must have passed
 * it before ReadValue follows it, since ReadValue indexes the signature without bounds checks.
 */
#include "platform/automation/buswire.h"

#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

namespace qx_bus {

// Put copies a value's memory as it stands and WriteMessage marks the message 'l', so on a
// big-endian machine the mark would be false. Reader relies on this too: it swaps only for 'B'.
static_assert(std::endian::native == std::endian::little, "messages are written in the machine's byte order");

namespace {

constexpr std::size_t kMaxArrayBytes = 64u << 20;
// A body value starts at depth 0, and depth 64 is still accepted.
constexpr int kMaxDepth = 64;         // containers, variants included
constexpr int kMaxNesting = 32;       // arrays, and structures, within one signature
constexpr std::size_t kMaxHeaderValues = 1024;

bool IsBasic(char c) {
  switch (c) {
    case 'y': case 'b': case 'n': case 'q': case 'i': case 'u': case 'x': case 't': case 'd': case 's': case 'o': case 'g':
    case 'h':
      return true;
    default:
      return false;
  }
}

// Advances *at over one complete type of sig; FALSE when none stands there.
bool SkipType(const std::string& sig, std::size_t* at, int arrays, int structs) {
  if (*at >= sig.size()) return false;
  const char c = sig[(*at)++];
  if (IsBasic(c) || c == 'v') return true;
  if (c == 'a') {
    if (arrays >= kMaxNesting) return false;
    // A dictionary entry is accepted only here, directly after 'a'; a '{' anywhere else reaches
    // the final return. In "a{sv}" the key s must be basic, v is skipped as one complete type, and
    // '}' must follow.
    if (*at < sig.size() && sig[*at] == '{') {
      ++*at;
      if (structs >= kMaxNesting || *at >= sig.size() || !IsBasic(sig[*at])) return false;
      ++*at;
      if (!SkipType(sig, at, arrays + 1, structs + 1) || *at >= sig.size() || sig[*at] != '}') return false;
      ++*at;
      return true;
    }
    return SkipType(sig, at, arrays + 1, structs);
  }
  if (c == '(') {
    // A structure needs at least one field, so "()" is refused. ReadValue's array loop depends on
    // this: every element takes at least one byte, so the loop always advances.
    if (structs >= kMaxNesting || (*at < sig.size() && sig[*at] == ')')) return false;
    while (*at < sig.size() && sig[*at] != ')')
      if (!SkipType(sig, at, arrays, structs + 1)) return false;
    if (*at >= sig.size()) return false;
    ++*at;
    return true;
  }
  return false;
}

// TRUE when sig is exactly one complete type.
bool IsSingleType(const std::string& sig) {
  std::size_t at = 0;
  // The end must be reached after one type: "ai" passes, "ii" stops at 1 and fails, and an empty
  // text fails in SkipType.
  return sig.size() <= 255 && SkipType(sig, &at, 0, 0) && at == sig.size();
}

// The alignment of a value's first byte. Texts and arrays take that of their 32-bit length, while
// signatures and variants begin with a one-byte length and need none.
std::size_t AlignmentOf(char c) {
  switch (c) {
    case 'n': case 'q': return 2;
    case 'b': case 'i': case 'u': case 's': case 'o': case 'a': case 'h': return 4;
    case 'x': case 't': case 'd': case '(': case '{': return 8;
    default: return 1;
  }
}

// ---- Writing -------------------------------------------------------------------------------

// Appends to out; alignment counts from base, where the message starts.
class Writer {
 public:
  Writer(std::string& out, std::size_t base) : m_out(out), m_base(base) {}
  void Pad(std::size_t n) {
    // Counted from m_base because out may already hold other messages. At offset 13 with n = 8,
    // over is 5 and three zero bytes lead to 16.
    const std::size_t over = (m_out.size() - m_base) % n;
    if (over) m_out.append(n - over, '\0');
  }
  template <typename T>
  void Put(T value) {
    Pad(sizeof(T));
    m_out.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  bool Text(const std::string& text, bool signature) {
    // A signature has a one-byte length and no padding, other texts an aligned 32-bit length.
    // Neither length counts the closing NUL.
    if (signature) {
      if (text.size() > 255) return false;
      m_out.push_back(static_cast<char>(text.size()));
    } else {
      if (text.size() > kMaxArrayBytes) return false;
      Put<std::uint32_t>(static_cast<std::uint32_t>(text.size()));
    }
    m_out.append(text);
    m_out.push_back('\0');
    return true;
  }
  std::string& Out() { return m_out; }

 private:
  std::string& m_out;
  const std::size_t m_base;
};

// Checks each value against its own type string while writing it. A refusal can leave part of the
// value in the output; WriteMessage removes it.
bool WriteValue(Writer& w, const Value& v, int depth) {
  if (depth > kMaxDepth) return false;
  switch (v.Code()) {
    case 'y': w.Put<std::uint8_t>(static_cast<std::uint8_t>(v.bits)); return true;
    case 'b': w.Put<std::uint32_t>(v.bits != 0); return true;
    // The cast keeps the low bits, which undoes the sign extension of ReadNumber: -2 is held as 64
    // bits and goes out as FE FF.
    case 'n': w.Put<std::int16_t>(static_cast<std::int16_t>(v.bits)); return true;
    case 'q': w.Put<std::uint16_t>(static_cast<std::uint16_t>(v.bits)); return true;
    case 'i': w.Put<std::int32_t>(static_cast<std::int32_t>(v.bits)); return true;
    case 'u': w.Put<std::uint32_t>(static_cast<std::uint32_t>(v.bits)); return true;
    case 'x': case 't': w.Put<std::uint64_t>(v.bits); return true;
    case 'd': w.Put<double>(v.real); return true;
    case 's': return IsBusText(v.text.data(), v.text.size(), true) && w.Text(v.text, false);
    case 'o': return IsObjectPath(v.text) && w.Text(v.text, false);
    case 'g': return IsSignature(v.text) && w.Text(v.text, true);
    case 'v':
      // The size test comes first because it guards items[0]. The content's type is written as a
      // signature ahead of the content itself.
      return v.items.size() == 1 && IsSingleType(v.items[0].type) && w.Text(v.items[0].type, true) &&
             WriteValue(w, v.items[0], depth + 1);
    case '(': case '{': {
      std::string fields;
      for (const Value& item : v.items) fields += item.type;
      // The items' types, joined, must equal the text between the brackets: "(is)" needs an "i"
      // and then an "s". The size test keeps size() - 2 from wrapping around.
      if (v.type.size() < 2 || fields != v.type.substr(1, v.type.size() - 2)) return false;
      w.Pad(8);
      for (const Value& item : v.items)
        if (!WriteValue(w, item, depth + 1)) return false;
      return true;
    }
    case 'a': {
      const std::string element = v.type.substr(1);
      // Must precede element[0] below: for a bare "a" the element type is empty.
      if (!IsSingleType(v.type)) return false;
      std::string& out = w.Out();
      w.Pad(4);
      const std::size_t lengthAt = out.size();
      w.Put<std::uint32_t>(0);
      // The padding before the first element is written even for an empty array and is not part of
      // the length. With the length at offset 0 and 'x' elements, start is 8, and two elements
      // give a length of 16.
      w.Pad(AlignmentOf(element[0]));
      const std::size_t start = out.size();
      // A byte array keeps its content in text, so items must be empty.
      if (element == "y") {
        if (!v.items.empty()) return false;
        out.append(v.text);
      } else {
        for (const Value& item : v.items)
          if (item.type != element || !WriteValue(w, item, depth + 1)) return false;
      }
      const std::size_t length = out.size() - start;
      if (length > kMaxArrayBytes) return false;
      const auto n = static_cast<std::uint32_t>(length);
      // The length is patched through its offset, since appending the elements may have moved the
      // string's storage.
      std::memcpy(&out[lengthAt], &n, sizeof n);
      return true;
    }
    default: return false;
  }
}

// ---- Reading -------------------------------------------------------------------------------

template <typename T>
T Swapped(T value) {
  // Exchanges bytes from the outside in: 0x01020304 becomes 0x04030201. A single byte is left as
  // it is.
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
  return value;
}

// Positions count from the start of the message, as the writer's alignment does. pos must never
// pass m_size, because the remaining size is computed unsigned as m_size - pos. The caller sets
// budget before ReadValue, which refuses everything at 0.
class Reader {
 public:
  Reader(const char* data, std::size_t size, bool swap) : m_data(data), m_size(size), m_swap(swap) {}
  std::size_t pos = 0;
  std::size_t budget = 0;

  // Padding up to a multiple of n, which must be zero.
  bool Align(std::size_t n) {
    // Rounds up: pos 13 with n = 8 gives 20 / 8 * 8 = 16.
    const std::size_t to = (pos + n - 1) / n * n;
    if (to > m_size) return false;
    for (; pos < to; ++pos)
      if (m_data[pos] != 0) return false;
    return true;
  }
  template <typename T>
  bool Get(T* value) {
    if (!Align(sizeof(T)) || m_size - pos < sizeof(T)) return false;
    std::memcpy(value, m_data + pos, sizeof(T));
    pos += sizeof(T);
    if (m_swap) *value = Swapped(*value);
    return true;
  }
  bool Text(std::string* text, bool signature) {
    std::uint32_t n = 0;
    if (signature) {
      std::uint8_t small = 0;
      if (!Get(&small)) return false;
      n = small;
    } else if (!Get(&n)) {
      return false;
    }
    // One byte more than the text must remain, for the NUL: with n = 3, three remaining bytes are
    // too few. The test also keeps the index after it in range.
    if (m_size - pos <= n || m_data[pos + n] != '\0') return false;
    text->assign(m_data + pos, n);
    pos += static_cast<std::size_t>(n) + 1;
    return true;
  }
  bool Bytes(std::size_t n, std::string* bytes) {
    if (m_size - pos < n) return false;
    bytes->assign(m_data + pos, n);
    pos += n;
    return true;
  }
  std::size_t Size() const { return m_size; }

 private:
  const char* m_data;
  std::size_t m_size;
  bool m_swap;
};

// Signed values are widened with their sign, so an int16 of -2 fills all 64 bits as -2; unsigned
// ones are filled with zeros.
template <typename Wire>
bool ReadNumber(Reader& r, char code, Value* out) {
  Wire wire{};
  if (!r.Get(&wire)) return false;
  out->type.assign(1, code);
  if constexpr (std::is_signed_v<Wire>)
    out->bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(wire));
  else
    out->bits = wire;
  return true;
}

// Reads the value of the complete type at sig[*at] (a valid signature).
bool ReadValue(Reader& r, const std::string& sig, std::size_t* at, Value* out, int depth) {
  // The budget is shared by the whole nested read and bounds how many Values a small input can
  // create. A byte array costs one however long it is, as its bytes are taken in one piece.
  if (depth > kMaxDepth || r.budget == 0) return false;
  --r.budget;
  const std::size_t typeStart = *at;
  const char c = sig[(*at)++];
  switch (c) {
    case 'y': return ReadNumber<std::uint8_t>(r, c, out);
    case 'b': {
      std::uint32_t v = 0;
      if (!r.Get(&v) || v > 1) return false;
      *out = Value::Bool(v != 0);
      return true;
    }
    case 'n': return ReadNumber<std::int16_t>(r, c, out);
    case 'q': return ReadNumber<std::uint16_t>(r, c, out);
    case 'i': return ReadNumber<std::int32_t>(r, c, out);
    case 'u': return ReadNumber<std::uint32_t>(r, c, out);
    case 'x': return ReadNumber<std::int64_t>(r, c, out);
    case 't': return ReadNumber<std::uint64_t>(r, c, out);
    case 'd': {
      // Read as an integer so that any byte swap is done before the bits become a double.
      std::uint64_t bits = 0;
      if (!r.Get(&bits)) return false;
      double d;
      std::memcpy(&d, &bits, sizeof d);
      *out = Value::Double(d);
      return true;
    }
    case 's': case 'o': case 'g': {
      std::string text;
      if (!r.Text(&text, c == 'g')) return false;
      if (c == 's' ? !IsBusText(text.data(), text.size(), true) : c == 'o' ? !IsObjectPath(text) : !IsSignature(text))
        return false;
      out->type.assign(1, c);
      out->text = std::move(text);
      return true;
    }
    case 'v': {
      std::string inner;
      if (!r.Text(&inner, true) || !IsSingleType(inner)) return false;
      Value content;
      // The content is read along its own signature with its own cursor; the outer *at has moved
      // past 'v' only.
      std::size_t innerAt = 0;
      if (!ReadValue(r, inner, &innerAt, &content, depth + 1)) return false;
      *out = Value::Variant(std::move(content));
      return true;
    }
    case 'a': {
      std::uint32_t length = 0;
      if (!r.Get(&length) || length > kMaxArrayBytes) return false;
      const std::size_t elementStart = *at;
      // Moves *at past the element type whatever the length says, so that after an empty array the
      // caller still stands at the next type.
      SkipType(sig, at, 0, 0);
      const std::string element = sig.substr(elementStart, *at - elementStart);
      // Align comes first, since the length does not include this padding; only then does the
      // remaining size tell whether the elements fit.
      if (!r.Align(AlignmentOf(element[0])) || r.Size() - r.pos < length) return false;
      const std::size_t end = r.pos + length;
      if (element == "y") {
        std::string bytes;
        if (!r.Bytes(length, &bytes)) return false;
        *out = Value::Bytes(std::move(bytes));
        return true;
      }
      out->type = "a" + element;
      out->items.clear();
      while (r.pos < end) {
        Value item;
        std::size_t elementAt = 0;
        if (!ReadValue(r, element, &elementAt, &item, depth + 1)) return false;
        out->items.push_back(std::move(item));
      }
      // An element may run past the end the length gave: 'u' elements with a length of 6 read 8
      // bytes and stop at end + 2, which is refused.
      return r.pos == end;
    }
    case '(': case '{': {
      const char close = c == '(' ? ')' : '}';
      if (!r.Align(8)) return false;
      out->items.clear();
      // The closing bracket is certain to come, because the signature was checked beforehand.
      while (sig[*at] != close) {
        Value item;
        if (!ReadValue(r, sig, at, &item, depth + 1)) return false;
        out->items.push_back(std::move(item));
      }
      ++*at;
      out->type = sig.substr(typeStart, *at - typeStart);
      return true;
    }
    default: return false;  // a file descriptor: none are passed here
  }
}

}  // namespace

// Unlike IsSingleType this accepts several types and also none, which is the signature of a
// message without a body.
bool IsSignature(const std::string& signature) {
  if (signature.size() > 255) return false;
  std::size_t at = 0;
  while (at < signature.size())
    if (!SkipType(signature, &at, 0, 0)) return false;
  return true;
}

bool IsObjectPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  if (path.size() == 1) return true;
  if (path.back() == '/') return false;
  // TRUE while the current path element has no character yet, so "/a//b" fails at its third slash.
  bool empty = true;
  for (std::size_t i = 1; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '/') {
      if (empty) return false;
      empty = true;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      empty = false;
    } else {
      return false;
    }
  }
  return true;
}

bool WriteMessage(const Message& message, std::string* out) {
  // Whatever out already holds stays; offsets and alignment count from here.
  const std::size_t base = out->size();
  out->reserve(base + 256 + message.path.size() + message.interface.size() + message.member.size() +
               message.errorName.size());
  std::string signature;
  // The body's signature is its values' types joined: an "i" and an "as" give "ias".
  for (const Value& v : message.body) signature += v.type;
  Writer h(*out, base);
  // Byte order, type, flags and protocol version fill offsets 0 to 3, the body's length stands at
  // 4, the serial at 8 and the fields' length at 12. The patches at the end rely on these offsets.
  h.Put<std::uint8_t>('l');
  h.Put<std::uint8_t>(static_cast<std::uint8_t>(message.type));
  h.Put<std::uint8_t>(message.noReply ? 1 : 0);
  h.Put<std::uint8_t>(1);
  h.Put<std::uint32_t>(0);  // the body's length, below
  h.Put<std::uint32_t>(message.serial);
  h.Put<std::uint32_t>(0);  // the fields' length, below
  bool ok = IsSignature(signature);
  // Each field starts at a multiple of 8 with its code, then a one-letter signature with length
  // and NUL, then the value. An empty text leaves the field out, and after the first refusal
  // nothing more is added.
  auto field = [&](std::uint8_t code, const char* type, const std::string& text) {
    if (text.empty() || !ok) return;
    h.Pad(8);
    h.Put<std::uint8_t>(code);
    out->append({'\1', type[0], '\0'});
    if (type[0] == 'o') ok = IsObjectPath(text);
    if (type[0] == 's') ok = IsBusText(text.data(), text.size(), true);
    ok = ok && h.Text(text, type[0] == 'g');
  };
  field(1, "o", message.path);
  field(2, "s", message.interface);
  field(3, "s", message.member);
  field(4, "s", message.errorName);
  if (message.replySerial) {
    h.Pad(8);
    h.Put<std::uint8_t>(5);
    out->append({'\1', 'u', '\0'});
    h.Put<std::uint32_t>(message.replySerial);
  }
  field(6, "s", message.destination);
  field(7, "s", message.sender);
  field(8, "g", signature);
  // Taken before the padding, which the fields' length leaves out: fields ending at offset 45 give
  // 29, and the body starts at 48.
  const auto fieldsLength = static_cast<std::uint32_t>(out->size() - base - 16);
  h.Pad(8);
  const std::size_t bodyStart = out->size();
  for (const Value& v : message.body)
    if (ok) ok = WriteValue(h, v, 0);
  const std::size_t total = out->size() - base;
  if (!ok || total > kMaxMessageBytes) {
    // Drops all of this message, leaving what stood before base.
    out->resize(base);
    return false;
  }
  const auto bodyLength = static_cast<std::uint32_t>(out->size() - bodyStart);
  std::memcpy(&(*out)[base + 4], &bodyLength, sizeof bodyLength);
  std::memcpy(&(*out)[base + 12], &fieldsLength, sizeof fieldsLength);
  return true;
}

namespace {

// Offsets from the start of the message, with fieldsEnd <= bodyStart <= total.
struct FixedHeader {
  bool swap = false;
  std::uint32_t serial = 0;
  std::size_t fieldsEnd = 0;
  std::size_t bodyStart = 0;
  std::size_t total = 0;
};

// The fixed 16 bytes: 1 when read, 0 when fewer are there, -1 when they are no header.
int ReadFixedHeader(const char* data, std::size_t size, FixedHeader* h) {
  if (size < 16) return 0;
  if ((data[0] != 'l' && data[0] != 'B') || data[3] != 1) return -1;
  h->swap = data[0] == 'B';
  std::uint32_t bodyLength, fieldsLength;
  std::memcpy(&bodyLength, data + 4, 4);
  std::memcpy(&h->serial, data + 8, 4);
  std::memcpy(&fieldsLength, data + 12, 4);
  if (h->swap) {
    bodyLength = Swapped(bodyLength);
    h->serial = Swapped(h->serial);
    fieldsLength = Swapped(fieldsLength);
  }
  // Each length is limited by itself before they are added, so the sums below cannot overflow.
  if (h->serial == 0 || fieldsLength > kMaxMessageBytes || bodyLength > kMaxMessageBytes) return -1;
  // With fields of 29 bytes and a body of 12, fieldsEnd is 45, bodyStart is 52 / 8 * 8 = 48 and
  // total is 60.
  h->fieldsEnd = 16 + static_cast<std::size_t>(fieldsLength);
  h->bodyStart = (h->fieldsEnd + 7) / 8 * 8;
  h->total = h->bodyStart + bodyLength;
  return h->total > kMaxMessageBytes ? -1 : 1;
}

}  // namespace

long MessageSize(const char* data, std::size_t size) {
  FixedHeader h;
  const int r = ReadFixedHeader(data, size, &h);
  return r <= 0 ? r : static_cast<long>(h.total);
}

// Failures come in two kinds. A bad header gives -1; a body that cannot be read still gives the
// message's size, with bodyRead FALSE, so the caller can step over it to the next message.
long ReadMessage(const char* data, std::size_t size, Message* out) {
  FixedHeader fixed;
  const int state = ReadFixedHeader(data, size, &fixed);
  if (state <= 0) return state;
  const bool swap = fixed.swap;
  const std::uint32_t serial = fixed.serial;
  const std::size_t bodyStart = fixed.bodyStart;
  const std::size_t total = fixed.total;
  // Nothing beyond the fixed header is looked at until the whole message is there.
  if (size < total) return 0;

  // Bounded at fieldsEnd so that no field can reach into the body.
  Reader r(data, fixed.fieldsEnd, swap);  // the header fields, then the body
  r.pos = 16;
  Message m;
  m.type = static_cast<MessageType>(data[1]);
  m.noReply = (data[2] & 1) != 0;
  m.serial = serial;
  std::string signature;
  // The header fields, (yv) each: the known ones read directly.
  while (r.pos < fixed.fieldsEnd) {
    std::uint8_t code = 0;
    if (!r.Align(8)) return -1;
    std::string type;
    if (!r.Get(&code) || !r.Text(&type, true) || !IsSingleType(type)) return -1;
    static const char kTypes[] = "?osssussgu";  // the type of each known field
    // Codes 1 to 9 are known. Another field is still read and checked, to find where it ends, then
    // dropped; each gets a fresh budget, and depth 1 counts the variant around it.
    if (code == 0 || code >= sizeof kTypes - 1) {
      Value skipped;
      std::size_t at = 0;
      r.budget = kMaxHeaderValues;
      if (!ReadValue(r, type, &at, &skipped, 1)) return -1;
      continue;
    }
    if (type.size() != 1 || type[0] != kTypes[code]) return -1;
    if (type[0] == 'u') {
      std::uint32_t number = 0;
      if (!r.Get(&number)) return -1;
      if (code == 5) m.replySerial = number;
      if ((code == 5 && number == 0) || (code == 9 && number != 0)) return -1;  // no file descriptors are passed
      continue;
    }
    std::string text;
    if (!r.Text(&text, type[0] == 'g')) return -1;
    if (type[0] == 'o' ? !IsObjectPath(text) : type[0] == 'g' ? !IsSignature(text) : !IsBusText(text.data(), text.size(), true))
      return -1;
    // Indexed by code, in step with kTypes. The null places are not reached: code 0 is skipped
    // above, and codes 5 and 9 are numbers handled before this.
    std::string* fields[] = {nullptr, &m.path, &m.interface, &m.member, &m.errorName, nullptr, &m.destination, &m.sender, &signature};
    *fields[code] = std::move(text);
  }
  // The same start with a wider bound, so alignment goes on counting from the message's first
  // byte.
  r = Reader(data, total, swap);
  r.pos = fixed.fieldsEnd;
  if (!r.Align(8) || r.pos != bodyStart) return -1;
  // Required fields are checked only now because they may arrive in any order.
  switch (m.type) {
    case MessageType::call: if (m.path.empty() || m.member.empty()) return -1; break;
    case MessageType::reply: if (!m.replySerial) return -1; break;
    case MessageType::error: if (!m.replySerial || m.errorName.empty()) return -1; break;
    case MessageType::signal: if (m.path.empty() || m.interface.empty() || m.member.empty()) return -1; break;
    default: break;  // a type of a later version: ignored by the reader of the message
  }

  r.budget = kMaxValuesPerMessage;
  std::size_t at = 0;
  // Counts the complete types first so that body is allocated once.
  std::size_t count = 0;
  while (at < signature.size() && SkipType(signature, &at, 0, 0)) ++count;
  m.body.reserve(count);
  at = 0;
  while (m.bodyRead && at < signature.size()) {
    m.body.emplace_back();
    m.bodyRead = ReadValue(r, signature, &at, &m.body.back(), 0);
  }
  // Bytes left over count as a failure too, such as a body of 4 bytes with an empty signature.
  // Values read before the failure are dropped, so body is never partly filled.
  if (!m.bodyRead || r.pos != total) {
    m.body.clear();
    m.bodyRead = false;
  }
  *out = std::move(m);
  return static_cast<long>(total);
}

}  // namespace qx_bus
