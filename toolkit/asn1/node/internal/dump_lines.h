// The pieces of a dump line that the tree dump and the streaming dump
// (asn1_dump.h) both write. Internal to the node unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex::dump_detail {

// "    17 [2]    1: " (offset, header length, contents length or " inf").
std::string LineHead(std::size_t offset, std::size_t header_length, std::int32_t length);
// The line that closes a constructed element's items.
std::string ClosingLine(std::size_t head_width, int depth);
// Character strings and times, shown quoted.
bool IsTextType(std::uint8_t cls, std::uint32_t tag);
// Octets between the quotes of a quoted value: printable ASCII and UTF-8
// as they are, "\xNN" for the rest and for a backslash.
std::string QuotedText(std::string_view text);
// A primitive's value as the dump shows it: object identifiers dotted with
// their names, BOOLEAN as TRUE/FALSE, strings quoted, the rest in
// hexadecimal.
std::string ValueText(const TASN1Struct& node);

}  // namespace halvex::dump_detail
