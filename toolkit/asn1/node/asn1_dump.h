// A readable dump of BER/DER (what "halvex asn1 dump" prints): one line per
// element with its offset, header length, contents length, indentation by
// depth, type name and value (object identifiers with their names, strings
// as text, other primitives as hexadecimal). PEM armour is read by
// toolkit/util/pem.h.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex {

// The text a dump shows for one primitive value (with contents); without
// one the dump shows the value as described above.
using DumpValueText = std::function<std::string(TASN1Struct& node)>;

// Dumps a tree decoded in ReadOnly mode; base is the start of the input
// the offsets count from.
std::string DumpTree(TASN1Struct& root, const std::uint8_t* base, std::size_t base_offset = 0,
                     const DumpValueText& value_text = {});

// Decodes every element of der in turn (ReadOnly, untyped) and dumps each.
std::string DumpASN1(std::string_view der, const DumpValueText& value_text = {});

}  // namespace halvex
