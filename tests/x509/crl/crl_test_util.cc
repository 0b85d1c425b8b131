// OpenSSL helpers of the revocation-list tests.
#include "tests/x509/crl/crl_test_util.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>

#include <ctime>

namespace halvex::crl_test {

std::string MagnitudeOf(const ASN1_INTEGER* value) {
  BIGNUM* bn = ASN1_INTEGER_to_BN(value, nullptr);
  std::string out(std::size_t(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  BN_free(bn);
  return out;
}

double UnixSeconds(const ASN1_TIME* time) {
  std::tm tm{};
  ASN1_TIME_to_tm(time, &tm);
  return double(timegm(&tm));
}

}  // namespace halvex::crl_test
