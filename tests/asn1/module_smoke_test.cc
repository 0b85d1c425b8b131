/*
 * Compiles the ASN.1 modules, decodes one root certificate from the system's store through the
 * compiled Certificate type as a read-only tree, then checks that it re-encodes to its input and
 * that a slash-separated path reaches a nested field.
 */
#include <gtest/gtest.h>

#include "toolkit/asn1/asn1_codec.h"
#include "toolkit/asn1/asn1_dump.h"
#include "toolkit/asn1/asn1_module.h"
#include "toolkit/asn1/module_errors.h"
#include "toolkit/asn1/module_writer.h"
#include "toolkit/asn1/type_registry.h"
#include "toolkit/util/stream.h"

namespace halvex {
namespace {

TEST(ModuleSmoke, CompilesAndParses) {
  try {
    InitASN1Modules();
  } catch (const EModuleError& e) {
    FAIL() << "line " << e.Line() << ": " << e.what();
  }
  std::string pem = ReadFileBytes("/usr/share/ca-certificates/mozilla/ISRG_Root_X1.crt");
  auto blocks = PemBlocks(pem);
  ASSERT_EQ(blocks.size(), 1u);
  ASN1Ref cert = NewTypedNode("Certificate");
  cert->SetReadOnly(true);
  try {
    ASN1FromString(blocks[0], cert);
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  EXPECT_EQ(cert->EncodeToString(), blocks[0]);
  TASN1Struct* f = cert->FindField("/tbsCertificate/subjectPublicKeyInfo/algorithm/algorithm");
  ASSERT_NE(f, nullptr);
  // This is the rsaEncryption identifier, so the chosen certificate has to hold an RSA key.
  EXPECT_EQ(f->AsOIDString(), "1.2.840.113549.1.1.1");
  std::printf("%s\n", ModuleTextOf(*CertStoreRoot()).c_str());
}

}  // namespace
}  // namespace halvex
