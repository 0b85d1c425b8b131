// Character-string encodings of the ASN.1 string types, to and from UTF-16
// (the toolkit's wide strings).
//
// UTF-8 follows RFC 3629 strictly: overlong forms, encoded surrogates,
// code points above U+10FFFF and truncated sequences are refused, and
// four-octet sequences become surrogate pairs. UCS-4 (UniversalString) and
// UTF-16 (BMPString) are big-endian. Every decoder is total: malformed input
// returns false, never a partial result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvex {

// The universal tags of the character-string types: UTF8String (12),
// NumericString to IA5String (18-22), GraphicString to UniversalString
// (25-28) and BMPString (30).
bool IsCharacterStringTag(std::uint32_t tag);

bool UTF8ToWide(std::string_view octets, std::u16string& text);
// False for a lone surrogate.
bool WideToUTF8(std::u16string_view text, std::string& octets);

// Big-endian UTF-16 (false for an odd number of octets or a lone
// surrogate).
bool BMPToWide(std::string_view octets, std::u16string& text);
// False for a lone surrogate.
bool WideToBMP(std::u16string_view text, std::string& octets);

// Big-endian UCS-4 (false for a length that is not a multiple of four, a
// surrogate or a value above U+10FFFF).
bool UCS4ToWide(std::string_view octets, std::u16string& text);
// False for a lone surrogate.
bool WideToUCS4(std::u16string_view text, std::string& octets);

// Every octet widened as Latin-1 / every unit narrowed (false for a unit
// above 0xFF).
std::u16string Latin1ToWide(std::string_view octets);
bool WideToLatin1(std::u16string_view text, std::string& octets);

}  // namespace halvex
