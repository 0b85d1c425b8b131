// The start-up a test program of the X.509 units needs, once: the ASN.1
// engine, the module compiler with the embedded module texts (the CertStore
// template among them), the value conversions and the certificate signing
// rules.
//
//   const auto* const kEnvironment =
//       ::testing::AddGlobalTestEnvironment(new halvex::test::X509Environment);
#pragma once

#include <gtest/gtest.h>

#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/x509/cert/cert_signing.h"

namespace halvex::test {

class X509Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitASN1();
    InstallModuleCompiler();
    InitASN1Modules();
    InstallValueConversions();
    InstallCertificateSigning();
  }
};

}  // namespace halvex::test
