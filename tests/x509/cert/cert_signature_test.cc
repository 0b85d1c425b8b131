// Signature checks over the openssl chains of make_fixtures.sh: every
// signature form verifies under its issuer and its tampered copy does not;
// algorithm/key mismatches, disagreeing algorithm copies, unusable keys and
// malformed signatures are refused with their reason; the store file's
// toolkit encodings; the issuer-candidate test.
#include <random>

#include "tests/x509/cert/cert_test_util.h"
#include "toolkit/mp/ec/ec_schemes.h"
#include "toolkit/mp/if/if_signature.h"
#include "toolkit/mp/int/mp_random.h"
#include "toolkit/x509/cert/cert_signature.h"
#include "toolkit/x509/keys/key_file.h"

namespace halvex {
namespace {

using namespace cert_test;
using Check = TSignatureCheck;

// Names are those of fixture certificates. issuer supplies the key and subject the signature to
// check.
struct Pair {
  const char* issuer;
  const char* subject;
  Check expected;
};

// Every chain link of the fixtures; each certificate's tampered copy must
// give kBadSignature under the same issuer.
const Pair kChains[] = {
    {"rsa_root", "rsa_root", Check::kValid},       {"rsa_root", "rsa_sha1", Check::kValid},
    {"rsa_root", "rsa_sha224", Check::kValid},     {"rsa_root", "rsa_sha256", Check::kValid},
    {"rsa_root", "rsa_sha384", Check::kValid},     {"rsa_root", "rsa_sha512", Check::kValid},
    {"rsa_root", "pss_sha256", Check::kValid},     {"rsa_root", "pss_default", Check::kValid},
    {"rsa_root", "pss_hash_salt", Check::kValid},  {"rsa_root", "pss_mgf_only", Check::kValid},
    {"pss_root", "pss_root", Check::kValid},       {"pss_root", "pss_root_leaf", Check::kValid},
    {"ec256_root", "ec256_root", Check::kValid},   {"ec256_root", "ec256_leaf", Check::kValid},
    {"ec384_root", "ec384_root", Check::kValid},   {"ec384_root", "ec384_leaf", Check::kValid},
    {"ec521_root", "ec521_root", Check::kValid},   {"ec521_root", "ec521_leaf", Check::kValid},
    {"ec256x_root", "ec256x_root", Check::kValid}, {"ec384x_root", "ec384x_root", Check::kValid},
    {"ec256x_root", "ec256x_leaf", Check::kValid}, {"dsa_root", "dsa_root", Check::kValid},
    {"dsa_root", "dsa_inter", Check::kValid},      {"dsa_root", "dsa_sha1_leaf", Check::kValid},
    {"names_ca", "names_ca", Check::kValid},       {"names_ca", "names_leaf", Check::kValid},
};

// Self-signed roots are listed as their own issuer, so their pairs also show that each root key
// can be used.
TEST(CertificateSignature, EveryChainVerifiesAndEveryTamperedCopyFails) {
  for (const Pair& p : kChains) {
    SCOPED_TRACE(std::string(p.issuer) + " -> " + p.subject);
    ASN1Ref issuer = Load(p.issuer);
    EXPECT_EQ(CheckCertificateSignature(Load(p.subject).get(), issuer.get()), p.expected);
    // The tampered copy must still decode and carry an acceptable algorithm; otherwise the result
    // would be another refusal and would say nothing about the arithmetic.
    EXPECT_EQ(
        CheckCertificateSignature(Load(std::string(p.subject) + "_tampered").get(), issuer.get()),
        Check::kBadSignature);
    EXPECT_TRUE(VerifyIssuedBy(Load(p.subject).get(), issuer.get()));
  }
}

// Crossing key families gives kKeyMismatch, while a wrong key of the right family gives
// kBadSignature: ec384_leaf under a P-256 key is ECDSA on both sides and fails only as a
// signature.
TEST(CertificateSignature, RefusalsCarryTheirReason) {
  const Pair cases[] = {
      // The signed copy {id-RSASSA-PSS} (SHA-1) against an outer PSS-SHA-256.
      {"rsa_root", "fault_pss_inner_bare", Check::kAlgorithmsDisagree},
      {"rsa_root", "fault_pss_both_bare", Check::kValid},
      // An RSA signature labelled DSA, ECDSA, or with an unknown identifier.
      {"rsa_root", "fault_rsa_as_dsa", Check::kKeyMismatch},
      {"rsa_root", "fault_rsa_as_ecdsa", Check::kKeyMismatch},
      {"rsa_root", "fault_rsa_unknown", Check::kUnknownAlgorithm},
      // Families crossed between issuer and subject.
      {"rsa_root", "ec256_leaf", Check::kKeyMismatch},
      {"ec256_root", "rsa_sha256", Check::kKeyMismatch},
      {"dsa_root", "ec256_root", Check::kKeyMismatch},
      {"ec256_root", "ec384_leaf", Check::kBadSignature},
      {"names_ca", "rsa_sha256", Check::kBadSignature},
      // A key at infinity checks nothing; the certificate holding it is
      // itself properly signed.
      {"fault_ec_infinity", "ec256_leaf", Check::kKeyUnusable},
      {"ec256_root", "fault_ec_infinity", Check::kValid},
      // An encryption-only key.
      {"fault_oaep_root", "rsa_sha256", Check::kKeyUnusable},
      // A DSA key without parameters (they are inherited from dsa_root).
      {"dsa_inter", "dsa_leaf", Check::kParametersMissing},
  };
  for (const Pair& p : cases) {
    SCOPED_TRACE(std::string(p.issuer) + " -> " + p.subject);
    // Both loaded certificates are temporaries that live until the end of this statement, so the
    // raw pointers stay valid during the call.
    EXPECT_EQ(CheckCertificateSignature(Load(p.subject).get(), Load(p.issuer).get()), p.expected);
  }
}

// kParametersMissing is a separate result because it can be cured: the same leaf that dsa_inter's
// certificate cannot check verifies once the parameters come from further up the chain.
TEST(CertificateSignature, InheritedDsaParametersFromTheIssuer) {
  TSignerKey key;
  ASSERT_EQ(ExtractSignerKey(Load("dsa_root").get(), key), 0);
  TSignerKey inter;
  // Has to precede ExtractSignerKey, which keeps parameters already present when the certificate
  // brings none.
  DLDomainParametersCopy(key.DL.Params, inter.DL.Params);
  ASSERT_EQ(ExtractSignerKey(Load("dsa_inter").get(), inter), 0);
  // The WithKey form takes a prepared key instead of a certificate, which is the way to bring in
  // inherited parameters.
  EXPECT_EQ(CheckCertificateSignatureWithKey(Load("dsa_leaf").get(), inter), Check::kValid);
  EXPECT_EQ(CheckCertificateSignatureWithKey(Load("dsa_leaf_tampered").get(), inter),
            Check::kBadSignature);
  // Given only the two certificates, there is nowhere to take the parameters from, so the boolean
  // form says no.
  EXPECT_FALSE(VerifyCertificateSignature(Load("dsa_leaf").get(), Load("dsa_inter").get()));
}

TEST(CertificateSignature, PssKeysAcceptOnlyPssWithinTheirRestriction) {
  // pss_root's key allows SHA-256 / MGF1-SHA-256 with a salt of 32 or more.
  TSignerKey restricted;
  ASSERT_EQ(ExtractSignerKey(Load("pss_root").get(), restricted), 0);
  // PSSOnly excludes other RSA signature forms; HasPSSRestriction says that the key also carries
  // bounds on the hash, the mask hash and the salt.
  EXPECT_TRUE(restricted.PSSOnly && restricted.HasPSSRestriction);
  // kKeyRestriction rather than kBadSignature: the signature's parameters are outside what the key
  // allows, whatever its value.
  EXPECT_EQ(CheckCertificateSignatureWithKey(Load("pss_default").get(), restricted),
            Check::kKeyRestriction);
  EXPECT_EQ(CheckCertificateSignatureWithKey(Load("pss_hash_salt").get(), restricted),
            Check::kKeyRestriction)
      << "MGF1 with SHA-1";
  // rsa_root's numbers as an unrestricted id-RSASSA-PSS key: PSS only.
  TSignerKey pss_only;
  ASSERT_EQ(ExtractSignerKey(Load("rsa_root").get(), pss_only), 0);
  // Sets just the one flag, so PSS signatures with other parameters remain acceptable and the v1.5
  // form does not.
  pss_only.PSSOnly = true;
  EXPECT_EQ(CheckCertificateSignatureWithKey(Load("pss_sha256").get(), pss_only), Check::kValid);
  // rsa_sha256 verifies under rsa_root in kChains, so this refusal comes from the flag alone.
  EXPECT_EQ(CheckCertificateSignatureWithKey(Load("rsa_sha256").get(), pss_only),
            Check::kKeyMismatch);
}

// Replaces the signature BIT STRING (the last element) of a certificate.
std::string WithSignature(const std::string& der, const std::string& bit_string_contents) {
  // The signed part and the outer algorithm are re-encoded unchanged, so the old signature still
  // fits when it is put back.
  ASN1Ref cert = Decode(der);
  return Seq({cert->Items(0)->EncodeToString(), cert->Items(1)->EncodeToString(),
              Tlv(0x03, bit_string_contents)});
}

// The first content octet of a BIT STRING counts the unused bits at its end, and a signature must
// have none.
TEST(CertificateSignature, SignatureBitStringMustBeWholeOctets) {
  const std::string der = FixtureBytes("rsa_sha256.der");
  // The string copies the contents, as the decoded certificate is gone after this statement.
  const std::string contents(Decode(der)->Items(2)->ContentView());
  ASN1Ref root = Load("rsa_root");
  // The control case: rebuilding the certificate with its own signature leaves it valid, so the
  // refusal below is due to the changed octet.
  EXPECT_EQ(CheckCertificateSignature(Decode(WithSignature(der, contents)).get(), root.get()),
            Check::kValid);
  std::string unused = contents;
  // Claims that the last octet holds only seven bits. The signature octets themselves are
  // unchanged, yet the result is kMalformed and not kBadSignature.
  unused[0] = 1;
  EXPECT_EQ(CheckCertificateSignature(Decode(WithSignature(der, unused)).get(), root.get()),
            Check::kMalformed);
}

// Installs a deterministic random source for nonces and salts.
class SeededRandom {
 public:
  // The source calls back into this object through the captured this, so the object must stay
  // where it is while installed. Each output octet is the low eight bits of one engine draw.
  SeededRandom()
      : FSource([this](std::uint8_t* out, std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(FEngine());
        }),
        FPrevious(SetMPRandomSource(&FSource)) {}
  // Runs before the members are destroyed, so the library is not left pointing at a dead FSource.
  // Nested instances must end in reverse order to restore the right source.
  ~SeededRandom() { SetMPRandomSource(FPrevious); }

 private:
  // The fixed seed gives the same nonces and salts on each run. Declared first, so the engine
  // exists before the source that draws from it is installed.
  std::mt19937 FEngine{42};
  TMPByteRandomSource FSource;
  // Borrowed from SetMPRandomSource and only handed back, not deleted.
  TMPRandomSource* FPrevious;
};

// A certificate whose two algorithm copies are `algorithm` and whose
// signature is sign(tbsCertificate).
template <typename Sign>
std::string Resigned(const std::string& der, const std::string& algorithm, Sign sign) {
  ASN1Ref cert = Decode(der);
  // Borrowed from cert, which keeps the tree alive until the function returns.
  TASN1Struct* tbs = cert->Items(0);
  std::string fields;
  for (std::int32_t i = 0; i < tbs->ItemCount(); ++i)
    fields += i == 2 ? algorithm : tbs->Items(i)->EncodeToString();
  // The signature covers the complete encoding with tag and length, so sign receives this string
  // and the same string goes into the result.
  const std::string tbs_der = Tlv(0x30, fields);
  // The zero octet is the BIT STRING's count of unused bits. Using one algorithm string in both
  // places avoids kAlgorithmsDisagree.
  return Seq({tbs_der, algorithm, Tlv(0x03, std::string(1, '\0') + sign(tbs_der))});
}

// The re-signed certificate is right in everything but the family: its hash agrees with its label,
// and both algorithm copies agree. What remains is an RSA label over an EC key.
TEST(CertificateSignature, AnEcdsaSignatureLabelledMd2WithRsaIsNeverChecked) {
  SeededRandom random;
  TECPrivateKey key;
  LoadECPrivateKey(ReadKeyFile(FixtureBytes("ec256_root.key")), key);
  // Builds a signer for a given hash. The hash is captured by value because the returned lambda
  // outlives this call's parameter; key is captured by reference and lives until the test ends.
  const auto ecdsa = [&](THashAlgorithm hash) {
    return [&key, hash](const std::string& tbs) {
      // Room to spare: a DER signature for P-256 takes at most 72 octets. The generator returns
      // the length written, and resize cuts the string to it.
      std::string sig(160, '\0');
      sig.resize(ECSSASignatureGeneration(key, tbs.data(), tbs.size(), sig.size(), sig.data(), true,
                                          hash));
      return sig;
    };
  };
  ASN1Ref root = Load("ec256_root");
  const std::string leaf = FixtureBytes("ec256_leaf.der");
  const std::string sha256 = Seq({Oid("1.2.840.10045.4.3.2")});
  EXPECT_EQ(
      CheckCertificateSignature(Decode(Resigned(leaf, sha256, ecdsa(haSHA256))).get(), root.get()),
      Check::kValid)
      << "the re-signing itself is sound";
  const std::string md2_rsa = Seq({Oid("1.2.840.113549.1.1.2"), Hex("0500")});
  EXPECT_EQ(
      CheckCertificateSignature(Decode(Resigned(leaf, md2_rsa, ecdsa(haMD2))).get(), root.get()),
      Check::kKeyMismatch);
}

TEST(SignedStructure, TheStoreFileCarriesTheToolkitsOwnEncodings) {
  // The PSS case draws a salt, so the source must be in place before signing starts.
  SeededRandom random;
  TIFPrivateKey key;
  LoadIFPrivateKey(ReadKeyFile(FixtureBytes("rsa_root.key")), key);
  ASN1Ref signer = Load("rsa_root");
  // The signed body need not be a certificate; the structure is just body, algorithm and
  // signature.
  const std::string body = Seq({Tlv(0x0C, "certList")});
  struct Case {
    const char* algorithm_oid;
    std::string params;
    TIFEncoding encoding;
    THashAlgorithm hash;
  } cases[] = {
      {"1.2.840.113549.1.1.11", Hex("0500"), ieEMSA3, haSHA256},
      {"1.2.840.113549.1.1.5", Hex("0500"), ieEMSA3, haSHA1},
      // PSS with SHA-1: the toolkit's EMSA4 ends with 33 CC.
      {"1.2.840.113549.1.1.10", Seq({}), ieEMSA4, haSHA1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.algorithm_oid);
    // Larger than needed for this 2048-bit key, whose signatures take 256 octets; the returned
    // length trims it.
    std::string sig(512, '\0');
    sig.resize(IFSSASignatureGeneration(key, body.data(), body.size(), sig.size(), sig.data(),
                                        c.encoding, c.hash, c.hash));
    const std::string alg = Seq({Oid(c.algorithm_oid), c.params});
    ASN1Ref good = Decode(Seq({body, alg, Tlv(0x03, std::string(1, '\0') + sig)}));
    EXPECT_TRUE(VerifySignedStructure(good.get(), signer.get(), true));
    // One letter differs and the length does not, so the structure still decodes and only the
    // signature stops fitting.
    ASN1Ref other =
        Decode(Seq({Seq({Tlv(0x0C, "certLisT")}), alg, Tlv(0x03, std::string(1, '\0') + sig)}));
    EXPECT_FALSE(VerifySignedStructure(other.get(), signer.get(), false));
    EXPECT_FALSE(VerifySignedStructure(good.get(), Load("names_ca").get(), true)) << "another key";
  }
}

// No signature is checked until the last line; the candidate test looks at the issuer's fields
// against those of the certificate.
TEST(IssuerCandidate, KeyUsageKeyIdentifiersAndNames) {
  ASN1Ref root = Load("rsa_root");
  ASN1Ref leaf = Load("rsa_sha256");
  EXPECT_TRUE(IsIssuerCandidate(leaf.get(), root.get()));
  EXPECT_TRUE(IsIssuerCandidate(root.get(), root.get())) << "self-issued";
  EXPECT_FALSE(IsIssuerCandidate(leaf.get(), leaf.get())) << "no keyCertSign";
  EXPECT_FALSE(IsIssuerCandidate(leaf.get(), Load("names_ca").get())) << "another name";
  EXPECT_FALSE(IsIssuerCandidate(leaf.get(), Load("ec256_root").get()));
  // The root's name with another subject key identifier, or with none.
  const std::string root_name = root->Items(0)->Items(5)->EncodeToString();
  // A subject key identifier that differs from the one the leaf names as its authority.
  const std::string other_ski = Extension("2.5.29.14", false, Octets(Hex("0102")));
  EXPECT_FALSE(
      IsIssuerCandidate(leaf.get(), Decode(CertificateWith(other_ski, true, root_name)).get()));
  // An identifier that is absent is not held against the issuer: with the right name it stays a
  // candidate, while a different identifier rules it out.
  EXPECT_TRUE(IsIssuerCandidate(leaf.get(), Decode(CertificateWith("", true, root_name)).get()));
  EXPECT_FALSE(VerifyIssuedBy(leaf.get(), Load("names_ca").get()));
}

}  // namespace
}  // namespace halvex

namespace halvex {
namespace {

// The limit on the exponent depends on the modulus: 65 bits are accepted at 3072 bits and refused
// at 4096. It bounds the work that a key from a certificate can demand.
TEST(SignerKey, KeysTooLargeToCheckSignaturesWith) {
  const std::string rsa = Seq({Oid("1.2.840.113549.1.1.1"), Hex("0500")});
  // octets counts the modulus without its sign octet: 80 followed by octets - 1 times 01, so
  // modulus(512) has exactly 4096 bits.
  const auto modulus = [](std::size_t octets) {
    return Tlv(0x02, Hex("00") + std::string(1, '\x80') + std::string(octets - 1, '\x01'));
  };
  // e65 is 01 followed by eight zero octets, 2 to the 64th, the smallest number with 65 bits.
  const std::string e3 = Hex("020103"), e65 = Tlv(0x02, Hex("01") + std::string(8, '\0'));
  // The size limit is met from both sides: 2048 octets are 16384 bits and pass, one octet more
  // makes 16392 and gives 8.
  struct Case {
    const char* what;
    std::string key;
    int result;
  } cases[] = {
      {"4096 bits, e = 3", Seq({modulus(512), e3}), 0},
      {"3072 bits, a 65-bit e", Seq({modulus(384), e65}), 0},
      {"4096 bits, a 65-bit e", Seq({modulus(512), e65}), 8},
      {"16384 bits", Seq({modulus(2048), e3}), 0},
      {"16392 bits", Seq({modulus(2049), e3}), 8},
  };
  for (const Case& c : cases) {
    TSignerKey key;
    EXPECT_EQ(ExtractSignerKey(Decode(CertificateWithKey(rsa, c.key)).get(), key), c.result)
        << c.what;
  }
}

}  // namespace
}  // namespace halvex
