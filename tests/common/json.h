// A small JSON reader for the test-vector files (objects, arrays, strings,
// numbers, true/false/null). Strings keep their escapes decoded for the
// ASCII range, which is all the vector files use.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace halvex::test {

struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  std::string text;  // string value, or the number's literal
  bool boolean = false;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  const Json& operator[](const std::string& key) const;
  const std::string& str() const { return text; }
  bool has(const std::string& key) const { return fields.count(key) != 0; }
};

Json ParseJson(const std::string& text);
Json ReadJsonFile(const std::string& path);

}  // namespace halvex::test
