// The catalogue: items bound to the certificates of their store and what
// they show of them (against OpenSSL's parse), resolving by CertId and by
// position, the display name and attributes, and the export to dependent
// stores.
#include "toolkit/x509/catalogue/certificate_collection.h"

#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include "tests/common/files.h"
#include "tests/common/openssl_x509.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/asn1/values/string_codecs.h"
#include "toolkit/sym/hash/hash.h"
#include "toolkit/x509/store/trusted_certificates.h"

namespace halvex {
namespace {

std::string Der(const std::string& name) {
  return test::ReadFile(test::FixturePath("x509/store_file/" + name + ".der"));
}

// Every call decodes a new node, so a store that is later asked for Cert("leaf") has to find it by
// content and not by address.
ASN1Ref Cert(const std::string& name) {
  ASN1Ref node = ASN1Ref::Create();
  node->SetReadOnly(true);
  ASN1FromString(Der(name), node);
  return node;
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  WideToUTF8(text, out);
  return out;
}

// The first value of an attribute of an OpenSSL name, or "".
std::string Attribute(X509_NAME* name, int nid) {
  const int at = X509_NAME_get_index_by_NID(name, nid, -1);
  if (at < 0) return "";
  // These are the octets of the value as the certificate stores them, with no conversion, so they
  // equal the Utf8() text of an item only where the name is stored as ASCII or UTF-8.
  return test::StringOf(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
}

// OpenSSL returns null for a key identifier the certificate lacks, and the item is expected to
// give "" for it.
std::string Hex(const ASN1_STRING* s) { return s == nullptr ? "" : OctetsToHex(test::StringOf(s)); }

// A store holding certificates in this order, added as trust anchors.
struct TStore {
  TX509TrustedCertificates Store;
  explicit TStore(const std::vector<std::string>& names) {
    // Must come before the adds, so that no fixture is held to a minimum key size.
    Store.SetLeastKeyBitSize(0);
    TCertStatusCode status;
    // The order of names fixes the positions: names[i] becomes certificate i, and the tests look
    // certificates up by that index.
    for (const std::string& name : names)
      EXPECT_GE(Store.AddCertificate(Cert(name).get(), true, false, status), 0) << name;
  }
};

TEST(Catalogue, ItemsShowWhatOpenSslReadsOfTheirCertificates) {
  const std::vector<std::string> names = {"root", "leaf", "ecdh_leaf", "signer_ec", "signer_dsa"};
  TStore s(names);
  // A new item takes the certificate at its own position, so adding one per name binds item i to
  // certificate i.
  for (std::size_t i = 0; i < names.size(); ++i) s.Store.CertList().Add();
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const TCertificateItem& item = s.Store.CertList().Items(std::int32_t(i));
    const test::X509Ptr x = test::OpenSslCertificate(Der(names[i]));
    ASSERT_TRUE(x);
    EXPECT_EQ(item.CertIndex(), std::int32_t(i));
    // The CertId is the MD5 of the whole DER encoding, written as hexadecimal.
    EXPECT_EQ(item.CertId(), OctetsToHex(DigestOf(haMD5, Der(names[i]))));
    X509_NAME* subject = X509_get_subject_name(x.get());
    X509_NAME* issuer = X509_get_issuer_name(x.get());
    EXPECT_EQ(Utf8(item.Subject().commonName()), Attribute(subject, NID_commonName));
    EXPECT_EQ(Utf8(item.Subject().organizationName()), Attribute(subject, NID_organizationName));
    EXPECT_EQ(Utf8(item.Subject().organizationalUnitName()),
              Attribute(subject, NID_organizationalUnitName));
    EXPECT_EQ(Utf8(item.Subject().countryName()), Attribute(subject, NID_countryName));
    EXPECT_EQ(Utf8(item.Issuer().commonName()), Attribute(issuer, NID_commonName));
    // Serial: upper-case pairs with blanks, the INTEGER's octets.
    const ASN1_INTEGER* serial = X509_get0_serialNumber(x.get());
    std::string octets = test::StringOf(serial);
    // OpenSSL keeps the serial as a magnitude without a sign octet, while a positive DER INTEGER
    // whose top bit is set needs a leading zero: octets 9A 01 become 00 9A 01.
    if (!octets.empty() && (std::uint8_t(octets[0]) & 0x80)) octets.insert(0, 1, '\0');
    EXPECT_EQ(item.Serial(), OctetsToHex(octets, true));
    // Validity counts days, and day 25569 is 1970-01-01, so 25570.5 would become 1.5 * 86400 =
    // 129600 Unix seconds. The tolerance of one second absorbs the rounding of a day fraction held
    // in floating point.
    EXPECT_NEAR((item.Validity().notBefore() - 25569) * 86400,
                test::UnixSeconds(X509_get0_notBefore(x.get())), 1);
    EXPECT_NEAR((item.Validity().notAfter() - 25569) * 86400,
                test::UnixSeconds(X509_get0_notAfter(x.get())), 1);
    // Key usage: both low bytes are the first data octet of keyUsage.
    EXPECT_EQ(item.KeyUsage() & 0xFF, X509_get_key_usage(x.get()) & 0xFF);
    EXPECT_EQ(item.BasicCA(), (X509_get_extension_flags(x.get()) & EXFLAG_CA) != 0);
    EXPECT_EQ(item.SubjectKeyIdentifier(), Hex(X509_get0_subject_key_id(x.get())));
    EXPECT_EQ(item.AuthorityKeyIdentifier(), Hex(X509_get0_authority_key_id(x.get())));
  }
  const auto& items = s.Store.CertList();
  EXPECT_EQ(items.Items(0).PublicKeyAlg(), pkaRSA);
  // An EC key can serve both purposes, so the key usage is what tells ECDH from ECDSA here.
  EXPECT_EQ(items.Items(2).PublicKeyAlg(), pkaECDH) << "keyAgreement only";
  EXPECT_EQ(items.Items(3).PublicKeyAlg(), pkaECDSA) << "digitalSignature";
  EXPECT_EQ(items.Items(4).PublicKeyAlg(), pkaDSA);
  EXPECT_EQ(items.Items(1).ExtKeyUsage(),
            (std::vector<std::string>{"id-kp-serverAuth", "id-kp-clientAuth"}));
  EXPECT_TRUE(items.Items(0).ExtKeyUsage().empty());
  // The root reports the largest 32-bit signed value, in effect no limit, and the leaf reports -1,
  // so the number must not be taken for a length without a look at its sign.
  EXPECT_EQ(items.Items(0).BasicPathLenConstraint(), 2147483647);
  EXPECT_EQ(items.Items(1).BasicPathLenConstraint(), -1);
}

TEST(Catalogue, DescriptivePropertiesAreReadOnly) {
  TStore s({"leaf"});
  TCertificateItem& item = s.Store.CertList().Add();
  const std::u16string cn = item.Subject().commonName();
  const TDateTime notAfter = item.Validity().notAfter();
  // The setters on a bound item's names and validity neither raise nor change anything, so the
  // values saved above must still be there.
  item.Subject().SetCommonName(u"Mallory");
  item.Issuer().Assign(TMPX501Name());
  item.Validity().SetNotAfter(notAfter + 1000);
  EXPECT_EQ(item.Subject().commonName(), cn);
  EXPECT_EQ(item.Issuer().commonName(), u"Store Test Root");
  EXPECT_EQ(item.Validity().notAfter(), notAfter);
  EXPECT_TRUE(item.Subject().ReadOnly());
  EXPECT_EQ(item.Subject().GetOwner(), &item);
  // A writable name reports non-empty values and copies slots with tags.
  int changes = 0;
  TMPX501Name name(nullptr, false, [&] { ++changes; });
  name.SetCommonName(u"Alice");
  name.SetOrganizationName(u"");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(name.Name().commonName.Tag, 12) << "UTF8String";
  TMPX501Name copy;
  copy.Assign(item.Subject());
  EXPECT_EQ(copy.Name(), item.Subject().Name());
}

TEST(Catalogue, DisplayNameAndAttributes) {
  TStore s({"leaf", "root"});
  s.Store.CertList().Add();
  s.Store.CertList().Add().SetGroupIndex(3);
  const TCertificateItem& leaf = s.Store.CertList().Items(0);
  // Each part ends in a blank, the last one included, and an attribute the certificate lacks is
  // left out, as OU is for the root.
  EXPECT_EQ(leaf.DisplayName(), "CN=\"Alice\" O=\"Vellmark Test\" OU=\"Lab\" ");
  EXPECT_EQ(s.Store.CertList().Items(1).DisplayName(),
            "CN=\"Store Test Root\" O=\"Vellmark Test\" ");
  EXPECT_EQ(TCertificateCollection::GetAttrCount(), 5);
  const char* const names[] = {
      "GroupIndex", "CertIndex", "commonName", "organizationName", "organizationalUnitName", ""};
  const char* const values[] = {"3",
                                "1",
                                "Store Test Root",
                                "Vellmark Test",
                                "",
                                "CN=\"Store Test Root\" O=\"Vellmark Test\" "};
  // Runs one past GetAttrCount(): index 5 has an empty name and yields the display name.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(TCertificateCollection::GetAttr(i), names[i]);
    EXPECT_EQ(TCertificateCollection::GetItemAttr(i, s.Store.CertList().Items(1)), values[i]);
  }
  // This item sits at position 2, and the store holds only certificates 0 and 1, so it stays
  // unbound.
  TCertificateItem& unbound = s.Store.CertList().Add();
  EXPECT_EQ(unbound.DisplayName(), "");
  EXPECT_EQ(unbound.CertIndex(), -1);
}

TEST(Catalogue, ItemsWaitForTheirPositionAndBindOnRefresh) {
  TStore s({});
  TCertificateItem& item = s.Store.CertList().Add();  // position 0, pending
  EXPECT_EQ(item.Certificate(), nullptr);
  TCertStatusCode status;
  s.Store.AddCertificate(Cert("root").get(), true, false, status);  // refreshes
  EXPECT_EQ(item.CertIndex(), 0);
  EXPECT_EQ(Utf8(item.Subject().commonName()), "Store Test Root");
  item.SetCertIndex(5);  // beyond the store: pending, still bound
  EXPECT_EQ(item.CertIndex(), 0);
  // Assigning copies CertIndex and GroupIndex.
  TStore other({"leaf", "root"});
  other.Store.CertList().Add();
  item.SetGroupIndex(7);
  other.Store.CertList().Items(0).Assign(item);
  EXPECT_EQ(other.Store.CertList().Items(0).GroupIndex(), 7);
  // The target already holds one item, so a count of 1 rather than 2 shows that Assign replaces
  // the items instead of appending them.
  other.Store.CertList().Assign(s.Store.CertList());
  EXPECT_EQ(other.Store.CertList().Count(), 1);
}

// A CertId decides: hexadecimal (any case, other characters skipped) or
// the old 16-octet binary form; a CertId that is not found leaves the item
// unbound rather than bound to whatever sits at its old position.
TEST(Catalogue, CertIdBindsTheNamedCertificateOrNone) {
  TStore s({"root", "leaf", "ecdh_leaf"});
  const std::string leafId = OctetsToHex(DigestOf(haMD5, Der("leaf")));
  std::string spaced;
  // Turns "AB3C" into "aB:3C": only the first digit of a pair is lowered, so the id can mix both
  // cases as well as carrying separators.
  for (std::size_t i = 0; i < leafId.size(); i += 2)
    spaced += std::string(i ? ":" : "") + char(std::tolower(leafId[i])) + leafId[i + 1];
  const std::string unknown = OctetsToHex(DigestOf(haMD5, Der("signer_ec")));
  const struct {
    const char* what;
    std::string id;
    std::int32_t bound;
    std::string keptId;
  } cases[] = {
      {"hexadecimal", leafId, 1, leafId},
      {"with separators, lower case", spaced, 1, leafId},
      {"binary", DigestOf(haMD5, Der("ecdh_leaf")), 2,
       OctetsToHex(DigestOf(haMD5, Der("ecdh_leaf")))},
      {"not held", unknown, -1, unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TCertificateCollection& list = s.Store.CertList();
    // Each case starts from an empty list so that its item is again at position 0, where it would
    // get the root if the CertId were ignored.
    list.Clear();
    list.BeginLoading();
    TCertificateItem& item = list.Add();  // pending at 0: the root
    item.SetCertId(c.id);
    list.EndLoading();  // refreshes
    EXPECT_EQ(item.CertIndex(), c.bound);
    EXPECT_EQ(item.Certificate() != nullptr, c.bound >= 0);
    // The binary id comes back as hexadecimal, and an unknown id is kept though no certificate is
    // bound.
    EXPECT_EQ(item.CertId(), c.keptId);
  }
  // Outside loading a CertId is not taken.
  TCertificateItem& item = s.Store.CertList().Add();
  const std::string before = item.CertId();
  item.SetCertId(unknown);
  EXPECT_EQ(item.CertId(), before);
}

// Dependents receive the items of their group whose certificates the
// source still holds; a removed certificate is not exported again.
TEST(Catalogue, ExportsOnlyCertificatesStillHeld) {
  TStore source({"root", "leaf", "ecdh_leaf"});
  for (int i = 0; i < 3; ++i) source.Store.CertList().Add().SetGroupIndex(1);
  TX509TrustedCertificates dependent;
  dependent.SetLeastKeyBitSize(0);
  // The group is set before the source, because setting the source exports at once: the count is 3
  // right after it with no other call.
  dependent.SetGroupIndex(1);
  dependent.SetCertSource(&source.Store);
  EXPECT_EQ(dependent.CertCount(), 3);
  ASSERT_TRUE(source.Store.RemoveCertificate(Cert("leaf").get()));
  // Removal unbinds the item but leaves it in the list at its place, so it can still be reached as
  // item 1.
  EXPECT_EQ(source.Store.CertList().Items(1).CertIndex(), -1);
  EXPECT_EQ(source.Store.CertList().Items(1).StoredCertificate(), nullptr);
  // The group is 1 already, so setting the same value is enough to trigger the export.
  source.Store.CertList().Items(0).SetGroupIndex(1);  // a change: the source exports again
  EXPECT_EQ(dependent.CertCount(), 2);
  EXPECT_EQ(dependent.IndexOfCert(Cert("leaf").get()), -1);
  EXPECT_GE(dependent.IndexOfCert(Cert("ecdh_leaf").get()), 0);
}

}  // namespace
}  // namespace halvex
