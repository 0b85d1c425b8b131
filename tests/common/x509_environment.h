// The start-up a test program of the X.509 units needs, once: the ASN.1
// engine, the module compiler with the embedded module texts (the CertStore
// template among them), the value conversions and the certificate signing
// rules.
//
//   const auto* const kEnvironment =
//       ::testing::AddGlobalTestEnvironment(new halvex::test::X509Environment);
#pragma once

#include <gtest/gtest.h>

#include "tests/common/x509_start.h"
#include "toolkit/x509/cert/cert_signing.h"

namespace halvex::test {

class X509Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartX509Toolkit();
    InstallCertificateSigning();
  }
};

}  // namespace halvex::test
