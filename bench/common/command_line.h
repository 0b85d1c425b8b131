// Command-line reading shared by the benchmark main (ratio_main.cc) and
// the timing-leak test driver (dudect.cc).
#pragma once

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

namespace vellmark::bench {

// True when arg is "FLAG=VALUE" (flag given with its dashes); VALUE goes
// to out.
inline bool FlagValue(const char* arg, const char* flag, std::string& out) {
  const std::size_t n = std::strlen(flag);
  if (std::strncmp(arg, flag, n) != 0 || arg[n] != '=') return false;
  out = arg + n + 1;
  return true;
}

// The --filter expression (empty: everything); false, after saying why on
// stderr, when it is not a valid regular expression.
inline bool FilterRegex(const std::string& text, const char* program, std::regex& out) {
  try {
    out = std::regex(text.empty() ? std::string(".*") : text);
    return true;
  } catch (const std::regex_error&) {
    std::fprintf(stderr, "%s: --filter is not a valid regular expression\n", program);
    return false;
  }
}

}  // namespace vellmark::bench
