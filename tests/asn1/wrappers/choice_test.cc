// Choice wrappers: open types re-identified when their identifying field
// changes (AlgorithmIdentifier parameters, a public key after its
// algorithm), CHOICE indexes that count an IMPLICIT alternative and its
// explicit twin once, values of identifiers no alternative lists, MakeRaw,
// and the typed accessors' class checks.
#include <openssl/x509.h>

#include "tests/asn1/wrappers/wrappers_test_util.h"

namespace halvex {
namespace {

using test::Hex;
using test::ToHex;
using test::WrapperTest;

class Choices : public WrapperTest {};

// Returns the whole DER encoding, tag and length included, as unbroken hex. ToHex, used further
// down, puts spaces between the octets, so the expected strings of the two are not
// interchangeable.
std::string Encoding(const TASNCustomWrapper& w) { return OctetsToHex(w.SaveToString()); }

TEST_F(Choices, AlgorithmParametersFollowTheAlgorithm) {
  TAlgorithmIdentifier alg;
  alg.SetAlgorithm("id-dsa");
  // The setter took a name, but the getter answers with the dotted form, so comparisons with
  // Algorithm() need dotted text.
  EXPECT_EQ(alg.Algorithm(), "1.2.840.10040.4.1");
  EXPECT_EQ(alg.Parameters().Choice(), aideIdDsa);
  TDss_Params& dss = alg.Parameters().AsIdDsa();
  EXPECT_STREQ(alg.Parameters().Selected()->ClassName(), "TDss_Params");
  // The three decimal values become one-octet INTEGERs: 23 is 02 01 17, 11 is 02 01 0B and 4 is 02
  // 01 04. Their nine octets give the inner 30 09. With the nine octets of the identifier and that
  // two-octet header, the outer length is 20, or 14 in hex.
  dss.P().SetValue("23");
  dss.Q().SetValue("11");
  dss.G().SetValue("4");
  EXPECT_EQ(Encoding(alg), "301406072A8648CE380401300902011702010B020104");

  alg.SetAlgorithm("rsaEncryption");
  EXPECT_EQ(alg.Parameters().Choice(), aideRsaEncryption);
  // A null Selected() does not mean that the algorithm is unknown. Here the choice is a listed one
  // that has no wrapper for its value, so callers must look at Choice() to tell this from
  // aideUndefined.
  EXPECT_EQ(alg.Parameters().Selected(), nullptr);

  alg.SetAlgorithm("1.2.3.4");
  EXPECT_EQ(alg.Parameters().Choice(), aideUndefined);

  // Choosing the alternative writes its identifier.
  alg.Parameters().SetChoice(aideIdEcPublicKey);
  EXPECT_EQ(alg.Algorithm(), "1.2.840.10045.2.1");
  alg.Parameters().AsIdEcPublicKey().SetValue("1.2.840.10045.3.1.7");
  const std::string der = alg.SaveToString();
  EXPECT_EQ(ToHex(der), "30 13 06 07 2A 86 48 CE 3D 02 01 06 08 2A 86 48 CE 3D 03 01 07");
  // d2i moves the pointer it is given past what it read, so it gets a copy, and der itself must
  // stay alive during the call.
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509_ALGOR* theirs = d2i_X509_ALGOR(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(theirs, nullptr);
  int type = 0;
  // The parameter type tells whether OpenSSL sees the curve as an OBJECT IDENTIFIER, which is what
  // a named curve has to be.
  X509_ALGOR_get0(nullptr, &type, nullptr, theirs);
  EXPECT_EQ(type, V_ASN1_OBJECT);
  X509_ALGOR_free(theirs);
}

TEST_F(Choices, APublicKeyFollowsItsAlgorithmInAnotherField) {
  ASN1Ref node = test::ParseAs("Certificate", test::AsnFixture("module", "leaf_rsa.der"));
  TCertificate cert(nullptr, node.get());
  TSubjectPublicKeyInfo& spki = cert.SubjectPublicKeyInfo();
  ASSERT_EQ(spki.SubjectPublicKey().Choice(), epkeRsaEncryption);
  // Only the identifier changes here. The BIT STRING beside it keeps its octets, and the next
  // access through the same spki reference picks the alternative anew from the new algorithm.
  spki.Algorithm().SetAlgorithm("id-ecPublicKey");
  EXPECT_EQ(spki.SubjectPublicKey().Choice(), epkeIdEcPublicKey);
  EXPECT_STREQ(spki.SubjectPublicKey().Selected()->ClassName(), "TBitString");
  // Back to RSA: the key in the contents is read as an RSAKey again.
  spki.Algorithm().SetAlgorithm("rsaEncryption");
  EXPECT_EQ(spki.SubjectPublicKey().Choice(), epkeRsaEncryption);
  EXPECT_EQ(spki.SubjectPublicKey().AsRsaEncryption().PublicExponent().Value(), "65537");
  // The contents are no DSA key: choosing id-dsa fails to read them.
  spki.Algorithm().SetAlgorithm("id-dsa");
  // SetAlgorithm itself succeeds. The mismatch shows when the key is next accessed, because that
  // is when the old contents are read as the newly chosen type.
  EXPECT_THROW(spki.SubjectPublicKey(), EInvalidTag);
  // The failed read must leave the contents as they were, or going back to RSA could not find the
  // key again.
  spki.Algorithm().SetAlgorithm("rsaEncryption");
  EXPECT_EQ(spki.SubjectPublicKey().Choice(), epkeRsaEncryption);
}

TEST_F(Choices, TimeTellsUtcFromGeneralizedTime) {
  struct Case {
    const char* der;
    TTimeEnum choice;
    std::uint16_t year;
  };
  // UTCTime has two year digits, split at 50: 49 reads as 2049 and 50 as 1950. The year 2050
  // therefore needs GeneralizedTime, tag 18, with four year digits.
  const Case cases[] = {
      {"170D3439313233313233353935395A", teUtcTime, 2049},
      {"170D3530303130313030303030305A", teUtcTime, 1950},
      {"180F32303530303130313030303030305A", teGeneralTime, 2050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.der);
    TTime time;
    time.LoadFromString(Hex(c.der));
    EXPECT_EQ(time.Choice(), c.choice);
    // One cast serves both alternatives, so the wrapper for the general time must also be a
    // TUTCTime. A reference cast throws std::bad_cast if that relation is lost.
    EXPECT_EQ(dynamic_cast<TUTCTime&>(*time.Selected()).Year(), c.year);
    EXPECT_EQ(OctetsToHex(time.SaveToString()), c.der);
  }
  TTime time;
  time.SetChoice(teGeneralTime);
  time.AsGeneralTime().SetValue("20991231235959Z");
  EXPECT_EQ(time.AsGeneralTime().Year(), 2099);
  // The accessor does not switch the choice. With the general time selected, asking for the other
  // alternative raises and leaves the value to be saved below.
  EXPECT_THROW(time.AsUtcTime(), EInvalidCast);
  EXPECT_EQ(OctetsToHex(time.SaveToString()), "180F32303939313233313233353935395A");
}

TEST_F(Choices, ImplicitAlternativesAndTheirExplicitFormCountOnce) {
  struct Case {
    const char* der;
    TGeneralNameEnum choice;
    const char* text;
  };
  // The two dNSName rows show the difference in octets: 82 0B holds the text directly, while A2 0D
  // wraps a complete IA5String, 16 0B and the same eleven characters. A directoryName has just the
  // wrapped form, since a tag on a CHOICE is explicit.
  const Case cases[] = {
      // otherName: [0] IMPLICIT AnotherName, and [0] around AnotherName.
      {"A01606082B06010505070805A00A0C086C65616640657861", gneOtherName, "1.3.6.1.5.5.7.8.5"},
      {"A018301606082B06010505070805A00A0C086C65616640657861", gneOtherName, "1.3.6.1.5.5.7.8.5"},
      {"810B6140622E6578616D706C65", gneRfc822Name, "a@b.example"},
      {"820B6578616D706C652E6F7267", gneDNSName, "example.org"},
      {"A20D160B6578616D706C652E6F7267", gneDNSName, "example.org"},
      {"A411300F310D300B06035504030C044E616D65", gneDirectoryName, "Name"},
      {"8704C0000207", gneIPAddress, "C0000207"},
      {"88032A0304", gneRegisteredID, "1.2.3.4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.der);
    TGeneralName name;
    name.LoadFromString(Hex(c.der));
    ASSERT_EQ(name.Choice(), c.choice);
    std::string text;
    // The expected texts are not empty, so a row whose choice has no case here fails at the
    // comparison instead of passing unread.
    switch (c.choice) {
      case gneOtherName: text = name.AsOtherName().Type_Id(); break;
      case gneRfc822Name: text = name.AsRfc822Name().Value(); break;
      case gneDNSName: text = name.AsDNSName().Value(); break;
      case gneDirectoryName: text = test::Utf8(name.AsDirectoryName().CommonName()); break;
      case gneIPAddress: text = name.AsIPAddress().Value(); break;
      case gneRegisteredID: text = name.AsRegisteredID().Value(); break;
      default: break;
    }
    EXPECT_EQ(text, c.text);
    // Saving must write back the form that was read. Both otherName rows give the same choice and
    // text, yet their encodings differ by the inner 30 16.
    EXPECT_EQ(OctetsToHex(name.SaveToString()), c.der);
  }
}

TEST_F(Choices, ValuesOfUnlistedIdentifiersAreKeptAsDecoded) {
  const std::string der = test::AsnFixture("wrappers", "unknown.der");
  ASN1Ref node = test::ParseAs("Certificate", der);
  TCertificate cert(nullptr, node.get());
  TRdnsequence& subject = cert.Subject().AsRdnSequence();
  int unlisted = 0;
  for (std::int32_t i = 0; i < subject.Count(); ++i) {
    for (std::int32_t k = 0; k < subject.Items(i).Count(); ++k) {
      TAttributeTypeAndValue& atv = subject.Items(i).Items(k);
      const std::string type = atv.AttrType();
      // These four types are the ones in this subject that have an alternative: country,
      // organization, common name and serial number.
      bool listed =
          type == "2.5.4.6" || type == "2.5.4.10" || type == "2.5.4.3" || type == "2.5.4.5";
      // The comparison works in both directions: a listed type must find its alternative, and an
      // unlisted one must not be given one.
      EXPECT_EQ(atv.AttrValue().Choice() != aveUndefined, listed) << atv.AttrType();
      if (!listed) {
        EXPECT_EQ(atv.AttrValue().Selected(), nullptr);
        ++unlisted;
      }
    }
  }
  EXPECT_EQ(unlisted, 4);  // businessCategory, jurisdictionC, orgId, UID
  EXPECT_EQ(test::Utf8(cert.Subject().CommonName()), "unknown.example.org");
  TExtensions& extensions = cert.TbsCertificate().Extensions();
  for (const char* oid : {"2.16.840.1.113730.1.13", "1.2.3.4.5", "1.3.6.1.4.1.11129.2.4.3"}) {
    TExtension& e = extensions.Items(extensions.IndexOf(oid));
    EXPECT_EQ(e.ExtnValue().Choice(), eveUndefined) << oid;
    EXPECT_EQ(e.ExtnValue().Selected(), nullptr) << oid;
  }
  // Reading through the wrappers, unlisted values included, must not alter a single octet of the
  // certificate.
  EXPECT_EQ(cert.SaveToString(), der);

  // An edit elsewhere keeps them.
  cert.SerialNumber().SetValue("78");
  test::X509Ptr theirs = test::OpenSSLCertificate(cert.SaveToString());
  ASSERT_TRUE(theirs);
  // The search starts after position -1, that is at the first extension. The data returned belongs
  // to the certificate and is not freed here.
  ASN1_OCTET_STRING* comment = X509_EXTENSION_get_data(
      X509_get_ext(theirs.get(), X509_get_ext_by_NID(theirs.get(), NID_netscape_comment, -1)));
  // 16 1E is the header of an IA5String of 30 characters. The literal is split because a hex
  // escape takes as many hex digits as follow, so the A of the text would otherwise become part of
  // \x1E.
  EXPECT_EQ(ToHex(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(comment)),
                              ASN1_STRING_length(comment))),
            ToHex(std::string("\x16\x1E") + "A comment no alternative names"));

  // MakeRaw: the value as an OCTET STRING.
  TExtnValue& raw = extensions.Items(extensions.IndexOf("1.2.3.4.5")).ExtnValue();
  raw.MakeRaw();
  auto* octets = dynamic_cast<TOctetString*>(raw.Selected());
  ASSERT_NE(octets, nullptr);
  // The raw value is the complete inner encoding, with its UTF8String tag 0C and length 05 ahead
  // of the five letters, not just the text.
  EXPECT_EQ(octets->Value(), "0C0568656C6C6F");
}

TEST_F(Choices, OpenTypesInASetOfAreIdentifiedByTheFieldBesideTheList) {
  // subjectDirectoryAttributes: Attribute { type, SET OF AttrValue.&Type(&type) }.
  const std::string der = test::AsnFixture("module", "leaf_rsa.der");
  ASN1Ref node = test::ParseAs("Certificate", der);
  TCertificate cert(nullptr, node.get());
  TExtensions& extensions = cert.TbsCertificate().Extensions();
  // The identifier is a field of the Attribute, one level above the values, so an item of the SET
  // OF has to look past its list to find its type.
  TAttribute& attribute = extensions.Items(extensions.IndexOf("2.5.29.9"))
                              .ExtnValue()
                              .AsIdCeSubjectDirectoryAttributes()
                              .Items(0);
  EXPECT_EQ(attribute.AttributeType(), "2.5.4.3");
  TAttrValue& value = attribute.AttributeValue().Items(0);
  ASSERT_EQ(value.Choice(), aveIdAtCommonName);
  TDirectoryString& text = value.AsIdAtCommonName();
  EXPECT_EQ(text.Choice(), dseUtf8String);
  // The accessor returns UTF-16 text although the value is encoded as UTF-8, hence the u prefix.
  EXPECT_EQ(text.AsUtf8String().Value(), u"Directory Name");
  EXPECT_EQ(cert.SaveToString(), der);
}

TEST_F(Choices, TypedAccessorsCheckTheSelectedAlternative) {
  ASN1Ref node = test::ParseAs("Certificate", test::AsnFixture("module", "leaf_rsa.der"));
  TCertificate cert(nullptr, node.get());
  TExtensions& extensions = cert.TbsCertificate().Extensions();
  TExtnValue& ku = extensions.Items(extensions.IndexOf("2.5.29.15")).ExtnValue();
  EXPECT_EQ(ku.Choice(), eveIdCeKeyUsage);
  // The first octet counts the unused bits, here 5. A0 is 1010 0000, which sets bits 0 and 2,
  // digitalSignature and keyEncipherment.
  EXPECT_EQ(ku.AsIdCeKeyUsage().Value(), "05A0");
  EXPECT_THROW(ku.AsIdCeBasicConstraints(), EInvalidCast);
  EXPECT_THROW(ku.AsIdCeSubjectKeyIdentifier(), EInvalidCast);

  // Selected set to a wrapper of an alternative's class takes that
  // alternative and the value.
  TDss_Params dss;
  dss.P().SetValue("7");
  dss.Q().SetValue("3");
  dss.G().SetValue("2");
  TAlgorithmIdentifier alg;
  alg.Parameters().SetSelected(dss);
  EXPECT_EQ(alg.Parameters().Choice(), aideIdDsa);
  EXPECT_EQ(alg.Algorithm(), "1.2.840.10040.4.1");
  EXPECT_EQ(alg.Parameters().AsIdDsa().G().Value(), "2");
  // TDss_Params serves more than one alternative. SetSelected above settled on aideIdDsa from the
  // class alone, so another alternative of the same class has to be named through its own setter.
  alg.Parameters().SetAsIdNR(dss);
  EXPECT_EQ(alg.Parameters().Choice(), aideIdNR);
  // The class of the wrapper must belong to one of the alternatives. An RSA key fits none of the
  // parameters, so it is refused.
  EXPECT_THROW(alg.Parameters().SetSelected(TRsakey()), EInvalidCast);
}

}  // namespace
}  // namespace halvex
