#pragma once
// One value of a bus message, whatever carried it (the bus daemon's
// connection or a direct connection): its complete type signature and its
// content. The transports read every argument of a message into this form and
// write it from it, so that what the automation runtime makes of a message
// (the VARIANTs, the served call) is worked out in one place.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx_bus {

struct Value {
  std::string type;           // the value's complete signature: "i", "v", "(qv)", "av", ...
  std::uint64_t bits = 0;     // y b n q i u x t: the number (signed ones sign-extended)
  double real = 0;            // d
  std::string text;           // s o g; the bytes of an "ay"
  std::vector<Value> items;   // v: its content; (..): the fields; a..: the elements; {..}: key and value

  char Code() const { return type.empty() ? '\0' : type[0]; }
  bool Is(const char* signature) const { return type == signature; }
  // The number of an integer or truth value; FALSE for any other type.
  bool Integer(std::int64_t* out) const;

  static Value Byte(std::uint8_t v) { return Number("y", v); }
  static Value Bool(bool v) { return Number("b", v ? 1 : 0); }
  static Value Int16(std::int16_t v) { return Number("n", static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); }
  static Value UInt16(std::uint16_t v) { return Number("q", v); }
  static Value Int32(std::int32_t v) { return Number("i", static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); }
  static Value UInt32(std::uint32_t v) { return Number("u", v); }
  static Value Int64(std::int64_t v) { return Number("x", static_cast<std::uint64_t>(v)); }
  static Value UInt64(std::uint64_t v) { return Number("t", v); }
  static Value Double(double v);
  static Value String(std::string v) { return Text("s", std::move(v)); }
  static Value Path(std::string v) { return Text("o", std::move(v)); }
  static Value Bytes(std::string v) { return Text("ay", std::move(v)); }
  static Value Variant(Value content);
  static Value Struct(std::vector<Value> fields);
  // An array of elements of type element (an empty one too).
  static Value Array(const std::string& element, std::vector<Value> elements);
  // A value that none of the runtime's forms can hold (a file descriptor,
  // a type a transport does not read): refused wherever it is used.
  static Value Unreadable() { return Text("?", {}); }

 private:
  static Value Number(const char* type, std::uint64_t bits);
  static Value Text(const char* type, std::string text);
};

using Values = std::vector<Value>;

// TRUE when text is a bus string: well-formed UTF-8 (no overlong forms, no
// surrogates, nothing beyond U+10FFFF) without NUL; and, unless lenient,
// without noncharacters (which older bus libraries refuse).
bool IsBusText(const char* text, std::size_t size, bool lenient = false);

// One method call as it arrived, on the bus or on a direct connection.
struct Call {
  std::string path;
  std::string interface;
  std::string member;
  Values args;
  bool argsRead = true;        // FALSE: the arguments could not be read
  std::string caller;          // the caller's unique bus name; empty: not known (a direct connection not attached)
  std::string claimedSender;   // the sender the message names (on a direct connection written by the caller)
  bool direct = false;         // came on a direct connection
};

// The answer to a call: its return values, or an error.
struct Reply {
  std::string error;   // the error's name; empty for a method return
  std::string text;    // the error's text
  Values args;         // the return values, or the error's values after its text
  std::function<void()> then;  // what the server does once the answer is sent

  bool Failed() const { return !error.empty(); }
  static Reply Error(std::string name, std::string text, Values args = {}) {
    Reply reply;
    reply.error = std::move(name);
    reply.text = std::move(text);
    reply.args = std::move(args);
    return reply;
  }
};

}  // namespace qx_bus
