// Real certificates for the tests of the service: as many distinct ones as
// a test asks for, issued by the test CA of tests/fixtures/integration/ and
// signed with its key (RSA PKCS #1 v1.5 with SHA-256, so a seed gives the
// same bytes in every process that asks).
//
//   std::string leaf = TestCertificate(7);           // an end entity
//   std::string big = TestCertificate(8, 900);       // padded to about 900 bytes
//   std::string ca = TestCertificate(9, 0, true);    // a CA (basicConstraints cA)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace halvex::test {

// Version 3, serial number and subject (O=Vellmark tests, CN=test
// certificate SEED) from the seed, issued by the test CA, valid from
// 2025-01-01 to 2049-12-31, one EC P-256 public key for all; basic
// constraints and key usage of an end entity (digitalSignature) or a CA
// (keyCertSign, cRLSign). A size above the certificate's own (about 480
// bytes) is reached with a Netscape comment extension.
std::string TestCertificate(std::uint32_t seed, std::size_t size = 0, bool ca = false);

// The test CA's self-signed certificate (DER).
const std::string& TestCACertificate();

}  // namespace halvex::test
