// OpenSSL BIGNUM conversions of PMPInteger values, for the tests that
// take OpenSSL as the independent oracle.
#pragma once

#include <openssl/bn.h>

#include <memory>

#include "tests/mp/mp_test_support.h"

namespace halvex::test {

struct BNFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using BN = std::unique_ptr<BIGNUM, BNFree>;
BN ToBN(PMPInteger X);
MPInt FromBN(const BIGNUM* b);

}  // namespace halvex::test
