// Errors of the toolkit's list containers, with the class library's texts.
//
// EListError is raised by pointer lists (THashList) and EStringListError by
// string lists (TSecureStrings); both carry the exact message, e.g.
// "List index out of bounds (5)".
#pragma once

#include "toolkit/util/exception.h"

namespace halvex {

class EListError : public Exception {
 public:
  using Exception::Exception;
};

class EStringListError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace halvex
