// Signing typed certificates (TCertificate) with every key kind, checked by
// OpenSSL's X509_verify and by our own VerifySignature; what
// PrepareSigning writes and refuses; IsIssuedBy's rules (path lengths,
// name constraints, key identifiers, alternative names); the store file's
// toolkit encodings through a TCertStore.
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <random>

#include "tests/x509/cert/cert_test_util.h"
#include "tests/x509/cert/openssl_cert.h"
#include "toolkit/asn1/wrappers/asn1_wrappers.h"
#include "toolkit/mp/int/mp_random.h"
#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/cert/cert_name_constraints.h"
#include "toolkit/x509/cert/cert_signing.h"
#include "toolkit/x509/keys/key_file.h"

namespace halvex {
namespace {

using namespace cert_test;

// Gives each test its own seeded random source and the helpers to load certificates and keys and
// to ask OpenSSL for a second opinion.
class Signing : public testing::Test {
 protected:
  // Runs once, before the first test of the suite and before any fixture object exists.
  static void SetUpTestSuite() { InstallCertificateSigning(); }
  // The test framework constructs a new object per test, so the engine restarts from its seed and
  // a test's signatures do not depend on which tests ran before it.
  Signing()
      : FSource([this](std::uint8_t* out, std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(FEngine());
        }),
        FPrevious(SetMPRandomSource(&FSource)) {}
  // The destructor body runs while FSource still exists, so the library never holds a pointer to a
  // destroyed source.
  ~Signing() override { SetMPRandomSource(FPrevious); }

  // A fixture certificate bound to a TCertificate.
  static std::unique_ptr<TCertificate> Cert(const std::string& name) {
    auto cert = std::make_unique<TCertificate>();
    cert->LoadFromString(FixtureBytes(name + ".der"));
    return cert;
  }
  static TKeyFile Key(const std::string& name) { return ReadKeyFile(FixtureBytes(name + ".key")); }
  // OpenSSL's verdict on cert's signature under issuer's key.
  static bool OpenSslVerifies(const TCertificate& cert, const TCertificate& issuer) {
    // Both certificates go through their encoding, so OpenSSL judges the octets that would be
    // stored and not the state of the objects.
    X509Ptr ours = OpenSslCertificate(cert.SaveToString());
    X509Ptr theirs = OpenSslCertificate(issuer.SaveToString());
    // Compared with 1 because X509_verify returns a negative value on errors, which would count as
    // true. A certificate OpenSSL cannot read makes the answer false before any pointer is used.
    return ours && theirs && X509_verify(ours.get(), X509_get0_pubkey(theirs.get())) == 1;
  }

 private:
  // The engine comes before FSource and FPrevious because members are built in this order and the
  // last one installs the source.
  std::mt19937 FEngine{7};
  TMPByteRandomSource FSource;
  TMPRandomSource* FPrevious;
};

TEST_F(Signing, EveryKeyKindSignsWhatOpenSslAndWeVerify) {
  TIFPrivateKey rsa;
  LoadIFPrivateKey(Key("rsa_root"), rsa);
  // The key reader takes rsaEncryption keys only; pss_root.key holds the
  // same RSAPrivateKey under id-RSASSA-PSS.
  TKeyFile pss_file = Key("pss_root");
  // Changes only the label in memory, so that the reader accepts the key; the key numbers are
  // untouched.
  pss_file.AlgorithmOID = "1.2.840.113549.1.1.1";
  TIFPrivateKey pss;
  LoadIFPrivateKey(pss_file, pss);
  TECPrivateKey ec;
  LoadECPrivateKey(Key("ec384_root"), ec);
  TDLPrivateKey dsa;
  LoadDLPrivateKey(Key("dsa_root"), dsa);
  // sign hides the different signing calls behind one signature. The lambdas capture the keys by
  // reference, so the keys are declared before the table. algorithm is the identifier that signing
  // must write; the EC and DSA cases without a hash show SHA-1 as the default.
  struct Case {
    const char* subject;
    const char* issuer;
    std::function<bool(TCertificate&, TCertificate*)> sign;
    const char* algorithm;
  } cases[] = {
      {"rsa_sha1", "rsa_root",
       [&](TCertificate& c, TCertificate* i) { return SignWithRSAKey(c, rsa, haSHA256, i); },
       "1.2.840.113549.1.1.11"},
      {"rsa_sha1", "rsa_root",
       [&](TCertificate& c, TCertificate* i) { return SignWithRSAKey(c, rsa, haSHA224, i); },
       "1.2.840.113549.1.1.14"},
      {"rsa_sha1", "rsa_root",
       [&](TCertificate& c, TCertificate* i) { return SignWithRSAKey(c, rsa, haSHA512, i); },
       "1.2.840.113549.1.1.13"},
      {"rsa_sha256", "pss_root",
       [&](TCertificate& c, TCertificate* i) { return SignWithPSSKey(c, pss, i); },
       "1.2.840.113549.1.1.10"},
      {"ec384_leaf", "ec384_root",
       [&](TCertificate& c, TCertificate* i) { return SignWithECKey(c, ec, i, haSHA384); },
       "1.2.840.10045.4.3.3"},
      {"ec384_leaf", "ec384_root",
       [&](TCertificate& c, TCertificate* i) { return SignWithECKey(c, ec, i); },
       "1.2.840.10045.4.1"},
      {"dsa_sha1_leaf", "dsa_root",
       [&](TCertificate& c, TCertificate* i) { return SignWithDLKey(c, dsa, i); },
       "1.2.840.10040.4.3"},
      {"dsa_sha1_leaf", "dsa_root",
       [&](TCertificate& c, TCertificate* i) { return SignWithDLKey(c, dsa, i, haSHA256); },
       "2.16.840.1.101.3.4.3.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subject) + " by " + c.issuer + " with " + c.algorithm);
    auto cert = Cert(c.subject);
    auto issuer = Cert(c.issuer);
    // Changes a signed field, so that a later success can come only from the new signature.
    cert->SerialNumber().SetValue("4242");  // the old signature no longer fits
    ASSERT_FALSE(VerifySignature(*cert, issuer.get()));
    ASSERT_TRUE(c.sign(*cert, issuer.get()));
    EXPECT_EQ(cert->SignatureAlgorithm().Algorithm(), c.algorithm);
    // Signing has to write the identifier twice, outside and inside the signed part. If they
    // differed, the check would end in kAlgorithmsDisagree.
    EXPECT_EQ(cert->TbsCertificate().Signature().Algorithm(), c.algorithm);
    EXPECT_TRUE(OpenSslVerifies(*cert, *issuer));
    EXPECT_TRUE(VerifySignature(*cert, issuer.get()));
    // Decodes afresh, so this check cannot profit from anything the typed object still holds.
    ASN1Ref reread = Decode(cert->SaveToString());
    EXPECT_EQ(CheckCertificateSignature(reread.get(), issuer->Data()), TSignatureCheck::kValid);
  }
}

TEST_F(Signing, PrepareSigningTakesTheIssuersNameAndKeyIdentifier) {
  TIFPrivateKey key;
  LoadIFPrivateKey(Key("rsa_root"), key);
  // A version 1 certificate of another issuer, signed by the RSA root.
  auto cert = Cert("v1");
  auto root = Cert("rsa_root");
  auto names = Cert("names_ca");
  // Plants a wrong issuer name first; if signing left the name alone, the comparison below would
  // find names_ca's.
  cert->TbsCertificate().Issuer().Assign(names->Subject());
  ASSERT_TRUE(SignWithRSAKey(*cert, key, haSHA256, root.get()));
  ASN1Ref node = Decode(cert->SaveToString());
  // This pointer leads into node and the next into root's tree; neither is owned, so both trees
  // must stay alive until the comparison.
  TASN1Struct* issuer = nullptr;
  TASN1Struct* root_subject = nullptr;
  ASSERT_EQ(ExtractIssuerNode(node.get(), issuer), 0);
  ASSERT_EQ(ExtractSubjectNode(root->Data(), root_subject), 0);
  // Compares encodings rather than text: the name must be copied with its string types intact for
  // issuer lookups by octets to match.
  EXPECT_TRUE(CompareEncodings(issuer, root_subject));
  // The issuer's subject key identifier becomes the certificate's authority key identifier, which
  // is how IsIssuedBy can later tell apart issuers of one name.
  EXPECT_EQ(ExtractAuthorityKeyIdentifier(node.get()), ExtractSubjectKeyIdentifier(root->Data()));
  EXPECT_EQ(cert->Version(), 3) << "an extension makes it version 3";
  EXPECT_EQ(CheckCertificateSignature(node.get(), root->Data()), TSignatureCheck::kValid);
  // Confirms that version, name and extension were written before the signature was made, as a
  // later change would break it.
  EXPECT_TRUE(OpenSslVerifies(*cert, *root));
  // PKCS #1 v1.5 identifiers carry NULL parameters.
  EXPECT_EQ(test::BytesToHex(cert->SignatureAlgorithm().SaveToString()),
            "300d06092a864886f70d01010b0500");
}

// Each call fails for one reason with an otherwise usable key, and the certificate must come
// through all of them unchanged.
TEST_F(Signing, PrepareSigningRefusesIssuersThatMayNotSign) {
  TIFPrivateKey key;
  LoadIFPrivateKey(Key("rsa_root"), key);
  auto cert = Cert("rsa_sha256");
  const std::string before = cert->SaveToString();
  auto leaf = Cert("rsa_sha1");
  EXPECT_FALSE(SignWithRSAKey(*cert, key, haSHA256, leaf.get())) << "an end entity";
  // Without an issuer the certificate counts as its own issuer, and an end entity may not sign
  // certificates, its own included.
  EXPECT_FALSE(SignWithRSAKey(*cert, key, haSHA256)) << "self-signing an end entity";
  EXPECT_FALSE(SignWithPSSKey(*cert, key, Cert("rsa_root").get()))
      << "PSS under an rsaEncryption key";
  // This root signs elsewhere in these tests, so the refusal comes from the hash, for which there
  // is no RSA signature identifier to write.
  EXPECT_FALSE(SignWithRSAKey(*cert, key, haRipeMD160, Cert("rsa_root").get())) << "no identifier";
  // Checked once after all four refusals. The tests must run before the first write, or a failed
  // attempt would leave a certificate with new fields and an old signature.
  EXPECT_EQ(cert->SaveToString(), before) << "nothing written";
}

TEST_F(Signing, SelfSignedAndIssuerGivenAsANode) {
  TECPrivateKey key;
  LoadECPrivateKey(Key("ec256_root"), key);
  auto root = Cert("ec256_root");
  // Breaks the original signature, so the checks below see the new one.
  root->SerialNumber().SetValue("7");
  ASSERT_TRUE(SignWithECKey(*root, key, nullptr, haSHA256));
  // A null issuer means the certificate's own key, both here and when signing.
  EXPECT_TRUE(VerifySignature(*root, nullptr)) << "its own key";
  EXPECT_TRUE(OpenSslVerifies(*root, *root));
  auto leaf = Cert("ec256_leaf");
  // Decoded after the root was signed again, so the leaf gets its issuer from the new encoding.
  ASN1Ref issuer = Decode(root->SaveToString());
  // This overload takes the issuer as a decoded node instead of a typed certificate.
  ASSERT_TRUE(SignWithECKey(*leaf, key, *issuer, haSHA256));
  EXPECT_TRUE(OpenSslVerifies(*leaf, *root));
}

// A sub-CA without path length under a root without one, made by signing.
std::unique_ptr<TCertificate> SubCA(const TIFPrivateKey& key, TCertificate& root) {
  auto sub = std::make_unique<TCertificate>();
  sub->LoadFromString(FixtureBytes("names_ca.der"));  // CA:TRUE, no pathlen, another key
  // Signing replaces the issuer name and authority key identifier but keeps the subject and its
  // public key, so a self-signed CA becomes an intermediate below root.
  EXPECT_TRUE(SignWithRSAKey(*sub, key, haSHA256, &root));
  return sub;
}

// A path length counts the CA certificates that may follow below: 0 still permits end entities. A
// CA without a limit is accepted below another without one.
TEST_F(Signing, IsIssuedByPathLengths) {
  TIFPrivateKey key;
  LoadIFPrivateKey(Key("rsa_root"), key);
  auto root = Cert("rsa_root");
  auto sub = SubCA(key, *root);
  EXPECT_TRUE(sub->IsIssuedBy(*root)) << "unlimited under unlimited";
  EXPECT_TRUE(VerifySignature(*sub, root.get()));
  auto leaf = Cert("rsa_sha256");
  EXPECT_TRUE(leaf->IsIssuedBy(*root));
  EXPECT_FALSE(leaf->IsIssuedBy(*Cert("names_ca"))) << "another name";
  // The names do not match in this direction either, as the leaf is not the root's issuer.
  EXPECT_FALSE(root->IsIssuedBy(*leaf)) << "an end entity issues nothing";
  // dsa_inter has pathlen 0: an end entity below it, but no CA.
  auto inter = Cert("dsa_inter");
  EXPECT_TRUE(Cert("dsa_leaf")->IsIssuedBy(*inter));
  EXPECT_TRUE(inter->IsIssuedBy(*Cert("dsa_root")));
  TDLPrivateKey dsa;
  LoadDLPrivateKey(Key("dsa_inter"), dsa);
  auto ca_below = Cert("names_ca");
  TDLPublicKey inherited;
  // Takes the domain parameters from dsa_root's certificate, since dsa_inter's carries none; the
  // private key needs them before it can sign.
  ASSERT_EQ(ExtractDLPublicKey(Cert("dsa_root")->Data(), inherited), 0);
  DLDomainParametersCopy(inherited.Params, dsa.Params);
  // Signing succeeds although the path length forbids a CA here. PrepareSigning does not enforce
  // that limit; IsIssuedBy does, on the next line.
  ASSERT_TRUE(SignWithDLKey(*ca_below, dsa, inter.get(), haSHA256));
  EXPECT_FALSE(ca_below->IsIssuedBy(*inter)) << "a CA below pathlen 0";
  // A self-issued CA (a root re-signed by itself) is not counted.
  EXPECT_TRUE(root->IsIssuedBy(*root));
}

// IsIssuedBy judges by the fields of the two certificates and not by the signature: it accepts an
// issuer whose key is for encryption only.
TEST_F(Signing, IsIssuedByKeyIdentifiersAndAlternativeNames) {
  auto root = Cert("rsa_root");
  auto leaf = Cert("rsa_sha256");
  auto other_root = Cert("fault_oaep_root");  // the same name and key identifier
  EXPECT_TRUE(leaf->IsIssuedBy(*other_root)) << "name and identifier agree";
  // The issuer has no subjectAltName: the certificate must carry no
  // issuerAltName either.
  TX509Extension ian;
  ian.extnID = "2.5.29.18";
  // The value is given as a decoded tree, GeneralNames with one dNSName, which has context tag 2
  // and so starts with 82.
  ian.extnValue = Decode(Seq({Tlv(0x82, "ca.example.org")}));
  ASN1Ref encoded;
  EncodeExtension(ian, encoded);
  // Appends the extension to the typed certificate by way of its encoding. The signature is stale
  // from here on, which does not matter to IsIssuedBy.
  leaf->TbsCertificate().Extensions().Add().LoadFromString(encoded->EncodeToString());
  // Before the extension was added, this pair was accepted, so the unmatched alternative name
  // alone turns the answer.
  EXPECT_FALSE(leaf->IsIssuedBy(*root));
}

TEST(NameConstraints, PermittedAndExcludedSubtreesOfEveryForm) {
  // A subtree with its base only; tag selects the name form: 81 e-mail, 82 DNS, 86 URI, 87 IP
  // address, 88 registered identifier, A4 directory name.
  const auto subtree = [](std::uint8_t tag, const std::string& base) {
    return Seq({Tlv(tag, base)});
  };
  // A0 holds the permitted subtrees and A1 the excluded ones. An empty list is left out altogether
  // instead of being written as an empty element.
  const auto constraints = [](const std::string& permitted, const std::string& excluded) {
    std::string body;
    if (!permitted.empty()) body += Tlv(0xA0, permitted);
    if (!excluded.empty()) body += Tlv(0xA1, excluded);
    return Tlv(0x30, body);
  };
  // The constraint says "Example" as a PrintableString and the subject says "example" as a
  // UTF8String, so the prefix case passes only if names are compared without regard to case or
  // string type.
  const std::string dir = Seq({Tlv(0x31, Seq({Oid("2.5.4.10"), Tlv(0x13, "Example")}))});
  const std::string subject = Seq({Tlv(0x31, Seq({Oid("2.5.4.10"), Tlv(0x0C, "example")})),
                                   Tlv(0x31, Seq({Oid("2.5.4.3"), Tlv(0x13, "host")}))});
  // DNS names match at label boundaries: badexample.org ends in example.org but is not below it.
  // An IP base is address then mask: C0000207 masked with FFFFFF00 gives C0000200 and matches,
  // while C0000307 gives C0000300 and does not. What cannot be read or compared counts as not
  // permitted.
  struct Case {
    const char* what;
    std::string constraints;
    std::string alt;  // GeneralNames contents
    bool permitted;
  } cases[] = {
      {"DNS inside", constraints(subtree(0x82, "example.org"), ""), Tlv(0x82, "www.example.org"),
       true},
      {"DNS equal", constraints(subtree(0x82, "example.org"), ""), Tlv(0x82, "EXAMPLE.org"), true},
      {"DNS outside", constraints(subtree(0x82, "example.org"), ""), Tlv(0x82, "badexample.org"),
       false},
      {"every DNS name counts", constraints(subtree(0x82, "example.org"), ""),
       Tlv(0x82, "www.example.org") + Tlv(0x82, "evil.example.com"), false},
      {"one of two permitted", constraints(subtree(0x82, "a.org") + subtree(0x82, "b.org"), ""),
       Tlv(0x82, "x.b.org"), true},
      {"DNS excluded", constraints("", subtree(0x82, "bad.example.org")),
       Tlv(0x82, "x.bad.example.org"), false},
      {"no DNS name: DNS constraints do not apply", constraints(subtree(0x82, "example.org"), ""),
       Tlv(0x81, "a@b.org"), true},
      {"e-mail host", constraints(subtree(0x81, "example.org"), ""), Tlv(0x81, "a@example.org"),
       true},
      {"e-mail below", constraints(subtree(0x81, ".example.org"), ""),
       Tlv(0x81, "a@mail.example.org"), true},
      {"e-mail outside", constraints(subtree(0x81, "example.org"), ""), Tlv(0x81, "a@example.com"),
       false},
      {"e-mail base with @ is one mailbox", constraints(subtree(0x81, "ann@example.org"), ""),
       Tlv(0x81, "x.ann@example.org"), false},
      {"URI excluded behind user information and port", constraints("", subtree(0x86, "evil.org")),
       Tlv(0x86, "http://user:pw@evil.org:8080/x"), false},
      {"alternative names that do not read", constraints(subtree(0x82, "example.org"), ""),
       Tlv(0x02, "\x01"), false},
      {"URI host", constraints(subtree(0x86, "example.org"), ""),
       Tlv(0x86, "https://example.org:8443/x"), true},
      {"URI elsewhere", constraints(subtree(0x86, "example.org"), ""),
       Tlv(0x86, "https://evil.org/"), false},
      {"IPv4 in the subnet", constraints(subtree(0x87, Hex("C0000200FFFFFF00")), ""),
       Tlv(0x87, Hex("C0000207")), true},
      {"IPv4 outside", constraints(subtree(0x87, Hex("C0000200FFFFFF00")), ""),
       Tlv(0x87, Hex("C0000307")), false},
      {"IPv6 excluded",
       constraints("", subtree(0x87, std::string(16, '\x20') + std::string(16, '\xFF'))),
       Tlv(0x87, std::string(16, '\x20')), false},
      {"directoryName prefix", constraints(Seq({Tlv(0xA4, dir)}), ""), "", true},
      {"directoryName elsewhere",
       constraints(Seq({Tlv(0xA4, Seq({Tlv(0x31, Seq({Oid("2.5.4.10"), Tlv(0x13, "Other")}))}))}),
                   ""),
       "", false},
      {"a name form that cannot be compared", constraints("", subtree(0x88, TextToOID("1.2.3"))),
       Tlv(0x88, TextToOID("1.2.3.4")), false},
      {"not NameConstraints", Tlv(0x31, ""), "", false},
  };
  ASN1Ref subject_node = Decode(subject);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASN1Ref nc = Decode(c.constraints);
    // A null alt stands for a certificate without alternative names; directory name constraints
    // are then judged on the subject alone.
    ASN1Ref alt = c.alt.empty() ? ASN1Ref() : Decode(Tlv(0x30, c.alt));
    EXPECT_EQ(NameConstraintsPermit(nc.get(), subject_node.get(), alt.get()), c.permitted);
  }
}

TEST_F(Signing, TheStoreFileSignsAndVerifiesInTheToolkitsEncodings) {
  TIFPrivateKey key;
  LoadIFPrivateKey(Key("rsa_root"), key);
  TCertStore store;
  // Starts with a placeholder: the BIT STRING holds just its unused-bits octet and no signature.
  // Signing fills it in.
  store.LoadFromString(Seq(
      {Seq({Tlv(0x0C, "certList")}), Seq({Oid("1.2.840.113549.1.1.5")}), Tlv(0x03, Hex("00"))}));
  ASSERT_TRUE(SignWithRSAKey(store, key, haSHA1));
  auto root = Cert("rsa_root");
  // The key comes from a provider because a store has no issuer certificate to name.
  EXPECT_TRUE(Verify(store, TCertificateKeyProvider(root->Data())));
  EXPECT_TRUE(VerifySignedStructure(store.Data(), root->Data(), true)) << "the X509Base routine";
  // For a certificate a null issuer means its own key; here there is none, so the answer is false.
  EXPECT_FALSE(VerifySignature(store, nullptr)) << "a store file has no key of its own";
  // Signs the same store again, which replaces both the algorithm identifier and the earlier
  // signature.
  ASSERT_TRUE(SignWithPSSKey(store, key));
  EXPECT_TRUE(VerifySignedStructure(Decode(store.SaveToString()).get(), root->Data(), true))
      << "PSS with SHA-1 in the toolkit's EMSA4";
}

}  // namespace
}  // namespace halvex

namespace halvex {
namespace {

// The attribute type decides which alternative the value is read as, so each entry must come out
// as its own kind and not as a general fallback.
TEST(AttrValue, SerialNumberAndDomainComponentReadAsPlainStrings) {
  TCertificate cert;
  cert.LoadFromString(cert_test::FixtureBytes("names_ca.der"));
  // A reference into cert, which has to outlive the loop.
  TRdnsequence& subject = cert.Subject().AsRdnSequence();
  // One entry per relative name, in encoded order, taken from its first attribute; a change of
  // order would fail the comparison as well.
  std::vector<std::int32_t> choices;
  for (std::int32_t i = 0; i < subject.Count(); ++i)
    choices.push_back(subject.Items(i).Items(0).AttrValue().Choice());
  // DC=org, DC=example, serialNumber=4711, O, CN.
  EXPECT_EQ(choices,
            (std::vector<std::int32_t>{aveDomainComponent, aveDomainComponent, aveIdAtSerialNumber,
                                       aveIdAtOrganizationName, aveIdAtCommonName}));
}

}  // namespace
}  // namespace halvex
