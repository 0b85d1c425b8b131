/*
 * Converts between BIGNUM and PMPInteger by way of hex text, carrying the sign separately because
 * the hex helpers work on magnitudes only.
 */
#include "tests/mp/mp_bignum.h"

#include <string>

namespace halvex::test {

BN ToBN(PMPInteger X) {
  BIGNUM* b = nullptr;
  BN_hex2bn(&b, MPToHex(X).c_str());
  if (X != nullptr && X->Sign < 0) BN_set_negative(b, 1);
  return BN(b);
}

MPInt FromBN(const BIGNUM* b) {
  char* hex = BN_bn2hex(b);
  std::string h(hex);
  OPENSSL_free(hex);
  bool negative = !h.empty() && h[0] == '-';
  if (negative) h = h.substr(1);
  MPInt x = MPFromHex(h == "0" ? "00" : h);
  if (negative && x->Sign != 0) x->Sign = -1;
  return x;
}

}  // namespace halvex::test
