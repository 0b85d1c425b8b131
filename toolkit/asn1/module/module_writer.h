// Module text output: a node's type written back as module text.
//
// SaveModuleText writes the definition of the node's type and, depth
// first, of every type it uses, in the layout of the embedded texts
// (five blanks, a tab between field name and type, "}" closing the last
// field; TYPE-IDENTIFIER alternatives as "{Type\tIDENTIFIED BY id}|" and
// the object identifier declarations they use). Types of other modules
// are not written but imported ("IMPORTS a, b FROM Module;"). With the
// value flag the text is followed by the node's DER value as a Base64
// encoded-content block, which compiling the text restores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex {

class Stream;

// The module text of the node's type. written_names (optional) lists type
// names already written elsewhere; the names written here are added.
std::string ModuleTextOf(TASN1Struct& node, std::vector<std::string>* written_names = nullptr);

// The encoded-content block of the node's value.
std::string EncodedContentBlock(TASN1Struct& node);

// SaveToStream with bit 2 (format 2: text; format 3: text and value).
// Returns the octets written.
std::int64_t SaveModuleText(TASN1Struct& node, Stream& stream, int format,
                            std::vector<std::string>* written_names);

}  // namespace halvex
