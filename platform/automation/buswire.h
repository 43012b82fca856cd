#pragma once
// The bus's wire format (the D-Bus message format), written and read here
// for the direct connections between two processes: a message is a fixed
// header, the header fields, then the body, every value aligned as the
// format says. Messages are written little-endian and read in either byte
// order. Reading checks everything a peer could get wrong: sizes, padding,
// texts (UTF-8, no NUL), object paths, signatures, nesting (at most 64
// containers deep) and the number of values (kMaxValuesPerMessage).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/automation/busvalue.h"

namespace qx_bus {

// At most this many values (elements, fields and variants each count one)
// are read from one message; a larger body is refused unread.
inline constexpr std::size_t kMaxValuesPerMessage = 2'000'000;
// The largest message, as the format allows.
inline constexpr std::size_t kMaxMessageBytes = 128u << 20;

enum class MessageType : std::uint8_t { call = 1, reply = 2, error = 3, signal = 4 };

struct Message {
  MessageType type = MessageType::call;
  bool noReply = false;           // a call whose caller wants no answer
  std::uint32_t serial = 0;
  std::uint32_t replySerial = 0;  // the call an answer answers
  std::string path;
  std::string interface;
  std::string member;
  std::string errorName;
  std::string destination;
  std::string sender;
  Values body;
  bool bodyRead = true;           // FALSE: the header was sound, the body could not be read
};

// Appends message in the wire format to out; FALSE (out unchanged) when it
// cannot be written: a value that does not match its type, a text that is
// not one, a message too large.
bool WriteMessage(const Message& message, std::string* out);

// The size of the message at the start of data, as its fixed header says:
// 0 when fewer than 16 bytes are there, -1 when they are not a message's.
long MessageSize(const char* data, std::size_t size);

// Reads the message at the start of data: its size in bytes when it is
// complete (*out filled in), 0 when more bytes are needed to tell, -1 when
// the bytes are not a message (a peer that sends them is cut off).
long ReadMessage(const char* data, std::size_t size, Message* out);

// TRUE when signature is a valid sequence of complete types.
bool IsSignature(const std::string& signature);
// TRUE when path is a valid object path.
bool IsObjectPath(const std::string& path);

}  // namespace qx_bus
