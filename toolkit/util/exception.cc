/*
 * Raises assertion failures and builds message texts by putting one value into a pattern. Both
 * FormatMessage overloads end in Substitute; the integer one first scans the pattern to choose
 * decimal or hexadecimal digits.
 */
#include "toolkit/util/exception.h"

#include <cstdio>

namespace halvex {

EAssertionFailed::EAssertionFailed(std::string unit, const std::string& message)
    : Exception(message), unit_(std::move(unit)) {}

std::string EAssertionFailed::Report() const { return std::string(what()) + " (" + unit_ + ")"; }

void AssertionFailed(const char* unit, const std::string& message) {
  throw EAssertionFailed(unit, message);
}

namespace {

// Replaces the first conversion of pattern with text; "%%" becomes "%".
std::string Substitute(const char* pattern, const std::string& text) {
  std::string out;
  bool done = false;
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    // At the end of the pattern this reads the terminator, so a lone final "%" is copied as it is.
    char c = p[1];
    if (c == '%') {
      out += '%';
      ++p;
    } else if (!done && (c == 'd' || c == 's' || c == 'u' || c == 'x')) {
      out += text;
      done = true;
      ++p;
    } else {
      out += '%';
    }
  }
  return out;
}

}  // namespace

std::string FormatMessage(const char* pattern, long long value) {
  for (const char* p = pattern; *p; ++p) {
    if (*p == '%' && p[1] == 'x') {
      char hex[32];
      std::snprintf(hex, sizeof hex, "%llX", value);
      return Substitute(pattern, hex);
    }
    if (*p == '%' && p[1] != '%') break;
    // Steps over the second "%" of "%%", so that "%%x" is not taken for a hexadecimal conversion.
    if (*p == '%') ++p;
  }
  return Substitute(pattern, std::to_string(value));
}

std::string FormatMessage(const char* pattern, const std::string& value) {
  return Substitute(pattern, value);
}

}  // namespace halvex
