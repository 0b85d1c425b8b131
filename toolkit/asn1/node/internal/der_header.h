// Identifier and length octets: reading one header from memory with every
// bound checked, and the "where" part of the decoder's error texts.
// Internal to the ASN.1 engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace halvex {

class TASN1Struct;

struct DerHeader {
  std::uint8_t cls = 0;
  bool constructed = false;
  std::uint32_t tag = 0;
  std::int32_t length = 0;  // -1: indefinite
  std::uint8_t octets[12] = {};
  std::uint32_t size = 0;  // header octets read
  bool IsEndOfContents() const noexcept {
    return cls == 0 && !constructed && tag == 0 && length == 0;
  }
  // Universal tag 0 is reserved for the end-of-contents octets.
  bool IsReservedTag() const noexcept { return cls == 0 && tag == 0; }
};

// Long-form tags take at most this many octets after the first.
constexpr int kMaxTagOctets = 5;

// Where the octets being decoded lie in the caller's input: the octet at
// `start` is at offset `offset` there. Error texts give offsets from it.
struct DerOrigin {
  const std::uint8_t* start = nullptr;
  std::size_t offset = 0;
  // The header read is one of the node's items (errors say "an item of").
  bool inside = false;
  std::size_t Of(const std::uint8_t* p) const noexcept {
    return start == nullptr ? offset : offset + static_cast<std::size_t>(p - start);
  }
};

// "serialNumber at offset 13 (/tbsCertificate/serialNumber)": the node's
// field name (without one: the type name of an untyped node's identifier
// when the header is known, the node's type name, or "element"), the
// offset of its first octet and its path when that says more. With
// `inside`, the element at the offset is one of the node's items: "an
// item of Extension at offset 1110 (/tbsCertificate/extensions/...)".
std::string DecodeLocation(const TASN1Struct& node, std::size_t offset,
                           const DerHeader* header = nullptr, bool inside = false);
// "Unable to load field: <where>: <reason>".
std::string UnableToLoad(const std::string& where, const std::string& reason);
// The reasons: "<declared> contents octets declared, <left> left", and the
// end of an indefinite-length value that never came.
std::string ShortContents(std::uint64_t declared, std::uint64_t left);
inline constexpr const char* kNoEndOfContents = "the input ends before the end-of-contents octets";
// "Too large field: <where>\r\n~2^<bits> octets".
std::string TooLargeMessage(const std::string& where, int bits);

// Reads a header at cursor (not past limit) and advances the cursor.
// Errors name the node and the offset of the element: truncation raises
// EAbort "Unable to load field: ...", five or more length octets or a
// length above 0x7FFFFFFF EAbort "Too large field: ...", a definite length
// beyond the limit EAbort "Unable to load field: ...", an over-long tag an
// Exception "Wrong format: ...".
void ReadDerHeader(const TASN1Struct& node, const std::uint8_t*& cursor, const std::uint8_t* limit,
                   DerHeader& header, const DerOrigin& origin = {});
// The same without the check of the contents length against the limit,
// for a reader that holds only the header's octets.
void ParseDerHeader(const TASN1Struct& node, const std::uint8_t*& cursor, const std::uint8_t* limit,
                    DerHeader& header, const DerOrigin& origin = {});

}  // namespace halvex
