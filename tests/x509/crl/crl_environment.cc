// Starts the ASN.1 engine, the module texts (the OID names), the value
// conversions and the signing rules once for x509_crl_tests.
#include <gtest/gtest.h>

#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"

namespace {

class CRLEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    halvex::InitASN1();
    halvex::InstallModuleCompiler();
    halvex::InitASN1Modules();
    halvex::InstallValueConversions();
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CRLEnvironment);

}  // namespace
