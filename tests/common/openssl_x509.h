// OpenSSL's parse of certificates and revocation lists, the oracle of the
// X.509 tests: owning pointers, decoding from DER, times and strings.
#pragma once

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <string>

namespace halvex::test {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

inline X509Ptr OpenSslCertificate(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return X509Ptr(d2i_X509(nullptr, &p, long(der.size())));
}

// An ASN1_TIME as seconds since 1970.
inline double UnixSeconds(const ASN1_TIME* t) {
  std::tm tm{};
  ASN1_TIME_to_tm(t, &tm);
  return double(timegm(&tm));
}

inline std::string StringOf(const ASN1_STRING* s) {
  return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
          std::size_t(ASN1_STRING_length(s))};
}

struct X509CRLFree {
  void operator()(X509_CRL* crl) const { X509_CRL_free(crl); }
};
using X509CRLPtr = std::unique_ptr<X509_CRL, X509CRLFree>;

inline X509CRLPtr OpenSslCRL(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return X509CRLPtr(d2i_X509_CRL(nullptr, &p, long(der.size())));
}

}  // namespace halvex::test
