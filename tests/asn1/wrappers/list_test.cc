// List wrappers: elements added and deleted inside an encapsulated
// extension value re-encode the extension's OCTET STRING (down to an empty
// SEQUENCE), nested lists and open types inside them, Clear, and the name
// parts of TName written and read back by OpenSSL.
#include <openssl/x509v3.h>

#include <algorithm>

#include "tests/asn1/wrappers/wrappers_test_util.h"

namespace halvex {
namespace {

using test::ToHex;
using test::Utf8;
using test::WrapperTest;

// Edits ASN.1 values through typed wrappers, saves them, and hands the bytes to a second reader:
// expected hex in the first test, OpenSSL's parser in the others. References such as extensions,
// names and rdns reach into the tree of their certificate, so a change made through them shows
// when the certificate is saved. OpenSSLNames and OpenSSLEntries flatten OpenSSL's structures into
// string vectors, so a comparison covers order as well as content. d2i_X509 parses without
// verifying the signature, which is why an edited certificate can still be read back.
class Lists : public WrapperTest {};

TEST_F(Lists, DeletingTheLastNameLeavesAnEmptySequenceInTheExtension) {
  TExtension extension;
  // Setting the ID selects the type of the extension value, so it comes before
  // AsIdCeSubjectAltName; the assertion below ends the test if the selection did not happen.
  extension.SetExtnID("id-ce-subjectAltName");
  ASSERT_EQ(extension.ExtnValue().Choice(), eveIdCeSubjectAltName);
  TGeneralNames& names = extension.ExtnValue().AsIdCeSubjectAltName();
  TGeneralName& name = names.Add();
  name.SetChoice(gneDNSName);
  name.AsDNSName().SetValue("a.example");
  // The lengths nest: the name takes 2 + 9 = 11 bytes (0B), its SEQUENCE 13 (0D), and the
  // extension holds 5 for the OID plus 2 + 13 for the OCTET STRING, 20 in all (14).
  EXPECT_EQ(ToHex(extension.SaveToString()),
            "30 14 06 03 55 1D 11 04 0D 30 0B 82 09 61 2E 65 78 61 6D 70 6C 65");
  EXPECT_EQ(names.Count(), 1);
  names.Delete(0);
  EXPECT_EQ(names.Count(), 0);
  EXPECT_EQ(ToHex(extension.SaveToString()), "30 09 06 03 55 1D 11 04 02 30 00");
}

// The general names of an extension as OpenSSL reads them.
std::vector<std::string> OpenSSLNames(X509* x, int nid) {
  std::vector<std::string> out;
  // OpenSSL returns null when the extension is absent, repeated or undecodable;
  // sk_GENERAL_NAME_num then gives -1, the loop is skipped and the result is empty.
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, nid, nullptr, nullptr));
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    int type = 0;
    // What the pointer refers to depends on type: a directory name, for one, is no ASN1_STRING. It
    // is read only for the three kinds tested below; other kinds are reported by number alone.
    auto* value = static_cast<ASN1_STRING*>(GENERAL_NAME_get0_value(name, &type));
    std::string text = std::to_string(type);
    if (type == GEN_DNS || type == GEN_EMAIL || type == GEN_URI) {
      text += ":" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                ASN1_STRING_length(value));
    }
    out.push_back(text);
  }
  GENERAL_NAMES_free(names);
  return out;
}

TEST_F(Lists, NamesAddedAndDeletedInACertificateReachOpenSSL) {
  const std::string der = test::AsnFixture("module", "leaf_rsa.der");
  test::X509Ptr original = test::OpenSSLCertificate(der);
  std::vector<std::string> want = OpenSSLNames(original.get(), NID_subject_alt_name);
  ASSERT_EQ(want.size(), 8u);

  ASN1Ref node = test::ParseAs("Certificate", der);
  TCertificate cert(nullptr, node.get());
  TExtensions& extensions = cert.TbsCertificate().Extensions();
  TGeneralNames& names =
      extensions.Items(extensions.IndexOf("2.5.29.17")).ExtnValue().AsIdCeSubjectAltName();
  ASSERT_EQ(names.Count(), 8);
  std::vector<std::string> other;
  // Records the encodings of the other extensions before the edit, to show later that they stay
  // byte for byte the same.
  for (std::int32_t i = 0; i < extensions.Count(); ++i) {
    if (i != extensions.IndexOf("2.5.29.17")) other.push_back(extensions.Items(i).SaveToString());
  }

  TGeneralName& added = names.Add();
  added.SetChoice(gneUniformResourceIdentifier);
  added.AsUniformResourceIdentifier().SetValue("https://added.example.org/");
  names.Delete(0);
  want.erase(want.begin());
  want.push_back(std::to_string(GEN_URI) + ":https://added.example.org/");

  test::X509Ptr theirs = test::OpenSSLCertificate(cert.SaveToString());
  ASSERT_TRUE(theirs);
  EXPECT_EQ(OpenSSLNames(theirs.get(), NID_subject_alt_name), want);
  // k counts only the extensions compared, so past the skipped one it trails i by one: with that
  // extension at index 3, i = 4 is checked against other[3].
  std::size_t k = 0;
  for (std::int32_t i = 0; i < extensions.Count(); ++i) {
    if (i != extensions.IndexOf("2.5.29.17")) {
      EXPECT_EQ(extensions.Items(i).SaveToString(), other[k++]);
    }
  }
}

TEST_F(Lists, AQualifierAddedToAPolicyIsIdentifiedByItsId) {
  ASN1Ref node = test::ParseAs("Certificate", test::AsnFixture("module", "ca.der"));
  TCertificate cert(nullptr, node.get());
  TExtensions& extensions = cert.TbsCertificate().Extensions();
  TCertificatePolicies& policies =
      extensions.Items(extensions.IndexOf("2.5.29.32")).ExtnValue().AsIdCeCertificatePolicies();
  ASSERT_EQ(policies.Count(), 1);
  TPolicyQualifierInfo& info = policies.Items(0).PolicyQualifiers().Add();
  // The qualifier's type follows from this ID, so the ID is set before AsIdQtCps is used.
  info.SetPolicyQualifierId("id-qt-cps");
  ASSERT_EQ(info.Qualifier().Choice(), qeIdQtCps);
  info.Qualifier().AsIdQtCps().SetValue("https://cps.example.org/");

  test::X509Ptr theirs = test::OpenSSLCertificate(cert.SaveToString());
  ASSERT_TRUE(theirs);
  auto* read = static_cast<CERTIFICATEPOLICIES*>(
      X509_get_ext_d2i(theirs.get(), NID_certificate_policies, nullptr, nullptr));
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(sk_POLICYINFO_num(read), 1);
  POLICYINFO* policy = sk_POLICYINFO_value(read, 0);
  ASSERT_EQ(sk_POLICYQUALINFO_num(policy->qualifiers), 1);
  POLICYQUALINFO* q = sk_POLICYQUALINFO_value(policy->qualifiers, 0);
  EXPECT_EQ(OBJ_obj2nid(q->pqualid), NID_id_qt_cps);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(q->d.cpsuri))),
            "https://cps.example.org/");
  CERTIFICATEPOLICIES_free(read);
}

TEST_F(Lists, ClearRemovesEveryExtension) {
  ASN1Ref node = test::ParseAs("Certificate", test::AsnFixture("module", "leaf_ec.der"));
  TCertificate cert(nullptr, node.get());
  cert.TbsCertificate().Extensions().Clear();
  EXPECT_EQ(cert.TbsCertificate().Extensions().Count(), 0);
  test::X509Ptr theirs = test::OpenSSLCertificate(cert.SaveToString());
  ASSERT_TRUE(theirs);
  EXPECT_EQ(X509_get_ext_count(theirs.get()), 0);
  EXPECT_EQ(test::Utf8(cert.Subject().CommonName()), "ec leaf");
}

// The entries of an OpenSSL name as "short name=UTF-8 value/type".
std::vector<std::string> OpenSSLEntries(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509_NAME* name = d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size()));
  std::vector<std::string> out;
  // X509_NAME_entry_count counts attributes, not RDNs, so a multi-valued RDN yields several
  // strings. A name that fails to parse yields none.
  for (int i = 0; name != nullptr && i < X509_NAME_entry_count(name); ++i) {
    X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(e);
    unsigned char* utf8 = nullptr;
    int n = ASN1_STRING_to_UTF8(&utf8, value);
    out.push_back(std::string(OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(e)))) + "=" +
                  std::string(reinterpret_cast<char*>(utf8), n) + "/" +
                  ASN1_tag2str(ASN1_STRING_type(value)));
    OPENSSL_free(utf8);
  }
  X509_NAME_free(name);
  return out;
}

TEST_F(Lists, NamePartsAreWrittenAsOpenSSLReadsThem) {
  TName name;
  name.SetCountry("DE");
  name.SetOrganizationName(u"M\u00fcller GmbH");
  // The line break separates values: this makes two CN attributes, and CommonName joins them again
  // with the line separator, CR LF until it is changed.
  name.SetCommonName(u"first\r\nsecond");
  name.SetAsEmailAddress("ops@example.org");
  EXPECT_EQ(OpenSSLEntries(name.SaveToString()),
            (std::vector<std::string>{"C=DE/PRINTABLESTRING", "O=M\xc3\xbcller GmbH/UTF8STRING",
                                      "CN=first/PRINTABLESTRING", "CN=second/PRINTABLESTRING",
                                      "emailAddress=ops@example.org/IA5STRING"}));
  EXPECT_EQ(name.CommonName(), u"first\r\nsecond");
  name.SetLineSeparator(u" / ");
  EXPECT_EQ(name.CommonName(), u"first / second");

  // One value replaces both; an edited string keeps its type when it fits.
  name.SetCommonName(u"only");
  name.SetOrganizationName(u"Plain");
  // CN is now last because both old values are gone and the new one is appended. O stays a
  // UTF8String although "Plain" would fit a PrintableString.
  EXPECT_EQ(OpenSSLEntries(name.SaveToString()),
            (std::vector<std::string>{"C=DE/PRINTABLESTRING", "O=Plain/UTF8STRING",
                                      "emailAddress=ops@example.org/IA5STRING",
                                      "CN=only/PRINTABLESTRING"}));
  // An empty text removes the part.
  name.SetAsEmailAddress("");
  EXPECT_EQ(OpenSSLEntries(name.SaveToString()).size(), 3u);
}

TEST_F(Lists, APartInAMultiValuedRdnIsTakenOutOfIt) {
  ASN1Ref node = test::ParseAs("Certificate", test::AsnFixture("wrappers", "unknown.der"));
  TCertificate cert(nullptr, node.get());
  TRdnsequence& rdns = cert.Subject().AsRdnSequence();
  std::int32_t before = rdns.Count();
  cert.Subject().SetCommonName(u"renamed.example.org");
  // The old common name shares its RDN with a UID. Taking it out leaves that RDN in place, and the
  // new name is appended in an RDN of its own, hence one more.
  EXPECT_EQ(rdns.Count(), before + 1);
  test::X509Ptr theirs = test::OpenSSLCertificate(cert.SaveToString());
  ASSERT_TRUE(theirs);
  std::vector<std::string> entries = OpenSSLEntries(cert.Subject().SaveToString());
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back(), "CN=renamed.example.org/PRINTABLESTRING");
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const std::string& e) { return e.rfind("UID=", 0) == 0; }),
            1);
  EXPECT_EQ(Utf8(cert.Subject().CommonName()), "renamed.example.org");
}

}  // namespace
}  // namespace halvex
