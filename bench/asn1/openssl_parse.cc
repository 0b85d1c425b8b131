/*
 * Builds the two OpenSSL benchmark bodies, each decoding and freeing every certificate of a list n
 * times. The template body is tried on the whole list before it is returned, so a mismatch shows
 * up outside the timed loop. Both bodies hold the list by reference, so it must outlive them.
 */
#include "bench/asn1/openssl_parse.h"

#include <openssl/x509.h>

#include "bench/asn1/openssl_certificate.h"

namespace halvex::bench {

vellmark::bench::TBody OpenSslTemplateParse(const std::vector<std::string>& Certs) {
  for (const std::string& der : Certs) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    BENCH_CERTIFICATE* c = BenchCertificateDecode(&p, static_cast<long>(der.size()));
    // Decoding advances p, so p short of the end means that bytes were left over after the
    // certificate.
    const bool whole =
        c != nullptr && p == reinterpret_cast<const unsigned char*>(der.data()) + der.size();
    BenchCertificateFree(c);
    if (!whole) {
      vellmark::bench::Fail("the OpenSSL template does not take every certificate");
      return {};
    }
  }
  return [&Certs](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      for (const std::string& der : Certs) {
        // A fresh pointer for each decode, because the call moves it.
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        BENCH_CERTIFICATE* c = BenchCertificateDecode(&p, static_cast<long>(der.size()));
        vellmark::bench::Keep(c);
        BenchCertificateFree(c);
      }
    }
  };
}

vellmark::bench::TBody OpenSslD2iParse(const std::vector<std::string>& Certs) {
  return [&Certs](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      for (const std::string& der : Certs) {
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        vellmark::bench::Keep(x);
        X509_free(x);
      }
    }
  };
}

}  // namespace halvex::bench
