// TX509TrustedCertificates: revocation lists. Adding one (its issuer found
// among the stored certificates and its signature verified under that
// issuer's key), the certificates stored CRLs revoke, and revoking.
#include <algorithm>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/x509/cert/cert_distribution_points.h"
#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/crl/crl_fields.h"
#include "toolkit/x509/crl/crl_issuer.h"
#include "toolkit/x509/internal/general_name_nodes.h"
#include "toolkit/x509/internal/node_shapes.h"
#include "toolkit/x509/store/internal/store_contents.h"
#include "toolkit/x509/store/trusted_certificates.h"

namespace halvex {

using store_detail::TStoredCRL;

namespace {

constexpr std::int32_t kRemoveFromCRL = 8;

// Two scopes of one CA's CRLs that are the same partition, or one within
// the other: the same distribution point, "only" flags and indirectCRL,
// the reasons of one holding the other's.
bool Related(const TX509issuingDistributionPoint& a, const TX509issuingDistributionPoint& b) {
  return CompareDistributionPointScope(a, b) >= 0 || CompareDistributionPointScope(b, a) >= 0;
}

// Which of two CRLs is newer: by their numbers when both have one, by
// thisUpdate otherwise (CRLs without numbers can still be updated).
int Age(const TStoredCRL& a, const TStoredCRL& b) {
  if (a.Number.Present() && b.Number.Present()) {
    const auto order = a.Number <=> b.Number;
    return order < 0 ? -1 : order > 0 ? 1 : 0;
  }
  return a.ThisUpdate < b.ThisUpdate ? -1 : a.ThisUpdate > b.ThisUpdate ? 1 : 0;
}

// The keyIdentifier of the CRL's authorityKeyIdentifier (empty: none).
std::string AuthorityKeyIdOf(TASN1Struct* crl) {
  TX509Extension ext;
  if (FindCRLExtension(crl, "2.5.29.35", ext) != 0) return {};
  return KeyIdentifierOf(ext.extnValue.get());
}

// The distribution points of cert name the CRL issuer (subject) in their
// cRLIssuer.
bool NamedAsCRLIssuer(const TASN1Struct* cert, const TX501Name& crlIssuer) {
  TX509CRLDistPoints points;
  if (ExtractCRLDistributionPoints(cert, points) < 0) return false;
  for (const TX509DistributionPoint& point : points)
    for (const TX509GeneralName& name : point.cRLIssuer)
      if (name.Tag == x509_nodes::kDirectoryName && CompareNames(name.directoryName, crlIssuer))
        return true;
  return false;
}

}  // namespace

// ---- issuers of CRLs ---------------------------------------------------------------

template <class Visit>
bool TX509TrustedCertificates::VisitCRLIssuerCandidates(TASN1Struct* CRL, Visit visit) const {
  const store_detail::TCertificateList& list = FContents->Certificates;
  const std::string authority = AuthorityKeyIdOf(CRL);
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const store_detail::TStoredCertificate& stored = list.At(i);
    // What IsCRLIssuerCandidate would refuse at once, without decoding.
    if (!stored.MayIssueCRLs ||
        (!authority.empty() && !stored.SubjectKeyId.empty() && authority != stored.SubjectKeyId))
      continue;
    ASN1Ref cert = FContents->Certificates.Node(i);
    if (IsCRLIssuerCandidate(CRL, cert.get()) && visit(i, cert.get())) return true;
  }
  return false;
}

std::int32_t TX509TrustedCertificates::VerifiedCRLIssuer(TASN1Struct* CRL, bool& candidates) {
  candidates = false;
  std::int32_t found = -1;
  VisitCRLIssuerCandidates(CRL, [&](std::int32_t i, TASN1Struct* cert) {
    candidates = true;
    TSignerKey key;
    if (!ResolveSignerKeyOf(cert, key) ||
        CheckCRLSignatureWithKey(CRL, key) != TSignatureCheck::kValid)
      return false;
    found = i;
    return true;
  });
  return found;
}

std::int32_t TX509TrustedCertificates::StoredCRLIssuer(std::int32_t index) {
  TStoredCRL& crl = FContents->CRLs.At(index);
  const std::uint64_t generation = FContents->Certificates.Generation();
  if (!crl.IssuerKnown || crl.IssuerGeneration != generation) {
    bool candidates = false;
    crl.Issuer = VerifiedCRLIssuer(crl.Node.get(), candidates);
    crl.IssuerGeneration = generation;
    crl.IssuerKnown = true;
  }
  return crl.Issuer;
}

bool TX509TrustedCertificates::FindCRLIssuer(TASN1Struct* CRL, ASN1Ref& Issuer) const {
  if (CRL == nullptr) return false;
  return VisitCRLIssuerCandidates(CRL, [&](std::int32_t, TASN1Struct* cert) {
    Issuer = ASN1Ref(cert);
    return true;
  });
}

// ---- revoked certificates ------------------------------------------------------------

bool TX509TrustedCertificates::CheckRevoked(TASN1Struct* Cert) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  return Cert != nullptr && Revoked(Cert);
}

bool TX509TrustedCertificates::IsRevoked(TASN1Struct* Cert, TX509RevokedCertificate& Entry) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  return Cert != nullptr && RevokingEntry(Cert, false, &Entry);
}

bool TX509TrustedCertificates::Revoked(TASN1Struct* Cert) {
  return RevokingEntry(Cert, true, nullptr);
}

bool TX509TrustedCertificates::RevokingEntry(TASN1Struct* Cert, bool certPoints,
                                             TX509RevokedCertificate* Entry) {
  if (CRLCount() == 0) return false;
  TIssuerSlot slot;
  if (!FindIssuerSlot(Cert, slot)) return false;
  for (std::int32_t k = 0; k < CRLCount(); ++k) {
    const TStoredCRL& crl = FContents->CRLs.At(k);
    const std::int32_t j = crl.Serials.FindCertificate(Cert);
    if (j < 0) continue;
    const std::int32_t issuer = StoredCRLIssuer(k);
    if (issuer < 0) continue;
    TX509RevokedCertificate entry;
    // An entry that does not read still lists the serial: it revokes.
    if (ExtractRevokedCertificate(crl.Node.get(), j, entry) == 0 &&
        entry.ReasonCode() == kRemoveFromCRL)
      continue;  // a delta CRL's release of a hold, no revocation
    bool revokes = FContents->Certificates.At(issuer).Encoding == slot.Stored().Encoding;
    if (!revokes) {
      // An indirect CRL: the entry names the certificate's issuer, and the
      // certificate's distribution points name the CRL's issuer.
      const TX509Extension* named = entry.FindExtension(kOidCertificateIssuer);
      const TASN1Struct* dn =
          named != nullptr ? x509_nodes::LastDirectoryName(named->extnValue.get()) : nullptr;
      TASN1Struct* cert_issuer = nullptr;
      TX501Name crl_issuer;
      ASN1Ref issuer_node = FContents->Certificates.Node(issuer);
      ASN1Ref cert_issuer_node = slot.Node();
      revokes = dn != nullptr && ExtractIssuerNode(Cert, cert_issuer) == 0 &&
                NamesMatch(const_cast<TASN1Struct*>(dn), cert_issuer) &&
                ExtractSubject(issuer_node.get(), crl_issuer, true, kSeparatorCRLF) >= 0;
      if (revokes) {
        TX509CRLDistPoints own;
        const bool has_points = ExtractCRLDistributionPoints(Cert, own) == 0;
        revokes = certPoints && has_points ? NamedAsCRLIssuer(Cert, crl_issuer)
                                           : NamedAsCRLIssuer(cert_issuer_node.get(), crl_issuer);
      }
    }
    if (!revokes) continue;
    if (Entry != nullptr) *Entry = std::move(entry);
    return true;
  }
  return false;
}

// ---- adding CRLs ---------------------------------------------------------------------

std::int32_t TX509TrustedCertificates::IndexOfCRL(TASN1Struct* CRL) const {
  if (CRL == nullptr) return -1;
  const std::string encoding = x509_nodes::EncodingOf(CRL);
  for (std::int32_t i = 0; i < CRLCount(); ++i)
    if (FContents->CRLs.At(i).Encoding() == encoding) return i;
  return -1;
}

std::int32_t TX509TrustedCertificates::AddCRL(TASN1Struct* CRL, TCertStatusCode& Status) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  std::int32_t result = -1;
  std::unique_ptr<TStoredCRL> fresh;
  Status = PlaceCRL(CRL, result, fresh);
  if (Status == crcOK && fresh) {
    FContents->CRLs.Put(result, std::move(fresh));
    Changed();
  }
  return result;
}

TCertStatusCode TX509TrustedCertificates::PlaceCRL(TASN1Struct* CRL, std::int32_t& result,
                                                   std::unique_ptr<TStoredCRL>& fresh) {
  result = -1;
  if (CRL == nullptr || !x509_nodes::IsSequence(CRL)) return crcSyntax;
  if (const std::int32_t stored = IndexOfCRL(CRL); stored >= 0) {
    result = stored;
    return crcOK;
  }
  // The issuer: a stored certificate that may have issued it and whose key
  // verifies its signature.
  bool candidates = false;
  const std::int32_t issuer_index = VerifiedCRLIssuer(CRL, candidates);
  if (!candidates) return crcCANotTrusted;
  if (issuer_index < 0) return crcInvalidSignature;
  ASN1Ref issuer = FContents->Certificates.Node(issuer_index);
  if (Revoked(issuer.get())) return crcRevoked;
  if (!IsValid(issuer.get())) return crcExpired;
  // A stored issuer with nothing above it is trusted as it is; one with
  // issuers above needs them valid and unrevoked.
  TIssuerSlot above;
  if (FindIssuerSlot(issuer.get(), above)) {
    TCertStatusCode status = crcOK;
    if (!WalkChain(issuer.get(), status, nullptr, nullptr, nullptr, false)) return status;
  }

  fresh = TStoredCRL::Of(CRL);
  if (!fresh->ScopeReads) return crcSyntax;
  if (fresh->Base.Present() && !(fresh->Base <= fresh->Number)) return crcSyntax;
  const bool delta = fresh->IsDelta();
  bool base_found = false;
  std::int32_t at = CRLCount();
  for (std::int32_t i = 0; i < CRLCount(); ++i) {
    const TStoredCRL& stored = FContents->CRLs.At(i);
    // Only CRLs of the same issuer and partition replace or supersede each
    // other; others (another distribution point, user beside authority
    // CRLs) stand side by side.
    if (!stored.ScopeReads || !Related(stored.Scope, fresh->Scope) ||
        !IsCRLIssuerCandidate(stored.Node.get(), issuer.get()))
      continue;
    const bool stored_delta = stored.IsDelta();
    const bool covers = CompareDistributionPointScope(fresh->Scope, stored.Scope) >= 0;
    if (!stored_delta && delta && stored.Number.Present() && stored.Number == fresh->Base)
      base_found = true;
    if (Age(stored, *fresh) >= 0 && covers && (!stored_delta || delta)) {
      result = i;
      return crcSuperseeded;
    }
    if (stored_delta == delta && Age(stored, *fresh) < 0 &&
        CompareDistributionPointScope(stored.Scope, fresh->Scope) >= 0) {
      at = i;
      break;
    }
  }
  if (delta && !base_found) {
    // The base may come after the CRL this delta replaces.
    for (std::int32_t i = 0; i < CRLCount() && !base_found; ++i) {
      const TStoredCRL& stored = FContents->CRLs.At(i);
      base_found = !stored.IsDelta() && stored.Number.Present() && stored.Number == fresh->Base &&
                   stored.ScopeReads && Related(stored.Scope, fresh->Scope) &&
                   IsCRLIssuerCandidate(stored.Node.get(), issuer.get());
    }
    if (!base_found) return crcBaseNotFound;
  }
  result = at;
  return crcOK;
}

std::int32_t TX509TrustedCertificates::GetCRLs(TASN1Struct* CACert, ASN1Ref& List) {
  CreateNode(List, kClsUniversal, true, kTagSequence);
  if (CACert == nullptr) return 0;
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < CRLCount(); ++i) {
    TASN1Struct* crl = FContents->CRLs.At(i).Node.get();
    if (!IsCRLIssuerCandidate(crl, CACert)) continue;
    List->AddItemCopy(*crl);
    ++count;
  }
  return count;
}

}  // namespace halvex
