// A CRL and a CMS signed message made with openssl
// (tests/fixtures/asn1/module/make_fixtures.sh), bound to their wrapper
// classes and read field by field against OpenSSL's own parse; an entry
// added through the wrappers reaches OpenSSL.
#include <openssl/cms.h>
#include <openssl/x509v3.h>

#include "tests/asn1/wrappers/wrappers_test_util.h"

namespace halvex {
namespace {

using test::Utf8;
using test::WrapperTest;

// The last argument, 1, asks for dotted numbers even where OpenSSL knows a name, which is the form
// the wrappers' identifier getters return.
std::string ObjText(const ASN1_OBJECT* obj) {
  char buffer[128];
  OBJ_obj2txt(buffer, sizeof buffer, obj, 1);
  return buffer;
}

// The length is passed on because contents may hold zero octets, which would end a C string early.
// For a BIT STRING these are the data octets alone, without the leading count of unused bits.
std::string Octets(const ASN1_STRING* s) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                     static_cast<std::size_t>(ASN1_STRING_length(s)));
}

// Goes through a BIGNUM because serial numbers may be wider than any built-in integer. The text
// from BN_bn2dec is copied before it is freed, and the result has the decimal form that the
// integer wrappers return.
std::string Decimal(const ASN1_INTEGER* value) {
  BIGNUM* bn = ASN1_INTEGER_to_BN(value, nullptr);
  char* text = BN_bn2dec(bn);
  std::string out = text;
  OPENSSL_free(text);
  BN_free(bn);
  return out;
}

// "YYYYMMDDhhmmss" of a time, read either way.
std::string TimeText(TTime& time) {
  // Both time alternatives can be read through TUTCTime, so the caller need not know which one was
  // encoded. If nothing is selected there is no object to dereference, so the time must be a
  // decoded one.
  auto& t = dynamic_cast<TUTCTime&>(*time.Selected());
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04u%02u%02u%02u%02u%02u", t.Year(), t.Month(), t.Day(),
                t.Hour(), t.Minutes(), t.Seconds());
  return buffer;
}

// The OpenSSL side of the pair above, giving the same fourteen digits. struct tm counts years from
// 1900 and months from 0, so January 2025 is held as 125 and 0 and printed as 202501.
std::string TimeText(const ASN1_TIME* time) {
  struct tm tm {};
  ASN1_TIME_to_tm(time, &tm);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

// Lets a unique_ptr release the CRL with OpenSSL's own function, also when an ASSERT leaves the
// test early.
struct CrlFree {
  void operator()(X509_CRL* c) const { X509_CRL_free(c); }
};
using CrlPtr = std::unique_ptr<X509_CRL, CrlFree>;

// d2i advances the pointer it gets, so a local copy is passed. On failure the result is null,
// which the callers check before using it.
CrlPtr OpenSSLCrl(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return CrlPtr(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
}

class Crl : public WrapperTest {};

// Walks the CRL from the outer fields to the entries and then to the CRL extensions, taking most
// expected values from OpenSSL's parse. Saving at the end shows that all this reading left the
// encoding unchanged.
TEST_F(Crl, EveryFieldReadsAsOpenSSLReadsIt) {
  const std::string der = test::AsnFixture("module", "crl.der");
  CrlPtr theirs = OpenSSLCrl(der);
  ASSERT_TRUE(theirs);
  ASN1Ref node = test::ParseAs("CertificateList", der);
  TCertificateList crl(nullptr, node.get());
  TTbscertList& tbs = crl.TbsCertList();

  // Both sides give the number as encoded, not the name of the version: a version 2 CRL holds the
  // INTEGER 1.
  EXPECT_EQ(tbs.Version().Value(), std::to_string(X509_CRL_get_version(theirs.get())));
  const X509_ALGOR* sig = nullptr;
  X509_CRL_get0_signature(theirs.get(), nullptr, &sig);
  const ASN1_OBJECT* sig_oid = nullptr;
  X509_ALGOR_get0(&sig_oid, nullptr, nullptr, sig);
  EXPECT_EQ(crl.SignatureAlgorithm().Algorithm(), ObjText(sig_oid));
  // A CRL states its signature algorithm twice, inside the signed part and beside the signature.
  // Both wrappers are held against the outer one from OpenSSL.
  EXPECT_EQ(tbs.SignatureAlgorithm().Algorithm(), ObjText(sig_oid));
  EXPECT_EQ(Utf8(tbs.Issuer().CommonName()), "Halvex Test CA");
  // With a null output pointer i2d allocates the buffer itself, so the lambda copies n octets and
  // then frees it with OPENSSL_free.
  EXPECT_EQ(tbs.Issuer().SaveToString(), [&] {
    unsigned char* out = nullptr;
    int n = i2d_X509_NAME(X509_CRL_get_issuer(theirs.get()), &out);
    std::string s(reinterpret_cast<char*>(out), n);
    OPENSSL_free(out);
    return s;
  }());
  EXPECT_EQ(TimeText(tbs.ThisUpdate()), TimeText(X509_CRL_get0_lastUpdate(theirs.get())));
  EXPECT_EQ(TimeText(tbs.NextUpdate()), TimeText(X509_CRL_get0_nextUpdate(theirs.get())));
  // The wrapper's BIT STRING value starts with the count of unused bits, which OpenSSL keeps apart
  // from the data. A signature fills whole octets, so that count is 0 and one zero octet is put in
  // front. It is built by count because a "\0" literal would give an empty string.
  EXPECT_EQ(OctetsToHex(std::string(1, '\0') +
                        [&] {
                          const ASN1_BIT_STRING* s = nullptr;
                          X509_CRL_get0_signature(theirs.get(), &s, nullptr);
                          return Octets(s);
                        }()),
            crl.Signature().Value());

  // The stack belongs to the CRL and must not be freed. Entries are compared by position, so both
  // sides must keep the order of the encoding.
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(theirs.get());
  TSequenceOfRevokedCertificate& entries = tbs.RevokedCertificates();
  // This has to stop the test on a mismatch, since the loop below uses the same index on both
  // lists.
  ASSERT_EQ(entries.Count(), sk_X509_REVOKED_num(revoked));
  int reasons = 0, holds = 0, invalidity = 0;
  for (std::int32_t i = 0; i < entries.Count(); ++i) {
    SCOPED_TRACE(i);
    X509_REVOKED* r = sk_X509_REVOKED_value(revoked, i);
    TRevokedCertificate& entry = entries.Items(i);
    EXPECT_EQ(entry.UserCertificate().Value(), Decimal(X509_REVOKED_get0_serialNumber(r)));
    EXPECT_EQ(TimeText(entry.RevocationDate()), TimeText(X509_REVOKED_get0_revocationDate(r)));
    TEntryExtensions& extensions = entry.CrlEntryExtensions();
    ASSERT_EQ(extensions.Count(), X509_REVOKED_get_ext_count(r));
    for (std::int32_t k = 0; k < extensions.Count(); ++k) {
      TEntryExtnValue& value = extensions.Items(k).ExtnValue();
      // OpenSSL's identifier picks the case, so the alternative expected of the wrapper does not
      // depend on the wrapper's own answer.
      switch (OBJ_obj2nid(X509_EXTENSION_get_object(X509_REVOKED_get_ext(r, k)))) {
        case NID_crl_reason: {
          // The d2i getters return a newly decoded object that the caller owns, unlike the get0
          // ones, so the cases below free what they fetched.
          auto* reason = static_cast<ASN1_ENUMERATED*>(
              X509_REVOKED_get_ext_d2i(r, NID_crl_reason, nullptr, nullptr));
          ASSERT_EQ(value.Choice(), eeveIdCeReasonCode);
          EXPECT_EQ(value.AsIdCeReasonCode().Value(), ASN1_ENUMERATED_get(reason));
          ASN1_ENUMERATED_free(reason);
          ++reasons;
          break;
        }
        case NID_hold_instruction_code: {
          auto* hold = static_cast<ASN1_OBJECT*>(
              X509_REVOKED_get_ext_d2i(r, NID_hold_instruction_code, nullptr, nullptr));
          ASSERT_EQ(value.Choice(), eeveIdCeInstructionCode);
          // The value of this extension is itself an OBJECT IDENTIFIER, so it is compared as
          // dotted text.
          EXPECT_EQ(value.AsIdCeInstructionCode().Value(), ObjText(hold));
          ASN1_OBJECT_free(hold);
          ++holds;
          break;
        }
        case NID_invalidity_date: {
          auto* date = static_cast<ASN1_GENERALIZEDTIME*>(
              X509_REVOKED_get_ext_d2i(r, NID_invalidity_date, nullptr, nullptr));
          ASSERT_EQ(value.Choice(), eeveIdCeInvalidityDate);
          // Compares the time as the characters in the encoding, without converting it, so a
          // change of format would show as well.
          EXPECT_EQ(value.AsIdCeInvalidityDate().Value(), Octets(date));
          ASN1_GENERALIZEDTIME_free(date);
          ++invalidity;
          break;
        }
        default: ADD_FAILURE() << "unexpected entry extension";
      }
    }
  }
  EXPECT_EQ(reasons, 3);  // openssl ca gives every entry a reason
  // The tallies prove that the cases above really ran. Without them a fixture that lost its hold
  // instruction or invalidity date would still pass.
  EXPECT_EQ(holds, 1);
  EXPECT_EQ(invalidity, 1);

  TCrlextensions& extensions = tbs.CrlExtensions();
  ASSERT_EQ(extensions.Count(), X509_CRL_get_ext_count(theirs.get()));
  for (std::int32_t k = 0; k < extensions.Count(); ++k) {
    TCrlextension& ext = extensions.Items(k);
    X509_EXTENSION* e = X509_CRL_get_ext(theirs.get(), k);
    // Identifier and criticality are checked for each extension before the switch looks at the
    // value.
    EXPECT_EQ(ext.ExtnId(), ObjText(X509_EXTENSION_get_object(e)));
    EXPECT_EQ(ext.Critical(), X509_EXTENSION_get_critical(e) != 0);
    switch (OBJ_obj2nid(X509_EXTENSION_get_object(e))) {
      case NID_crl_number: {
        auto* number = static_cast<ASN1_INTEGER*>(
            X509_CRL_get_ext_d2i(theirs.get(), NID_crl_number, nullptr, nullptr));
        ASSERT_EQ(ext.ExtnValue().Choice(), cveIdCeCRLNumber);
        EXPECT_EQ(ext.ExtnValue().AsIdCeCRLNumber().Value(), Decimal(number));
        ASN1_INTEGER_free(number);
        break;
      }
      case NID_authority_key_identifier: {
        auto* akid = static_cast<AUTHORITY_KEYID*>(
            X509_CRL_get_ext_d2i(theirs.get(), NID_authority_key_identifier, nullptr, nullptr));
        ASSERT_EQ(ext.ExtnValue().Choice(), cveIdCeAuthorityKeyIdentifier);
        // The wrapper gives an OCTET STRING as hex, so OpenSSL's octets are converted to match.
        EXPECT_EQ(ext.ExtnValue().AsIdCeAuthorityKeyIdentifier().KeyIdentifier().Value(),
                  OctetsToHex(Octets(akid->keyid)));
        AUTHORITY_KEYID_free(akid);
        break;
      }
      case NID_issuer_alt_name:
        ASSERT_EQ(ext.ExtnValue().Choice(), cveIdCeIssuerAltName);
        EXPECT_EQ(ext.ExtnValue().AsIdCeIssuerAltName().Items(0).AsRfc822Name().Value(),
                  "ca@example.org");
        break;
      case NID_issuing_distribution_point: {
        auto* idp = static_cast<ISSUING_DIST_POINT*>(
            X509_CRL_get_ext_d2i(theirs.get(), NID_issuing_distribution_point, nullptr, nullptr));
        ASSERT_EQ(ext.ExtnValue().Choice(), cveIdCeIssuingDistributionPoint);
        TIssuingDistPointSyntax& ours = ext.ExtnValue().AsIdCeIssuingDistributionPoint();
        // OpenSSL keeps the number of unused bits in the low three bits of flags, next to a marker
        // bit of 8. Masking with 7 leaves the count, so flags of 9 give 1. That octet is put
        // before the data to rebuild the contents as the wrapper shows them.
        EXPECT_EQ(ours.OnlySomeReasons().Value(),
                  OctetsToHex(std::string(1, static_cast<char>(idp->onlysomereasons->flags & 7)) +
                              Octets(idp->onlysomereasons)));
        EXPECT_FALSE(ours.OnlyContainsUserCerts());
        EXPECT_FALSE(ours.IndirectCRL());
        // The distribution point is a CHOICE holding a list of names, so the choice is checked
        // before its first item is read as a URI.
        TDistributionPointName& name = ours.DistributionPoint();
        ASSERT_EQ(name.Choice(), dpneFullName);
        EXPECT_EQ(name.AsFullName().Items(0).AsUniformResourceIdentifier().Value(),
                  "http://crl.example.org/ca.crl");
        ISSUING_DIST_POINT_free(idp);
        break;
      }
      // An extension without a case fails the test and prints its identifier, so an addition to
      // the fixture cannot go unchecked.
      default: ADD_FAILURE() << ext.ExtnId();
    }
  }
  EXPECT_EQ(crl.SaveToString(), der);
}

// Builds a whole entry in an existing CRL, using both ways to set up an extension: identifier
// first, then choice first. The signature no longer matches the contents, but decoding does not
// verify it.
TEST_F(Crl, AnEntryAddedThroughTheWrappersReachesOpenSSL) {
  ASN1Ref node = test::ParseAs("CertificateList", test::AsnFixture("module", "crl.der"));
  TCertificateList crl(nullptr, node.get());
  // Add returns the new item for filling in place. The entry lands at the end of the list, which
  // is why index 3 is read back below.
  TRevokedCertificate& entry = crl.TbsCertList().RevokedCertificates().Add();
  entry.UserCertificate().SetValue("4660");
  // The alternative must be chosen before its accessor is used, because a typed accessor raises
  // when something else is selected.
  entry.RevocationDate().SetChoice(teUtcTime);
  entry.RevocationDate().AsUtcTime().SetValue("250102030405Z");
  TEntryExtension& reason = entry.CrlEntryExtensions().Add();
  // Setting the identifier is enough to select the type of the value, so the reason code can be
  // written without SetChoice.
  reason.SetExtnId("2.5.29.21");
  ASSERT_EQ(reason.ExtnValue().Choice(), eeveIdCeReasonCode);
  reason.ExtnValue().AsIdCeReasonCode().SetValue(4);  // superseded
  TEntryExtension& issuer = entry.CrlEntryExtensions().Add();
  // Here it goes the other way: choosing the alternative fills in the identifier, as the next line
  // checks.
  issuer.ExtnValue().SetChoice(eeveIdCeCertificateIssuer);
  EXPECT_EQ(issuer.ExtnId(), "2.5.29.29");
  issuer.SetCritical(true);
  TGeneralName& name = issuer.ExtnValue().AsIdCeCertificateIssuer().Add();
  name.SetChoice(gneDNSName);
  name.AsDNSName().SetValue("indirect.example.org");

  CrlPtr theirs = OpenSSLCrl(crl.SaveToString());
  ASSERT_TRUE(theirs);
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(theirs.get());
  // The fixture's three entries plus the added one. This also guards the access to index 3.
  ASSERT_EQ(sk_X509_REVOKED_num(revoked), 4);
  X509_REVOKED* last = sk_X509_REVOKED_value(revoked, 3);
  EXPECT_EQ(Decimal(X509_REVOKED_get0_serialNumber(last)), "4660");
  // The two-digit year 25 falls below the split at 50 and so becomes 2025.
  EXPECT_EQ(TimeText(X509_REVOKED_get0_revocationDate(last)), "20250102030405");
  auto* code = static_cast<ASN1_ENUMERATED*>(
      X509_REVOKED_get_ext_d2i(last, NID_crl_reason, nullptr, nullptr));
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(ASN1_ENUMERATED_get(code), 4);
  ASN1_ENUMERATED_free(code);
  // OpenSSL reports 1 here for a critical extension, 0 for one that is not and a negative number
  // when it is missing or repeated.
  int critical = 0;
  auto* issuers = static_cast<GENERAL_NAMES*>(
      X509_REVOKED_get_ext_d2i(last, NID_certificate_issuer, &critical, nullptr));
  ASSERT_NE(issuers, nullptr);
  EXPECT_EQ(critical, 1);
  EXPECT_EQ(sk_GENERAL_NAME_num(issuers), 1);
  GENERAL_NAMES_free(issuers);
}

// Frees a parsed message when its unique_ptr goes out of scope.
struct CmsFree {
  void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};

class Cms : public WrapperTest {};

// Follows the message inwards: content type, signed content, certificates, signer and signed
// attributes. The expected values come mainly from OpenSSL's parse of the same octets, and the
// final save must reproduce them.
TEST_F(Cms, ASignedMessageReadsAsOpenSSLReadsIt) {
  const std::string der = test::AsnFixture("module", "cms_signed.der");
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<CMS_ContentInfo, CmsFree> theirs(
      d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
  ASSERT_TRUE(theirs);
  ASN1Ref node = test::ParseAs("ContentInfo", der);
  // The CMS wrappers live in their own namespace, and some names also exist outside it, such as
  // aveUndefined. The cms:: prefix therefore decides which enumeration is meant.
  cms::TContentInfo info(nullptr, node.get());

  EXPECT_EQ(info.ContentType(), ObjText(CMS_get0_type(theirs.get())));
  // The content is an open type identified by contentType, so this must hold before AsIdSignedData
  // is called.
  ASSERT_EQ(info.Content().Choice(), cms::ceIdSignedData);
  cms::TSignedData& signed_data = info.Content().AsIdSignedData();
  EXPECT_EQ(signed_data.Version().Value(), "1");
  EXPECT_EQ(signed_data.EncapContentInfo().EContentType(),
            ObjText(CMS_get0_eContentType(theirs.get())));
  // Returns the address of the pointer inside the message, so nothing is freed. The content must
  // be present in the message, since it is dereferenced below.
  ASN1_OCTET_STRING** content = CMS_get0_content(theirs.get());
  EXPECT_EQ(signed_data.EncapContentInfo().EContent().Value(), OctetsToHex(Octets(*content)));

  // A get1 function hands over a new stack with a reference on each certificate, so both are
  // released by sk_X509_pop_free after the loop.
  STACK_OF(X509)* certs = CMS_get1_certs(theirs.get());
  cms::TCertificateSet& ours = signed_data.Certificates();
  ASSERT_EQ(ours.Count(), sk_X509_num(certs));
  for (std::int32_t i = 0; i < ours.Count(); ++i) {
    ASSERT_EQ(ours.Items(i).Choice(), cms::cceCertificate);
    unsigned char* out = nullptr;
    int n = i2d_X509(sk_X509_value(certs, i), &out);
    // Comparing complete encodings covers all fields of the certificate at once, so they are not
    // read one by one here.
    EXPECT_EQ(ours.Items(i).AsCertificate().SaveToString(),
              std::string(reinterpret_cast<char*>(out), n));
    OPENSSL_free(out);
  }
  sk_X509_pop_free(certs, X509_free);

  // A get0 function again, so the stack and its signers stay the property of the message. The
  // checks below read the first signer.
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(theirs.get());
  ASSERT_EQ(signed_data.SignerInfos().Count(), sk_CMS_SignerInfo_num(signers));
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, 0);
  cms::TSignerInfo& signer = signed_data.SignerInfos().Items(0);
  ASN1_OCTET_STRING* keyid = nullptr;
  X509_NAME* issuer = nullptr;
  ASN1_INTEGER* serial = nullptr;
  // A signer is named either by key identifier or by issuer and serial number, and OpenSSL fills
  // the pointers of the form in use. The serial is used below, so the message must have the second
  // form.
  ASSERT_EQ(CMS_SignerInfo_get0_signer_id(si, &keyid, &issuer, &serial), 1);
  cms::TIssuerAndSerialNumber& sid = signer.Sid().AsIssuerAndSerialNumber();
  EXPECT_EQ(sid.SerialNumber().Value(), Decimal(serial));
  EXPECT_EQ(Utf8(sid.Issuer().CommonName()), "Halvex Test CA");
  X509_ALGOR *digest = nullptr, *signature = nullptr;
  // The null arguments skip the key and certificate, which are not needed here.
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest, &signature);
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, digest);
  EXPECT_EQ(signer.DigestAlgorithm().Algorithm(), ObjText(oid));
  // The digest algorithm is listed a second time at the top of the message, ahead of the content,
  // and must agree with the signer's own.
  EXPECT_EQ(signed_data.DigestAlgorithms().Items(0).Algorithm(), ObjText(oid));
  X509_ALGOR_get0(&oid, nullptr, nullptr, signature);
  EXPECT_EQ(signer.SignatureAlgorithm().Algorithm(), ObjText(oid));
  EXPECT_EQ(signer.Signature().Value(), OctetsToHex(Octets(CMS_SignerInfo_get0_signature(si))));

  cms::TSignedAttributes& attrs = signer.SignedAttrs();
  // The loop indexes both lists together, so a difference in count has to end the test here.
  ASSERT_EQ(attrs.Count(), CMS_signed_get_attr_count(si));
  int seen = 0;
  for (std::int32_t i = 0; i < attrs.Count(); ++i) {
    X509_ATTRIBUTE* a = CMS_signed_get_attr(si, i);
    EXPECT_EQ(attrs.Items(i).AttrType(), ObjText(X509_ATTRIBUTE_get0_object(a)));
    // Gives the first value of the attribute, to match Items(0) on our side. ASN1_TYPE holds a
    // union, so each case below must read the member that fits its attribute.
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(a, 0);
    cms::TAttributeValue& ours = attrs.Items(i).AttrValues().Items(0);
    switch (OBJ_obj2nid(X509_ATTRIBUTE_get0_object(a))) {
      case NID_pkcs9_contentType:
        ASSERT_EQ(ours.Choice(), cms::aveIdContentType);
        EXPECT_EQ(ours.AsIdContentType().Value(), ObjText(value->value.object));
        ++seen;
        break;
      case NID_pkcs9_messageDigest:
        ASSERT_EQ(ours.Choice(), cms::aveIdMessageDigest);
        EXPECT_EQ(ours.AsIdMessageDigest().Value(), OctetsToHex(Octets(value->value.octet_string)));
        ++seen;
        break;
      case NID_pkcs9_signingTime: {
        ASSERT_EQ(ours.Choice(), cms::aveIdSigningTime);
        // The signing time is itself a CHOICE, so the time is reached through Selected(). The
        // comparison uses OpenSSL's utctime member and so expects a UTCTime.
        auto& time = dynamic_cast<TUTCTime&>(*ours.AsIdSigningTime().Selected());
        EXPECT_EQ(time.Value(), Octets(value->value.utctime));
        ++seen;
        break;
      }
      default:
        // Attributes the CMS text does not list keep their value.
        EXPECT_EQ(ours.Choice(), cms::aveUndefined);
    }
  }
  // Content type, message digest and signing time must all have been met. The default case would
  // otherwise let a message without them pass.
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(info.SaveToString(), der);
}

}  // namespace
}  // namespace halvex
