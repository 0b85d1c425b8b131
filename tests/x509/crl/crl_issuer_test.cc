// The CRL issuer test (key usage cRLSign, authority key identifier in both
// forms, names) and the signature check of every fixture under its CA,
// with the reasons of the refusals.
#include "toolkit/x509/crl/crl_issuer.h"
#include "tests/x509/crl/crl_test_util.h"

namespace halvex {
namespace {

using namespace crl_test;
using Check = TSignatureCheck;

// The two checks answer different questions. CheckCRLSignature looks at the key and the signature
// but not at key usage, so a CRL signed by ca_nocrlsign is valid here and its CA is still no
// candidate.
TEST(CRLIssuer, EveryFixtureVerifiesUnderItsCA) {
  for (const SignedFixture& f : kSignedFixtures) {
    SCOPED_TRACE(f.crl);
    ASN1Ref crl = LoadCRL(f.crl);
    ASN1Ref ca = LoadCert(f.ca);
    EXPECT_EQ(CheckCRLSignature(crl.get(), ca.get()), Check::kValid);
    EXPECT_EQ(IsCRLIssuerCandidate(crl.get(), ca.get()), std::string(f.ca) != "ca_nocrlsign");
  }
}

// A key of another kind gives kKeyMismatch, as with an RSA signature under an EC key. A wrong key
// of the same kind can only fail in the arithmetic, so rsa_full under ca_nocrlsign gives
// kBadSignature.
TEST(CRLIssuer, RefusalsCarryTheirReason) {
  const struct {
    const char* crl;
    const char* ca;
    Check expected;
  } cases[] = {
      {"rsa_full_tampered", "ca_rsa", Check::kBadSignature},
      {"fault_alg_disagree", "ca_rsa", Check::kAlgorithmsDisagree},
      {"rsa_full", "ca_ec", Check::kKeyMismatch},
      {"ec", "ca_rsa", Check::kKeyMismatch},
      {"dsa", "ca_ec", Check::kKeyMismatch},
      {"rsa_full", "ca_nocrlsign", Check::kBadSignature},
      {"rsa_pss", "ca_nocrlsign", Check::kBadSignature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.crl) + " under " + c.ca);
    EXPECT_EQ(CheckCRLSignature(LoadCRL(c.crl).get(), LoadCert(c.ca).get()), c.expected);
    EXPECT_FALSE(VerifyCRLIssuedBy(LoadCRL(c.crl).get(), LoadCert(c.ca).get()));
  }
  // An unsigned CRL: an empty signature does not verify.
  EXPECT_EQ(CheckCRLSignature(Decode(CRLWith("", "")).get(), LoadCert("ca_rsa").get()),
            Check::kBadSignature);
  // The accepted pair shows that the refusals above do not come from a function that always
  // answers false.
  EXPECT_TRUE(VerifyCRLIssuedBy(LoadCRL("rsa_full").get(), LoadCert("ca_rsa").get()));
}

TEST(CRLIssuer, CandidateTable) {
  // CRLs of CN=t with an authorityKeyIdentifier holding key id 01 02 in
  // the standard form ([0] primitive) and wrapped around an OCTET STRING.
  const std::string plain = Extension("2.5.29.35", false, Seq({Tlv(0x80, Hex("0102"))}));
  // The tag octet tells the forms apart: 80 02 01 02 holds the key id directly, while A0 04 04 02
  // 01 02 holds an OCTET STRING around it.
  const std::string wrapped = Extension("2.5.29.35", false, Seq({Tlv(0xA0, Octets(Hex("0102")))}));
  const std::string name = Seq({Tlv(0x31, Seq({Oid("2.5.4.3"), Tlv(0x13, "t")}))});
  const std::string alg = Seq({Oid("1.2.840.113549.1.1.11"), Hex("0500")});
  // A certificate for CN=t with the given extensions.
  auto cert = [&](const std::string& subject, const std::string& extensions) {
    std::string tbs = Cat({Tlv(0xA0, Hex("020102")), Hex("020101"), alg, name,
                           Seq({Tlv(0x17, "200101000000Z"), Tlv(0x17, "300101000000Z")}), subject,
                           Seq({Seq({Oid("1.2.840.113549.1.1.1"), Hex("0500")}),
                                Tlv(0x03, Hex("00") + Seq({Hex("020100FF"), Hex("020103")}))})});
    // With no extensions the [3] field is left out entirely instead of being written empty.
    if (!extensions.empty()) tbs += Tlv(0xA3, Tlv(0x30, extensions));
    return Seq({Tlv(0x30, tbs), alg, Tlv(0x03, Hex("0000"))});
  };
  const std::string ski = Extension("2.5.29.14", false, Octets(Hex("0102")));
  const std::string other_ski = Extension("2.5.29.14", false, Octets(Hex("0103")));
  // In 01 06 the first octet counts one unused bit, and 06 sets bits 5 and 6, keyCertSign and
  // cRLSign. In 02 04 below only bit 5 is set, so CRL signing is not allowed.
  const std::string crl_sign = Extension("2.5.29.15", true, Tlv(0x03, Hex("0106")));
  const std::string cert_sign = Extension("2.5.29.15", true, Tlv(0x03, Hex("0204")));
  // The value has its unused-bits octet and no data. The table expects such a key usage to
  // restrict nothing, as if the extension were absent.
  const std::string no_bits = Extension("2.5.29.15", true, Tlv(0x03, Hex("00")));
  const std::string other_name = Seq({Tlv(0x31, Seq({Oid("2.5.4.3"), Tlv(0x13, "u")}))});
  // This name holds a capital T against the CRL's small t, and the two must match.
  const std::string lower = Seq({Tlv(0x31, Seq({Oid("2.5.4.3"), Tlv(0x13, "T")}))});
  const struct {
    const char* why;
    std::string crl_extensions;
    std::string cert;
    bool expected;
  } cases[] = {
      {"names alone", "", cert(name, ""), true},
      {"another subject", "", cert(other_name, ""), false},
      {"PrintableString letters compare upper-cased", "", cert(lower, ""), true},
      {"key id equal", plain, cert(name, ski), true},
      {"key id equal, wrapped form", wrapped, cert(name, ski), true},
      {"key id differs", plain, cert(name, other_ski), false},
      {"key id differs, wrapped form", wrapped, cert(name, other_ski), false},
      {"no subject key id: names decide", plain, cert(name, ""), true},
      {"cRLSign", plain, cert(name, ski + crl_sign), true},
      {"keyCertSign without cRLSign", plain, cert(name, ski + cert_sign), false},
      {"key usage without data octets", "", cert(name, no_bits), true},
  };
  // Key ids decide only when both sides have one: 0102 against 0103 refuses the CA although the
  // names match, and a certificate without a subject key id falls back to the names.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ASN1Ref crl = Decode(CRLWith("", c.crl_extensions));
    ASN1Ref ca = Decode(c.cert);
    EXPECT_EQ(IsCRLIssuerCandidate(crl.get(), ca.get()), c.expected);
  }
  // An unreadable issuer name.
  ASN1Ref broken = Decode(Seq({Seq({Hex("020101"), alg})}));
  // The CRL body ends after the version and the algorithm, so there is no issuer to compare and
  // the answer is false.
  EXPECT_FALSE(IsCRLIssuerCandidate(broken.get(), Decode(cert(name, "")).get()));
}

}  // namespace
}  // namespace halvex
