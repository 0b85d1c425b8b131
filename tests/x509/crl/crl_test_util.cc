// OpenSSL helpers of the revocation-list tests.
#include "tests/x509/crl/crl_test_util.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>

namespace halvex::crl_test {

std::string MagnitudeOf(const ASN1_INTEGER* value) {
  BIGNUM* bn = ASN1_INTEGER_to_BN(value, nullptr);
  // BN_num_bytes counts neither a sign nor leading zeros, so 0 gives an empty string and 128 the
  // single octet 80.
  std::string out(std::size_t(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  BN_free(bn);
  return out;
}

}  // namespace halvex::crl_test
