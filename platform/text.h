// Conversions between the UTF-16 text the contract and the exports carry
// and the UTF-8 byte strings the operating system uses for file names.
//
// The conversion is lossless both ways: a lone surrogate (which UTF-16
// text may hold) is written as its three-byte generalised UTF-8 form, and
// reading accepts that form back. Bytes that are not UTF-8 at all become
// U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace vellmark::platform {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace vellmark::platform
