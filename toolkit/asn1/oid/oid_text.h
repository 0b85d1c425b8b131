// Object identifier and hexadecimal text conversions.
//
// OIDToText turns OBJECT IDENTIFIER contents into dotted text ("1.2.840");
// TextToOID does the reverse, and turns text without a dot into INTEGER
// contents (used for integer IDENTIFIED BY values). Arcs above 32 bits,
// a first arc above 2 and a second arc of 40 or more under arcs 0 and 1
// are refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvex {

// Empty text for empty or malformed contents (an unfinished subidentifier,
// one padded with a leading 0x80 octet, or an arc over 32 bits).
std::string OIDToText(std::string_view contents);
// Raises halvex::Exception "TextToOID: Illegal object identifier %s" for
// text that is not a valid object identifier or number.
std::string TextToOID(std::string_view text);
// Reads the decimal arc starting at the 1-based position and moves the
// position past the following dot. A start beyond the text fails the
// assertion "ExtractSubIden: StartPos out of range\r\n<text>\r\nPos: <pos>".
std::uint64_t ExtractSubIden(std::string_view text, int& position);

// Upper-case hexadecimal, packed or with one blank between octets.
std::string OctetsToHex(std::string_view octets, bool separate = false);
// Ignores every character that is not a hexadecimal digit.
std::string HexToOctets(std::string_view text);

}  // namespace halvex
