// A small in-memory store of CA certificates and their revocation lists,
// for callers that run a CA without a trusted store (the halvex command
// line) and for tests of RevokeCertificate.
//
// It takes a CRL only from an issuer it holds, with a signature that
// verifies; a new CRL replaces the stored one of the same issuer, kind
// (full or delta) and scope when its number is higher, and is refused as
// superseded when it is not.
//
//   TCRLCollection store;
//   store.AddCertificate(ca);
//   store.LoadCRL(existing);                   // as it is, unchecked
//   RevokeCertificate(store, cert, 1, ca_ref, signer, next, 0, "");
//   for (std::int32_t i : store.Changed()) write(store.CRLs(i));
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/x509/crl/crl_revoke.h"

namespace halvex {

class TCRLCollection : public TRevocationStore {
 public:
  // Keeps a reference to the certificate.
  void AddCertificate(TASN1Struct* cert);
  // Keeps a reference to a CRL, unchecked (one read from a file the
  // caller trusts).
  void LoadCRL(TASN1Struct* crl);

  std::int32_t CRLCount() const override { return std::int32_t(FCRLs.size()); }
  TASN1Struct* CRLs(std::int32_t index) const override;
  // The first held certificate that may have issued cert
  // (IsIssuerCandidate), itself excepted.
  bool FindIssuer(TASN1Struct* cert, ASN1Ref& issuer) override;
  bool AddCRL(TASN1Struct* crl) override;
  double HoursOffsetFromGMT() const override { return FHoursOffsetFromGMT; }
  void SetHoursOffsetFromGMT(double hours) noexcept { FHoursOffsetFromGMT = hours; }

  // The indices of the CRLs AddCRL stored (appended or replaced), in order.
  const std::vector<std::int32_t>& Changed() const noexcept { return FChanged; }

 private:
  std::vector<ASN1Ref> FCertificates;
  std::vector<ASN1Ref> FCRLs;
  std::vector<std::int32_t> FChanged;
  double FHoursOffsetFromGMT = 0;
};

}  // namespace halvex
