// GeneralNames and CRL distribution points: every alternative read and
// written back, the malformed entries (a zero octet in an IA5String, masks
// of other patterns, ediPartyName shapes), and the openssl leaf's subject
// alternative names and distribution point.
#include "toolkit/x509/cert/cert_general_names.h"
#include "tests/x509/cert/cert_test_util.h"
#include "toolkit/x509/cert/cert_distribution_points.h"
#include "toolkit/x509/cert/cert_extensions.h"

namespace halvex {
namespace {

using namespace cert_test;

// The decoded tree is a temporary that goes away when this returns, so the tests rely on names
// holding its own copies.
int Read(const std::string& der, TX509GeneralNames& names) {
  return InterpretGeneralNames(Decode(der).get(), names);
}

TEST(GeneralNames, EveryAlternativeAndItsRoundTrip) {
  // A Name is a CHOICE, so its context tag has to be explicit: the A4 element wraps this complete
  // SEQUENCE instead of replacing its tag.
  const std::string dir_name = Seq({Tlv(0x31, Seq({Oid("2.5.4.3"), Tlv(0x13, "dir")}))});
  // Both parts are strings of a CHOICE type and sit whole inside A0 and A1, which lets the reader
  // see their string type.
  const std::string edi =
      Tlv(0xA5, Tlv(0xA0, Tlv(0x0C, "assigner")) + Tlv(0xA1, Tlv(0x13, "party")));
  const std::string der =
      Seq({Tlv(0x81, "a@example.org"), Tlv(0x82, "example.org"), Tlv(0xA4, dir_name), edi,
           Tlv(0x86, "http://example.org/"), Tlv(0x87, Hex("C0000207")),
           Tlv(0x87, Hex("0A000000FFFF0000")), Tlv(0x88, TextToOID("1.2.3.4")),
           Tlv(0xA0, Seq({Oid("1.2"), Hex("A0020500")}))});
  TX509GeneralNames names;
  // Nine entries go in and eight come out. The code 8 says that an entry of a known but
  // unsupported kind was left out, which is different from a malformed entry, reported as -1.
  ASSERT_EQ(Read(der, names), 8) << "the otherName is skipped";
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(names[0].Tag, 1);
  EXPECT_EQ(names[0].rfc822Name, "a@example.org");
  EXPECT_EQ(names[1].dNSName, "example.org");
  EXPECT_EQ(names[2].directoryName.commonName.Str, u"DIR") << "read upper-cased";
  EXPECT_EQ(names[3].ediPartyName.nameAssigner.Str, u"assigner");
  // The party is a PrintableString and is upper-cased, while the assigner is a UTF8String and
  // keeps its letters.
  EXPECT_EQ(names[3].ediPartyName.partyName.Str, u"PARTY");
  EXPECT_EQ(names[3].ediPartyName.partyName.Tag, 19);
  EXPECT_EQ(names[4].uniformResourceIdentifier, "http://example.org/");
  EXPECT_EQ(names[5].iPAddress, (std::array<std::uint8_t, 4>{192, 0, 2, 7}));
  EXPECT_EQ(names[5].iPMask, 0);
  // The mask is kept as the number of leading FF octets, so FF FF 00 00 is 2. The entry before it
  // has an address of four octets and no mask, which gives 0.
  EXPECT_EQ(names[6].iPMask, 2);
  EXPECT_EQ(names[7].registeredID, "1.2.3.4");
  ASN1Ref written;
  EncodeGeneralNames(names, written);
  TX509GeneralNames back;
  // The skipped otherName never reached the list, so the written form has nothing to skip and
  // reads back with 0.
  ASSERT_EQ(InterpretGeneralNames(written.get(), back), 0);
  EXPECT_EQ(back, names);
  // Writing reuses the node it is given.
  TASN1Struct* same = written.get();
  EncodeGeneralNames({names[1]}, written);
  EXPECT_EQ(written.get(), same);
  // The one remaining entry is 82 0B followed by the eleven octets of example.org. The eight names
  // written before are gone, so the reused node is emptied first.
  EXPECT_EQ(test::BytesToHex(written->EncodeToString()), "300d820b6578616d706c652e6f7267");
}

TEST(GeneralNames, MalformedEntriesAndLists) {
  // The return code and the number of kept entries are checked apart, because a list with a bad
  // entry still delivers the others.
  struct Case {
    const char* what;
    std::string der;
    int result;
    std::size_t kept;
  } cases[] = {
      {"empty list", Seq({}), 1, 0},
      {"not a list", Hex("0500"), -1, 0},
      {"a SET", Tlv(0x31, Tlv(0x82, "x")), -1, 0},
      // "www.bank.example" + zero + ".attacker.example" must not read as the
      // bank's name.
      {"dNSName with a zero octet",
       Seq({Tlv(0x82, std::string("www.bank.example\0.attacker.example", 34))}), -1, 0},
      {"wrapped rfc822Name with a zero octet",
       Seq({Tlv(0xA1, Tlv(0x16, std::string("a@b\0c", 5)))}), -1, 0},
      {"wrapped URI that is no IA5String", Seq({Tlv(0xA6, Tlv(0x0C, "http://x/"))}), -1, 0},
      {"mask FF FF 00 FF", Seq({Tlv(0x87, Hex("0A000000FFFF00FF"))}), -1, 1},
      {"mask 00 in the first octet", Seq({Tlv(0x87, Hex("0A00000000000000"))}), -1, 1},
      {"an IPv6 address", Seq({Tlv(0x87, std::string(16, '\x01'))}), -1, 0},
      {"ediPartyName without partyName", Seq({Tlv(0xA5, Tlv(0xA0, Tlv(0x0C, "a")))}), -1, 0},
      {"ediPartyName with a primitive partyName", Seq({Tlv(0xA5, Tlv(0x81, "p"))}), -1, 0},
      {"an unknown tag", Seq({Tlv(0x89, "x"), Tlv(0x82, "ok")}), -1, 1},
      {"a universal entry", Seq({Tlv(0x16, "x")}), -1, 0},
      {"x400Address skipped", Seq({Tlv(0xA3, Seq({})), Tlv(0x82, "ok")}), 8, 1},
  };
  // A refused mask gives -1 but keeps the address entry, while a text with a zero octet is dropped
  // entirely. The length 34 is 16 + 1 + 17, passed explicitly because a plain literal would end at
  // the zero. An entry after an unknown tag is still read, as "ok" shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TX509GeneralNames names;
    EXPECT_EQ(Read(c.der, names), c.result);
    EXPECT_EQ(names.size(), c.kept);
  }
  TX509GeneralNames names;
  // Each call replaces the list, so at(0) is the entry just read. Together with the round trip
  // above, these calls cover masks of one to four FF octets.
  Read(Seq({Tlv(0x87, Hex("0A000000FFFFFF00"))}), names);
  EXPECT_EQ(names.at(0).iPMask, 3);
  Read(Seq({Tlv(0x87, Hex("0A000000FF000000"))}), names);
  EXPECT_EQ(names.at(0).iPMask, 1);
  Read(Seq({Tlv(0x87, Hex("0A000000FFFFFFFF"))}), names);
  EXPECT_EQ(names.at(0).iPMask, 4);
}

TEST(GeneralNames, TheLeafsSubjectAltNameAsOpensslWroteIt) {
  TX509Extension san;
  // The certificate is released at the end of this statement, so the extension found must keep its
  // value alive by itself for the calls that follow.
  ASSERT_EQ(FindExtension(Load("rsa_sha256").get(), "2.5.29.17", san), 0);
  TX509GeneralNames names;
  ASSERT_EQ(InterpretGeneralNames(san.extnValue.get(), names), 0);
  ASSERT_EQ(names.size(), 7u);
  EXPECT_EQ(names[0].dNSName, "leaf.example.org");
  EXPECT_EQ(names[1].dNSName, "*.leaf.example.org");
  EXPECT_EQ(names[2].rfc822Name, "leaf@example.org");
  EXPECT_EQ(names[3].uniformResourceIdentifier, "http://leaf.example.org/");
  EXPECT_EQ(names[4].iPAddress, (std::array<std::uint8_t, 4>{192, 0, 2, 7}));
  EXPECT_EQ(names[5].registeredID, "1.2.3.4.5");
  // Names inside a GeneralName are read with the line-break separator, so the two units are joined
  // by CR LF and not by a slash.
  EXPECT_EQ(names[6].directoryName.organizationalUnitName.Str, u"Sales\r\nNorth");
}

TEST(DistributionPoints, TheLeafsPointWithReasonsAndIssuer) {
  TX509CRLDistPoints points;
  ASSERT_EQ(ExtractCRLDistributionPoints(Load("rsa_sha256").get(), points), 0);
  ASSERT_EQ(points.size(), 1u);
  const TX509DistributionPoint& p = points[0];
  // Tag tells which form the point's name has: 0 for fullName, 1 for nameRelativeToCRLIssuer, and
  // 255 when the point has no name.
  EXPECT_EQ(p.distributionPoint.Tag, 0);
  ASSERT_EQ(p.distributionPoint.fullName.size(), 1u);
  EXPECT_EQ(p.distributionPoint.fullName[0].uniformResourceIdentifier,
            "http://crl.example.org/ca.crl");
  // The value is 0x40 + 0x20, as reason bits are counted from the top of the first octet and bit 0
  // is unused.
  EXPECT_EQ(p.reasons, 0x60) << "keyCompromise, cACompromise";
  ASSERT_EQ(p.cRLIssuer.size(), 1u);
  EXPECT_EQ(p.cRLIssuer[0].directoryName.commonName.Str, u"Halvex CRL Issuer");
  // Code 8 means the certificate has no such extension, which is an ordinary answer for the root
  // as well as for version 1.
  EXPECT_EQ(ExtractCRLDistributionPoints(Load("rsa_root").get(), points), 8);
  EXPECT_EQ(ExtractCRLDistributionPoints(Load("v1").get(), points), 8);
}

TEST(DistributionPoints, FieldsByTheirTags) {
  const auto read = [](const std::string& point, TX509CRLDistPoints& points) {
    return ExtractCRLDistributionPoints(
        Decode(CertificateWith(Extension("2.5.29.31", false, Seq({point})))).get(), points);
  };
  // The [1] tag replaces the SET tag of the RDN, so the type and value pair follows directly
  // inside A1 with no 31 element between them.
  const std::string rdn = Tlv(0xA1, Seq({Oid("2.5.4.3"), Tlv(0x13, "part")}));
  // A missing reasons field means that the point covers all reasons, whereas a field without a
  // data octet covers none. With two data octets the first is the low one: 40 80 gives 0x40 +
  // 0x8000 = 0x8040.
  struct Case {
    const char* what;
    std::string point;
    int result;
    std::uint16_t reasons;
    std::uint8_t name_tag;
  } cases[] = {
      {"nothing", Seq({}), 0, kAllReasons, 255},
      {"nameRelativeToCRLIssuer", Seq({Tlv(0xA0, rdn)}), 0, kAllReasons, 1},
      {"reasons of one data octet", Seq({Tlv(0x81, Hex("0140"))}), 0, 0x40, 255},
      {"reasons of two data octets", Seq({Tlv(0x81, Hex("07 4080"))}), 0, 0x8040, 255},
      // Only the unused-bits octet: nothing to read past.
      {"reasons without a data octet", Seq({Tlv(0x81, Hex("00"))}), 0, 0, 255},
      {"reasons in an explicit wrapper", Seq({Tlv(0xA1, Tlv(0x03, Hex("0120")))}), 0, 0x20, 255},
      {"an unknown field", Seq({Tlv(0x83, "")}), -1, kAllReasons, 255},
      {"a point that is no SEQUENCE", Tlv(0x31, ""), -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TX509CRLDistPoints points;
    EXPECT_EQ(read(c.point, points), c.result);
    // In this table a name_tag of 0 marks the case where no point is kept. It cannot be confused
    // with a fullName, since none of the cases has one.
    if (c.name_tag == 0) {
      EXPECT_TRUE(points.empty());
      continue;
    }
    // A point with an unknown field returns -1 and is still kept, with its other fields at their
    // defaults.
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].reasons, c.reasons);
    EXPECT_EQ(points[0].distributionPoint.Tag, c.name_tag);
  }
  TX509CRLDistPoints points;
  read(Seq({Tlv(0xA0, rdn)}), points);
  // The relative name goes through the same slot reading as a full name, so its PrintableString
  // comes out upper-cased.
  EXPECT_EQ(points.at(0).distributionPoint.nameRelativeToCRLIssuer.commonName.Str, u"PART");
}

}  // namespace
}  // namespace halvex
