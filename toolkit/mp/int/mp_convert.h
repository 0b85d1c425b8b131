// Conversions of PMPInteger to and from text and big-endian bytes.
//
//   Base256ToMPInt / MPIntToBase256  signed two's complement (the contents
//                                    of an ASN.1 INTEGER): 128 -> 00 80,
//                                    -128 -> FF 80, 0 -> 00;
//   OctetsToMPInt / MPIntToOctets    unsigned (IEEE 1363 OS2IP / I2OSP);
//   BaseToMPInt / MPIntToBase        text in any base 2..255 over a digit
//                                    alphabet; DecToMPInt / MPIntToDec for
//                                    base 10.
// Byte strings are std::string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/mp/int/mp_integer.h"

namespace halvex {

// Reads Text in Base over Digits into X. Errors: "Not enough digits for
// base conversion." (Base >= 256 or fewer digits than Base), "Minus sign
// "-" cannot be specified as a digit.", "Base must be at least 2." (Base
// 0 or 1). Empty text or "-" alone -> false; a character outside Digits ->
// false (X keeps what was read); a digit value >= Base ends the parse with
// true; the end of the text -> true.
bool BaseToMPInt(PMPInteger& X, std::uint32_t Base, std::string_view Digits, std::string_view Text);
bool DecToMPInt(PMPInteger& X, std::string_view Text);

// X in Base over Digits ("-" before a negative value, Digits[0] for zero);
// same errors as BaseToMPInt.
std::string MPIntToBase(PMPInteger X, std::uint32_t Base, std::string_view Digits);
std::string MPIntToDec(PMPInteger X);

// Signed big-endian two's complement to X. A non-zero BitLimit keeps only
// that many low bits of the magnitude; when the length is not a multiple of
// 4 and BitLimit is 0 it becomes 8 * length. Empty input gives zero.
void Base256ToMPInt(PMPInteger& X, std::string_view Bytes, std::uint32_t BitLimit = 0);

// Unsigned big-endian to X (ceil(Length / 4) limbs, Sign +1); a non-zero
// BitLimit keeps only that many low bits. Length 0 releases X (none).
void OctetsToMPInt(PMPInteger& X, const void* Data, std::size_t Length, std::uint32_t BitLimit = 0);

// X as big-endian two's complement: ceil(b / 8) bytes (b = MPMSB(X)), plus
// a leading byte when b is a multiple of 8; or exactly FixedOutputLen bytes
// when that is > 0 (error "MPIntToBase256: Integer too large for
// FixedOutputLen" when ceil(b / 8) does not fit). None gives "".
std::string MPIntToBase256(PMPInteger X, std::uint32_t FixedOutputLen = 0);

// |X| unsigned big-endian, right-aligned in exactly Count bytes (leading
// bytes zero). The caller guarantees the magnitude fits; longer magnitudes
// lose their top bytes.
void MPIntToOctets(PMPInteger X, void* Buffer, std::size_t Count);

}  // namespace halvex
