// The embedded PKIX-Cert, PKIX-CRL, CMS and CertStore texts against real
// values: every certificate of the system's CA bundle and hand-made
// certificates with every extension the texts declare (made with the
// openssl command, tests/fixtures/asn1/module/make_fixtures.sh) parse typed,
// re-encode to their exact octets, and agree field by field with
// OpenSSL's own parse.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <map>
#include <memory>

#include "tests/asn1/module_test_util.h"
#include "toolkit/asn1/module/type_registry.h"
#include "toolkit/asn1/node/asn1_dump.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/util/pem.h"

namespace halvex {
namespace {

using test::DecodeEncapsulated;
using test::Fixture;

// Decodes the same DER octets with the typed ASN.1 reader and with OpenSSL, then compares the two
// results. ParseTyped gives a fresh node its registered type and fills it, Reencode writes the
// tree back, and small adapters turn OpenSSL values into octet strings or dotted OIDs, so that
// both sides meet as plain strings. ExpectSameCertificate compares the certificate's own fields,
// and ExpectSameExtensionValues goes on into the values wrapped in the extensions. The suite's
// setup initialises the modules before a test body asks the shared TypeRegistry for a type. Where
// OpenSSL offers no counterpart, the tests compare with octets written out by hand.
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// d2i_X509 moves the pointer it is given past what it read, so it gets the local p. It returns
// null when the octets do not parse, which is why callers assert on the result before they use it.
X509Ptr OpenSSLParse(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

std::string ObjText(const ASN1_OBJECT* obj) {
  char buffer[128];
  OBJ_obj2txt(buffer, sizeof buffer, obj, 1);
  return buffer;
}

template <typename T, typename F>
std::string I2D(T* value, F i2d) {
  // Starting from a null out makes the i2d function allocate the buffer itself. This function then
  // owns it and frees it after the copy. An error gives a negative n, which is turned into length
  // 0, so a failed encoding becomes an empty string and not a huge size.
  unsigned char* out = nullptr;
  int n = i2d(value, &out);
  std::string der(reinterpret_cast<char*>(out), n > 0 ? static_cast<std::size_t>(n) : 0);
  OPENSSL_free(out);
  return der;
}

// The length is passed explicitly, because the octets may contain zeros. OpenSSL keeps an
// ASN1_INTEGER as a bare magnitude: DER contents 00 80 come back as 80. Comparing an integer's
// contents through this function therefore presumes a first octet below 80.
std::string Octets(const ASN1_STRING* s) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                     static_cast<std::size_t>(ASN1_STRING_length(s)));
}

// A null node becomes a marker text, so a field that was not found shows up as a readable mismatch
// and does not crash the test. The view is copied, so the result does not depend on the node's
// lifetime.
std::string Contents(TASN1Struct* node) {
  return node == nullptr ? std::string("<missing>") : std::string(node->ContentView());
}

std::string Encoding(TASN1Struct* node) {
  return node == nullptr ? std::string("<missing>") : node->EncodeToString();
}

// A writable node keeps the decoded fields' markers off (as the typed
// wrappers load values), so every field the input held is written back,
// an empty NULL included.
ASN1Ref ParseTyped(const std::string& type, const std::string& der, bool read_only) {
  ASN1Ref node = ASN1Ref::Create();
  // Both flags are set before the octets are read, because they govern what the decoding itself
  // leaves behind in the nodes.
  node->SetReadOnly(read_only);
  node->SetKeepDecodedMarkers(!read_only);
  // The type has to be on the node before ASN1FromString runs. It is what gives the decoded
  // elements their field names and lets FindField reach them by path later.
  node->CopyTypeInfo(TypeRegistry::Instance().FindAny(type).get(), false);
  ASN1FromString(der, node);
  return node;
}

std::string Reencode(TASN1Struct& node) {
  // Lengths are worked out again before writing, so this also serves for a tree in which a field
  // was changed after decoding. Encoding, by contrast, writes a subtree as it stands.
  node.CalculateLength();
  return node.EncodeToString();
}

class ModulePKIX : public ::testing::Test {
 protected:
  // Runs once, ahead of the suite's first test, so a single test picked by a filter finds its
  // types as well.
  static void SetUpTestSuite() { InitASN1Modules(); }
};

// Fields both parsers read from every certificate.
void ExpectSameCertificate(TASN1Struct& cert, X509* x) {
  TASN1Struct* tbs = cert.FindField("tbsCertificate");
  // A failing ASSERT returns from this helper and not from the test that called it. The caller
  // carries on with its next check, and the failure is still recorded.
  ASSERT_NE(tbs, nullptr);
  // The serial is compared as a complete encoding with tag and length. i2d_ASN1_INTEGER restores
  // the leading zero that OpenSSL drops from its stored magnitude, so serials with the top bit set
  // compare correctly too.
  EXPECT_EQ(Encoding(tbs->FindField("serialNumber")),
            I2D(const_cast<ASN1_INTEGER*>(X509_get0_serialNumber(x)), i2d_ASN1_INTEGER));
  EXPECT_EQ(Encoding(tbs->FindField("issuer")), I2D(X509_get_issuer_name(x), i2d_X509_NAME));
  EXPECT_EQ(Encoding(tbs->FindField("subject")), I2D(X509_get_subject_name(x), i2d_X509_NAME));
  EXPECT_EQ(Encoding(tbs->FindField("subjectPublicKeyInfo")),
            I2D(X509_get_X509_PUBKEY(x), i2d_X509_PUBKEY));
  // A path with a leading slash starts at the node it is called on, here tbsCertificate and not
  // the root. The comparison covers the time's characters without its tag, yet the two time types
  // still differ: 13 characters for a UTCTime such as YYMMDDHHMMSSZ, 15 for a GeneralizedTime.
  EXPECT_EQ(Contents(tbs->FindField("/validity/notBefore")), Octets(X509_get0_notBefore(x)));
  EXPECT_EQ(Contents(tbs->FindField("/validity/notAfter")), Octets(X509_get0_notAfter(x)));
  ASN1_OBJECT* key_alg = nullptr;
  // The null arguments skip the outputs not needed here. As with the other get0 calls, key_alg
  // points into the certificate and must not be freed.
  X509_PUBKEY_get0_param(&key_alg, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(x));
  TASN1Struct* alg = cert.FindField("/tbsCertificate/subjectPublicKeyInfo/algorithm/algorithm");
  ASSERT_NE(alg, nullptr);
  EXPECT_EQ(alg->AsOIDString(), ObjText(key_alg));
  const ASN1_BIT_STRING* signature = nullptr;
  const X509_ALGOR* signature_alg = nullptr;
  X509_get0_signature(&signature, &signature_alg, x);
  const ASN1_OBJECT* sig_oid = nullptr;
  X509_ALGOR_get0(&sig_oid, nullptr, nullptr, signature_alg);
  EXPECT_EQ(cert.FindField("/signatureAlgorithm/algorithm")->AsOIDString(), ObjText(sig_oid));
  // ContentOctets is used here and not Contents: the DER contents of a BIT STRING begin with an
  // octet counting the unused bits, and OpenSSL's string does not hold that octet.
  EXPECT_EQ(cert.FindField("signature")->ContentOctets(), Octets(signature));
  TASN1Struct* extensions = cert.FindField("/tbsCertificate/extensions/extensions");
  const int count = X509_get_ext_count(x);
  // The path names extensions twice because the outer node wraps the actual list. In a certificate
  // without extensions the wrapper can still be found as an empty node, so IsEmpty is asked as
  // well as null, and both cases count as the 0 that OpenSSL reports.
  EXPECT_EQ(extensions == nullptr || cert.FindField("/tbsCertificate/extensions")->IsEmpty()
                ? 0
                : extensions->ItemCount(),
            count);
  // The EXPECT above does not stop on a mismatch, so the loop is bounded by both counts. Otherwise
  // a shorter list on our side would be indexed past its end.
  for (int i = 0; i < count && extensions != nullptr && i < extensions->ItemCount(); ++i) {
    X509_EXTENSION* ext = X509_get_ext(x, i);
    TASN1Struct* ours = extensions->Items(i);
    EXPECT_EQ(ours->FindField("extnID")->AsOIDString(), ObjText(X509_EXTENSION_get_object(ext)));
    // DER writes TRUE as the single octet FF. An absent flag has other contents, so it compares as
    // false, in line with the declared default that OpenSSL reports.
    EXPECT_EQ(Contents(ours->FindField("critical")) == std::string(1, '\xFF'),
              X509_EXTENSION_get_critical(ext) != 0);
    EXPECT_EQ(Contents(ours->FindField("extnValue")), Octets(X509_EXTENSION_get_data(ext)));
  }
}

TEST_F(ModulePKIX, EveryBundleCertificateParsesTypedAndReencodes) {
  std::vector<std::string> blocks;
  for (PemBlock& block : PemDecode(ReadFileBytes("/etc/ssl/certs/ca-certificates.crt"))) {
    blocks.push_back(std::move(block.bytes));
  }
  // Without a lower bound, an empty bundle would let the loop below pass with nothing checked.
  ASSERT_GT(blocks.size(), 100u);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE("certificate " + std::to_string(i));
    X509Ptr x = OpenSSLParse(blocks[i]);
    ASSERT_TRUE(x);
    for (bool read_only : {true, false}) {
      ASN1Ref cert;
      // The node is declared outside the macro and assigned inside it, because ASSERT_NO_THROW
      // runs its statement in a block of its own and the tree is still needed afterwards.
      ASSERT_NO_THROW(cert = ParseTyped("Certificate", blocks[i], read_only));
      ASSERT_EQ(Reencode(*cert), blocks[i]);
      // The fields are compared for the read-only tree here; for the writable one the exact
      // re-encoding is the check. HandMadeCertificatesAgreeWithOpenSSL makes the field comparison
      // on writable trees.
      if (read_only) ExpectSameCertificate(*cert, x.get());
    }
  }
}

// The type each declared extension is read as, by extnID.
const std::map<std::string, std::string>& ExtensionTypes() {
  // The map is built on first use and shared from then on. Returning a reference matters:
  // ExpectSameExtensionValues takes an iterator from one call and compares it with end() from
  // another, which is valid only because both come from the same object. A fixture that gains a
  // new kind of extension needs a row here, or the lookup assertion fails.
  static const std::map<std::string, std::string> types = {
      {"2.5.29.35", "AuthorityKeyIdentifier"},
      {"2.5.29.14", "OCTET STRING"},
      {"2.5.29.15", "BIT STRING"},
      {"2.5.29.37", "ExtKeyUsageSyntax"},
      {"2.5.29.16", "PrivateKeyUsagePeriod"},
      {"2.5.29.32", "CertificatePolicies"},
      {"2.5.29.33", "PolicyMappingsSyntax"},
      {"2.5.29.17", "GeneralNames"},
      {"2.5.29.18", "GeneralNames"},
      {"2.5.29.19", "BasicConstraintsSyntax"},
      {"2.5.29.30", "NameConstraintsSyntax"},
      {"2.5.29.36", "PolicyConstraintsSyntax"},
      {"2.5.29.31", "CRLDistributionPointsSyntax"},
      {"2.5.29.9", "AttributesSyntax"},
      {"1.3.6.1.5.5.7.1.1", "AuthorityInfoAccessSyntax"},
      {"2.16.840.1.113730.1.1", "BIT STRING"},
  };
  return types;
}

// Semantic checks of the extensions OpenSSL decodes itself.
void ExpectSameExtensionValues(TASN1Struct& cert, X509* x) {
  TASN1Struct* extensions = cert.FindField("/tbsCertificate/extensions/extensions");
  ASSERT_NE(extensions, nullptr);
  for (std::int32_t i = 0; i < extensions->ItemCount(); ++i) {
    TASN1Struct* ext = extensions->Items(i);
    const std::string oid = ext->FindField("extnID")->AsOIDString();
    SCOPED_TRACE(oid);
    auto known = ExtensionTypes().find(oid);
    ASSERT_NE(known, ExtensionTypes().end()) << "fixture extension not declared in the text";
    TASN1Struct* value = ext->FindField("extnValue");
    // An index of 0 or more says that extnID selected one of the declared alternatives. A value of
    // an unknown kind has -1, as the unknown algorithm in
    // PublicKeysAndParametersAreTypedByAlgorithm shows.
    EXPECT_GE(value->ChoiceIndex(), 0);
    TASN1Struct* inner = nullptr;
    ASSERT_NO_THROW(inner = DecodeEncapsulated(value));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->TypeName(), known->second);
    // ContentOctets leaves out the OCTET STRING's own header, so what remains is the complete
    // encoding of the wrapped value, and the inner tree must reproduce it octet for octet.
    EXPECT_EQ(Reencode(*inner), value->ContentOctets());
    // An OID that OpenSSL does not know gives NID_undef. It matches none of the branches, so such
    // an extension gets the general checks above and no more.
    const int nid = OBJ_txt2nid(oid.c_str());
    if (nid == NID_basic_constraints) {
      // X509_get_ext_d2i builds a new object that belongs to the caller, so this branch and the
      // others like it release it with the free function of its type. Null would mean that the
      // extension is absent, present twice or not decodable.
      auto* bc = static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(x, nid, nullptr, nullptr));
      ASSERT_NE(bc, nullptr);
      EXPECT_EQ(Contents(inner->FindField("cA")) == std::string(1, '\xFF'), bc->ca != 0);
      // No limit and a limit of 0 mean different things. OpenSSL marks the absent one by a null
      // pointer, while our tree keeps the field's node and reports it as empty.
      if (bc->pathlen != nullptr) {
        EXPECT_EQ(Contents(inner->FindField("pathLenConstraint")), Octets(bc->pathlen));
      } else {
        EXPECT_TRUE(inner->FindField("pathLenConstraint")->IsEmpty());
      }
      BASIC_CONSTRAINTS_free(bc);
    } else if (nid == NID_subject_alt_name) {
      auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, nid, nullptr, nullptr));
      ASSERT_NE(names, nullptr);
      ASSERT_EQ(inner->ItemCount(), sk_GENERAL_NAME_num(names));
      // The table is indexed by OpenSSL's GENERAL_NAME type, which runs from 0 to 8 in the order
      // of the context tags. A dNSName has type 2 and so selects the third entry. The order must
      // not change.
      static const char* const kChoice[] = {"otherName",
                                            "rfc822Name",
                                            "dNSName",
                                            "x400Address",
                                            "directoryName",
                                            "ediPartyName",
                                            "uniformResourceIdentifier",
                                            "iPAddress",
                                            "registeredID"};
      for (int k = 0; k < sk_GENERAL_NAME_num(names); ++k) {
        EXPECT_EQ(inner->Items(k)->ChoiceVarName(), kChoice[sk_GENERAL_NAME_value(names, k)->type]);
      }
      GENERAL_NAMES_free(names);
    } else if (nid == NID_authority_key_identifier) {
      auto* aki = static_cast<AUTHORITY_KEYID*>(X509_get_ext_d2i(x, nid, nullptr, nullptr));
      ASSERT_NE(aki, nullptr);
      // The parts of this extension are optional, and OpenSSL leaves a null pointer for an absent
      // one, so each comparison is made only when that part exists.
      if (aki->keyid != nullptr) {
        EXPECT_EQ(Contents(inner->FindField("keyIdentifier")), Octets(aki->keyid));
      }
      if (aki->serial != nullptr) {
        EXPECT_EQ(Contents(inner->FindField("authorityCertSerialNumber")), Octets(aki->serial));
      }
      AUTHORITY_KEYID_free(aki);
    } else if (nid == NID_subject_key_identifier) {
      // This pointer belongs to the certificate, unlike the objects from X509_get_ext_d2i, so this
      // branch frees nothing.
      EXPECT_EQ(Contents(inner), Octets(X509_get0_subject_key_id(x)));
    } else if (nid == NID_ext_key_usage) {
      auto* eku = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(x, nid, nullptr, nullptr));
      ASSERT_EQ(inner->ItemCount(), sk_ASN1_OBJECT_num(eku));
      for (int k = 0; k < sk_ASN1_OBJECT_num(eku); ++k) {
        EXPECT_EQ(inner->Items(k)->AsOIDString(), ObjText(sk_ASN1_OBJECT_value(eku, k)));
      }
      EXTENDED_KEY_USAGE_free(eku);
    } else if (nid == NID_certificate_policies) {
      auto* policies =
          static_cast<CERTIFICATEPOLICIES*>(X509_get_ext_d2i(x, nid, nullptr, nullptr));
      ASSERT_EQ(inner->ItemCount(), sk_POLICYINFO_num(policies));
      for (int k = 0; k < sk_POLICYINFO_num(policies); ++k) {
        POLICYINFO* info = sk_POLICYINFO_value(policies, k);
        TASN1Struct* ours = inner->Items(k);
        EXPECT_EQ(ours->FindField("policyIdentifier")->AsOIDString(), ObjText(info->policyid));
        // OpenSSL has a null stack where a policy carries no qualifiers, while our tree has an
        // empty field. Both are turned into 0 before the counts are compared.
        const int qualifiers = info->qualifiers ? sk_POLICYQUALINFO_num(info->qualifiers) : 0;
        TASN1Struct* list = ours->FindField("policyQualifiers");
        ASSERT_EQ(list->IsEmpty() ? 0 : list->ItemCount(), qualifiers);
        for (int q = 0; q < qualifiers; ++q) {
          TASN1Struct* qualifier = list->Items(q)->FindField("qualifier");
          EXPECT_GE(qualifier->ChoiceIndex(), 0);  // CPS text or a typed user notice
        }
      }
      CERTIFICATEPOLICIES_free(policies);
    } else if (nid == NID_crl_distribution_points) {
      auto* points = static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(x, nid, nullptr, nullptr));
      EXPECT_EQ(inner->ItemCount(), sk_DIST_POINT_num(points));
      CRL_DIST_POINTS_free(points);
    } else if (nid == NID_info_access) {
      auto* access =
          static_cast<AUTHORITY_INFO_ACCESS*>(X509_get_ext_d2i(x, nid, nullptr, nullptr));
      ASSERT_EQ(inner->ItemCount(), sk_ACCESS_DESCRIPTION_num(access));
      for (int k = 0; k < sk_ACCESS_DESCRIPTION_num(access); ++k) {
        EXPECT_EQ(inner->Items(k)->FindField("accessMethod")->AsOIDString(),
                  ObjText(sk_ACCESS_DESCRIPTION_value(access, k)->method));
      }
      AUTHORITY_INFO_ACCESS_free(access);
    } else if (nid == NID_key_usage) {
      // OpenSSL's key usage flags: the first two octets of the bits.
      const std::string bits = inner->ContentOctets();
      // The first octet fills the low eight flags and the second the next eight: octets 03 80 give
      // 03 | 80 << 8 = 8003 hex. The cast to unsigned char comes first because a signed char of 80
      // hex would widen with its upper bits set. DER may leave out trailing zero bits, hence the
      // size checks.
      std::uint32_t flags = bits.empty() ? 0 : static_cast<unsigned char>(bits[0]);
      if (bits.size() > 1)
        flags |= static_cast<std::uint32_t>(static_cast<unsigned char>(bits[1])) << 8;
      EXPECT_EQ(flags, X509_get_key_usage(x));
    }
  }
}

TEST_F(ModulePKIX, HandMadeCertificatesAgreeWithOpenSSL) {
  for (const char* name : {"ca.der", "leaf_rsa.der", "leaf_ec.der", "leaf_dsa.der", "leaf_pss.der",
                           "signed_pss.der"}) {
    SCOPED_TRACE(name);
    const std::string der = Fixture(name);
    X509Ptr x = OpenSSLParse(der);
    ASSERT_TRUE(x);
    ASN1Ref cert;
    // The writable form matters here: ExpectSameExtensionValues goes on to decode and re-encode
    // the values inside this tree, so that mode is exercised below the certificate's own fields as
    // well.
    ASSERT_NO_THROW(cert = ParseTyped("Certificate", der, false));
    EXPECT_EQ(Reencode(*cert), der);
    ExpectSameCertificate(*cert, x.get());
    ExpectSameExtensionValues(*cert, x.get());
  }
}

TEST_F(ModulePKIX, PublicKeysAndParametersAreTypedByAlgorithm) {
  // RSA: the key is an RSAKey inside the BIT STRING.
  const std::string rsa_der = Fixture("leaf_rsa.der");
  ASN1Ref rsa = ParseTyped("Certificate", rsa_der, false);
  TASN1Struct* key = rsa->FindField("/tbsCertificate/subjectPublicKeyInfo/subjectPublicKey");
  TASN1Struct* rsa_key = DecodeEncapsulated(key);
  ASSERT_NE(rsa_key, nullptr);
  EXPECT_EQ(rsa_key->TypeName(), "RSAKey");
  X509Ptr x = OpenSSLParse(rsa_der);
  BIGNUM* n = nullptr;
  // With n null on entry, OpenSSL allocates the number, and BN_free below releases it. The key
  // from X509_get0_pubkey stays with the certificate.
  ASSERT_EQ(EVP_PKEY_get_bn_param(X509_get0_pubkey(x.get()), OSSL_PKEY_PARAM_RSA_N, &n), 1);
  std::string modulus(static_cast<std::size_t>(BN_num_bytes(n)), '\0');
  BN_bn2bin(n, reinterpret_cast<unsigned char*>(modulus.data()));
  BN_free(n);
  std::string ours = Contents(rsa_key->FindField("modulus"));
  // DER puts a zero octet before a positive INTEGER whose top bit is set, while BN_bn2bin writes
  // the bare magnitude. A 2048-bit modulus has 257 content octets here against 256 from OpenSSL,
  // so one leading zero is removed before comparing.
  if (!ours.empty() && ours[0] == '\0') ours.erase(0, 1);
  EXPECT_EQ(ours, modulus);
  // id-ecPublicKey: the parameters are an OBJECT (the curve).
  ASN1Ref ec = ParseTyped("Certificate", Fixture("leaf_ec.der"), false);
  TASN1Struct* curve = ec->FindField("/tbsCertificate/subjectPublicKeyInfo/algorithm/parameters");
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve->Tag(), kTagOID);
  EXPECT_EQ(curve->AsOIDString(), "1.2.840.10045.3.1.7");
  EXPECT_EQ(ec->FindField("/tbsCertificate/subjectPublicKeyInfo/subjectPublicKey")->Tag(),
            kTagBitString);
  // DSA: Dss-Params with p, q, g.
  ASN1Ref dsa = ParseTyped("Certificate", Fixture("leaf_dsa.der"), false);
  TASN1Struct* params = dsa->FindField("/tbsCertificate/subjectPublicKeyInfo/algorithm/parameters");
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->ItemCount(), 3);
  EXPECT_NE(params->FindField("q"), nullptr);
  // RSASSA-PSS parameters with their explicit tags.
  ASN1Ref pss = ParseTyped("Certificate", Fixture("signed_pss.der"), false);
  TASN1Struct* hash = pss->FindField("/signatureAlgorithm/parameters/hashFunc");
  ASSERT_NE(hash, nullptr);
  // The explicit tag is a node of its own with a single child, and the algorithm has to be looked
  // up in that child.
  ASSERT_EQ(hash->ItemCount(), 1);
  EXPECT_EQ(hash->Items(0)->FindField("algorithm")->AsOIDString(), "2.16.840.1.101.3.4.2.1");
  // An algorithm the texts do not know keeps its parameters as any element.
  ASN1Ref unknown = NewTypedNode("AlgorithmIdentifier");
  const std::string unknown_der = HexToOctets("300806032A0304020105");
  ASN1FromString(unknown_der, unknown);
  TASN1Struct* any = unknown->FindField("parameters");
  EXPECT_EQ(any->ChoiceIndex(), -1);
  EXPECT_EQ(Contents(any), "\x05");
  EXPECT_EQ(Reencode(*unknown), unknown_der);
}

TEST_F(ModulePKIX, VersionOneCertificateTakesTheDefaultVersion) {
  const std::string der = Fixture("v1.der");
  for (bool read_only : {false, true}) {
    ASN1Ref cert = ParseTyped("Certificate", der, read_only);
    TASN1Struct* version = cert->FindField("/tbsCertificate/version");
    ASSERT_NE(version, nullptr);
    // The default is stored as a complete encoding: A0 03 is the explicit tag around three octets,
    // and 02 01 00 is the INTEGER 0. The inner version field therefore reads as 0 although the
    // input holds no octets for it.
    EXPECT_EQ(OctetsToHex(version->DefaultValue()), "A003020100");
    EXPECT_EQ(Contents(version->FindField("version")), std::string(1, '\0'));
    EXPECT_TRUE(cert->FindField("/tbsCertificate/extensions")->IsEmpty());
    EXPECT_EQ(Reencode(*cert), der);  // the default is omitted again
  }
}

// Editing one field of a ReadOnly tree re-encodes the path to it; fields
// that were absent and hold their DEFAULT stay absent (DER), so the result
// differs from the input in the edited octet alone.
TEST_F(ModulePKIX, EditedReadOnlyTreesKeepOmittingDefaults) {
  struct Case {
    const char* fixture;
    const char* type;
    const char* path;  // a one-octet INTEGER
    std::size_t contents_at;
  };
  // The last number is the offset of the integer's single content octet in the file. In v1.der the
  // serial comes first, so 10 is two SEQUENCE headers of four octets plus the INTEGER's header of
  // two. Regenerated fixtures may move these offsets; the assertion on ContentView below notices
  // unless the octet found there happens to be equal.
  for (const Case& c : {Case{"v1.der", "Certificate", "/tbsCertificate/serialNumber", 10},
                        Case{"crl.der", "CertificateList",
                             "/tbsCertList/revokedCertificates/[0]/userCertificate", 125}}) {
    SCOPED_TRACE(c.fixture);
    const std::string der = Fixture(c.fixture);
    ASN1Ref node = ParseTyped(c.type, der, /*read_only=*/true);
    TASN1Struct* field = node->FindField(c.path);
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->ContentView(), der.substr(c.contents_at, 1));
    // Only the edited node is unlocked, and its ancestors stay read-only. The new value is again
    // one octet with the top bit clear, so no length on the way up changes and a single octet of
    // the expected text has to be replaced.
    field->SetReadOnly(false);
    field->SetContents(std::string_view("\x55", 1));
    std::string expected = der;
    expected[c.contents_at] = '\x55';
    EXPECT_EQ(OctetsToHex(Reencode(*node), true), OctetsToHex(expected, true));
  }
  // The absent version has no octets in the input, so the typed dump
  // leaves it out rather than showing it at an offset outside the input.
  const std::string v1 = Fixture("v1.der");
  ASN1Ref cert = ParseTyped("Certificate", v1, /*read_only=*/true);
  const auto* base = reinterpret_cast<const std::uint8_t*>(cert->SourceSpan().data());
  EXPECT_EQ(DumpTree(*cert, base).find("version"), std::string::npos);
}

// GeneralName alternatives declared [n] IMPLICIT X with X a SEQUENCE are
// read in both forms: implicit, and [n] wrapping a complete X.
TEST_F(ModulePKIX, GeneralNamesOfConstructedTypesDecodeInBothForms) {
  // The outer length 2D is 45, the sum of the five names: 12 + 14 + 9 + 7 + 3. The first two carry
  // the same type-id and value, but the second puts 30 0A around them, which raises the length
  // after A0 from 0A to 0C. The two ediPartyName entries differ in the same way, by 30 05.
  const std::string der = HexToOctets(
      "302D"
      "A00A06032A0304A003020107"      // otherName, implicit
      "A00C300A06032A0304A003020107"  // otherName, explicit
      "A5073005A1030C0141"            // ediPartyName, explicit
      "A505A1030C0141"                // ediPartyName, implicit
      "820161");                      // dNSName
  for (bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only" : "writable");
    ASN1Ref names = ParseTyped("GeneralNames", der, read_only);
    ASSERT_EQ(names->ItemCount(), 5);
    const char* expected[] = {"otherName", "otherName", "ediPartyName", "ediPartyName", "dNSName"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(names->Items(i)->ChoiceVarName(), expected[i]) << i;
    EXPECT_EQ(Contents(names->FindField("/[0]/type-id")), HexToOctets("2A0304"));
    // The explicit form has one more level in the tree, the wrapped SEQUENCE, which has no name.
    // The empty step between the two slashes passes through it.
    EXPECT_EQ(Contents(names->FindField("/[1]//type-id")), HexToOctets("2A0304"));
    for (const char* party : {"/[2]//partyName", "/[3]/partyName"}) {
      TASN1Struct* wrapper = names->FindField(party);  // [1] around a DirectoryString
      ASSERT_NE(wrapper, nullptr) << party;
      EXPECT_EQ(Contents(wrapper->Items(0)), "A") << party;
    }
    // Both forms must come back as they were read. Settling on one of them would change the
    // lengths and break the comparison.
    EXPECT_EQ(Reencode(*names), der);
  }
}

TEST_F(ModulePKIX, TypedDumpNamesEveryField) {
  const std::string der = Fixture("v1.der");
  ASN1Ref cert = ParseTyped("Certificate", der, /*read_only=*/true);
  const auto* base = reinterpret_cast<const std::uint8_t*>(cert->SourceSpan().data());
  const std::string dump = DumpTree(*cert, base);
  // A dump line gives the field's name followed by its declared type, so the expected texts
  // contain names such as TBSCertificate where untyped octets would show just a SEQUENCE.
  for (const char* line : {"tbsCertificate TBSCertificate {", "serialNumber INTEGER",
                           "subjectPublicKeyInfo SubjectPublicKeyInfo {",
                           "signatureAlgorithm AlgorithmIdentifier {"}) {
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  }
  // The untyped dump of the same bytes has no field names.
  EXPECT_EQ(DumpASN1(der).find("serialNumber"), std::string::npos);
}

TEST_F(ModulePKIX, RevocationListParsesTyped) {
  const std::string der = Fixture("crl.der");
  ASN1Ref crl = ParseTyped("CertificateList", der, false);
  EXPECT_EQ(Reencode(*crl), der);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509_CRL* ossl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(ossl, nullptr);
  // The stack and its entries belong to ossl and are borrowed here, which is why X509_CRL_free
  // stands at the very end of the test.
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(ossl);
  TASN1Struct* entries = crl->FindField("/tbsCertList/revokedCertificates");
  ASSERT_EQ(entries->ItemCount(), sk_X509_REVOKED_num(revoked));
  // Counts how often the inner checks really ran. Without the total at the end, lists that came
  // out empty on both sides would pass unnoticed.
  int typed_entry_extensions = 0;
  for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i) {
    X509_REVOKED* r = sk_X509_REVOKED_value(revoked, i);
    TASN1Struct* entry = entries->Items(i);
    EXPECT_EQ(Contents(entry->FindField("userCertificate")),
              Octets(X509_REVOKED_get0_serialNumber(r)));
    TASN1Struct* list = entry->FindField("crlEntryExtensions");
    ASSERT_EQ(list->ItemCount(), X509_REVOKED_get_ext_count(r));
    for (std::int32_t k = 0; k < list->ItemCount(); ++k) {
      TASN1Struct* value = list->Items(k)->FindField("extnValue");
      EXPECT_EQ(Contents(value), Octets(X509_EXTENSION_get_data(X509_REVOKED_get_ext(r, k))));
      ASSERT_GE(value->ChoiceIndex(), 0);
      TASN1Struct* inner = DecodeEncapsulated(value);
      ASSERT_NE(inner, nullptr);
      EXPECT_EQ(Reencode(*inner), value->ContentOctets());
      ++typed_entry_extensions;
      if (list->Items(k)->FindField("extnId")->AsOIDString() == "2.5.29.21") {
        auto* reason = static_cast<ASN1_ENUMERATED*>(
            X509_REVOKED_get_ext_d2i(r, NID_crl_reason, nullptr, nullptr));
        ASSERT_NE(reason, nullptr);
        EXPECT_EQ(inner->Tag(), kTagEnumerated);
        // The defined reason codes are small numbers, so the value fits in one content octet and
        // the cast to char loses nothing.
        EXPECT_EQ(Contents(inner), std::string(1, static_cast<char>(ASN1_ENUMERATED_get(reason))));
        ASN1_ENUMERATED_free(reason);
      }
    }
  }
  // Three reason codes, a hold instruction and an invalidity date.
  EXPECT_EQ(typed_entry_extensions, 5);
  TASN1Struct* extensions = crl->FindField("/tbsCertList/crlExtensions");
  ASSERT_NE(extensions, nullptr);
  ASSERT_EQ(extensions->ItemCount(), 1);
  // crlExtensions is a wrapper with one child, and that child is the list whose length OpenSSL
  // reports.
  TASN1Struct* list = extensions->Items(0);
  EXPECT_EQ(list->ItemCount(), X509_CRL_get_ext_count(ossl));
  for (std::int32_t k = 0; k < list->ItemCount(); ++k) {
    TASN1Struct* value = list->Items(k)->FindField("extnValue");
    SCOPED_TRACE(list->Items(k)->FindField("extnID")->AsOIDString());
    EXPECT_GE(value->ChoiceIndex(), 0);
    TASN1Struct* inner = DecodeEncapsulated(value);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(Reencode(*inner), value->ContentOctets());
  }
  X509_CRL_free(ossl);
}

TEST_F(ModulePKIX, CMSMessagesParseTyped) {
  const std::string signed_der = Fixture("cms_signed.der");
  ASN1Ref info = ParseTyped("ContentInfo", signed_der, false);
  EXPECT_EQ(Reencode(*info), signed_der);
  EXPECT_EQ(info->FindField("contentType")->AsOIDString(), "1.2.840.113549.1.7.2");
  TASN1Struct* content = info->FindField("content");
  ASSERT_NE(content, nullptr);
  // The content field is the explicit tag, and its single child is the typed message that
  // contentType selected.
  TASN1Struct* signed_data = content->Items(0);
  EXPECT_EQ(signed_data->ChoiceVarName(), "1");
  EXPECT_EQ(signed_data->FindField("certificates")->ItemCount(), 2);
  TASN1Struct* certificate = signed_data->FindField("certificates")->Items(0);
  EXPECT_NE(certificate->FindField("/tbsCertificate/subjectPublicKeyInfo"), nullptr);
  TASN1Struct* signer = signed_data->FindField("signerInfos")->Items(0);
  TASN1Struct* attributes = signer->FindField("signedAttrs");
  ASSERT_GT(attributes->ItemCount(), 2);
  // The attributes are indexed by type because DER sorts a SET OF by its encoded octets, so their
  // position says nothing. The pointers refer to nodes inside info, which has to outlive the map.
  // A missing attribute makes at() throw, which fails the test without following a null pointer.
  std::map<std::string, TASN1Struct*> by_type;
  for (std::int32_t i = 0; i < attributes->ItemCount(); ++i) {
    TASN1Struct* a = attributes->Items(i);
    by_type[a->FindField("attrType")->AsOIDString()] = a->FindField("attrValues")->Items(0);
  }
  EXPECT_EQ(by_type.at("1.2.840.113549.1.9.3")->AsOIDString(), "1.2.840.113549.1.7.1");
  EXPECT_EQ(by_type.at("1.2.840.113549.1.9.4")->Tag(), kTagOctetString);
  TASN1Struct* time = by_type.at("1.2.840.113549.1.9.5");
  EXPECT_EQ(time->Tag(), kTagUTCTime) << time->TypeName() << " " << time->ChoiceVarName();

  const std::string enveloped_der = Fixture("cms_enveloped.der");
  ASN1Ref enveloped = ParseTyped("ContentInfo", enveloped_der, false);
  EXPECT_EQ(Reencode(*enveloped), enveloped_der);
  TASN1Struct* data = enveloped->FindField("content")->Items(0);
  TASN1Struct* recipient = data->FindField("recipientInfos")->Items(0);
  EXPECT_EQ(recipient->ChoiceVarName(), "ktri");
  TASN1Struct* iv = data->FindField("/encryptedContentInfo/contentEncryptionAlgorithm/parameters");
  ASSERT_NE(iv, nullptr);
  // The cipher's parameters come out as a bare OCTET STRING, the 16-octet initialisation vector,
  // so the algorithm's OID has selected a type for them.
  EXPECT_EQ(iv->Tag(), kTagOctetString);
  EXPECT_EQ(iv->Length(), 16);
}

TEST_F(ModulePKIX, CertStoreTemplateAndImage) {
  TASN1Struct* root = CertStoreRoot();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->ItemCount(), 3);
  TASN1Struct* cert_list = root->Items(0);
  EXPECT_EQ(cert_list->VarName(), "certList");
  EXPECT_EQ(cert_list->Tag(), kAnyTag);  // ANY: accepts any element
  EXPECT_EQ(root->Items(1)->VarName(), "signatureAlgorithm");
  EXPECT_EQ(root->Items(1)->TypeName(), "AlgorithmIdentifier");
  EXPECT_EQ(root->Items(1)->ModuleName(), "PKIX-Cert");
  EXPECT_EQ(root->Items(2)->Tag(), kTagBitString);
  const std::string image = Fixture("store.scl");
  ASN1Ref store = ParseTyped("CertStore", image, true);
  EXPECT_EQ(Reencode(*store), image);
  EXPECT_EQ(store->FindField("/signatureAlgorithm/algorithm")->AsOIDString(),
            "1.2.840.113549.1.1.5");
  // Although certList is declared as ANY, its contents are still broken down into child nodes, so
  // the entries of the store can be counted.
  EXPECT_EQ(store->FindField("certList")->ItemCount(), 6);
}

}  // namespace
}  // namespace halvex
