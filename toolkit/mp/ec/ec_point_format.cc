/*
 * Converts curve points to and from octet strings, taking the field and its byte length from the
 * curve's TECContext. Writing normalises a copy of the point to affine and emits the coordinates
 * at fixed width. Reading checks the first byte and length before the coordinates, and assigns P
 * only once the point is accepted.
 */
#include "toolkit/mp/ec/ec_point_format.h"

#include "toolkit/mp/ec/ec_arith.h"
#include "toolkit/mp/ec/internal/ec_context.h"

namespace halvex {

using ec_detail::TECContext;
using ec_detail::TFe;

std::string ECPointToOctets(const TECPoint& P, const TECCurve& Curve, TECPointForm Form) {
  if (ECIsInfinity(P, Curve)) return std::string(1, '\0');
  auto ctx = TECContext::Of(Curve);
  const auto& f = ctx->Field();
  TECPoint affine;
  // ECToAffine works in place and P is const, so a copy is converted.
  ECPointCopy(P, affine);
  ECToAffine(affine, Curve);
  TFe x, y;
  f.LoadReduced(x, affine.X);
  f.LoadReduced(y, affine.Y);
  const int parity = static_cast<int>(y.w[0] & 1);
  std::string out;
  switch (Form) {
    case pfCompressed:
      // An odd y gives 0x02 + 1 = 0x03, and 0x07 in the hybrid form.
      out += static_cast<char>(0x02 + parity);
      out += f.ToBytes(x);
      break;
    case pfHybrid:
      out += static_cast<char>(0x06 + parity);
      out += f.ToBytes(x) + f.ToBytes(y);
      break;
    default:
      out += '\x04';
      out += f.ToBytes(x) + f.ToBytes(y);
      break;
  }
  return out;
}

bool ECOctetsToPoint(const void* Data, std::size_t Length, const TECCurve& Curve, TECPoint& P) {
  const auto* p = static_cast<const std::uint8_t*>(Data);
  if (Length == 0 || p == nullptr) return false;
  auto ctx = TECContext::Of(Curve);
  const auto& f = ctx->Field();
  const std::size_t L = f.Bytes();
  const std::uint8_t form = p[0];
  if (form == 0x00) {
    if (Length != 1) return false;
    ECSetInfinity(P, Curve);
    return true;
  }
  TFe x, y;
  if (form == 0x02 || form == 0x03) {
    if (Length != 1 + L || !f.FromBytes(x, p + 1)) return false;
    MPInt xi;
    f.Store(x, xi.ref());
    return ECDecompress(xi, form & 1, Curve, P);
  }
  if (form != 0x04 && form != 0x06 && form != 0x07) return false;
  if (Length != 1 + 2 * L || !f.FromBytes(x, p + 1) || !f.FromBytes(y, p + 1 + L)) return false;
  if (form != 0x04 && static_cast<int>(y.w[0] & 1) != (form & 1)) return false;
  // Reading into a local point keeps P unchanged on failure. The infinity test also refuses
  // coordinates such as (0, 0), which must be sent as the single byte 00. Resetting Z marks the
  // result as affine.
  TECPoint read;
  f.Store(x, read.X.ref());
  f.Store(y, read.Y.ref());
  if (ECIsInfinity(read, Curve) || !ECIsOnCurve(read, Curve)) return false;
  P.X = std::move(read.X);
  P.Y = std::move(read.Y);
  P.Z.reset();
  return true;
}

}  // namespace halvex
