// Revoking a certificate: issuing the next CRL of every scope the
// revocation belongs in, signed for the CA that issued the certificate.
//
// RevokeCertificate works on any store of certificates and CRLs through
// TRevocationStore (the trusted store offers its CRLs, finds issuers and
// takes new CRLs). For each scope it builds a fresh CRL: the entries of
// the stored CRL of that scope (when there is one) and the new entry, the
// next CRL number of the CA, its base number kept for a delta CRL. Every
// new CRL is built and signed before the store sees any of them, so a CRL
// that cannot be read, a signer that refuses or a store that refuses
// leaves the stored CRLs as they were and gives false.
//
//   TPrivateKeyCRLSigner signer(ReadKeyFile(key_bytes), haSHA256);
//   ASN1Ref ca;                                         // found in the store
//   if (RevokeCertificate(store, cert, 1, ca, signer, next_update, 0, "")) ...
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/util/date_time.h"
#include "toolkit/x509/crl/crl_number.h"
#include "toolkit/x509/crl/crl_scope.h"
#include "toolkit/x509/crl/crl_signing.h"

namespace halvex {

// What revoking needs of a store.
class TRevocationStore {
 public:
  virtual ~TRevocationStore() = default;
  virtual std::int32_t CRLCount() const = 0;
  // The stored CRL at index (borrowed).
  virtual TASN1Struct* CRLs(std::int32_t index) const = 0;
  // The stored CA certificate that issued cert; false when there is none.
  virtual bool FindIssuer(TASN1Struct* cert, ASN1Ref& issuer) = 0;
  // Takes a signed CRL: a new one, or the successor of a stored CRL of its
  // issuer and scope (which it replaces). False when the store refuses it.
  virtual bool AddCRL(TASN1Struct* crl) = 0;
  // Hours added to UTC to get the local time the callers' dates are in.
  virtual double HoursOffsetFromGMT() const = 0;
};

// The first stored CRL that caCert may have issued (IsCRLIssuerCandidate)
// whose issuing distribution point reads and is the same scope as scope
// (CompareDistributionPointScope 0); -1 when there is none.
std::int32_t FindCRLForScope(const TRevocationStore& store, TASN1Struct* caCert,
                             const TX509issuingDistributionPoint& scope);
// The largest cRLNumber of the stored CRLs caCert may have issued; absent
// when there are none.
TCRLNumber LargestCRLNumber(const TRevocationStore& store, TASN1Struct* caCert);

// One revocation, every date in UTC.
struct TRevocation {
  TASN1Struct* Cert = nullptr;   // none: the CRLs are issued again without a new entry
  std::int32_t Reason = 0;       // CRLReason code of the entry
  TDateTime Now = 0;             // revocationDate and thisUpdate
  TDateTime NextUpdate = 0;      // written when later than Now
  TDateTime InvalidityDate = 0;  // 0: none
  std::string HoldInstruction;   // dotted; empty: none
};

// Issues the next CRL of caCert for each scope, holding the entries of
// the stored CRL of that scope and, with a certificate, its entry (an
// earlier entry for the same serial is replaced): numbered from one above
// the largest number of the CA's stored CRLs, signed by signer, then added
// to the store. False, with the store unchanged, when a stored CRL's
// entries do not read or the signer refuses; false when the store refuses
// a CRL (those added before it stay). No scope: false.
bool IssueRevocationCRLs(TRevocationStore& store, const TRevocation& revocation,
                         TASN1Struct* caCert, TCRLSigner& signer,
                         const TX509issuingDistributionPoints& scopes);

// Revokes cert (or, without one, issues the CRLs of caCert's distribution
// points again): the CA is caCert or, when that is empty, the store's
// issuer of cert (filled in); the scopes are those of the distribution
// points of cert (else caCert) that cover the reason (ReasonFlagsOfCode);
// nextUpdate and invalidityDate (0: none) are local times, converted to
// UTC with the store's HoursOffsetFromGMT like the current time. A
// certificate without a readable serial, a CA that cannot be found, or
// neither certificate nor CA fail the assertion (unit MpX509). No scope:
// false and nothing changes.
bool RevokeCertificate(TRevocationStore& store, TASN1Struct* cert, std::int32_t reason,
                       ASN1Ref& caCert, TCRLSigner& signer, TDateTime nextUpdate,
                       TDateTime invalidityDate, std::string_view holdInstruction);

}  // namespace halvex
