// Building unsigned revocation lists.
#include "toolkit/x509/crl/crl_create.h"

#include "toolkit/asn1/values/node_values.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_general_names.h"
#include "toolkit/x509/internal/key_checks.h"
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex {

using namespace x509_nodes;

namespace {

// Builds the node tree of an unsigned CRL from the top down: small helpers append a primitive,
// sequence, time or extension to an owner node, and CreateCRL calls them in the order in which
// tbsCertList's fields have to stand, since readers find them by position. The algorithm
// identifiers and signature are left as placeholders for signing. Lengths are computed once the
// tree is complete, and the result replaces the caller's CRL as the last step.
TASN1Struct* AddPrimitive(TASN1Struct& owner, std::uint8_t cls, std::uint32_t tag,
                          std::string_view contents) {
  TASN1Struct* item = owner.AddComposeField(cls, false, tag);
  item->SetContents(contents);
  return item;
}

TASN1Struct* AddSequence(TASN1Struct& owner) {
  TASN1Struct* item = owner.AddComposeField(kClsUniversal, true, kTagSequence);
  item->AllocContents(0);
  return item;
}

void AddTime(TASN1Struct& owner, TDateTime time) {
  ASN1Ref node;
  CreateTimeNode(node, time);
  owner.AddItemCopy(*node);
}

// AlgorithmIdentifier { OBJECT IDENTIFIER (empty) }, filled when signing.
void AddEmptyAlgorithm(TASN1Struct& owner) {
  AddPrimitive(*AddSequence(owner), kClsUniversal, kTagOID, "");
}

void AddExtension(TASN1Struct& list, std::string_view oid, bool critical, ASN1Ref value) {
  TX509Extension ext;
  ext.extnID = oid;
  ext.Critical = critical;
  ext.extnValue = std::move(value);
  ASN1Ref node;
  EncodeExtension(ext, node);
  list.AddItemCopy(*node);
}

ASN1Ref IntegerNode(const TCRLNumber& number) {
  ASN1Ref node;
  CreateNode(node, kClsUniversal, false, kTagInteger);
  node->SetContents(number.IntegerContents());
  return node;
}

// A BIT STRING's contents for ReasonFlags: the two octets without the
// trailing zero ones, after the count of unused bits of the last octet.
std::string ReasonBits(std::uint16_t mask) {
  // Bits 0 to 7 of the mask sit in the low octet, which goes first. Mask 0x0006 gives 06 00,
  // trimmed to 06; its lowest bit is clear and the next one set, so one bit is unused and the
  // contents are 01 06.
  std::string octets{char(mask & 0xFF), char(mask >> 8)};
  while (!octets.empty() && octets.back() == '\0') octets.pop_back();
  int unused = 0;
  if (!octets.empty()) {
    // Ends because the trimming left a last octet that is not zero; mask 0 skips it and yields the
    // single octet 00.
    for (std::uint8_t last = std::uint8_t(octets.back()); (last & 1) == 0; last >>= 1) ++unused;
  }
  return char(unused) + octets;
}

bool IsDefaultScope(const TX509issuingDistributionPoint& scope) {
  // Tag 255 stands for no distribution point: EncodeIssuingDistributionPoint writes a name for tag
  // 0, raises for 1 and writes none otherwise.
  return scope.distributionPoint.Tag == 255 && !scope.onlyContainsUserCerts &&
         !scope.onlyContainsCACerts && scope.onlySomeReasons == kAllReasons && !scope.indirectCRL;
}

void AddEntry(TASN1Struct& list, const TX509RevokedCertificate& entry) {
  HALVEX_ASSERT(kUnitX509Base, !entry.Serial.empty(), "Assertion failure");
  TASN1Struct* node = AddSequence(list);
  AddPrimitive(*node, kClsUniversal, kTagInteger, entry.Serial);
  AddTime(*node, entry.RevocationDate);
  // The extensions field is optional, so it is left out instead of being written as an empty
  // SEQUENCE.
  if (entry.ExtensionCount() == 0) return;
  TASN1Struct* extensions = AddSequence(*node);
  for (std::int32_t i = 0; i < entry.ExtensionCount(); ++i) {
    ASN1Ref ext;
    EncodeExtension(entry.Extensions(i), ext);
    extensions->AddItemCopy(*ext);
  }
}

}  // namespace

void EncodeIssuingDistributionPoint(const TX509issuingDistributionPoint& scope, ASN1Ref& node) {
  if (scope.distributionPoint.Tag == 1) throw Exception("Not supported");
  CreateNode(node, kClsUniversal, true, kTagSequence);
  if (scope.distributionPoint.Tag == 0) {
    // distributionPoint [0] { fullName [0] IMPLICIT GeneralNames }
    ASN1Ref names;
    EncodeGeneralNames(scope.distributionPoint.fullName, names);
    // IMPLICIT tagging: this [0] takes the place of the SEQUENCE tag that EncodeGeneralNames gave,
    // while the outer [0] below wraps it.
    names->SetCls(kClsContext);
    names->SetTag(0);
    TASN1Struct* point = node->AddComposeField(kClsContext, true, 0);
    point->AllocContents(0);
    point->AddItemCopy(*names);
  }
  // When both flags are set the user one wins, so that the two are not written together.
  if (scope.onlyContainsUserCerts) {
    AddPrimitive(*node, kClsContext, 1, "\xFF");
  } else if (scope.onlyContainsCACerts) {
    AddPrimitive(*node, kClsContext, 2, "\xFF");
  }
  if (scope.onlySomeReasons != kAllReasons)
    AddPrimitive(*node, kClsContext, 3, ReasonBits(scope.onlySomeReasons));
  if (scope.indirectCRL) AddPrimitive(*node, kClsContext, 4, "\xFF");
  node->CalculateLength();
}

void CreateCRL(ASN1Ref& crl, TASN1Struct* caCert, const TX509RevokedCertificates& entries,
               const TX509issuingDistributionPoint& scope, const TCRLNumber& baseNumber,
               const TCRLNumber& number, TDateTime nextUpdate, TDateTime thisUpdate) {
  // A base equal to the number passes: 7 and 7 makes a full CRL, 5 and 7 a delta, 8 and 7 fails.
  HALVEX_ASSERT(kUnitX509Base, number.Present() && !(number < baseNumber), "Assertion failure");
  TASN1Struct* subject = nullptr;
  HALVEX_ASSERT(kUnitX509Base, caCert != nullptr && ExtractSubjectNode(caCert, subject) == 0,
                "Assertion failure");
  // Everything that can fail comes before the CRL is replaced.
  ASN1Ref idp;
  if (!IsDefaultScope(scope)) EncodeIssuingDistributionPoint(scope, idp);

  // Built apart from crl, so that a failure while entries are added, such as an empty serial,
  // leaves the caller's list as it was.
  ASN1Ref fresh;
  CreateNode(fresh, kClsUniversal, true, kTagSequence);
  TASN1Struct* tbs = AddSequence(*fresh);
  AddPrimitive(*tbs, kClsUniversal, kTagInteger, "\x01");  // v2
  AddEmptyAlgorithm(*tbs);
  tbs->AddItemCopy(*subject);
  AddTime(*tbs, thisUpdate);
  if (thisUpdate < nextUpdate) AddTime(*tbs, nextUpdate);
  // RFC 5280 wants the list absent, not empty, when nothing is revoked.
  if (entries.Count() > 0) {
    TASN1Struct* list = AddSequence(*tbs);
    for (std::int32_t i = 0; i < entries.Count(); ++i) AddEntry(*list, entries.Items(i));
  }
  TASN1Struct* block = tbs->AddComposeField(kClsContext, true, 0);
  block->AllocContents(0);
  TASN1Struct* extensions = AddSequence(*block);
  if (const std::string keyId = QuietSubjectKeyIdentifier(caCert); !keyId.empty()) {
    ASN1Ref aki;
    CreateNode(aki, kClsUniversal, true, kTagSequence);
    AddPrimitive(*aki, kClsContext, 0, keyId);
    AddExtension(*extensions, "2.5.29.35", false, aki);
  }
  // The CA's own names, octet for octet, so that the CRL's issuerAltName
  // equals the subjectAltName its issuer test compares it with.
  if (TX509Extension san;
      FindExtension(caCert, "2.5.29.17", san) == 0 && Count(san.extnValue.get()) > 0)
    AddExtension(*extensions, "2.5.29.18", false, san.extnValue);
  AddExtension(*extensions, "2.5.29.20", false, IntegerNode(number));
  if (baseNumber.Present() && baseNumber < number)
    AddExtension(*extensions, "2.5.29.27", true, IntegerNode(baseNumber));
  if (idp) AddExtension(*extensions, "2.5.29.28", true, idp);

  AddEmptyAlgorithm(*fresh);
  // The one zero octet is the count of unused bits, which even an empty BIT STRING needs.
  AddPrimitive(*fresh, kClsUniversal, kTagBitString, std::string(1, '\0'));
  fresh->CalculateLength();
  crl = std::move(fresh);
}

}  // namespace halvex
