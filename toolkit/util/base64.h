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
//
// Base64DecodeStrict is for armoured input whose damage must be reported
// (PEM, toolkit/util/pem.h): letters in groups of four, the last group
// padded to four with "=" where it is short, blanks, tabs, CR and LF
// skipped anywhere. Any other character, a misplaced "=", text after the
// padding or a final group left short raise EBase64Error with the offset
// of the first character at fault (the end of the text for a short group).
// Unused low bits of a padded group are ignored, as the common decoders do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "toolkit/util/exception.h"

namespace halvex {

std::string Base64Encode(std::string_view bytes);
std::string Base64Decode(std::string_view text);

class EBase64Error : public Exception {
 public:
  EBase64Error(const std::string& message, std::size_t offset)
      : Exception(message), offset_(offset) {}
  // Offset in the decoded text of the character at fault.
  std::size_t Offset() const noexcept { return offset_; }

 private:
  std::size_t offset_;
};

std::string Base64DecodeStrict(std::string_view text);

}  // namespace halvex
