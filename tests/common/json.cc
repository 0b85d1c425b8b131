#include "tests/common/json.h"

#include <cctype>
#include <stdexcept>

#include <fstream>
#include <iterator>

namespace halvex::test {

namespace {

class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) {}
  Json Value() {
    Skip();
    if (pos_ >= s_.size()) throw std::runtime_error("json: unexpected end");
    const char c = s_[pos_];
    Json v;
    if (c == '{') {
      v.kind = Json::kObject;
      ++pos_;
      Skip();
      if (Peek('}')) return ++pos_, v;
      for (;;) {
        Skip();
        std::string key = String();
        Skip();
        Expect(':');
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
      return v;
    }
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
          case 'u':
            out += static_cast<char>(std::stoi(s_.substr(pos_, 4), nullptr, 16));
            pos_ += 4;
            break;
          default: out += e; break;
        }
      } else {
        out += c;
      }
    }
    Expect('"');
    return out;
  }
  const std::string& s_;
  std::size_t pos_ = 0;
};

}  // namespace

const Json& Json::operator[](const std::string& key) const {
  auto it = fields.find(key);
  if (it == fields.end()) throw std::runtime_error("json: no field " + key);
  return it->second;
}

Json ParseJson(const std::string& text) { return Parser(text).Value(); }
Json ReadJsonFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return ParseJson(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

}  // namespace halvex::test
