// The OpenSSL side of the certificate parsing benchmarks: one body parses
// every certificate of a list once per operation, either with the
// equal-work template of openssl_certificate.h or with d2i_X509 (which also
// builds the public key and the name caches).
#pragma once

#include <string>
#include <vector>

#include "bench/common/ratio.h"

namespace halvex::bench {

// Fails the row when the template does not take every certificate.
vellmark::bench::TBody OpenSslTemplateParse(const std::vector<std::string>& Certs);
vellmark::bench::TBody OpenSslD2iParse(const std::vector<std::string>& Certs);

}  // namespace halvex::bench
