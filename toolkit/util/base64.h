// Base64 text of byte strings (RFC 4648 alphabet, "=" padding).
//
// Base64Encode writes four characters for every three octets, padding the
// last group with "=", and never breaks lines (callers that want lines
// insert the breaks themselves).
//
// Base64Decode is lenient and never fails: it reads the text through a
// 256-entry table, skips every character outside the 64-letter alphabet
// (line breaks, blanks, "=" and any other byte) and stops at the end of the
// text. A final group of two or three letters gives one or two octets; a
// final single letter carries only six bits and gives no octet. Unused low
// bits of a final group are ignored.
#pragma once

#include <string>
#include <string_view>

namespace halvex {

std::string Base64Encode(std::string_view bytes);
std::string Base64Decode(std::string_view text);

}  // namespace halvex
