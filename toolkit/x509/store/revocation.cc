// TX509TrustedCertificates: revocation lists (placeholder until the CRL
// readers are in).
#include "toolkit/x509/store/internal/store_contents.h"
#include "toolkit/x509/store/trusted_certificates.h"

namespace halvex {

bool TX509TrustedCertificates::CheckRevoked(TASN1Struct* Cert) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  return Cert != nullptr && Revoked(Cert);
}

bool TX509TrustedCertificates::Revoked(TASN1Struct*) { return false; }

bool TX509TrustedCertificates::FindCRLIssuer(TASN1Struct*, ASN1Ref&) const { return false; }

std::int32_t TX509TrustedCertificates::AddCRL(TASN1Struct*, TCertStatusCode& Status) {
  Status = crcCANotTrusted;
  return -1;
}

std::int32_t TX509TrustedCertificates::GetCRLs(TASN1Struct*, ASN1Ref& List) {
  CreateNode(List, kClsUniversal, true, kTagSequence);
  return 0;
}

}  // namespace halvex
