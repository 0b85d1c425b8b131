// An in-memory store of CA certificates and CRLs.
#include "toolkit/x509/crl/crl_collection.h"

#include <algorithm>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/x509/cert/cert_signature.h"
#include "toolkit/x509/crl/crl_fields.h"
#include "toolkit/x509/crl/crl_issuer.h"
#include "toolkit/x509/crl/crl_scope.h"

namespace halvex {

namespace {

// Holds CA certificates and CRLs by reference and decides which new lists may enter. Certificates
// have to be added before AddCRL, which looks for one that verifies the list, then seeks a stored
// list of equal issuer, kind and scope to replace, and notes the slot it filled for the caller to
// write out. Kind is judged from two numbers: base 5 with number 7 is a delta, base 7 with number
// 7 a full list.
bool IsDelta(TASN1Struct* crl) {
  const TCRLNumber base = ExtractBaseCRLNumber(crl);
  return base.Present() && base < ExtractCRLNumber(crl);
}

}  // namespace

void TCRLCollection::AddCertificate(TASN1Struct* cert) { FCertificates.emplace_back(cert); }

void TCRLCollection::LoadCRL(TASN1Struct* crl) { FCRLs.emplace_back(crl); }

TASN1Struct* TCRLCollection::CRLs(std::int32_t index) const {
  return index >= 0 && index < CRLCount() ? FCRLs[std::size_t(index)].get() : nullptr;
}

bool TCRLCollection::FindIssuer(TASN1Struct* cert, ASN1Ref& issuer) {
  for (const ASN1Ref& candidate : FCertificates) {
    // A self-signed certificate could otherwise be reported as its own issuer.
    if (!CompareEncodings(candidate.get(), cert) && IsIssuerCandidate(cert, candidate.get())) {
      issuer = candidate;
      return true;
    }
  }
  return false;
}

bool TCRLCollection::AddCRL(TASN1Struct* crl) {
  const auto issuer = std::find_if(FCertificates.begin(), FCertificates.end(),
                                   [&](auto& ca) { return VerifyCRLIssuedBy(crl, ca.get()); });
  if (issuer == FCertificates.end()) return false;
  TX509issuingDistributionPoint scope;
  if (ExtractIssuingDistributionPoint(crl, scope) < 0) return false;
  const TCRLNumber number = ExtractCRLNumber(crl);
  std::int32_t at = CRLCount();
  for (std::int32_t i = 0; i < CRLCount(); ++i) {
    TASN1Struct* stored = CRLs(i);
    TX509issuingDistributionPoint stored_scope;
    if (!IsCRLIssuerCandidate(stored, issuer->get()) || IsDelta(stored) != IsDelta(crl) ||
        ExtractIssuingDistributionPoint(stored, stored_scope) < 0 ||
        CompareDistributionPointScope(stored_scope, scope) != 0)
      continue;
    // An equal number is refused as well: with 7 stored, another 7 fails and 8 replaces it.
    if (!(ExtractCRLNumber(stored) < number)) return false;  // superseded
    at = i;
    break;
  }
  // Without a match, at is still the old count, which becomes the new slot's index.
  if (at == CRLCount()) FCRLs.emplace_back();
  FCRLs[std::size_t(at)] = ASN1Ref(crl);
  FChanged.push_back(at);
  return true;
}

}  // namespace halvex
