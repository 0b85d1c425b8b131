// The wrapper framework: name paths, AssignTo, loading that keeps what the
// input held, update counts, Refresh after the nodes changed underneath,
// the key usage set, and the value wrappers' errors.
#include <openssl/x509v3.h>

#include "tests/asn1/wrappers/wrappers_test_util.h"

namespace halvex {
namespace {

using test::ErrorOf;
using test::Hex;
using test::ToHex;
using test::WrapperTest;

class Framework : public WrapperTest {};

// A path joins the field names from the root by dots. Accessors that are shortcuts, such as
// Validity() on the certificate, still show the real position below tbsCertificate.
TEST_F(Framework, NamePathsFollowTheFields) {
  ASN1Ref node = test::ParseAs("Certificate", test::AsnFixture("module", "leaf_rsa.der"));
  TCertificate cert(nullptr, node.get());
  EXPECT_EQ(cert.GetNamePath(), "");
  EXPECT_EQ(cert.Validity().NotAfter().GetNamePath(), "tbsCertificate.validity.notAfter");
  // The selected alternative of a CHOICE adds no part of its own, so it has the same path as the
  // CHOICE that holds it.
  EXPECT_EQ(cert.Validity().NotAfter().Selected()->GetNamePath(),
            "tbsCertificate.validity.notAfter");
  // List items count from 0 and form a part of their own, in brackets between dots.
  EXPECT_EQ(cert.TbsCertificate().Extensions().Items(2).ExtnValue().GetNamePath(),
            "tbsCertificate.extensions.[2].extnValue");
  EXPECT_EQ(cert.TbsCertificate().Version().GetNamePath(), "tbsCertificate.version");
  EXPECT_EQ(cert.Subject().AsRdnSequence().Items(0).Items(0).AttrValue().GetNamePath(),
            "tbsCertificate.subject.[0].[0].attrValue");
}

// Source and target belong to separately parsed trees. The checks read the values back from the
// target, then let OpenSSL compare the subject in both saved certificates.
TEST_F(Framework, AssignCopiesTheValueIntoAnotherTree) {
  ASN1Ref a = test::ParseAs("Certificate", test::AsnFixture("module", "leaf_rsa.der"));
  ASN1Ref b = test::ParseAs("Certificate", test::AsnFixture("module", "leaf_ec.der"));
  TCertificate from(nullptr, a.get()), to(nullptr, b.get());
  to.SetSubject(from.Subject());
  to.Validity().Assign(from.Validity());
  EXPECT_EQ(test::Utf8(to.Subject().CommonName()), "rsa leaf");
  EXPECT_EQ(to.Validity().SaveToString(), from.Validity().SaveToString());
  test::X509Ptr theirs = test::OpenSSLCertificate(to.SaveToString());
  ASSERT_TRUE(theirs);
  EXPECT_EQ(
      X509_NAME_cmp(X509_get_subject_name(theirs.get()),
                    X509_get_subject_name(test::OpenSSLCertificate(from.SaveToString()).get())),
      0);
  // A value of another type does not decode as this one.
  EXPECT_THROW(to.Validity().Assign(from.Subject()), Exception);
}

TEST_F(Framework, LoadingKeepsEveryFieldTheInputHeld) {
  // critical FALSE written out, which DER leaves away.
  const std::string input = Hex("300C0603551D13010100040230 00");
  // The outer length of 0C is 5 octets of identifier, 3 of the written FALSE and 4 of the value.
  TExtension ext;
  ext.LoadFromString(input);
  EXPECT_EQ(ext.SaveToString(), input);
  EXPECT_FALSE(ext.Critical());
  ext.ExtnValue().AsIdCeBasicConstraints().SetCA(true);
  // The edit to the value grows its part from 4 to 7 octets, so 0C becomes 0F. The 01 01 00 is
  // still there, because an edit elsewhere must not drop a field that was read.
  EXPECT_EQ(ToHex(ext.SaveToString()), "30 0F 06 03 55 1D 13 01 01 00 04 05 30 03 01 01 FF");
  // Built from scratch, the default is left away.
  TExtension fresh;
  fresh.SetExtnID("2.5.29.19");
  fresh.ExtnValue().AsIdCeBasicConstraints().SetCA(true);
  fresh.SetCritical(false);
  // SetCritical(false) adds nothing here: 5 octets of identifier and 7 of value make 0C.
  EXPECT_EQ(ToHex(fresh.SaveToString()), "30 0C 06 03 55 1D 13 04 05 30 03 01 01 FF");
}

// Between BeginUpdate and EndUpdate the inner value can change several times while the extension
// around it keeps its old octets. A caller who saves too early gets the state from before the
// update.
TEST_F(Framework, AnUpdateDefersReEncodingTheContainer) {
  TExtension ext;
  ext.SetExtnID("id-ce-basicConstraints");
  const std::string before = ext.SaveToString();
  TExtnValue& value = ext.ExtnValue();
  TBasicConstraintsSyntax& bc = value.AsIdCeBasicConstraints();
  value.BeginUpdate();
  bc.SetCA(true);
  bc.PathLenConstraint().SetValue("3");
  EXPECT_EQ(ext.SaveToString(), before);
  value.EndUpdate();
  // Both edits arrive together: 3 octets of cA and 3 of the path length make 30 06, inside an
  // OCTET STRING of 8.
  EXPECT_EQ(ToHex(ext.SaveToString()), "30 0F 06 03 55 1D 13 04 08 30 06 01 01 FF 02 01 03");
}

TEST_F(Framework, RefreshBindsNodesChangedUnderneath) {
  TExtension ext;
  ext.SetExtnID("id-ce-subjectAltName");
  TGeneralNames& names = ext.ExtnValue().AsIdCeSubjectAltName();
  for (const char* dns : {"a.example", "b.example", "c.example"}) {
    TGeneralName& n = names.Add();
    n.SetChoice(gneDNSName);
    n.AsDNSName().SetValue(dns);
  }
  // The encapsulated list edited through the nodes, then the OCTET STRING
  // decoded again by Refresh.
  TASN1Struct* list = ext.Data()->Items(2)->Encapsulated();
  // Removes a.example from the nodes directly, behind the back of the wrappers bound to that list.
  list->DeleteItem(0);
  ext.ExtnValue().Changed();
  ext.Refresh();
  // The list is fetched again after Refresh instead of being read through the earlier names
  // reference, which was bound to the nodes as they were before.
  TGeneralNames& again = ext.ExtnValue().AsIdCeSubjectAltName();
  ASSERT_EQ(again.Count(), 2);
  EXPECT_EQ(again.Items(0).AsDNSName().Value(), "b.example");
  EXPECT_EQ(again.Items(1).AsDNSName().Value(), "c.example");
}

TEST_F(Framework, KeyUsageIsTheBitStringAsASet) {
  struct Case {
    TKeyUsage usage;
    const char* contents;  // the BIT STRING contents written
  };
  // Bit 0 is the highest bit of the first octet, and trailing zero bits are dropped.
  // digitalSignature is bit 0, giving 80 with 7 bits unused. keyCertSign and cRLSign are bits 5
  // and 6, giving 04 + 02 = 06 with 1 unused. decipherOnly is bit 8, so it needs a second octet,
  // 80, even when the first is 00.
  const Case cases[] = {
      {KeyUsageBit(digitalSignature), "0780"},
      {KeyUsageBit(keyCertSign) | KeyUsageBit(cRLSign), "0106"},
      {KeyUsageBit(encipherOnly), "0001"},
      {KeyUsageBit(digitalSignature) | KeyUsageBit(decipherOnly), "078080"},
      {KeyUsageBit(decipherOnly), "070080"},
  };
  const std::string der = test::AsnFixture("module", "leaf_rsa.der");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    // A fresh parse for each case keeps the bits of one from reaching the next.
    ASN1Ref node = test::ParseAs("Certificate", der);
    TCertificate cert(nullptr, node.get());
    TExtensions& extensions = cert.TbsCertificate().Extensions();
    extensions.SetKeyUsage(c.usage);
    EXPECT_EQ(extensions.KeyUsage(), c.usage);
    EXPECT_EQ(
        extensions.Items(extensions.IndexOf("2.5.29.15")).ExtnValue().AsIdCeKeyUsage().Value(),
        c.contents);
    test::X509Ptr theirs = test::OpenSSLCertificate(cert.SaveToString());
    ASSERT_TRUE(theirs);
    // OpenSSL keeps decipherOnly at 0x8000.
    std::uint32_t read = X509_get_key_usage(theirs.get());
    // The low eight bits agree on both sides, while decipherOnly is moved to 0x100. With
    // digitalSignature as well, OpenSSL's 0x8080 becomes 0x180.
    EXPECT_EQ((read & 0xFF) | ((read & KU_DECIPHER_ONLY) ? 0x100u : 0u), c.usage);
  }
  ASN1Ref node = test::ParseAs("Certificate", der);
  TCertificate cert(nullptr, node.get());
  // Unrestricted is expressed by having no extension at all, so setting it removes the one
  // present, and reading without one gives the same constant back.
  cert.TbsCertificate().Extensions().SetKeyUsage(kUnrestrictedKeyUsage);
  EXPECT_EQ(cert.TbsCertificate().Extensions().IndexOf("2.5.29.15"), -1);
  EXPECT_EQ(cert.TbsCertificate().Extensions().KeyUsage(), kUnrestrictedKeyUsage);
  // A new extension is critical.
  cert.TbsCertificate().Extensions().SetKeyUsage(KeyUsageBit(nonRepudiation));
  TExtensions& extensions = cert.TbsCertificate().Extensions();
  EXPECT_TRUE(extensions.Items(extensions.IndexOf("2.5.29.15")).Critical());
}

TEST_F(Framework, ValuesThatDoNotFitRaiseAndChangeNothing) {
  TIntegerWrapper number;
  // A wrapper made without a node to bind to has its own, which the test makes writable and tags
  // as INTEGER before setting a value.
  number.Data()->SetReadOnly(false);
  number.Data()->SetTag(kTagInteger);
  number.SetValue("-129");
  // One octet reaches down to -128, so -129 takes two in two's complement: FF7F is 65407, and
  // 65407 - 65536 = -129.
  EXPECT_EQ(ToHex(number.Data()->ContentView()), "FF 7F");
  EXPECT_EQ(number.Value(), "-129");
  for (const char* bad : {"12x", "--1", "-", "1 2"}) {
    EXPECT_EQ(ErrorOf([&] { number.SetValue(bad); }), "Could not interpret contents") << bad;
    EXPECT_EQ(number.Value(), "-129");
  }
  // Unlike the malformed texts, an empty one is accepted and clears the contents, so even index 0
  // is then out of range.
  number.SetValue("");
  EXPECT_EQ(number.Value(), "");
  EXPECT_EQ(ErrorOf([&] { (void)number.Octets(0); }), "Index out of range");

  TTime time;
  time.SetChoice(teUtcTime);
  time.AsUtcTime().SetValue("491231235959Z");
  // In turn: no seconds, an offset in place of Z, month 13, and nothing at all. Unlike the integer
  // above, a time may not be emptied.
  for (const char* bad : {"4912312359Z", "491231235959+0100", "491332235959Z", ""}) {
    EXPECT_EQ(ErrorOf([&] { time.AsUtcTime().SetValue(bad); }), "Could not interpret contents")
        << bad;
  }
  EXPECT_EQ(time.AsUtcTime().Year(), 2049);
  // Two digits cover 1950 to 2049, so 2050 has no UTCTime form and is refused instead of wrapping
  // round to 1950.
  EXPECT_EQ(ErrorOf([&] { time.AsUtcTime().SetYear(2050); }), "Could not interpret contents");
  EXPECT_EQ(time.AsUtcTime().Value(), "491231235959Z");

  TBooleanWrapper flag(nullptr, test::Decode(Hex("010101")).get());
  EXPECT_FALSE(flag.Value());

  TOctetString octets;
  // Spaces and dashes between the digits are skipped and either case is accepted, but the value
  // reads back as plain capitals.
  octets.SetValue("00 ff-10");
  EXPECT_EQ(octets.Value(), "00FF10");
  EXPECT_EQ(octets.Octets(1), 0xFF);
  octets.SetOctets(2, 0x42);
  EXPECT_EQ(octets.Value(), "00FF42");
  // Index 3 is one past the end of three octets. Setting an octet replaces one that exists and
  // does not lengthen the string.
  EXPECT_EQ(ErrorOf([&] { octets.SetOctets(3, 0); }), "Index out of range");
}

}  // namespace
}  // namespace halvex
