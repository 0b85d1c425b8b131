// Starts the ASN.1 engine once for each asn1_<unit>_tests program.
#include <gtest/gtest.h>

#include "toolkit/asn1/node/asn1_pool.h"

namespace {

class ASN1Environment : public ::testing::Environment {
 public:
  void SetUp() override { halvex::InitASN1(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ASN1Environment);

}  // namespace
