/*
 * Expands a message pattern in one pass from left to right: each known conversion takes the next
 * argument, a doubled per cent sign gives one, and other text passes through unchanged.
 */
#include "toolkit/asn1/internal/asn1_format.h"

#include <cstdio>

namespace halvex::asn1_detail {

std::string FormatList(std::string_view pattern, const FormatArg* args, std::size_t count) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '%' || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    char conv = pattern[i + 1];
    if (conv == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (conv != 'd' && conv != 's' && conv != 'u' && conv != 'x') {
      out += c;
      continue;
    }
    ++i;
    // With no argument left a conversion prints nothing; the spare zero ending Fmt's list is not
    // counted.
    if (next >= count) continue;
    const FormatArg& a = args[next++];
    if (a.is_text) {
      out.append(a.text);
    } else if (conv == 'x') {
      char hex[24];
      std::snprintf(hex, sizeof hex, "%llX", a.number);
      out += hex;
    } else {
      out += std::to_string(a.number);
    }
  }
  return out;
}

}  // namespace halvex::asn1_detail
