// TX509TrustedCertificates::RevokeCertificate and FindCRLForScope, over the
// revocation routines of toolkit/x509/crl.
#include "toolkit/x509/crl/crl_revoke.h"
#include "toolkit/x509/store/trusted_certificates.h"

namespace halvex {

namespace {

// The store as the revocation routines see it: its CRLs, its issuers, and
// AddCRL, which must take every new CRL with crcOK.
class TStoreRevocation : public TRevocationStore {
 public:
  explicit TStoreRevocation(TX509TrustedCertificates& store) : FStore(store) {}
  std::int32_t CRLCount() const override { return FStore.CRLCount(); }
  // The reference returned by the store dies at the end of this statement. The raw pointer stays
  // good because the stored CRL holds its own reference to the node, so use it only until that CRL
  // is replaced or removed.
  TASN1Struct* CRLs(std::int32_t index) const override { return FStore.CRLs(index).get(); }
  bool FindIssuer(TASN1Struct* cert, ASN1Ref& issuer) override {
    return FStore.FindIssuer(cert, issuer);
  }
  bool AddCRL(TASN1Struct* crl) override {
    TCertStatusCode status;
    FStore.AddCRL(crl, status);
    // The index AddCRL returns is no measure of success: a superseded CRL yields the index of the
    // stored one that beats it. An equal CRL already stored gives crcOK and counts as taken.
    return status == crcOK;
  }
  double HoursOffsetFromGMT() const override { return FStore.HoursOffsetFromGMT(); }

 private:
  TX509TrustedCertificates& FStore;
};

}  // namespace

bool TX509TrustedCertificates::RevokeCertificate(TASN1Struct* Cert, std::int32_t Reason,
                                                 ASN1Ref& CACert, TCRLSigner& Signer,
                                                 TDateTime NextUpdate, TDateTime InvalidityDate,
                                                 std::string_view HoldInstruction) {
  // The adapter's AddCRL locks FLock again on this thread, which works only because the mutex is
  // recursive.
  std::lock_guard<std::recursive_mutex> lock(FLock);
  TStoreRevocation store(*this);
  // The qualifier picks the free function; without it the member's own name would hide it.
  return halvex::RevokeCertificate(store, Cert, Reason, CACert, Signer, NextUpdate, InvalidityDate,
                                   HoldInstruction);
}

bool TX509TrustedCertificates::FindCRLForScope(TASN1Struct* CACert,
                                               const TX509issuingDistributionPoint& Scope,
                                               ASN1Ref& CRL) {
  if (CACert == nullptr) return false;
  TStoreRevocation store(*this);
  const std::int32_t found = halvex::FindCRLForScope(store, CACert, Scope);
  if (found < 0) return false;
  // CRL is assigned only on a match, so a caller's reference survives a failed search.
  CRL = CRLs(found);
  return true;
}

}  // namespace halvex
