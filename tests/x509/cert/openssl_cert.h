// OpenSSL's parse of a certificate, as the oracle of the reader tests.
#pragma once

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <string>

namespace halvex::cert_test {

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

}  // namespace halvex::cert_test
