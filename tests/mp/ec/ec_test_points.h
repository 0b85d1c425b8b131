// What the EC tests share to compare points with OpenSSL's: owning handles
// of EC_GROUP and EC_POINT, and both sides' points as affine hex pairs.
#pragma once

#include <openssl/ec.h>

#include <memory>
#include <string>
#include <utility>

#include "tests/mp/mp_bignum.h"
#include "toolkit/mp/ec/ec_arith.h"

namespace halvex::test {

struct GroupFree {
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointFree {
  void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;

// (x, y) hex of an OpenSSL point, or ("inf", "inf").
inline std::pair<std::string, std::string> Coordinates(const EC_GROUP* g, const EC_POINT* p) {
  if (EC_POINT_is_at_infinity(g, p)) return {"inf", "inf"};
  BN x(BN_new()), y(BN_new());
  EC_POINT_get_affine_coordinates(g, p, x.get(), y.get(), nullptr);
  return {MPToHex(FromBN(x.get())), MPToHex(FromBN(y.get()))};
}

inline std::pair<std::string, std::string> Coordinates(const TECPoint& p, const TECCurve& c) {
  if (ECIsInfinity(p, c)) return {"inf", "inf"};
  return {MPToHex(p.X), MPToHex(p.Y)};
}

}  // namespace halvex::test
