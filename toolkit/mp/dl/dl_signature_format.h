// The two signature formats of DSA, NR, ECDSA and ECNR: a pair (c, d) of
// integers below the group order, L = ceil(bits of the order / 8).
//
//   raw  c and d each written big-endian into exactly L bytes (2L bytes);
//   DER  SEQUENCE { INTEGER c, INTEGER d }: 0x30, the length of the rest
//        (0x81 and one byte from 128 on), then 0x02, length, contents for
//        each integer in its minimal two's complement form.
//
// The reader is strict about structure, so that every accepted signature
// stands for exactly one pair: the SEQUENCE must span the whole signature
// (at most 2L + 8 bytes); each INTEGER lies inside it with a length of 1
// to L + 1, a first contents byte below 0x80 (not negative) and a value
// below 2^(8L); nothing follows the second INTEGER. A superfluous leading
// 00 and the 0x81 length form for short lengths are accepted, as other
// implementations write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/mp/int/mp_integer.h"

namespace halvex {

// The two halves, unsigned big-endian without leading zero bytes.
struct TSignatureHalves {
  std::string C, D;
};

// Bytes the encoding of (c, d) takes.
std::size_t SignatureLength(PMPInteger C, PMPInteger D, std::size_t L, bool Der);
// Writes the signature into Buffer (BufferLength bytes) and returns its
// length. A buffer that is too short fails the assertion "Assertion
// failure" of Unit ("MpDL" or "MpEC"); so does a value that needs more
// than L bytes in the raw form.
std::size_t EncodeSignature(PMPInteger C, PMPInteger D, std::size_t L, bool Der,
                            std::size_t BufferLength, void* Buffer, const char* Unit);

// Splits a signature into its halves; false for anything malformed.
bool DecodeSignature(const void* Signature, std::size_t Length, std::size_t L, bool Der,
                     TSignatureHalves& Halves);

}  // namespace halvex
