// TX509TrustedCertificates: whether a certificate may enter the store
// (AddCertificate, CheckCertificate) and the chain walk behind it
// (VerifyChain).
#include <algorithm>

#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/cert/cert_public_key.h"
#include "toolkit/x509/cert/cert_signature.h"
#include "toolkit/x509/internal/node_shapes.h"
#include "toolkit/x509/store/internal/chain_steps.h"
#include "toolkit/x509/store/internal/store_contents.h"
#include "toolkit/x509/store/trusted_certificates.h"

namespace halvex {

using namespace x509_nodes;

namespace {

// The certificate readers the catalogue and the server run on every
// stored certificate must read this one without raising.
bool CertificateReads(TASN1Struct* cert, std::int32_t& basicConstraints) {
  try {
    store_detail::CheckCertificateReads(cert);
    // Written only after the other readers have passed, so the value counts only when this returns
    // true.
    basicConstraints = ExtractBasicConstraints(cert);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

bool Holds(const TValidPolicies& policies, const std::string& policy) {
  return std::find(policies.begin(), policies.end(), policy) != policies.end();
}

// The end certificate's own policies narrow what its chain ends in: the
// valid policies its identifiers reach, themselves or through the
// mappings. A certificate without policies or asserting anyPolicy, and a
// chain whose CAs set no policies, leave the list as it is.
void NarrowToOwnPolicies(TASN1Struct* cert, const TPolicyMappings& mappings,
                         TValidPolicies& valid) {
  std::vector<std::string> own;
  // The second test fills own, so the third has to come after it.
  if (IsAnyPolicyOnly(valid) || store_detail::CertificatePolicies(cert, own) != 0 ||
      Holds(own, std::string(kAnyPolicy)))
    return;
  TValidPolicies reached;
  for (const std::string& policy : own) {
    // hit is the valid policy that was reached, not the certificate's own: if the mappings lead
    // from 1.2.3 to a valid 1.2.9, the list gets 1.2.9. Two policies that reach the same one enter
    // it once.
    std::string hit =
        mappings.Follow(policy, [&](const std::string& p) { return Holds(valid, p); });
    if (!hit.empty() && !Holds(reached, hit)) reached.push_back(std::move(hit));
  }
  // If nothing was reached the list is now empty, and CheckNewCertificate answers
  // crcPolicyNotAccepted.
  valid = std::move(reached);
}

}  // namespace

TDateTime TX509TrustedCertificates::ValidityInstant() const {
  // A set time is used as it stands, without the offset.
  if (FValidationTime) return *FValidationTime;
  HALVEX_ASSERT(kUnitX509Base, std::abs(FHoursOffsetFromGMT) < 24, "Assertion failure");
  // Times count in days, so hours are divided by 24: with an offset of 2, local 14:00 becomes
  // 12:00 GMT.
  return LocalNow() - FHoursOffsetFromGMT / 24.0;
}

bool TX509TrustedCertificates::IsValid(const TASN1Struct* cert) const {
  return IsValidAt(cert, ValidityInstant());
}

// Gives the last word on a missing issuer: explicit trust accepts, otherwise the handler decides.
// No handler, or one that leaves trust alone, means crcCANotTrusted.
TCertStatusCode TX509TrustedCertificates::NotTrusted(TASN1Struct* Cert, bool ExplicitTrust) {
  if (ExplicitTrust) return crcOK;
  if (!OnCertNotTrusted) return crcCANotTrusted;
  bool trust = false;
  OnCertNotTrusted(*this, Cert, trust);
  return trust ? crcOK : crcCANotTrusted;
}

std::int32_t TX509TrustedCertificates::AddCertificate(TASN1Struct* Cert, bool ExplicitTrust,
                                                      bool AllowExpired, TCertStatusCode& Status) {
  std::int32_t result;
  {
    // Held through the check, the append and both handlers. The mutex is recursive, so a handler
    // may call back into this store on the same thread.
    std::lock_guard<std::recursive_mutex> lock(FLock);
    TNewCertificate read;
    result = Check(Cert, ExplicitTrust, AllowExpired, Status, read);
    // A negative result means the certificate is not held yet; one already held is not appended
    // again. Only CheckNewCertificate fills read, and it has run when both conditions hold.
    if (result < 0 && Status == crcOK) {
      result = FContents->Certificates.Append(store_detail::TStoredCertificate::Of(
          Cert, std::move(read.Candidate), read.BasicConstraints));
      Changed();
    }
    // Also reports a held certificate that no longer passes, for instance because it was revoked
    // since.
    if (Status != crcOK && OnCertNotAccepted) OnCertNotAccepted(*this, Cert, Status);
  }
  return result;
}

std::int32_t TX509TrustedCertificates::CheckCertificate(TASN1Struct* Cert, bool ExplicitTrust,
                                                        bool AllowExpired,
                                                        TCertStatusCode& Status) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  TNewCertificate read;
  return Check(Cert, ExplicitTrust, AllowExpired, Status, read);
}

std::int32_t TX509TrustedCertificates::Check(TASN1Struct* Cert, bool ExplicitTrust,
                                             bool AllowExpired, TCertStatusCode& Status,
                                             TNewCertificate& read) {
  if (Cert == nullptr) {
    Status = crcSyntax;
    return -1;
  }
  // The index is returned whatever the verdict: a held but revoked certificate gives its index
  // together with crcRevoked, so callers must look at Status too.
  const std::int32_t index = IndexOfCert(Cert);
  Status = index >= 0 ? CheckStoredCertificate(Cert, ExplicitTrust, AllowExpired)
                      : CheckNewCertificate(Cert, ExplicitTrust, AllowExpired, read);
  return index;
}

TCertStatusCode TX509TrustedCertificates::CheckStoredCertificate(TASN1Struct* Cert,
                                                                 bool ExplicitTrust,
                                                                 bool AllowExpired) {
  const bool valid = IsValid(Cert);
  // Comes before the expiry test, so AllowExpired cannot lift a revocation.
  if (Revoked(Cert)) return crcRevoked;
  if (!AllowExpired && !valid) return crcExpired;
  // A held certificate that is its own issuer has no chain above it to walk.
  if (IsIssuerCandidate(Cert, Cert)) return crcOK;
  TCertStatusCode status = valid ? crcOK : crcExpired;
  WalkChain(Cert, status, nullptr, nullptr, nullptr, AllowExpired);
  // Trust can lift this one verdict; an expired or revoked issuer, say, stands even with
  // ExplicitTrust.
  return status == crcCANotTrusted ? NotTrusted(Cert, ExplicitTrust) : status;
}

TCertStatusCode TX509TrustedCertificates::CheckNewCertificate(TASN1Struct* Cert, bool ExplicitTrust,
                                                              bool AllowExpired,
                                                              TNewCertificate& read) {
  if (!CertificateReads(Cert, read.BasicConstraints)) return crcSyntax;
  read.Reference = IssuerReferenceOf(Cert);
  read.Candidate = IssuerCandidateOf(Cert);
  const TIssuerCandidate& own = read.Candidate;
  if (IndexOfSubjectKeyIdentifier(own.SubjectKeyId) >= 0) return crcDuplicateKeyIdentifier;
  std::uint32_t bits = 0;
  if (!KeyBitSize(Cert, bits)) return crcSyntax;
  // A least size of 0 or below turns the test off, and a key of exactly the least size passes.
  if (FLeastKeyBitSize > 0 && bits < std::uint32_t(FLeastKeyBitSize)) return crcTooSmallKey;
  TX509Extension unknown;
  if (CheckCriticalExtensions(Cert, unknown) == 8) return crcUnsupportedExtension;

  TPolicyMappings mappings;
  // Starting value for the chain walk. Without a walk (a self-issued certificate, or trust given
  // without an issuer) the list is still anyPolicy when the policy tests below read it.
  TValidPolicies valid_policies{std::string(kAnyPolicy)};
  TNameConstraintChain constraints;
  if (!IsValid(Cert) && !AllowExpired) return crcExpired;
  TCertStatusCode status = crcOK;
  const bool self_issued = IsIssuerCandidate(read.Reference, own.SubjectName, own.SubjectKeyId,
                                             own.MayIssueCertificates);
  if (!self_issued) {
    TIssuerSlot slot;
    if (Revoked(Cert)) return crcRevoked;
    if (!FindIssuerSlot(Cert, read.Reference, slot)) {
      // The CA named as issuer is held but may not sign certificates: that
      // is the verdict, whatever the trust given.
      status = IssuerBarredByKeyUsage(Cert) ? crcInvalidKeyUsage : NotTrusted(Cert, ExplicitTrust);
    } else if (WalkChain(Cert, status, &mappings, &valid_policies, &constraints, false)) {
      // Checked once the chain has passed. A walk that fails has already set status itself.
      status = SignatureVerifies(Cert, slot.Node().get()) ? crcOK : crcInvalidSignature;
    }
  } else if (CheckCertificateSignature(Cert, Cert) != TSignatureCheck::kValid) {
    // Tested before trust, so ExplicitTrust does not admit a self-issued certificate whose
    // signature fails.
    return crcInvalidSignature;
  } else if (!ExplicitTrust && !(FTrustedCA != nullptr && FTrustedCA->IndexOfCert(Cert) >= 0)) {
    // ExplicitTrust is false here, so the handler decides.
    status = NotTrusted(Cert, ExplicitTrust);
  }
  if (status != crcOK) return status;
  if (!constraints.Empty() && !constraints.Permits(Cert)) return crcConstraintFault;
  // The policy settings are what an end certificate's chain must meet; CA
  // certificates (anchors among them, which rarely carry policies) pass.
  if (read.BasicConstraints >= 0) return crcOK;
  // An empty list, or one that starts with anyPolicy, skips this filter.
  if (!FAcceptedPolicies.empty() && FAcceptedPolicies.front() != kAnyPolicy) {
    NarrowToOwnPolicies(Cert, mappings, valid_policies);
    // Keeps what both lists hold: valid 1.2.3 and 1.2.4 with 1.2.4 accepted leaves 1.2.4. The
    // entries are compared as plain text, anyPolicy like the others.
    std::erase_if(valid_policies, [&](const std::string& policy) {
      return std::find(FAcceptedPolicies.begin(), FAcceptedPolicies.end(), policy) ==
             FAcceptedPolicies.end();
    });
    if (valid_policies.empty()) return crcPolicyNotAccepted;
  }
  // Runs for end certificates even when no accepted policies are set, and gets the list as
  // narrowed above.
  if (!CheckPolicies(Cert, mappings, valid_policies)) return crcPolicyNotAccepted;
  return crcOK;
}

bool TX509TrustedCertificates::VerifyChain(TASN1Struct* Cert, TCertStatusCode& Status,
                                           TPolicyMappings* Mappings, TValidPolicies* ValidPolicies,
                                           TNameConstraintChain* Constraints, bool AllowExpired) {
  // Adds the lock and the null test to WalkChain; AddCertificate and CheckCertificate already hold
  // FLock when they reach the walk.
  std::lock_guard<std::recursive_mutex> lock(FLock);
  if (Cert == nullptr) {
    Status = crcSyntax;
    return false;
  }
  return WalkChain(Cert, Status, Mappings, ValidPolicies, Constraints, AllowExpired);
}

bool TX509TrustedCertificates::WalkChain(TASN1Struct* Cert, TCertStatusCode& Status,
                                         TPolicyMappings* Mappings, TValidPolicies* ValidPolicies,
                                         TNameConstraintChain* Constraints, bool AllowExpired) {
  // The three pointers may be null, as CheckStoredCertificate passes them when it needs just the
  // verdict.
  store_detail::TChainState chain{Mappings, ValidPolicies, Constraints};
  // An issuer met twice is a loop (two CAs that issue each other, a key
  // rollover pair): the walk ends there, as it does after more steps than
  // there are certificates to take.
  std::vector<std::pair<const TX509TrustedCertificates*, std::int32_t>> seen;
  const std::int32_t held = HeldCertificateCount();
  ASN1Ref current(Cert);
  for (std::int32_t depth = 0;; ++depth) {
    TIssuerSlot slot;
    if (!FindIssuerSlot(current.get(), slot)) {
      // The other store goes on from the current certificate with a depth and a list of seen
      // issuers of its own.
      if (FTrustedCA != nullptr &&
          FTrustedCA->WalkChain(current.get(), Status, nullptr, nullptr, nullptr, false))
        return true;
      // No further issuer is held. At depth 0 not even the direct issuer was found; at depth 1 or
      // more the walk has reached a held certificate, which ends the chain well. A leaf whose CA
      // is held while that CA's own issuer is not ends at depth 1 with crcOK.
      Status = depth > 0 ? crcOK : crcCANotTrusted;
      return depth > 0;
    }
    const std::pair<const TX509TrustedCertificates*, std::int32_t> key{slot.Store, slot.Index};
    if (depth >= held || std::find(seen.begin(), seen.end(), key) != seen.end()) {
      Status = crcCANotTrusted;
      return false;
    }
    seen.push_back(key);
    ASN1Ref issuer = slot.Node();
    if (slot.Stored().Encoding == EncodingOf(current.get())) {
      Status = crcOK;
      return true;
    }
    // AllowExpired waives the validity period of an issuer, not its revocation.
    if ((!AllowExpired && !IsValid(issuer.get())) || Revoked(issuer.get())) {
      Status = crcCAExpiredOrRevoked;
      return false;
    }
    // depth is 0 for the direct issuer and grows by one with each step up.
    Status = store_detail::CheckIssuerStep(current.get(), issuer.get(), depth, chain);
    if (Status != crcOK) return false;
    current = issuer;
  }
}

}  // namespace halvex
