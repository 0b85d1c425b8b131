/*
 * Parses JSON text by recursive descent into a tree of Json values. Value looks at the next
 * character, picks the kind, and calls itself for array items and object fields, while String and
 * its helpers decode text. The methods share one position that only moves forward, and the first
 * error ends the parse with an exception.
 */
#include "tests/common/json.h"

#include <cctype>
#include <stdexcept>

#include "tests/common/files.h"

namespace halvex::test {

namespace {

// Keeps a reference to the text, not a copy, so the text must outlive the parser.
class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) {}
  // The whole text is one value.
  Json Document() {
    Json v = Value();
    Skip();
    if (pos_ != s_.size()) throw std::runtime_error("json: text after the value");
    return v;
  }
  // Leaves pos_ just past the value, so the caller can look for a comma or a closing bracket.
  Json Value() {
    Skip();
    if (pos_ >= s_.size()) throw std::runtime_error("json: unexpected end");
    const char c = s_[pos_];
    Json v;
    if (c == '{') {
      v.kind = Json::kObject;
      ++pos_;
      Skip();
      // The empty object is handled here because the loop demands a key first. For the same reason
      // a comma before the closing brace throws.
      if (Peek('}')) return ++pos_, v;
      for (;;) {
        Skip();
        std::string key = String();
        Skip();
        Expect(':');
        // A repeated key overwrites the earlier value.
        v.fields[key] = Value();
        Skip();
        if (Peek(',')) {
          ++pos_;
          continue;
        }
        Expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.kind = Json::kArray;
      ++pos_;
      Skip();
      if (Peek(']')) return ++pos_, v;
      for (;;) {
        v.items.push_back(Value());
        Skip();
        if (Peek(',')) {
          ++pos_;
          continue;
        }
        Expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = Json::kString;
      v.text = String();
      return v;
    }
    // compare stops at the end of the text, so a shorter remainder is simply unequal.
    if (s_.compare(pos_, 4, "true") == 0) {
      pos_ += 4;
      v.kind = Json::kBool;
      v.boolean = true;
      return v;
    }
    if (s_.compare(pos_, 5, "false") == 0) {
      pos_ += 5;
      v.kind = Json::kBool;
      return v;
    }
    if (s_.compare(pos_, 4, "null") == 0) {
      pos_ += 4;
      // The kind is already kNull by default.
      return v;
    }
    // Whatever is left is taken as a number and kept as written: "-1.50" stays "-1.50". No
    // matching character at all means a bad value.
    v.kind = Json::kNumber;
    while (pos_ < s_.size() && std::string("+-.0123456789eE").find(s_[pos_]) != std::string::npos) {
      v.text += s_[pos_++];
    }
    if (v.text.empty()) throw std::runtime_error("json: bad value");
    return v;
  }

 private:
  void Skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  bool Peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  void Expect(char c) {
    if (!Peek(c)) throw std::runtime_error(std::string("json: expected ") + c);
    ++pos_;
  }
  std::string String() {
    Expect('"');
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c == '\\' && pos_ < s_.size()) {
        const char e = s_[pos_++];
        switch (e) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'u': AppendUtf8(out, CodePoint()); break;
          default: out += e; break;  // \" \\ \/
        }
      } else {
        out += c;
      }
    }
    Expect('"');
    return out;
  }
  // The four digits of a \u escape.
  unsigned CodePoint() {
    if (pos_ + 4 > s_.size()) throw std::runtime_error("json: short \\u escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[pos_++];
      if (!std::isxdigit(static_cast<unsigned char>(c)))
        throw std::runtime_error("json: bad \\u escape");
      // For 00fc the value runs 0, 0, 15, 15 * 16 + 12 = 252.
      v = v * 16 +
          static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                    ? c - '0'
                                    : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return v;
  }
  // Three bytes are enough, since four hexadecimal digits reach at most FFFF. For 252 the two-byte
  // form gives C0 | 3 = C3 and 80 | 3C = BC.
  static void AppendUtf8(std::string& out, unsigned v) {
    if (v < 0x80) {
      out += static_cast<char>(v);
    } else if (v < 0x800) {
      out += static_cast<char>(0xC0 | (v >> 6));
      out += static_cast<char>(0x80 | (v & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (v >> 12));
      out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (v & 0x3F));
    }
  }

  const std::string& s_;
  std::size_t pos_ = 0;
};

}  // namespace

// Throws rather than inserting an empty field; a value that is not an object has no fields, so it
// throws as well.
const Json& Json::operator[](const std::string& key) const {
  auto it = fields.find(key);
  if (it == fields.end()) throw std::runtime_error("json: no field " + key);
  return it->second;
}

Json ParseJson(const std::string& text) { return Parser(text).Document(); }
Json ReadJsonFile(const std::string& path) { return ParseJson(ReadFile(path)); }

}  // namespace halvex::test
