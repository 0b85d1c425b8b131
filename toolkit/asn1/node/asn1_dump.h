// A readable dump of BER/DER (what "halvex asn1 dump" prints): one line per
// element with its offset, header length, contents length, indentation by
// depth, type name and value (object identifiers with their names, strings
// as text, other primitives as hexadecimal). PEM armour is read by
// toolkit/util/pem.h.
//
// DumpASN1Stream reads its input in pieces and writes each line as soon as
// it is complete, so memory does not grow with the input: an element's
// lines come out before its end has been read, and an error in the input
// stops the dump where it is found (with the decoder's error text). A
// value longer than 1 MiB is written piece by piece (strings quoted, every
// other type in hexadecimal) where a shorter one is shown whole.
//
//   DumpASN1Stream([&](void* p, std::size_t n) { return file.Read(p, n); },
//                  [&](std::string_view text) { out.Write(text); });
#pragma once

#include <cstddef>
#include <cstdint>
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

// Reads up to `size` octets into buffer; fewer only at the end of the input.
using DumpRead = std::function<std::size_t(void* buffer, std::size_t size)>;
using DumpWrite = std::function<void(std::string_view text)>;
inline constexpr std::uint64_t kUnknownDumpSize = ~std::uint64_t{0};

// Dumps every element of the input in turn (untyped, as they are read).
// With the input's size known, an element longer than the input is
// refused before its line is written.
// A value_text shows the values up to 1 MiB; longer ones are written as
// above.
void DumpASN1Stream(const DumpRead& read, const DumpWrite& write,
                    std::uint64_t size = kUnknownDumpSize, const DumpValueText& value_text = {});

// The same over a string, into a string.
std::string DumpASN1(std::string_view der, const DumpValueText& value_text = {});

}  // namespace halvex
