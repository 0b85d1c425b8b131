// Starts the ASN.1 engine, the module texts (the OID names) and the value
// conversions once for x509_cert_tests.
#include <gtest/gtest.h>

#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"

namespace {

class CertEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    halvex::InitASN1();
    halvex::InstallModuleCompiler();
    halvex::InitASN1Modules();
    halvex::InstallValueConversions();
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CertEnvironment);

}  // namespace
