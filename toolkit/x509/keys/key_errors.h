// The error of the key readers (key_file.h, public_key_info.h): a key file
// or key structure that cannot be read, or a key of another kind than the
// caller asked for. what() is "key file: " followed by the reason, e.g.
// "key file: the public point is not on the curve".
#pragma once

#include <string>

#include "toolkit/util/exception.h"

namespace halvex {

class EKeyFormat : public Exception {
 public:
  explicit EKeyFormat(const std::string& reason) : Exception("key file: " + reason) {}
};

}  // namespace halvex
