// The trusted certificate store: one store's certificates, revocation
// lists, policy settings and S/MIME capabilities, and the decision whether
// a certificate may enter it.
//
// AddCertificate verifies a certificate against the certificates already
// held and answers with a TCertStatusCode: the chain to a held issuer
// (validity, name chaining, basic constraints and path length, key usage,
// name constraints, policies with mappings and policy constraints), the
// critical extensions, the key size, the signature and the revocation
// lists held. A certificate added with ExplicitTrust whose issuer is not
// held is a trust anchor. Refusals are statuses, never exceptions; they are
// also reported to OnCertNotAccepted.
//
//   TX509TrustedCertificates store;          // after InitASN1Modules
//   store.SetLeastKeyBitSize(2048);
//   TCertStatusCode status;
//   store.AddCertificate(root, true, false, status);     // crcOK: an anchor
//   store.AddCertificate(leaf, false, false, status);    // crcOK when it chains
//   if (store.IndexOfCert(leaf) >= 0) ...
//
// Changes (AddCertificate, AddCRL, RemoveCertificate, Clear, loading) and
// the verification operations hold the store's lock; look-ups do not, so a
// store shared between threads needs an outer lock around every call (the
// server holds one per store). Events run on the calling thread while the
// lock is held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/mp/dl/dl_types.h"
#include "toolkit/mp/ec/ec_types.h"
#include "toolkit/util/date_time.h"
#include "toolkit/x509/cert/cert_signature.h"
#include "toolkit/x509/crl/crl_entries.h"
#include "toolkit/x509/crl/crl_scope.h"
#include "toolkit/x509/crl/crl_signing.h"
#include "toolkit/x509/store/cert_status.h"
#include "toolkit/x509/store/custom_trusted_certificates.h"
#include "toolkit/x509/store/name_constraints.h"
#include "toolkit/x509/store/policy_mappings.h"

namespace halvex {

class Stream;
class TResourceFile;
class TStoreImage;
class TX509TrustedCertificates;
namespace store_detail {
class TCertificateList;
class TCRLList;
struct TStoreContents;
struct TStoredCertificate;
struct TStoredCRL;
}  // namespace store_detail

using TBeforeImportTLSCertEvent = std::function<void(
    TX509TrustedCertificates& Sender, TASN1Struct* Cert, bool& ExplicitTrust, bool& AllowExpired)>;
using TCertNotTrustedEvent =
    std::function<void(TX509TrustedCertificates& Sender, TASN1Struct* Cert, bool& ExplicitTrust)>;
using TCertNotAcceptedEvent = std::function<void(TX509TrustedCertificates& Sender,
                                                 TASN1Struct* Cert, TCertStatusCode Status)>;
using TPolicyEvent = std::function<void(TX509TrustedCertificates& Sender, TASN1Struct* Cert,
                                        const TPolicyMappings& AcceptedPolicy, bool& Accept)>;

// Unit name reported by the store's assertions.
inline constexpr const char* kUnitMpX509 = "MpX509";

class TX509TrustedCertificates : public TCustomX509TrustedCertificates {
 public:
  // Fails the assertion "MPX509 not initialized: Call
  // HalvexInit.InitMPX509 to correct." while the CertStore module is not
  // compiled (InitASN1Modules).
  TX509TrustedCertificates();
  ~TX509TrustedCertificates() override;

  // ---- published properties --------------------------------------------
  // Policies an end certificate's chain may end in; empty, or a first entry
  // "2.5.29.32.0", means any.
  const std::vector<std::string>& AcceptedPolicies() const noexcept { return FAcceptedPolicies; }
  void SetAcceptedPolicies(std::vector<std::string> policies);
  // Policies an end certificate must carry.
  const std::vector<std::string>& RequiredPolicies() const noexcept { return FRequiredPolicies; }
  void SetRequiredPolicies(std::vector<std::string> policies);
  // The catalogue (CertList): one item per listed certificate.
  TCertificateCollection& CertList() noexcept { return *FCertList; }
  // Hours added to UTC to get local time; the local zone's at creation.
  double HoursOffsetFromGMT() const noexcept { return FHoursOffsetFromGMT; }
  void SetHoursOffsetFromGMT(double hours) noexcept { FHoursOffsetFromGMT = hours; }
  // Smallest accepted key size in RSA-equivalent bits (1024; 0 takes any).
  std::int32_t LeastKeyBitSize() const noexcept { return FLeastKeyBitSize; }
  void SetLeastKeyBitSize(std::int32_t bits) noexcept { FLeastKeyBitSize = bits; }
  // A second store consulted for issuers. The store itself, or a store
  // whose TrustedCACertificates lead back to this one, leave it none.
  TX509TrustedCertificates* TrustedCACertificates() const noexcept { return FTrustedCA; }
  void SetTrustedCACertificates(TX509TrustedCertificates* store);

  // Declared for callers that import a peer's certificate; never fired here.
  TBeforeImportTLSCertEvent BeforeImportTLSCert;
  // A certificate without a trusted issuer: setting ExplicitTrust accepts it.
  TCertNotTrustedEvent OnCertNotTrusted;
  // Every refusal of AddCertificate, with its status.
  TCertNotAcceptedEvent OnCertNotAccepted;
  // The last word on a certificate's policies (Accept starts as the verdict).
  TPolicyEvent OnCertPolicy;

  // The instant (UTC) validity is judged at; none (the default) is the
  // clock, read through HoursOffsetFromGMT.
  std::optional<TDateTime> ValidationTime() const noexcept { return FValidationTime; }
  void SetValidationTime(std::optional<TDateTime> utc) noexcept { FValidationTime = utc; }

  // ---- contents ---------------------------------------------------------
  std::int32_t CertCount() const noexcept;
  // A decoded copy of certificate i for the caller to keep (none for an
  // index outside 0 .. CertCount() - 1); changing it changes nothing here.
  ASN1Ref Certificates(std::int32_t index) const;
  // The certificate's encoding as stored (empty outside the range).
  std::string_view CertificateEncoding(std::int32_t index) const noexcept;
  // ExtractBasicConstraints of certificate i, read when it was stored (>= 0
  // a CA; -3 outside the range).
  std::int32_t CertificateBasicConstraints(std::int32_t index) const noexcept;
  std::int32_t CRLCount() const noexcept;
  // The stored CRL (shared, not a copy: do not change it); none outside.
  ASN1Ref CRLs(std::int32_t index) const;
  // The first certificate of the signer slot, or none.
  ASN1Ref SignerCertificate() const;
  // Set by every change, cleared by a successful load and by Clear.
  bool Modified() const noexcept { return FModified; }
  // The store image as the CertStore layout holds it: certList { [0]
  // signer, certificates, CRLs, [1] required and [2] accepted policies, [3]
  // S/MIME capabilities }, signatureAlgorithm, signature. Built on demand.
  ASN1Ref StoreDocument() const;

  // ---- look-ups -----------------------------------------------------------
  // The index of a stored certificate equal to Cert (by its MD5 digest, then
  // its encoding), or -1.
  std::int32_t IndexOfCert(TASN1Struct* Cert) const;
  // The index of a stored certificate whose encoding has this MD5 digest.
  std::int32_t IndexOfFingerprint(std::string_view md5) const;
  // The first stored CRL equal to CRL, or -1.
  std::int32_t IndexOfCRL(TASN1Struct* CRL) const;
  // The issuer of Cert: a stored certificate whose subject is Cert's issuer
  // Name and that passes IsIssuerCandidate, other than Cert itself; else
  // TrustedCACertificates' answer. Issuer is the store's decoded copy,
  // shared: read it, do not change it (Certificates(i) gives one to keep).
  bool FindIssuer(TASN1Struct* Cert, ASN1Ref& Issuer) const;
  // The first stored certificate that may have issued CRL (this store
  // only; IsCRLIssuerCandidate). The store's copy, shared.
  bool FindCRLIssuer(TASN1Struct* CRL, ASN1Ref& Issuer) const;
  // The first stored CRL that CACert may have issued whose issuing
  // distribution point reads and is the same scope as Scope.
  bool FindCRLForScope(TASN1Struct* CACert, const TX509issuingDistributionPoint& Scope,
                       ASN1Ref& CRL);
  // The first stored certificate with this subjectKeyIdentifier (an empty
  // KeyId never matches).
  bool FindBySubjectKeyIdentifier(std::string_view KeyId, ASN1Ref& Cert) const;
  std::int32_t IndexOfSubjectKeyIdentifier(std::string_view KeyId) const;
  // The S/MIME capabilities stored for Cert (the store's own node).
  bool FindSMIMECapabilities(TASN1Struct* Cert, TASN1Struct*& Capabilities);

  // ---- changes ------------------------------------------------------------
  std::int32_t AddCertificate(TASN1Struct* Cert, bool ExplicitTrust, bool AllowExpired,
                              TCertStatusCode& Status) override;
  // The verdict of AddCertificate without adding: the index of an equal
  // stored certificate, or -1.
  std::int32_t CheckCertificate(TASN1Struct* Cert, bool ExplicitTrust, bool AllowExpired,
                                TCertStatusCode& Status);
  // Removes every stored copy; true when there was one.
  bool RemoveCertificate(TASN1Struct* Cert);
  std::int32_t AddCRL(TASN1Struct* CRL, TCertStatusCode& Status) override;
  std::int32_t GetCRLs(TASN1Struct* CACert, ASN1Ref& List) override;
  // All certificates and CRLs go; policies, S/MIME list and signer stay.
  void Clear() override;
  // Replaces the contents with a signed store image read from the stream's
  // position (toolkit/x509/store_file): the decoder's errors, "Invalid
  // store image: ..." for a wrong layout, "Invalid format / No valid
  // signature" when its signature does not verify. On any failure the
  // store keeps what it held: certificates, indexes, CRLs, catalogue and
  // policy lists. A successful load empties the catalogue (unless the store
  // is loading from a form), replaces the policies the previous image added
  // with this image's (those the program set stay), refreshes the
  // catalogue and notifies the dependents.
  void LoadFromStream(Stream& stream);
  // The same from a file, opened for reading while other readers may have
  // it too and held against writers while it is read; a file that cannot
  // be opened raises EFOpenError.
  void LoadFromFile(const std::string& fileName);
  // The same from a CertStore document whose signature the caller has
  // checked.
  void LoadDocument(TASN1Struct* document);

  // ---- image sources (toolkit/x509/store_file) -----------------------------
  // The file loaded when set: setting another name loads it and drops
  // SCLFile and CertSource; a load that fails is absorbed and leaves the
  // name empty (and the contents as they were). Empty: nothing loads.
  const std::string& SCLFileName() const noexcept { return FSCLFileName; }
  void SetSCLFileName(const std::string& name);
  // The resource component whose image the store loads, now and whenever
  // the component takes a new image. Setting none only leaves the old
  // component; a component without an image is bound without loading. A
  // load that fails is absorbed and leaves SCLFile none (and the contents
  // as they were); a successful one empties SCLFileName and drops
  // CertSource.
  TResourceFile* SCLFile() const noexcept { return FSCLFile; }
  void SetSCLFile(TResourceFile* resource);
  // Reading the store from a saved form: between BeginLoading and Loaded
  // the image sources and the catalogue only record their settings;
  // Loaded loads SCLFileName (raising what the load raises), else
  // SCLFile's image, else refreshes the catalogue when CertSource is set.
  void BeginLoading();
  void Loaded();

  // ---- verification -------------------------------------------------------
  // Walks from Cert to the end of its chain in this store (or in
  // TrustedCACertificates): issuer validity and revocation, basic
  // constraints, name constraints (collected into Constraints), key usage,
  // certificate types, policy mappings, policies and policy constraints
  // (into Mappings and ValidPolicies). Any of the three may be null.
  bool VerifyChain(TASN1Struct* Cert, TCertStatusCode& Status, TPolicyMappings* Mappings,
                   TValidPolicies* ValidPolicies, TNameConstraintChain* Constraints,
                   bool AllowExpired);
  // Issuer may have issued Cert and its key verifies Cert's signature
  // (inherited DSA and EC parameters found along Issuer's chain).
  bool VerifyWithIssuer(TASN1Struct* Cert, TASN1Struct* Issuer);
  bool CheckPolicies(TASN1Struct* Cert, const TPolicyMappings& Mappings,
                     const TValidPolicies& ValidPolicies);
  // Whether a stored CRL revokes Cert: one whose verified issuer is Cert's
  // issuer, or an indirect one whose entry names Cert's issuer and whose
  // issuer Cert's distribution points name in their cRLIssuer. IsRevoked
  // also gives the entry (and takes the distribution points from the
  // issuer only).
  bool CheckRevoked(TASN1Struct* Cert);
  bool IsRevoked(TASN1Struct* Cert, TX509RevokedCertificate& Entry);
  // The key of Cert with domain parameters, inherited along the chain when
  // the key has none.
  bool FindDLParameters(TASN1Struct* Cert, TDLPublicKey& Key);
  bool FindECParameters(TASN1Struct* Cert, TECPublicKey& Key);

  // Revokes Cert: the next CRL of each scope of its distribution points
  // that covers Reason, signed by Signer for CACert (found as Cert's issuer
  // when empty), added with AddCRL. False, changing nothing, when there is
  // no scope, the signer refuses or AddCRL does not take a CRL with crcOK.
  // NextUpdate and InvalidityDate are local times (HoursOffsetFromGMT).
  bool RevokeCertificate(TASN1Struct* Cert, std::int32_t Reason, ASN1Ref& CACert,
                         TCRLSigner& Signer, TDateTime NextUpdate, TDateTime InvalidityDate,
                         std::string_view HoldInstruction);

  // ---- chaining -----------------------------------------------------------
  void UpdateCertList() override;
  std::int32_t GetCollectionCount() const override { return 1; }
  TCertificateCollection* GetCollection(std::int32_t index) const override;
  void SetCollection(std::int32_t index, TCertificateCollection* collection) override;
  void ExportTo(TCustomX509TrustedCertificates* dependent) override;

  // True on the creating thread (or, for a store created off the main
  // thread, raises "TX509TrustedCertificates.CheckThreadID: Called from the
  // wrong thread." on any other).
  bool CheckThreadID() const;

  // The store's own consistency: every index entry leads to the entry it
  // was made from, and every stored certificate decodes (tests and fuzzing).
  bool ContentsConsistent() const;

 protected:
  void ReferenceGone(TCustomX509TrustedCertificates* store) noexcept override;

 private:
  // A certificate of this store or of a TrustedCACertificates store.
  struct TIssuerSlot {
    const TX509TrustedCertificates* Store = nullptr;
    std::int32_t Index = -1;
    ASN1Ref Node() const;  // the cached decoded copy
    const store_detail::TStoredCertificate& Stored() const;
  };
  TDateTime ValidityInstant() const;
  bool IsValid(const TASN1Struct* cert) const;
  bool FindIssuerSlot(TASN1Struct* Cert, TIssuerSlot& slot) const;
  bool FindIssuerSlot(TASN1Struct* Cert, const TIssuerReference& reference,
                      TIssuerSlot& slot) const;
  bool IssuerBarredByKeyUsage(TASN1Struct* Cert) const;
  std::int32_t HeldCertificateCount() const noexcept;
  TCertStatusCode NotTrusted(TASN1Struct* Cert, bool ExplicitTrust);
  // What the checks of a new certificate read of it once, kept for storing.
  struct TNewCertificate {
    TIssuerReference Reference;
    TIssuerCandidate Candidate;
    std::int32_t BasicConstraints = -2;
  };
  std::int32_t Check(TASN1Struct* Cert, bool ExplicitTrust, bool AllowExpired,
                     TCertStatusCode& Status, TNewCertificate& read);
  TCertStatusCode CheckNewCertificate(TASN1Struct* Cert, bool ExplicitTrust, bool AllowExpired,
                                      TNewCertificate& read);
  TCertStatusCode CheckStoredCertificate(TASN1Struct* Cert, bool ExplicitTrust, bool AllowExpired);
  // The unlocked work of VerifyChain, VerifyWithIssuer and CheckRevoked.
  bool WalkChain(TASN1Struct* Cert, TCertStatusCode& Status, TPolicyMappings* Mappings,
                 TValidPolicies* ValidPolicies, TNameConstraintChain* Constraints,
                 bool AllowExpired);
  bool SignedBy(TASN1Struct* Cert, TASN1Struct* Issuer);
  // The signature part of SignedBy, for an issuer found as a candidate.
  bool SignatureVerifies(TASN1Struct* Cert, TASN1Struct* Issuer);
  bool Revoked(TASN1Struct* Cert);
  bool RevokingEntry(TASN1Struct* Cert, bool certPoints, TX509RevokedCertificate* Entry);
  // Visits (position, decoded copy) of each certificate that may have
  // issued CRL, in position order, until visit returns true.
  template <class Visit>
  bool VisitCRLIssuerCandidates(TASN1Struct* CRL, Visit visit) const;
  // The first candidate whose key verifies the CRL's signature (-1), and
  // whether there was any candidate.
  std::int32_t VerifiedCRLIssuer(TASN1Struct* CRL, bool& candidates);
  std::int32_t StoredCRLIssuer(std::int32_t index);
  TCertStatusCode PlaceCRL(TASN1Struct* CRL, std::int32_t& result,
                           std::unique_ptr<store_detail::TStoredCRL>& fresh);
  bool ResolveSignerKeyOf(TASN1Struct* Cert, TSignerKey& Key);
  bool KeyBitSize(TASN1Struct* Cert, std::uint32_t& bits);
  void Changed();
  void LoadImage(const TStoreImage& image);
  void LoadFromResource(TResourceFile& resource);
  static void ResourceTookImage(void* store, TResourceFile& resource);
  void LeaveResource() noexcept;

  mutable std::recursive_mutex FLock;
  std::unique_ptr<store_detail::TStoreContents> FContents;
  std::unique_ptr<TCertificateCollection> FCertList;
  std::vector<std::string> FAcceptedPolicies;
  std::vector<std::string> FRequiredPolicies;
  // The entries the last image loaded added to the two lists.
  std::vector<std::string> FImageAcceptedPolicies;
  std::vector<std::string> FImageRequiredPolicies;
  std::string FSCLFileName;
  TResourceFile* FSCLFile = nullptr;
  double FHoursOffsetFromGMT = 0;
  std::int32_t FLeastKeyBitSize = 1024;
  TX509TrustedCertificates* FTrustedCA = nullptr;
  std::optional<TDateTime> FValidationTime;
  bool FModified = false;
  std::thread::id FCreatorThreadID;
  bool FCreatedOnMainThread = true;
};

}  // namespace halvex
