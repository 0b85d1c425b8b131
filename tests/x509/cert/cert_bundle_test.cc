// The system's CA bundle: every certificate reads without error and its
// fields are what OpenSSL reads (names slot by slot, serial, validity,
// key, extensions with their criticality, key usage, basic constraints,
// key identifiers, DNS names); every self-issued root's self-signature
// verifies exactly when OpenSSL's X509_verify says so, and all of them do.
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <map>

#include "tests/common/ca_bundle.h"
#include "tests/x509/cert/cert_test_util.h"
#include "tests/x509/cert/openssl_cert.h"
#include "toolkit/asn1/values/string_codecs.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_general_names.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/cert/cert_signature.h"

namespace halvex {
namespace {

using namespace cert_test;

// UTF-16 slot text becomes UTF-8 here, so that it can be compared with what ASN1_STRING_to_UTF8
// gives for the same value.
std::string Utf8(const std::u16string& text) {
  std::string out;
  WideToUTF8(text, out);
  return out;
}

// OpenSSL's view of a name in our slots: the UTF-8 values of each slot's
// attribute joined by '/'; false when the name holds a type we do not
// decode as OpenSSL does (UniversalString) or an attribute outside the
// slots.
bool OpenSslSlots(const X509_NAME* name, std::map<std::string, std::string>& slots) {
  // Entries are visited in encoded order, so a repeated attribute joins its values in the order
  // they stand in the name: "Sales" then "North" gives "Sales/North".
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    char oid[80];
    // The last argument, 1, asks for the dotted number instead of a short name, which is the form
    // slot.Oid uses and the key the caller looks up.
    OBJ_obj2txt(oid, sizeof oid, X509_NAME_ENTRY_get_object(entry), 1);
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
    bool known = false;
    for (const TX501Slot& slot : X501Slots()) known |= std::string(slot.Oid) == oid;
    // Giving up here can leave earlier entries in the map. The caller drops the map on false, so
    // they do no harm.
    if (!known || ASN1_STRING_type(value) == V_ASN1_UNIVERSALSTRING) return false;
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, value);
    std::string& text = slots[oid];
    // The separator goes in only when the slot already holds text, so a single value gets no
    // slash. It has to be the same character that ExpectNameAsOpenSsl passes to InterpretName.
    if (!text.empty()) text += '/';
    // The length is passed on its own, so a zero octet inside the value would not cut it short.
    // The copy must be made before the buffer that OpenSSL allocated is freed.
    text.append(reinterpret_cast<char*>(utf8), std::size_t(n));
    OPENSSL_free(utf8);
  }
  return true;
}

// OpenSSL's view decides which outcome is right: a name that fits the slots must read with 0 and
// equal values, and one that does not must read negative. Passing false for the third argument
// keeps letter case, since OpenSSL does not upper-case either.
void ExpectNameAsOpenSsl(TASN1Struct* node, const X509_NAME* theirs) {
  std::map<std::string, std::string> expected;
  TX501Name ours;
  const int read = InterpretName(node, ours, false, u'/');
  if (!OpenSslSlots(theirs, expected)) {
    EXPECT_LT(read, 0) << "an attribute outside the slots";
    return;
  }
  // A failed ASSERT leaves only this helper; the calling test goes on with its next check.
  ASSERT_EQ(read, 0);
  // Walking the slots instead of the expected map also catches text we read where OpenSSL has
  // none: a slot missing from the map must be empty.
  for (const TX501Slot& slot : X501Slots()) {
    const auto found = expected.find(slot.Oid);
    EXPECT_EQ(Utf8((ours.*slot.Field).Str), found == expected.end() ? "" : found->second)
        << slot.Name;
  }
}

void ExpectExtensionsAsOpenSsl(TASN1Struct* cert, X509* theirs) {
  const int count = X509_get_ext_count(theirs);
  TX509Extension ext;
  for (int i = 0; i < count; ++i) {
    const X509_EXTENSION* x = X509_get_ext(theirs, i);
    char oid[80];
    // The accessor takes a non-const pointer, hence the cast; the extension is only read.
    OBJ_obj2txt(oid, sizeof oid, X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(x)), 1);
    ASSERT_EQ(ExtractExtension(cert, i, ext), 0) << oid;
    EXPECT_EQ(ext.extnID, oid);
    EXPECT_EQ(ext.Critical, X509_EXTENSION_get_critical(x) == 1) << oid;
  }
  // The index one past the last extension gives 1 when the certificate can carry extensions, and 8
  // when it is version 1, as the extension tests show.
  const int past = ExtractExtension(cert, count, ext);
  EXPECT_TRUE(past == 1 || past == 8) << past;
  // Every critical extension of the bundle is one the readers understand.
  EXPECT_EQ(CheckCriticalExtensions(cert, ext), count > 0 ? 1 : -1) << ext.extnID;
  // Key usage in OpenSSL's layout: first octet low, second octet high.
  const std::uint32_t usage = X509_get_key_usage(theirs);
  const TKeyUsage ours = ExtractKeyUsage(cert);
  if (usage == UINT32_MAX) {
    EXPECT_EQ(ours, kUnrestrictedKeyUsage);
  } else {
    // The first octet has the same layout on both sides. OpenSSL puts decipherOnly at 0x8000 and
    // we put it at 0x100, so 0x8006 becomes 0x106.
    EXPECT_EQ(ours, TKeyUsage((usage & 0xFF) | ((usage & 0x8000) ? 0x100 : 0)));
  }
  const std::int32_t path = ExtractBasicConstraints(cert);
  // Only a CA result is compared. The negative results, -1 for no CA and -2 for an absent
  // extension, are passed over.
  if (path >= 0) {
    EXPECT_TRUE(X509_get_extension_flags(theirs) & EXFLAG_CA);
    const long theirs_path = X509_get_pathlen(theirs);
    // OpenSSL reports a missing path length as -1, while ours is the largest 32-bit integer, so
    // the two forms of "no limit" are mapped before comparing.
    EXPECT_EQ(path, theirs_path < 0 ? 2147483647 : theirs_path);
  }
  // The get0 calls return pointers that the certificate owns, so nothing is freed here. Null means
  // the identifier is absent, for which our readers return an empty string.
  const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(theirs);
  EXPECT_EQ(ExtractSubjectKeyIdentifier(cert), ski ? StringOf(ski) : "");
  const ASN1_OCTET_STRING* aki = X509_get0_authority_key_id(theirs);
  EXPECT_EQ(ExtractAuthorityKeyIdentifier(cert), aki ? StringOf(aki) : "");
}

void ExpectDnsNamesAsOpenSsl(TASN1Struct* cert, X509* theirs) {
  // The decoded list belongs to this function and is released below with GENERAL_NAMES_free,
  // unlike the get0 results used elsewhere.
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(theirs, NID_subject_alt_name, nullptr, nullptr));
  TX509Extension ext;
  if (names == nullptr) {
    EXPECT_NE(FindExtension(cert, "2.5.29.17", ext), 0);
    return;
  }
  std::vector<std::string> expected;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
    // The text is copied out because the entry belongs to the list that is freed right after the
    // loop. Other kinds of name are left out on both sides, and order counts in the final
    // comparison.
    if (n->type == GEN_DNS) expected.push_back(StringOf(n->d.dNSName));
  }
  GENERAL_NAMES_free(names);
  ASSERT_EQ(FindExtension(cert, "2.5.29.17", ext), 0);
  // A directoryName may hold attributes outside the slots (street): -1,
  // with the other entries still read.
  TX509GeneralNames ours;
  InterpretGeneralNames(ext.extnValue.get(), ours);
  std::vector<std::string> dns;
  for (const TX509GeneralName& n : ours) {
    // Tag holds the context tag number of the alternative, and 2 is dNSName.
    if (n.Tag == 2) dns.push_back(n.dNSName);
  }
  EXPECT_EQ(dns, expected);
}

TEST(CaBundle, EveryCertificateReadsAsOpenSslReadsIt) {
  const auto& bundle = test::Bundle();
  // With an empty bundle the loop below would run no check and the test would pass, so a minimum
  // size is required first.
  ASSERT_GE(bundle.size(), 50u) << "install Debian's ca-certificates";
  for (const test::BundleCert& entry : bundle) {
    SCOPED_TRACE(entry.path);
    X509Ptr theirs = OpenSslCertificate(entry.der);
    ASSERT_TRUE(theirs);
    ASN1Ref cert = Decode(entry.der);
    TASN1Struct* node = nullptr;
    // The same node pointer is filled first with the subject and then with the issuer, so each
    // comparison has to follow its own extraction.
    ASSERT_EQ(ExtractSubjectNode(cert.get(), node), 0);
    ExpectNameAsOpenSsl(node, X509_get_subject_name(theirs.get()));
    ASSERT_EQ(ExtractIssuerNode(cert.get(), node), 0);
    ExpectNameAsOpenSsl(node, X509_get_issuer_name(theirs.get()));
    std::string serial;
    ASSERT_EQ(ExtractSerial(cert.get(), serial), 0);
    TDateTime before = 0, after = 0;
    ASSERT_EQ(ExtractValidity(cert.get(), before, after), 0);
    // TDateTime is a floating-point count of days, so converting it to seconds can leave a
    // rounding error. A millisecond of tolerance absorbs that and still catches a difference of
    // one second.
    EXPECT_NEAR(DateTimeToUnixTime(before), UnixSeconds(X509_get0_notBefore(theirs.get())), 0.001);
    EXPECT_NEAR(DateTimeToUnixTime(after), UnixSeconds(X509_get0_notAfter(theirs.get())), 0.001);
    TSignerKey key;
    ASSERT_EQ(ExtractSignerKey(cert.get(), key), 0);
    const EVP_PKEY* pkey = X509_get0_pubkey(theirs.get());
    // The size is taken from the number that defines the key: the modulus for RSA (Kind 1), the
    // prime P for Kind 2, and otherwise the prime of the curve's field. OpenSSL counts the bits of
    // the curve's order instead, which gives the same figure for curves such as P-256 and P-384.
    const std::uint32_t field_bits = key.Kind == 1   ? MPMSB(key.RSA.N)
                                     : key.Kind == 2 ? MPMSB(key.DL.Params.P)
                                                     : MPMSB(key.EC.Curve.P);
    EXPECT_EQ(int(field_bits), EVP_PKEY_get_bits(pkey));
    std::uint32_t bits = 0;
    EXPECT_EQ(ExtractKeyBitSize(cert.get(), bits), 0);
    ExpectExtensionsAsOpenSsl(cert.get(), theirs.get());
    ExpectDnsNamesAsOpenSsl(cert.get(), theirs.get());
  }
}

TEST(CaBundle, EveryRootsSelfSignatureVerifiesAsX509Verify) {
  int roots = 0;
  for (const test::BundleCert& entry : test::Bundle()) {
    SCOPED_TRACE(entry.path);
    ASN1Ref cert = Decode(entry.der);
    // The certificate is offered as its own issuer, so one that another authority issued is
    // skipped and not counted as a root.
    if (!IsIssuerCandidate(cert.get(), cert.get())) continue;
    ++roots;
    X509Ptr theirs = OpenSslCertificate(entry.der);
    // X509_verify returns 0 for a wrong signature and a negative number for an error, so only 1
    // counts as verified. It checks the signature alone, not validity dates or trust.
    const bool openssl = X509_verify(theirs.get(), X509_get0_pubkey(theirs.get())) == 1;
    const TSignatureCheck ours = CheckCertificateSignature(cert.get(), cert.get());
    // The two sides are checked separately, so a failure shows whether OpenSSL or our code refused
    // the root.
    EXPECT_TRUE(openssl);
    EXPECT_EQ(ours, TSignatureCheck::kValid) << SignatureCheckText(ours);
  }
  // If the filter above skipped everything, the loop would check nothing; the count makes that a
  // failure.
  EXPECT_GE(roots, 50);
}

}  // namespace
}  // namespace halvex
