/*
 * Turns registry text into RegistryData and back. Parsing walks the text line by line and gives
 * each line to a LineParser, whose cursor moves through name, '=' and data; the first mistake
 * throws, so no partial result gets out. Formatting passes names and data through Quote, whose
 * escapes LineParser::Quoted undoes. Both directions keep the order of the vectors, and the sets
 * used while parsing only detect repeats.
 */
#include "platform/registry_file.h"

#include <set>

#include "platform/text.h"

namespace vellmark::platform {

namespace {

constexpr char kHeader[] = "; Vellmark per-user registry";

// Refuses bytes that would break the bracketed line, and empty names, which show as a leading,
// trailing or doubled backslash. Bytes from 0x80 up pass, so names may hold UTF-8.
bool ValidKeyPath(std::string_view path) {
  if (path.empty() || path.front() == '\\' || path.back() == '\\') return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == ']' || c == '[' || c == 0x7F) return false;
    if (c == '\\' && i + 1 < path.size() && path[i + 1] == '\\') return false;
  }
  return true;
}

// Escapes the UTF-8 bytes one by one; those of multi-byte characters are 0x80 or more and pass
// unchanged. A newline becomes \x0A, which keeps a value on one line for the parser.
std::string Quote(std::u16string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char c : Utf16ToUtf8(text)) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A cursor over one line. It keeps a view and a reference, so the line's text and the source name
// must outlive it.
class LineParser {
 public:
  LineParser(std::string_view line, const std::string& source, std::size_t number)
      : line_(line), source_(source), number_(number) {}

  [[noreturn]] void Fail(const std::string& reason) const {
    throw ERegistryError(source_ + ": line " + std::to_string(number_) + ": " + reason);
  }

  std::u16string Quoted() {
    if (pos_ >= line_.size() || line_[pos_] != '"') Fail("expected '\"'");
    ++pos_;
    std::string bytes;
    for (;;) {
      if (pos_ >= line_.size()) Fail("unterminated string");
      char c = line_[pos_++];
      if (c == '"') break;
      if (c != '\\') {
        bytes += c;
        continue;
      }
      if (pos_ >= line_.size()) Fail("unterminated escape");
      char e = line_[pos_++];
      if (e == '\\' || e == '"') {
        bytes += e;
      } else if (e == 'x' && pos_ + 2 <= line_.size() && IsHex(line_[pos_]) &&
                 IsHex(line_[pos_ + 1])) {
        bytes += static_cast<char>(HexValue(line_[pos_]) * 16 + HexValue(line_[pos_ + 1]));
        pos_ += 2;
      } else {
        Fail("unknown escape");
      }
    }
    // Converted only once complete, since the bytes of one character may come partly from \x
    // escapes.
    return Utf8ToUtf16(bytes);
  }

  void Expect(char c) {
    if (pos_ >= line_.size() || line_[pos_] != c) Fail(std::string("expected '") + c + "'");
    ++pos_;
  }
  void End() const {
    if (pos_ != line_.size()) Fail("unexpected text after the value");
  }

 private:
  static bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  }
  // Needs a digit that passed IsHex. Setting bit 0x20 folds upper case to lower: 'F' becomes 'f',
  // 102 - 97 + 10 = 15.
  static int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

  std::string_view line_;
  const std::string& source_;
  std::size_t number_;
  std::size_t pos_ = 0;
};

}  // namespace

const RegistryKey* RegistryData::FindKey(std::string_view path) const {
  for (const RegistryKey& key : keys) {
    if (key.path == path) return &key;
  }
  return nullptr;
}

// The reference, like a pointer from FindKey, lasts only until another key is added, because keys
// may then move.
RegistryKey& RegistryData::OpenKey(std::string_view path) {
  for (RegistryKey& key : keys) {
    if (key.path == path) return key;
  }
  keys.push_back(RegistryKey{std::string(path), {}});
  return keys.back();
}

RegistryData ParseRegistryText(std::string_view text, const std::string& source) {
  RegistryData data;
  bool in_key = false;
  std::set<std::string> key_paths;
  std::set<std::u16string> value_names;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    LineParser parser(line, source, number);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') parser.Fail("expected ']'");
      // A lone "[" has already failed the test for ']', so the size is at least 2 here.
      std::string_view path = line.substr(1, line.size() - 2);
      if (!ValidKeyPath(path)) parser.Fail("bad key path");
      if (!key_paths.insert(std::string(path)).second) parser.Fail("key repeated");
      data.keys.push_back(RegistryKey{std::string(path), {}});
      in_key = true;
      // Names must be unique within one key only; another key may use them again.
      value_names.clear();
      continue;
    }
    if (!in_key) parser.Fail("value outside a key");
    RegistryValue value;
    value.name = parser.Quoted();
    parser.Expect('=');
    value.data = parser.Quoted();
    parser.End();
    if (!value_names.insert(value.name).second) parser.Fail("value repeated");
    // The set took its own copy of the name, so the value can be moved now.
    data.keys.back().values.push_back(std::move(value));
  }
  return data;
}

std::string FormatRegistryText(const RegistryData& data) {
  std::string out = std::string(kHeader) + "\n";
  for (const RegistryKey& key : data.keys) {
    out += "\n[" + key.path + "]\n";
    for (const RegistryValue& v : key.values) out += Quote(v.name) + "=" + Quote(v.data) + "\n";
  }
  return out;
}

}  // namespace vellmark::platform
