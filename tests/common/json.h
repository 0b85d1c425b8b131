// The JSON reader of the tests: vector files and other JSON documents
// (objects, arrays, strings, numbers, true/false/null). String escapes are
// decoded, \u escapes to UTF-8; numbers keep their literal text. Malformed
// text throws std::runtime_error.
//
//   Json doc = ReadJsonFile(path);
//   for (const Json& group : doc["testGroups"].items) ... group["sha"].str() ...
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
