// TCertificate against OpenSSL's own parse: every certificate of the
// system's CA bundle and the hand-made leaves of every key kind
// (tests/fixtures/asn1/module/) read field by field through the wrappers
// give what OpenSSL reads; every wrapper of the tree binds; and an edit of
// one property (serial number, notAfter, an extension's value) re-encodes
// that field only, into a certificate OpenSSL reads back.
#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include "tests/asn1/wrappers/wrappers_test_util.h"
#include "tests/common/ca_bundle.h"

namespace halvex {
namespace {

using test::ParseAs;
using test::Utf8;
using test::WrapperTest;
using test::X509Ptr;

// Keeps the DER text of each bundle certificate, copied once on the first call. The order is that
// of the bundle, so an index in a failure message is a position there. Inside the lambda test:: is
// required, as a plain Bundle() would call this function again.
const std::vector<std::string>& Bundle() {
  static const std::vector<std::string> bundle = [] {
    std::vector<std::string> certs;
    for (const test::BundleCert& cert : test::Bundle()) certs.push_back(cert.der);
    return certs;
  }();
  return bundle;
}

std::vector<std::string> Fixtures() {
  std::vector<std::string> certs;
  for (const char* name : {"ca.der", "leaf_rsa.der", "leaf_ec.der", "leaf_dsa.der", "leaf_pss.der",
                           "signed_pss.der", "v1.der"}) {
    certs.push_back(test::AsnFixture("module", name));
  }
  certs.push_back(test::AsnFixture("wrappers", "unknown.der"));
  return certs;
}

std::string ObjText(const ASN1_OBJECT* obj) {
  char buffer[128];
  OBJ_obj2txt(buffer, sizeof buffer, obj, 1);
  return buffer;
}

// OpenSSL allocates the text, so it is copied before being released with OPENSSL_free. Negative
// numbers keep their minus sign.
std::string BigDecimal(const BIGNUM* bn) {
  char* text = BN_bn2dec(bn);
  std::string out = text;
  OPENSSL_free(text);
  return out;
}

// Goes through a BIGNUM because serial numbers can exceed 64 bits. The null argument makes OpenSSL
// allocate the number, which is freed here.
std::string IntegerDecimal(const ASN1_INTEGER* value) {
  BIGNUM* bn = ASN1_INTEGER_to_BN(value, nullptr);
  std::string out = BigDecimal(bn);
  BN_free(bn);
  return out;
}

// PrintableString text as the value conversions give it: trimmed, every
// run of blanks one blank.
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Drops a blank at the start or after another blank. "  a  b " becomes "a b " in the loop,
    // which leaves at most one blank at the end for the line below to remove.
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Every value of one attribute type in an OpenSSL name, joined by CR LF.
std::string OpenSSLPart(X509_NAME* name, int nid) {
  std::string out;
  // The search starts behind the given index, so -1 begins at entry 0 and passing i continues
  // after the last hit. A negative result ends the loop.
  for (int i = X509_NAME_get_index_by_NID(name, nid, -1); i >= 0;
       i = X509_NAME_get_index_by_NID(name, nid, i)) {
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
    unsigned char* utf8 = nullptr;
    // Negative on failure, in which case the value counts as empty text. The buffer is allocated
    // by OpenSSL and released after the copy.
    int n = ASN1_STRING_to_UTF8(&utf8, value);
    std::string text(reinterpret_cast<char*>(utf8), n > 0 ? static_cast<std::size_t>(n) : 0);
    OPENSSL_free(utf8);
    // Only PrintableString values are normalised. Blanks in the other string types must match
    // exactly as encoded.
    if (ASN1_STRING_type(value) == V_ASN1_PRINTABLESTRING) text = Printable(text);
    if (!out.empty()) out += "\r\n";
    out += text;
  }
  return out;
}

// Compares a name twice: first by the properties that gather all values of one attribute type,
// then attribute by attribute. The second pass also covers types that have no property.
void ExpectSameName(TName& ours, X509_NAME* theirs) {
  // Exactly one of the two getters is set in each row. The wide one returns UTF-16 and goes
  // through Utf8 before the comparison.
  struct Part {
    int nid;
    std::u16string (TName::*wide)() const;
    std::string (TName::*narrow)() const;
  };
  const Part parts[] = {
      {NID_commonName, &TName::CommonName, nullptr},
      {NID_surname, &TName::Surname, nullptr},
      {NID_givenName, &TName::GivenName, nullptr},
      {NID_initials, &TName::Initials, nullptr},
      {NID_generationQualifier, &TName::GenerationQualifier, nullptr},
      {NID_localityName, &TName::LocalityName, nullptr},
      {NID_stateOrProvinceName, &TName::StateOrProvinceName, nullptr},
      {NID_organizationName, &TName::OrganizationName, nullptr},
      {NID_organizationalUnitName, &TName::OrganizationalUnitName, nullptr},
      {NID_title, &TName::Title, nullptr},
      {NID_countryName, nullptr, &TName::Country},
      {NID_dnQualifier, nullptr, &TName::DnQualifier},
      {NID_pkcs9_emailAddress, nullptr, &TName::AsEmailAddress},
  };
  for (const Part& p : parts) {
    // Empty when the name lacks the attribute, so the property must then be empty too.
    std::string want = OpenSSLPart(theirs, p.nid);
    std::string got = p.wide != nullptr ? Utf8((ours.*p.wide)()) : (ours.*p.narrow)();
    EXPECT_EQ(got, want) << OBJ_nid2sn(p.nid);
  }
  // Every attribute, in order, whatever its type.
  TRdnsequence& rdns = ours.AsRdnSequence();
  // OpenSSL keeps one flat list of entries, while the wrappers nest attributes in RDNs. This index
  // runs on across the RDNs: with one attribute in the first and two in the second, the entries
  // are 0, 1 and 2 and their set numbers 0, 1 and 1.
  int entry = 0;
  for (std::int32_t i = 0; i < rdns.Count(); ++i) {
    TRelativeDistinguishedName& rdn = rdns.Items(i);
    for (std::int32_t k = 0; k < rdn.Count(); ++k, ++entry) {
      ASSERT_LT(entry, X509_NAME_entry_count(theirs));
      X509_NAME_ENTRY* e = X509_NAME_get_entry(theirs, entry);
      EXPECT_EQ(rdn.Items(k).AttrType(), ObjText(X509_NAME_ENTRY_get_object(e)));
      EXPECT_EQ(X509_NAME_ENTRY_set(e), i);
    }
  }
  // Catches entries that OpenSSL has beyond the last one the wrappers gave.
  EXPECT_EQ(entry, X509_NAME_entry_count(theirs));
}

void ExpectSameTime(TTime& ours, const ASN1_TIME* theirs) {
  EXPECT_EQ(ours.Choice(), ASN1_STRING_type(theirs) == V_ASN1_UTCTIME ? teUtcTime : teGeneralTime);
  // Both alternatives are read through TUTCTime. The cast gives null for a wrapper of any other
  // class, and the assertion stops before it is used.
  auto* time = dynamic_cast<TUTCTime*>(ours.Selected());
  ASSERT_NE(time, nullptr);
  struct tm tm {};
  ASSERT_EQ(ASN1_TIME_to_tm(theirs, &tm), 1);
  // tm_year counts from 1900 and tm_mon from 0, so January 2049 is held as 149 and 0.
  EXPECT_EQ(time->Year(), tm.tm_year + 1900);
  EXPECT_EQ(time->Month(), tm.tm_mon + 1);
  EXPECT_EQ(time->Day(), tm.tm_mday);
  EXPECT_EQ(time->Hour(), tm.tm_hour);
  EXPECT_EQ(time->Minutes(), tm.tm_min);
  EXPECT_EQ(time->Seconds(), tm.tm_sec);
}

// Compares the algorithm for every key, the key itself for RSA and EC, and for other kinds only
// that some alternative was selected.
void ExpectSameKey(TSubjectPublicKeyInfo& ours, X509* theirs) {
  X509_PUBKEY* key = X509_get_X509_PUBKEY(theirs);
  ASN1_OBJECT* algorithm = nullptr;
  const unsigned char* point = nullptr;
  int point_length = 0;
  X509_ALGOR* alg = nullptr;
  // All pointers obtained here belong to the certificate: they must not be freed and are valid
  // only as long as it lives.
  ASSERT_EQ(X509_PUBKEY_get0_param(&algorithm, &point, &point_length, &alg, key), 1);
  EXPECT_EQ(ours.Algorithm().Algorithm(), ObjText(algorithm));
  TEncapsulatedPublicKey& value = ours.SubjectPublicKey();
  switch (OBJ_obj2nid(algorithm)) {
    case NID_rsaEncryption: {
      EVP_PKEY* pkey = X509_get0_pubkey(theirs);
      // Both start as null so that OpenSSL allocates the numbers. They are owned here and freed
      // below, unlike pkey.
      BIGNUM *n = nullptr, *e = nullptr;
      EVP_PKEY_get_bn_param(pkey, "n", &n);
      EVP_PKEY_get_bn_param(pkey, "e", &e);
      EXPECT_EQ(value.Choice(), epkeRsaEncryption);
      EXPECT_EQ(value.AsRsaEncryption().Modulus().Value(), BigDecimal(n));
      EXPECT_EQ(value.AsRsaEncryption().PublicExponent().Value(), BigDecimal(e));
      BN_free(n);
      BN_free(e);
      break;
    }
    case NID_X9_62_id_ecPublicKey: {
      EXPECT_EQ(value.Choice(), epkeIdEcPublicKey);
      const ASN1_OBJECT* curve = nullptr;
      int type = 0;
      // The parameters are a curve identifier only if the type is an object, so curve must not be
      // read as one before the assertion below has passed.
      X509_ALGOR_get0(nullptr, &type, reinterpret_cast<const void**>(&curve), alg);
      ASSERT_EQ(type, V_ASN1_OBJECT);
      EXPECT_EQ(ours.Algorithm().Parameters().Choice(), aideIdEcPublicKey);
      EXPECT_EQ(ours.Algorithm().Parameters().AsIdEcPublicKey().Value(), ObjText(curve));
      // The content of a BIT STRING starts with an octet counting the unused bits, which OpenSSL
      // leaves out of point. A zero is put back in front, so a point of 65 octets is compared as
      // 66.
      std::string bits =
          std::string(1, '\0') + std::string(reinterpret_cast<const char*>(point), point_length);
      EXPECT_EQ(value.AsIdEcPublicKey().Value(), OctetsToHex(bits));
      break;
    }
    default: EXPECT_NE(value.Choice(), epkeUndefined);
  }
}

// Binds every wrapper of the tree below w (fields, selected alternatives,
// elements).
int BindAll(TASNCustomWrapper& w, int depth = 0) {
  // Counts w itself, then adds what lies below it. A wrapper deeper than 40 levels is still
  // counted but not entered, which bounds the recursion.
  int count = 1;
  if (depth > 40) return count;
  if (auto* choice = dynamic_cast<TASNChoiceWrapper*>(&w)) {
    if (TASNCustomWrapper* selected = choice->Selected()) count += BindAll(*selected, depth + 1);
  }
  for (std::int32_t i = 0; i < w.ItemCount(); ++i) {
    if (TASNCustomWrapper* child = w.Items(i)) count += BindAll(*child, depth + 1);
  }
  return count;
}

void ExpectSameCertificate(const std::string& der) {
  X509Ptr theirs = test::OpenSSLCertificate(der);
  ASSERT_TRUE(theirs);
  // The wrapper gets only a raw pointer to this tree. Declared first, node is destroyed after
  // cert.
  ASN1Ref node = ParseAs("Certificate", der);
  TCertificate cert(nullptr, node.get());
  ExpectSameName(cert.Subject(), X509_get_subject_name(theirs.get()));
  ExpectSameName(cert.Issuer(), X509_get_issuer_name(theirs.get()));
  EXPECT_EQ(cert.SerialNumber().Value(), IntegerDecimal(X509_get0_serialNumber(theirs.get())));
  // OpenSSL returns the encoded number, which is one less than the version: 0 for version 1 and 2
  // for version 3.
  EXPECT_EQ(cert.Version(), X509_get_version(theirs.get()) + 1);
  ExpectSameTime(cert.Validity().NotBefore(), X509_get0_notBefore(theirs.get()));
  ExpectSameTime(cert.Validity().NotAfter(), X509_get0_notAfter(theirs.get()));
  const X509_ALGOR* signature = nullptr;
  X509_get0_signature(nullptr, &signature, theirs.get());
  const ASN1_OBJECT* signature_oid = nullptr;
  X509_ALGOR_get0(&signature_oid, nullptr, nullptr, signature);
  EXPECT_EQ(cert.SignatureAlgorithm().Algorithm(), ObjText(signature_oid));
  EXPECT_EQ(cert.TbsCertificate().Signature().Algorithm(), ObjText(signature_oid));
  ExpectSameKey(cert.SubjectPublicKeyInfo(), theirs.get());
  int extensions = X509_get_ext_count(theirs.get());
  if (extensions > 0) {
    TExtensions& ours = cert.TbsCertificate().Extensions();
    ASSERT_EQ(ours.Count(), extensions);
    for (int i = 0; i < extensions; ++i) {
      X509_EXTENSION* e = X509_get_ext(theirs.get(), i);
      EXPECT_EQ(ours.Items(i).ExtnID(), ObjText(X509_EXTENSION_get_object(e)));
      EXPECT_EQ(ours.Items(i).Critical(), X509_EXTENSION_get_critical(e) != 0);
    }
    // Without the extension X509_get_key_usage returns all bits set, so the flag is tested first.
    if (X509_get_extension_flags(theirs.get()) & EXFLAG_KUSAGE) {
      // The low eight bits agree in both forms, but decipherOnly has to move from 0x8000 to 0x100.
      // Key agreement with decipherOnly reads 0x8008 and becomes 0x108.
      std::uint32_t read = X509_get_key_usage(theirs.get());  // decipherOnly at 0x8000
      EXPECT_EQ(ours.KeyUsage(), (read & 0xFF) | ((read & KU_DECIPHER_ONLY) ? 0x100u : 0u));
    }
  }
  // Must come before the save below, so that the comparison with der covers a tree whose wrappers
  // have all been bound. The lower limit shows that the walk really went down into the
  // certificate.
  EXPECT_GT(BindAll(cert), 20);
  // Reading through wrappers changes nothing.
  EXPECT_EQ(cert.SaveToString(), der);
}

class Certificates : public WrapperTest {};

TEST_F(Certificates, EveryBundleCertificateReadsAsOpenSSLReadsIt) {
  // An empty bundle would let the loop pass without checking anything.
  ASSERT_FALSE(Bundle().empty());
  for (std::size_t i = 0; i < Bundle().size(); ++i) {
    SCOPED_TRACE("bundle certificate " + std::to_string(i));
    ExpectSameCertificate(Bundle()[i]);
  }
}

TEST_F(Certificates, EveryKeyKindAndExtensionReadsAsOpenSSLReadsIt) {
  for (const std::string& der : Fixtures()) ExpectSameCertificate(der);
}

// The certificate's tbsCertificate fields as separate encodings.
std::vector<std::string> TbsFields(const std::string& der) {
  ASN1Ref node = test::Decode(der);
  TASN1Struct* tbs = node->Items(0);
  std::vector<std::string> fields;
  for (std::int32_t i = 0; i < tbs->ItemCount(); ++i)
    fields.push_back(tbs->Items(i)->EncodeToString());
  // The outer signature algorithm and the signature value follow the fields of tbsCertificate, so
  // a field's index there is also its index in this list.
  fields.push_back(node->Items(1)->EncodeToString());
  fields.push_back(node->Items(2)->EncodeToString());
  return fields;
}

// The position of serialNumber in tbsCertificate (1 after a version).
std::size_t SerialIndex(const std::string& der) {
  ASN1Ref node = test::Decode(der);
  // The version is the only field with a context tag that can come first. A version 1 certificate
  // omits it and starts with the serial number.
  return node->Items(0)->Items(0)->Cls() == kClsContext ? 1 : 0;
}

std::size_t LastTbsIndex(const std::string& der) {
  ASN1Ref node = test::Decode(der);
  return static_cast<std::size_t>(node->Items(0)->ItemCount() - 1);
}

// Edits one field through the wrappers of a ReadOnly tree and checks that
// every other field keeps its encoding and OpenSSL reads the result.
template <typename Edit, typename Check>
void ExpectOneFieldEdited(const std::string& der, std::size_t field, Edit edit, Check check) {
  ASN1Ref node = ParseAs("Certificate", der);
  TCertificate cert(nullptr, node.get());
  edit(cert);
  std::string edited = cert.SaveToString();
  ASSERT_NE(edited, der);
  std::vector<std::string> before = TbsFields(der), after = TbsFields(edited);
  // Guards the loop over both lists. It also limits this helper to edits that neither add nor
  // remove a field.
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i == field) {
      EXPECT_NE(before[i], after[i]);
    } else {
      // This includes the signature, which must stay as it was: nothing is signed again, and
      // OpenSSL is only asked to parse the result.
      EXPECT_EQ(before[i], after[i]) << "field " << i;
    }
  }
  X509Ptr theirs = test::OpenSSLCertificate(edited);
  ASSERT_TRUE(theirs);
  check(theirs.get());
}

TEST_F(Certificates, EditingTheSerialNumberReEncodesOnlyIt) {
  // Takes a sample of the bundle: certificates 0, 17, 34 and so on. The new serial number is
  // negative and has 22 digits, which is more than 64 bits can hold.
  for (std::size_t i = 0; i < Bundle().size(); i += 17) {
    ExpectOneFieldEdited(
        Bundle()[i], SerialIndex(Bundle()[i]),
        [](TCertificate& c) { c.SerialNumber().SetValue("-1234567890123456789012"); },
        [](X509* x) {
          EXPECT_EQ(IntegerDecimal(X509_get0_serialNumber(x)), "-1234567890123456789012");
        });
  }
}

TEST_F(Certificates, EditingNotAfterReEncodesOnlyTheValidity) {
  const std::string leaf = test::AsnFixture("module", "leaf_ec.der");
  // The validity comes three fields after the serial number, behind the signature algorithm and
  // the issuer. With a version at 0 that is field 4.
  ExpectOneFieldEdited(
      leaf, SerialIndex(leaf) + 3,
      [](TCertificate& c) {
        auto& not_after = dynamic_cast<TUTCTime&>(*c.Validity().NotAfter().Selected());
        // 2049 is the last year a UTCTime can express in certificates, so the time can keep its
        // alternative.
        not_after.SetYear(2049);
        not_after.SetHour(23);
      },
      [](X509* x) {
        struct tm tm {};
        ASSERT_EQ(ASN1_TIME_to_tm(X509_get0_notAfter(x), &tm), 1);
        EXPECT_EQ(tm.tm_year + 1900, 2049);
        EXPECT_EQ(tm.tm_hour, 23);
      });
}

TEST_F(Certificates, EditingAnExtensionValueReEncodesItsOctetString) {
  // The CA's basicConstraints (pathlen 1) and keyUsage (keyCertSign,
  // cRLSign): new values in the encapsulated syntax reach the extension.
  const std::string ca = test::AsnFixture("module", "ca.der");
  // Both edits fall inside the extensions, the last field of tbsCertificate, so a single index
  // covers them.
  ExpectOneFieldEdited(
      ca, LastTbsIndex(ca),
      [](TCertificate& c) {
        TExtensions& extensions = c.TbsCertificate().Extensions();
        TExtension& bc = extensions.Items(extensions.IndexOf("2.5.29.19"));
        ASSERT_EQ(bc.ExtnValue().Choice(), eveIdCeBasicConstraints);
        bc.ExtnValue().AsIdCeBasicConstraints().PathLenConstraint().SetValue("7");
        // Replaces the whole set of bits: cRLSign is not named, and the check below expects it to
        // be gone.
        extensions.SetKeyUsage(KeyUsageBit(keyCertSign) | KeyUsageBit(digitalSignature));
      },
      [](X509* x) {
        EXPECT_EQ(X509_get_pathlen(x), 7);
        EXPECT_EQ(X509_get_key_usage(x), KU_KEY_CERT_SIGN | KU_DIGITAL_SIGNATURE);
      });
  // Only those two extensions changed.
  ASN1Ref node = ParseAs("Certificate", ca);
  // A fresh parse of the fixture, untouched by the edits above. The encodings are collected before
  // the next edit so that each extension can be compared with its earlier self.
  TCertificate cert(nullptr, node.get());
  TExtensions& extensions = cert.TbsCertificate().Extensions();
  std::vector<std::string> before;
  for (std::int32_t i = 0; i < extensions.Count(); ++i)
    before.push_back(extensions.Items(i).SaveToString());
  extensions.Items(extensions.IndexOf("2.5.29.19"))
      .ExtnValue()
      .AsIdCeBasicConstraints()
      .SetCA(false);
  for (std::int32_t i = 0; i < extensions.Count(); ++i) {
    bool edited = i == extensions.IndexOf("2.5.29.19");
    // Checks both directions at once: the edited extension must differ and every other one must be
    // identical.
    EXPECT_EQ(extensions.Items(i).SaveToString() != before[static_cast<std::size_t>(i)], edited)
        << i;
  }
  X509Ptr theirs = test::OpenSSLCertificate(cert.SaveToString());
  ASSERT_TRUE(theirs);
  EXPECT_EQ(X509_check_ca(theirs.get()), 0);
}

TEST_F(Certificates, AVersionOneCertificateStaysVersionOne) {
  const std::string v1 = test::AsnFixture("module", "v1.der");
  // Field 0 is the serial number here, as there is no version in front of it. The edit must not
  // bring one in, or the field counts would differ.
  ExpectOneFieldEdited(
      v1, 0, [](TCertificate& c) { c.SerialNumber().SetValue("11"); },
      [](X509* x) { EXPECT_EQ(X509_get_version(x), X509_VERSION_1); });
  ASN1Ref node = ParseAs("Certificate", v1);
  TCertificate cert(nullptr, node.get());
  EXPECT_EQ(cert.Version(), 1);
  EXPECT_EQ(cert.TbsCertificate().Extensions().Count(), 0);
  // Done last, since the checks above need the certificate still in version 1. X509_VERSION_3 is
  // the encoded value 2.
  cert.SetVersion(3);
  X509Ptr theirs = test::OpenSSLCertificate(cert.SaveToString());
  ASSERT_TRUE(theirs);
  EXPECT_EQ(X509_get_version(theirs.get()), X509_VERSION_3);
}

}  // namespace
}  // namespace halvex
