// One remote-call message: a request, a response or an exception, with
// typed parameters that travel by name in the order they were written.
//
// Wire form (all integers little-endian), carried inside one frame (see
// frame_io.h):
//   version:u8 (= kMessageVersion)  kind:u8 (1 request, 2 response, 3 exception)
//   library:name  service:name  operation:name        name = len:u8 bytes
//   request/response: count:u16 then count times
//       name  type:u8  value
//       Integer 1: i32 | Boolean 2: u8 0 or 1 | Widestring 3: units:u32 u16*units
//       Binary 4: len:u32 bytes
//   exception: class:name  text:len:u32 UTF-8 bytes
// Decoding is strict: every count is checked against the bytes that are
// left, unknown kinds and types, a Boolean other than 0 or 1, a repeated
// parameter name and trailing bytes are errors (EMessageFormat).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "toolkit/util/exception.h"

namespace vellmark::platform {

constexpr std::uint8_t kMessageVersion = 1;

// A message that cannot be decoded, or a parameter that is missing or has
// the wrong type.
class EMessageFormat : public halvex::Exception {
 public:
  using halvex::Exception::Exception;
};

enum class MessageKind : std::uint8_t { Request = 1, Response = 2, Exception = 3 };
enum class ParamType : std::uint8_t { Integer = 1, Boolean = 2, Widestring = 3, Binary = 4 };

// A Binary value is a byte string; it belongs to whoever holds the message.
struct Param {
  std::string name;
  std::variant<std::int32_t, bool, std::u16string, std::string> value;
  ParamType Type() const { return static_cast<ParamType>(value.index() + 1); }
};

class Message {
 public:
  Message() = default;
  Message(MessageKind kind, std::string library, std::string service, std::string operation);
  static Message MakeException(const Message& request, std::string className, std::string text);

  MessageKind Kind() const { return kind_; }
  const std::string& Library() const { return library_; }
  const std::string& Service() const { return service_; }
  const std::string& Operation() const { return operation_; }
  // Exception responses only.
  const std::string& ExceptionClass() const { return exception_class_; }
  const std::string& ExceptionText() const { return exception_text_; }

  void WriteInteger(std::string name, std::int32_t value);
  void WriteBoolean(std::string name, bool value);
  void WriteWidestring(std::string name, std::u16string value);
  void WriteBinary(std::string name, std::string value);

  // Raise EMessageFormat naming the parameter when it is absent or of
  // another type.
  std::int32_t ReadInteger(std::string_view name) const;
  bool ReadBoolean(std::string_view name) const;
  const std::u16string& ReadWidestring(std::string_view name) const;
  const std::string& ReadBinary(std::string_view name) const;
  // Moves a Binary out (for large results).
  std::string TakeBinary(std::string_view name);

  const std::vector<Param>& Params() const { return params_; }
  std::vector<Param>& MutableParams() { return params_; }

 private:
  const Param& Find(std::string_view name, ParamType type) const;

  MessageKind kind_ = MessageKind::Request;
  std::string library_, service_, operation_;
  std::string exception_class_, exception_text_;
  std::vector<Param> params_;
};

// room: zero bytes left before the encoding (for a frame header).
std::string EncodeMessage(const Message& message, std::size_t room = 0);
Message DecodeMessage(std::string_view payload);

}  // namespace vellmark::platform
