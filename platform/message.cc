/*
 * Turns messages into bytes and back, and gives typed access to their parameters by name. Encoding
 * adds up the size first, then appends field after field through the Put helpers; decoding moves
 * one Reader forward over the payload, checking each length before using it. The two directions
 * must keep the same field order. Typed reads go through Find, so an absent name or a wrong type
 * raises before the variant is opened.
 */
#include "platform/message.h"

#include <algorithm>
#include <set>

namespace vellmark::platform {

namespace {

const char* TypeName(ParamType type) {
  switch (type) {
    case ParamType::Integer: return "Integer";
    case ParamType::Boolean: return "Boolean";
    case ParamType::Widestring: return "Widestring";
    case ParamType::Binary: return "Binary";
  }
  return "unknown";
}

void PutU8(std::string& out, std::uint8_t v) { out += static_cast<char>(v); }
// Low byte first: 0x1234 goes out as 34 12.
void PutU16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutName(std::string& out, const std::string& name) {
  // The length travels in one byte, so 255 is the longest name; the error quotes just the first 32
  // bytes.
  if (name.size() > 255) throw EMessageFormat("Name too long: " + name.substr(0, 32) + "...");
  PutU8(out, static_cast<std::uint8_t>(name.size()));
  out += name;
}
void PutLong(std::string& out, std::string_view bytes) {
  if (bytes.size() > 0xFFFFFFFFu) throw EMessageFormat("Value too long");
  PutU32(out, static_cast<std::uint32_t>(bytes.size()));
  out.append(bytes.data(), bytes.size());
}

// Reads from a payload, never past its end.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  std::size_t Left() const { return data_.size() - pos_; }
  void Need(std::size_t n, const char* what) const {
    // Compares n with what is left instead of adding it to pos_, so a huge declared length cannot
    // overflow the sum.
    if (n > Left()) throw EMessageFormat(std::string("Malformed message: truncated ") + what);
  }
  std::uint8_t U8(const char* what) {
    Need(1, what);
    return static_cast<std::uint8_t>(data_[pos_++]);
  }
  std::uint16_t U16(const char* what) {
    Need(2, what);
    std::uint16_t v = static_cast<std::uint8_t>(data_[pos_]) |
                      static_cast<std::uint16_t>(static_cast<std::uint8_t>(data_[pos_ + 1]) << 8);
    pos_ += 2;
    return v;
  }
  std::uint32_t U32(const char* what) {
    Need(4, what);
    std::uint32_t v = 0;
    // Starts at the highest byte and shifts down to the lowest: 78 56 34 12 builds 0x12, 0x1234,
    // 0x123456, then 0x12345678.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(data_[pos_ + i]);
    pos_ += 4;
    return v;
  }
  std::string Bytes(std::size_t n, const char* what) {
    Need(n, what);
    std::string out(data_.substr(pos_, n));
    pos_ += n;
    return out;
  }
  // The length byte is read while the argument is evaluated, so pos_ already stands on the name's
  // first byte when Bytes starts. A zero length gives an empty name.
  std::string Name(const char* what) { return Bytes(U8(what), what); }

 private:
  // Borrowed, not copied: the payload must outlive the Reader.
  std::string_view data_;
  // Moves only after Need has passed, so it stays within data_.size() and Left() cannot wrap below
  // zero.
  std::size_t pos_ = 0;
};

Param ReadParam(Reader& in) {
  Param p;
  p.name = in.Name("parameter name");
  auto type = in.U8("parameter type");
  // The cast accepts every byte value; unknown types are caught by the default case.
  switch (static_cast<ParamType>(type)) {
    case ParamType::Integer: p.value = static_cast<std::int32_t>(in.U32("Integer")); break;
    case ParamType::Boolean: {
      auto b = in.U8("Boolean");
      if (b > 1)
        throw EMessageFormat("Malformed message: Boolean \"" + p.name + "\" is not 0 or 1");
      p.value = b == 1;
      break;
    }
    case ParamType::Widestring: {
      std::uint32_t units = in.U32("Widestring");
      // Doubled as size_t: in 32 bits, 0x80000001 units would wrap to 2 bytes and pass. Checking
      // before text is sized means a false count cannot cause a large allocation.
      in.Need(std::size_t{units} * 2, "Widestring");
      std::string raw = in.Bytes(std::size_t{units} * 2, "Widestring");
      std::u16string text(units, u'\0');
      for (std::size_t i = 0; i < units; ++i) {
        text[i] = static_cast<char16_t>(static_cast<std::uint8_t>(raw[2 * i]) |
                                        (static_cast<std::uint8_t>(raw[2 * i + 1]) << 8));
      }
      p.value = std::move(text);
      break;
    }
    case ParamType::Binary: p.value = in.Bytes(in.U32("Binary"), "Binary"); break;
    default:
      throw EMessageFormat("Malformed message: unknown type " + std::to_string(type) +
                           " of parameter \"" + p.name + "\"");
  }
  return p;
}

}  // namespace

Message::Message(MessageKind kind, std::string library, std::string service, std::string operation)
    : kind_(kind),
      library_(std::move(library)),
      service_(std::move(service)),
      operation_(std::move(operation)) {}

// Repeats the request's three names so the reply shows which call failed; the request's parameters
// are not carried over.
Message Message::MakeException(const Message& request, std::string className, std::string text) {
  Message m(MessageKind::Exception, request.library_, request.service_, request.operation_);
  m.exception_class_ = std::move(className);
  m.exception_text_ = std::move(text);
  return m;
}

// In these writers the value's exact type selects the variant alternative, and its index gives the
// wire type. Names are not checked for repeats here, yet DecodeMessage rejects a message that has
// them.
void Message::WriteInteger(std::string name, std::int32_t value) {
  params_.push_back({std::move(name), value});
}
void Message::WriteBoolean(std::string name, bool value) {
  params_.push_back({std::move(name), value});
}
void Message::WriteWidestring(std::string name, std::u16string value) {
  params_.push_back({std::move(name), std::move(value)});
}
void Message::WriteBinary(std::string name, std::string value) {
  params_.push_back({std::move(name), std::move(value)});
}

// Stops at the first parameter with the name, and raises there if its type differs. The reference
// points into params_, so adding a parameter may leave it dangling.
const Param& Message::Find(std::string_view name, ParamType type) const {
  for (const Param& p : params_) {
    if (p.name != name) continue;
    if (p.Type() != type) {
      throw EMessageFormat("Parameter \"" + std::string(name) + "\" is " + TypeName(p.Type()) +
                           ", expected " + TypeName(type));
    }
    return p;
  }
  throw EMessageFormat("Parameter \"" + std::string(name) + "\" missing from " + operation_);
}

std::int32_t Message::ReadInteger(std::string_view name) const {
  return std::get<std::int32_t>(Find(name, ParamType::Integer).value);
}
bool Message::ReadBoolean(std::string_view name) const {
  return std::get<bool>(Find(name, ParamType::Boolean).value);
}
const std::u16string& Message::ReadWidestring(std::string_view name) const {
  return std::get<std::u16string>(Find(name, ParamType::Widestring).value);
}
const std::string& Message::ReadBinary(std::string_view name) const {
  return std::get<std::string>(Find(name, ParamType::Binary).value);
}
std::string Message::TakeBinary(std::string_view name) {
  // Find returns a const reference, which cannot be moved from, so it serves as the check and the
  // loop below locates the parameter again.
  Find(name, ParamType::Binary);  // raises when absent or mistyped
  for (Param& p : params_) {
    // The parameter stays in the list with its value moved out, so a second take of the same name
    // does not raise and should not be relied on for the content.
    if (p.name == name) return std::move(std::get<std::string>(p.value));
  }
  return {};
}

namespace {

// The encoded size of a message, so that encoding allocates once.
std::size_t EncodedSize(const Message& m) {
  // Two bytes for version and kind, three for the name lengths. With one-letter names and one
  // Boolean "x": 2 + 3 + 3, then 2 for the count, 1 + 1 + 1 for its name and type, 1 for the
  // value, 14 in all. Keep this in step with EncodeMessage, or the single allocation is lost.
  std::size_t size = 2 + 3 + m.Library().size() + m.Service().size() + m.Operation().size();
  if (m.Kind() == MessageKind::Exception) {
    return size + 1 + m.ExceptionClass().size() + 4 + m.ExceptionText().size();
  }
  size += 2;
  for (const Param& p : m.Params()) {
    size += 1 + p.name.size() + 1;
    switch (p.Type()) {
      case ParamType::Integer: size += 4; break;
      case ParamType::Boolean: size += 1; break;
      case ParamType::Widestring: size += 4 + 2 * std::get<std::u16string>(p.value).size(); break;
      case ParamType::Binary: size += 4 + std::get<std::string>(p.value).size(); break;
    }
  }
  return size;
}

}  // namespace

std::string EncodeMessage(const Message& m, std::size_t room) {
  std::string out(room, '\0');
  // Reserving room as well as the encoding keeps the appends below from reallocating and leaving
  // copies of the bytes in freed buffers.
  out.reserve(room + EncodedSize(m));
  PutU8(out, kMessageVersion);
  PutU8(out, static_cast<std::uint8_t>(m.Kind()));
  PutName(out, m.Library());
  PutName(out, m.Service());
  PutName(out, m.Operation());
  // An exception ends after its text: it has no parameter count, and parameters held by such a
  // message are not written.
  if (m.Kind() == MessageKind::Exception) {
    PutName(out, m.ExceptionClass());
    PutLong(out, m.ExceptionText());
    return out;
  }
  if (m.Params().size() > 0xFFFF) throw EMessageFormat("Too many parameters");
  PutU16(out, static_cast<std::uint16_t>(m.Params().size()));
  for (const Param& p : m.Params()) {
    PutName(out, p.name);
    PutU8(out, static_cast<std::uint8_t>(p.Type()));
    switch (p.Type()) {
      case ParamType::Integer:
        // The cast keeps the two's complement bits, so -2 goes out as FE FF FF FF and ReadParam
        // turns it back.
        PutU32(out, static_cast<std::uint32_t>(std::get<std::int32_t>(p.value)));
        break;
      case ParamType::Boolean: PutU8(out, std::get<bool>(p.value) ? 1 : 0); break;
      case ParamType::Widestring: {
        const auto& text = std::get<std::u16string>(p.value);
        // Counts UTF-16 units, not characters: a surrogate pair counts as 2 and takes four bytes.
        PutU32(out, static_cast<std::uint32_t>(text.size()));
        for (char16_t c : text) PutU16(out, static_cast<std::uint16_t>(c));
        break;
      }
      case ParamType::Binary: PutLong(out, std::get<std::string>(p.value)); break;
    }
  }
  return out;
}

Message DecodeMessage(std::string_view payload) {
  Reader in(payload);
  auto version = in.U8("version");
  if (version != kMessageVersion) {
    throw EMessageFormat("Malformed message: version " + std::to_string(version) +
                         " is not supported");
  }
  auto kind = in.U8("kind");
  // Must come before the cast to MessageKind below, which checks nothing; a new kind needs this
  // upper bound raised.
  if (kind < 1 || kind > 3) {
    throw EMessageFormat("Malformed message: unknown kind " + std::to_string(kind));
  }
  std::string library = in.Name("library name");
  std::string service = in.Name("service name");
  std::string operation = in.Name("operation name");
  Message m(static_cast<MessageKind>(kind), std::move(library), std::move(service),
            std::move(operation));
  if (m.Kind() == MessageKind::Exception) {
    std::string cls = in.Name("exception class");
    std::string text = in.Bytes(in.U32("exception text"), "exception text");
    // MakeException copies the names out of m into a new message before the assignment replaces m,
    // so passing m itself is fine.
    m = Message::MakeException(m, std::move(cls), std::move(text));
  } else {
    // Nothing is reserved from this count. A parameter takes at least three bytes, so a count
    // larger than the payload can hold ends in a truncation error.
    std::uint16_t count = in.U16("parameter count");
    auto& params = m.MutableParams();
    // A few names are compared one by one; many go through a set.
    constexpr std::uint16_t kFewParams = 8;
    std::set<std::string> names;
    for (std::uint16_t i = 0; i < count; ++i) {
      Param p = ReadParam(in);
      // The choice rests on the declared count, so one method serves the whole message and the set
      // never misses earlier names. insert copies the name, so moving p afterwards leaves the set
      // intact.
      bool repeated =
          count <= kFewParams
              ? std::any_of(params.begin(), params.end(),
                            [&p](const Param& earlier) { return earlier.name == p.name; })
              : !names.insert(p.name).second;
      if (repeated) {
        throw EMessageFormat("Malformed message: parameter \"" + p.name + "\" repeated");
      }
      params.push_back(std::move(p));
    }
  }
  // The fields must use up the payload exactly; even one byte left over rejects the whole message.
  if (in.Left() != 0) {
    throw EMessageFormat("Malformed message: " + std::to_string(in.Left()) +
                         " bytes after the end");
  }
  return m;
}

}  // namespace vellmark::platform
