// Catalogue items: binding, resolving, the display name.
#include "toolkit/x509/catalogue/certificate_item.h"

#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/asn1/values/string_codecs.h"
#include "toolkit/sym/hash/hash.h"
#include "toolkit/x509/catalogue/certificate_collection.h"
#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/cert/cert_public_key.h"
#include "toolkit/x509/internal/node_shapes.h"
#include "toolkit/x509/store/trusted_certificates.h"

namespace halvex {

namespace {

std::string UpperHex(std::string_view octets) { return OctetsToHex(octets); }

// "01 0A FF".
std::string HexPairs(std::string_view octets) { return OctetsToHex(octets, true); }

std::string Narrow(std::u16string_view text) {
  std::string octets;
  WideToUTF8(text, octets);
  return octets;
}

// The algorithm OID alone settles RSA, DSA and DH. EC keys share one OID for signing and key
// agreement, so the usage bits decide, signing first: digitalSignature with keyAgreement gives
// pkaECDSA, keyAgreement alone pkaECDH, and none of these bits pkaOther.
TPublicKeyAlg KeyAlgorithmOf(const TASN1Struct* cert, TKeyUsage usage) {
  std::string oid;
  if (ExtractPublicKeyAlgorithm(cert, oid) != 0) return pkaOther;
  if (oid == "1.2.840.113549.1.1.1") return pkaRSA;
  if (oid == "1.2.840.10040.4.1") return pkaDSA;
  if (oid == "1.2.840.10046.2.1") return pkaDH;
  if (oid == "1.2.840.10045.2.1") {
    const TKeyUsage signing = KeyUsageBit(digitalSignature) | KeyUsageBit(nonRepudiation) |
                              KeyUsageBit(keyCertSign) | KeyUsageBit(cRLSign);
    if (usage & signing) return pkaECDSA;
    if (usage & KeyUsageBit(keyAgreement)) return pkaECDH;
  }
  return pkaOther;
}

std::vector<std::string> ExtKeyUsageOf(const TASN1Struct* cert) {
  std::vector<std::string> lines;
  TX509Extension ext;
  if (FindExtension(cert, "2.5.29.37", ext) != 0) return lines;
  TASN1Struct* list = ext.extnValue.get();
  for (std::int32_t i = 0; i < x509_nodes::Count(list); ++i) {
    TASN1Struct* purpose = list->Items(i);
    // Elements that are not primitive OBJECT IDENTIFIERs are skipped, so the list can be shorter
    // than the extension.
    if (x509_nodes::IsPrimitive(purpose, kTagOID)) lines.push_back(Narrow(DisplayString(*purpose)));
  }
  return lines;
}

// A CertId as fingerprint octets: 16 characters are the old binary form,
// any other text hexadecimal digits (other characters skipped).
std::string FingerprintOfId(const std::string& id) {
  if (id.size() == 16) return id;
  std::string digits;
  for (char c : id)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  // A last digit without a partner is dropped: "A1:B2:C" leaves A1B2, two octets.
  if (digits.size() % 2) digits.pop_back();
  return HexToOctets(digits);
}

}  // namespace

TCertificateItem::TCertificateItem(TCertificateCollection& collection)
    : FCollection(collection),
      FSubject(this, /*readOnly=*/true),
      FIssuer(this, /*readOnly=*/true),
      FValidity(/*readOnly=*/true) {}

std::int32_t TCertificateItem::CertIndex() const {
  TX509TrustedCertificates* store = FCollection.Owner();
  if (!FCert || store == nullptr) return -1;
  return store->IndexOfCert(FCert.get());
}

// Going through CertIndex asks the store on every call, so a certificate removed since binding
// gives nullptr although FCert still holds it.
TASN1Struct* TCertificateItem::StoredCertificate() const {
  return CertIndex() >= 0 ? FCert.get() : nullptr;
}

void TCertificateItem::SetCertIndex(std::int32_t index) {
  TX509TrustedCertificates* store = FCollection.Owner();
  if (index >= 0 && store != nullptr) {
    // While loading, even an index the store already has is only recorded, so a CertId read later
    // can still take precedence in Resolve. Outside loading, with three certificates in the store,
    // index 2 binds and index 3 waits.
    if (FCollection.Loading() || index >= store->CertCount()) {
      FPendingIndex = index;
      return;
    }
    Bind(store->Certificates(index));
    Changed();
    return;
  }
  // Also reached by a non-negative index when there is no store. Bind fills FCertId, so a negative
  // index does not release an item that still carries its fingerprint.
  if (FCertId.empty()) Bind({});
}

void TCertificateItem::SetGroupIndex(std::int32_t group) {
  FGroupIndex = group;
  Changed();
}

void TCertificateItem::SetCertId(const std::string& id) {
  if (FCollection.Loading()) FCertId = id;
}

void TCertificateItem::Assign(const TCertificateItem& source) {
  SetCertIndex(source.CertIndex());
  FGroupIndex = source.FGroupIndex;
}

void TCertificateItem::Changed() { FCollection.ItemChanged(*this); }

void TCertificateItem::Bind(ASN1Ref cert) {
  FCert = std::move(cert);
  // Only the reference is dropped here: FCertId and the descriptive values stay as they were, so a
  // later Resolve can look the same certificate up again by its fingerprint.
  if (!FCert) return;
  const TASN1Struct* c = FCert.get();
  FCertId = UpperHex(DigestOf(haMD5, x509_nodes::EncodingOf(FCert.get())));
  TX501Name name;
  ExtractSubject(c, name, false, u'/');
  FSubject.Fill(name);
  // Starts the issuer from an empty record, so no subject text can carry over into it.
  name = TX501Name{};
  ExtractIssuer(c, name, false, u'/');
  FIssuer.Fill(name);
  std::string serial;
  ExtractSerial(c, serial);
  FSerial = HexPairs(serial);
  TDateTime notBefore = 0, notAfter = 0;
  ExtractValidity(c, notBefore, notAfter);
  FValidity.Fill(notBefore, notAfter);
  FKeyUsage = ExtractKeyUsage(c);
  FPublicKeyAlg = KeyAlgorithmOf(c, FKeyUsage);
  FExtKeyUsage = ExtKeyUsageOf(c);
  FBasicPathLenConstraint = ExtractBasicConstraints(c);
  FBasicCA = FBasicPathLenConstraint != -1;
  FAuthorityKeyIdentifier = UpperHex(ExtractAuthorityKeyIdentifier(c));
  FSubjectKeyIdentifier = UpperHex(ExtractSubjectKeyIdentifier(c));
}

void TCertificateItem::Resolve() {
  if (FCert) return;
  TX509TrustedCertificates* store = FCollection.Owner();
  if (store == nullptr) return;
  if (!FCertId.empty()) {
    const std::string fingerprint = FingerprintOfId(FCertId);
    // The 16-character form is rewritten as hexadecimal digits before the lookup, so CertId
    // changes form even when the store does not hold the certificate.
    if (FCertId.size() == 16) FCertId = UpperHex(fingerprint);
    const std::int32_t found = store->IndexOfFingerprint(fingerprint);
    // An item that names its certificate is bound to that one or to none:
    // never to whatever now sits at its old position.
    if (found < 0) return;
    FPendingIndex = found;
  }
  // A fingerprint that was found has replaced the pending position by now. An index still past the
  // end stays pending, and -1 ends in Bind({}) or does nothing, so the item remains unbound.
  SetCertIndex(FPendingIndex);
}

std::string TCertificateItem::DisplayName() const {
  std::string text;
  const auto part = [&](const char* prefix, const std::u16string& value) {
    if (value.empty()) return;
    // The prefixes are plain ASCII, so widening them character by character is exact; the whole
    // part is then converted to UTF-8.
    text += Narrow(std::u16string(prefix, prefix + std::char_traits<char>::length(prefix)) + u"\"" +
                   value + u"\" ");
  };
  part("CN=", FSubject.commonName());
  part("O=", FSubject.organizationName());
  part("OU=", FSubject.organizationalUnitName());
  return text;
}

}  // namespace halvex
