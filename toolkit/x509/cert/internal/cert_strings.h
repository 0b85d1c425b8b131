// The text of string values in names and general names, by their string
// tag: PrintableString octet by octet (letters upper-cased on request),
// UTF8String and BMPString decoded, every other type octet by octet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvex::cert_strings {

// False for UTF-8 or BMPString contents that do not decode.
bool Decode(std::uint32_t tag, std::string_view octets, bool upperCase, std::u16string& text);
// The contents of a value of that tag; a text the type cannot hold raises
// "Could not interpret contents".
std::string Encode(std::int32_t tag, std::u16string_view text);

}  // namespace halvex::cert_strings
