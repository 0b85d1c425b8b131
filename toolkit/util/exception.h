// Error types shared by the whole toolkit.
//
// Failures are exceptions that carry the system's exact message text in
// what(). Internal precondition checks are assertions that stay active in
// release builds: HALVEX_ASSERT throws EAssertionFailed, whose report names
// the unit that made the check ("Asn1", "MpArith", "SecUtils", ...).
#pragma once

#include <stdexcept>
#include <string>

namespace halvex {

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed internal check. what() is the message alone; Report() adds the
// unit, the way the check is shown to a developer.
class EAssertionFailed : public Exception {
 public:
  EAssertionFailed(std::string unit, const std::string& message);
  const std::string& Unit() const noexcept { return unit_; }
  std::string Report() const;  // "message (unit)"

 private:
  std::string unit_;
};

[[noreturn]] void AssertionFailed(const char* unit, const std::string& message);

// Formats like the class library's Format for the common cases: "%d", "%s",
// "%u", "%x" and "%%", with the arguments given as strings or integers.
std::string FormatMessage(const char* pattern, long long value);
std::string FormatMessage(const char* pattern, const std::string& value);

}  // namespace halvex

#define HALVEX_ASSERT(unit, condition, message)                     \
  do {                                                              \
    if (!(condition)) ::halvex::AssertionFailed((unit), (message)); \
  } while (0)
