// The ASN.1 module compiler: module text in, typed templates out.
//
// CompileModuleText reads a module text (module_syntax.h), registers its
// object identifier declarations with RegisterOID, takes the IMPORTS from
// the type registry, compiles every type definition into a template node
// and registers the templates under the module name (type_registry.h).
// The node passed in becomes the module's first type; when the text ends
// with an encoded-content block, the block's value is decoded into it.
//
// Type references resolve to this module's definitions first, then to the
// imported and registered types; a type that refers back to itself (also
// through other types) is completed once its definition is finished, so
// recursive types keep their full structure wherever they are reached
// through a SEQUENCE OF element or an alternative. Every failure raises
// EModuleError naming the line of the module text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex {

class Stream;

// Compiles the text; the node becomes its first type. Returns the name of
// the module ("" for a text without one).
std::string CompileModuleText(TASN1Struct& node, std::string_view text);

// LoadFromStream format 2: compiles the rest of the stream; returns the
// stream's size.
std::int64_t CompileModuleStream(TASN1Struct& node, Stream& stream);

// Limits that keep hostile texts from exhausting the stack or memory.
constexpr int kMaxTypeNesting = 200;
constexpr std::size_t kMaxTemplateNodes = 200000;

}  // namespace halvex
