// The ANSI X9.62 octet forms of a curve point (L = ceil(bits of P / 8),
// coordinates big-endian in L bytes):
//
//   infinity      00
//   compressed    02 or 03 (the parity of y), x
//   uncompressed  04, x, y
//   hybrid        06 or 07 (the parity of y), x, y
//
// The reader requires the exact length of each form and coordinates below
// P; a compressed x must have a y on the curve, the other forms must lie
// on the curve, and a hybrid point's parity must match its first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/mp/ec/ec_types.h"

namespace halvex {

enum TECPointForm : std::uint8_t { pfCompressed = 0, pfUncompressed = 1, pfHybrid = 2 };

// The octets of P (affine or Jacobian).
std::string ECPointToOctets(const TECPoint& P, const TECCurve& Curve, TECPointForm Form);
// P = the point of the octets (affine); false, P untouched, when they are
// not a point of the curve.
bool ECOctetsToPoint(const void* Data, std::size_t Length, const TECCurve& Curve, TECPoint& P);

}  // namespace halvex
