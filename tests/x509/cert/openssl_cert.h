// OpenSSL's parse of a certificate, as the oracle of the reader tests
// (tests/common/openssl_x509.h).
#pragma once

#include "tests/common/openssl_x509.h"

namespace halvex::cert_test {

using test::OpenSslCertificate;
using test::StringOf;
using test::UnixSeconds;
using test::X509Free;
using test::X509Ptr;

}  // namespace halvex::cert_test
