// BER/DER decoding and DER encoding of ASN.1 nodes.
//
// Decoding accepts BER (definite and indefinite lengths, long-form tags,
// non-minimal length forms) and checks typed nodes against their type:
// OPTIONAL/DEFAULT fields, CHOICE and open-type selection, and the
// IMPLICIT/EXPLICIT fallback. Every length is checked against the input
// that remains before anything is allocated, each child is bounded by its
// parent's contents, and nesting deeper than MaxNestingDepth() is refused,
// so hostile input gives an exception, never a crash or unbounded memory.
//
// Encoding writes DER from the node's identifiers and contents, except that
// an unchanged ReadOnly node re-emits the octets it was decoded from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex {

// Deepest nesting of constructed elements a decode accepts (default 64).
int MaxNestingDepth() noexcept;
void SetMaxNestingDepth(int levels) noexcept;

// Decodes one element from the stream's position; creates the node when
// the variable is empty. Returns the octets read.
std::int64_t ASN1FromStream(Stream& stream, ASN1Ref& node);
// Decodes one element from memory, advancing cursor and reducing
// remaining. Returns the octets read. A ReadOnly node keeps one copy of
// the element as its retained encoding (the caller's buffer may go away).
std::int64_t ASN1FromBuffer(const std::uint8_t*& cursor, std::int64_t& remaining, ASN1Ref& node);
// Whole-string convenience: decodes one element from the front of der.
std::int64_t ASN1FromString(std::string_view der, ASN1Ref& node);

// Encodes the node (re-emitting unchanged ReadOnly parts).
std::int64_t ASN1ToStream(TASN1Struct& node, Stream& stream);
// The same into memory; raises when remaining is too small.
std::int64_t EncodeToBuffer(TASN1Struct& node, std::uint8_t*& cursor, std::int64_t& remaining);

// Identifier and length octets as DER writes them.
std::string EncodeIdentifier(std::uint8_t cls, bool constructed, std::uint32_t tag);
std::string EncodeLength(std::int32_t length);

}  // namespace halvex
