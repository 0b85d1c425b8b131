// The text form of the per-user registry file, parsed and written.
//
//   ; comment
//   [SOFTWARE\Corvane\HalvexII\Vellmark]
//   "/home/ann/stores/main/"="Main"
//
// Keys are written as bracketed paths of names separated by '\'; each value
// is a quoted name, '=', a quoted string. Keys and values keep the order
// in which they were first written (the registry order). Inside quotes '\\'
// stands for a backslash, '\"' for a quote and '\xHH' for a control byte;
// text is UTF-8. Parsing is strict: anything else is an error naming the
// line, and the whole file is then refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/util/exception.h"

namespace vellmark::platform {

class ERegistryError : public halvex::Exception {
 public:
  using halvex::Exception::Exception;
};

struct RegistryValue {
  std::u16string name;
  std::u16string data;
};

struct RegistryKey {
  std::string path;  // "SOFTWARE\Corvane\HalvexII\Vellmark"
  std::vector<RegistryValue> values;
};

struct RegistryData {
  std::vector<RegistryKey> keys;

  const RegistryKey* FindKey(std::string_view path) const;
  RegistryKey& OpenKey(std::string_view path);  // creates when missing
};

// Raises ERegistryError "<source>: line N: <reason>".
RegistryData ParseRegistryText(std::string_view text, const std::string& source);
std::string FormatRegistryText(const RegistryData& data);

}  // namespace vellmark::platform
