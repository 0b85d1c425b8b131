/*
 * Turns fixture names into decoded ASN.1 trees and hands them to a store, with the status code as
 * the return value so that a test can compare it in one expression. FixtureFile makes the path,
 * and Decode builds a new read-only tree on each call. The ASN.1 layer is set up by a global test
 * environment just before the first test runs, so Cert and CRL belong in test bodies, not in
 * static initialisers.
 */
#include "tests/x509/store/store_test_util.h"

#include "tests/common/files.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"

namespace halvex::store_test {

namespace {

class StoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitASN1();
    InstallModuleCompiler();
    InitASN1Modules();
    InstallValueConversions();
  }
};

// Runs during static initialisation, before RUN_ALL_TESTS. googletest owns the environment and
// deletes it, so nothing here may.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new StoreEnvironment);

std::string FixtureFile(const std::string& name, const char* extension) {
  if (name.find('/') != std::string::npos) return test::FixturePath(name + extension);
  return test::FixturePath("x509/store/" + name + extension);
}

ASN1Ref Decode(const std::string& der) {
  ASN1Ref node = ASN1Ref::Create();
  node->SetReadOnly(true);
  ASN1FromString(der, node);
  return node;
}

}  // namespace

TDateTime TestTime() {
  TDateTime instant = 0;
  TryEncodeDateTime(TCalendarTime{2030, 6, 1, 0, 0, 0, 0}, instant);
  return instant;
}

std::string Bytes(const std::string& name) { return test::ReadFile(FixtureFile(name, ".der")); }
ASN1Ref Cert(const std::string& name) { return Decode(Bytes(name)); }
ASN1Ref CRL(const std::string& name) { return Decode(test::ReadFile(FixtureFile(name, ".crl"))); }

TCertStatusCode Add(TX509TrustedCertificates& store, const std::string& name, bool explicitTrust,
                    bool allowExpired, std::int32_t* index) {
  // Starts as crcTrusted, not crcOK, so a status the store left unwritten would not pass for
  // success.
  TCertStatusCode status = crcTrusted;
  // The temporary from Cert lives to the end of this statement, which keeps the raw pointer valid
  // throughout the call.
  const std::int32_t result =
      store.AddCertificate(Cert(name).get(), explicitTrust, allowExpired, status);
  if (index != nullptr) *index = result;
  return status;
}

TCertStatusCode AddCRL(TX509TrustedCertificates& store, const std::string& name,
                       std::int32_t* index) {
  TCertStatusCode status = crcTrusted;
  const std::int32_t result = store.AddCRL(CRL(name).get(), status);
  if (index != nullptr) *index = result;
  return status;
}

void AddChain(TX509TrustedCertificates& store, const std::vector<std::string>& names,
              bool allowExpired) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    const TCertStatusCode status = Add(store, names[i], i == 0, allowExpired);
    // A failed ASSERT leaves only AddChain: the calling test goes on with a shorter chain unless
    // it checks for the fatal failure itself.
    ASSERT_EQ(status, crcOK) << names[i] << ": " << CertStatusName(status);
  }
}

std::string Policy(int n) { return "1.3.6.1.4.1.55555.1." + std::to_string(n); }

}  // namespace halvex::store_test
