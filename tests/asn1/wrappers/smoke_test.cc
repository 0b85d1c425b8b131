/*
 * Reads one RSA certificate through the typed wrappers, from plain fields to open types, and saves
 * it again unchanged.
 */
#include "tests/asn1/wrappers/wrappers_test_util.h"

namespace halvex {
namespace {
using test::WrapperTest;
class Smoke : public WrapperTest {};
TEST_F(Smoke, Leaf) {
  std::string der = test::AsnFixture("module", "leaf_rsa.der");
  ASN1Ref node = test::ParseAs("Certificate", der);
  TCertificate cert(nullptr, node.get());
  EXPECT_EQ(test::Utf8(cert.Subject().CommonName()), "rsa leaf");
  EXPECT_EQ(cert.Subject().Country(), "DE");
  EXPECT_EQ(cert.SerialNumber().Value(), "2");
  // An X.509 v3 certificate encodes its version as 2; the wrapper reports the number people use.
  EXPECT_EQ(cert.Version(), 3);
  EXPECT_EQ(cert.SignatureAlgorithm().Algorithm(), "1.2.840.113549.1.1.11");
  EXPECT_EQ(cert.SubjectPublicKeyInfo().Algorithm().Algorithm(), "1.2.840.113549.1.1.1");
  // The key's choice matches the algorithm OID checked above, and AsRsaEncryption on the next line
  // depends on it.
  EXPECT_EQ(cert.SubjectPublicKeyInfo().SubjectPublicKey().Choice(), epkeRsaEncryption);
  EXPECT_EQ(cert.SubjectPublicKeyInfo().SubjectPublicKey().AsRsaEncryption().PublicExponent().Value(), "65537");
  EXPECT_EQ(cert.Validity().NotAfter().Choice(), teUtcTime);
  TExtensions& ext = cert.TbsCertificate().Extensions();
  EXPECT_GT(ext.Count(), 5);
  EXPECT_EQ(ext.KeyUsage(), KeyUsageBit(digitalSignature) | KeyUsageBit(keyEncipherment));
  for (int i = 0; i < ext.Count(); ++i) {
    // The listing is for the reader of the log and asserts nothing; an extension value with
    // nothing selected prints "-".
    std::printf("%s %d %s\n", ext.Items(i).ExtnID().c_str(), ext.Items(i).ExtnValue().Choice(),
                ext.Items(i).ExtnValue().Selected() ? ext.Items(i).ExtnValue().Selected()->ClassName() : "-");
  }
  std::printf("%s\n", cert.Validity().NotAfter().GetNamePath().c_str());
  // Reading through the wrappers must not disturb the encoding.
  EXPECT_EQ(cert.SaveToString(), der);
}
}  // namespace
}  // namespace halvex
