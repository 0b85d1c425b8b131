// TX509TrustedCertificates: construction, settings, contents, look-ups,
// removal and loading. The verdicts are in certificate_check.cc.
#include "toolkit/x509/store/trusted_certificates.h"

#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/util/os_clock.h"
#include "toolkit/util/os_thread.h"
#include "toolkit/util/stream.h"
#include "toolkit/x509/catalogue/certificate_collection.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_signature.h"
#include "toolkit/x509/internal/node_shapes.h"
#include "toolkit/x509/store/internal/store_contents.h"
#include "toolkit/x509/store/internal/store_lookup.h"

namespace halvex {

using namespace x509_nodes;
using store_detail::TStoreContents;

// FContents is declared before FCertList, so the contents already exist when the collection
// receives this store, and they are destroyed after it.
TX509TrustedCertificates::TX509TrustedCertificates()
    : FContents(std::make_unique<TStoreContents>()),
      FCertList(std::make_unique<TCertificateCollection>(this)),
      FHoursOffsetFromGMT(os::LocalHoursOffsetFromGMT()),
      FCreatorThreadID(std::this_thread::get_id()),
      FCreatedOnMainThread(os::IsMainThread()) {
  HALVEX_ASSERT(kUnitMpX509, CertStoreRoot() != nullptr,
                "MPX509 not initialized: Call HalvexInit.InitMPX509 to correct.");
}

TX509TrustedCertificates::~TX509TrustedCertificates() {
  LeaveResource();
  // Undoes the AddReferrer of SetTrustedCACertificates, so the other store is not left with a
  // pointer to this one.
  if (FTrustedCA != nullptr) FTrustedCA->RemoveReferrer(this);
}

// The program's list replaces the whole list, the entries an image added
// among them.
void TX509TrustedCertificates::SetAcceptedPolicies(std::vector<std::string> policies) {
  FAcceptedPolicies = std::move(policies);
  // The record of image entries must go too. If an image added 1.2.3 and the program then sets
  // 1.2.3 itself, a stale record would make the next LoadImage remove the program's entry.
  FImageAcceptedPolicies.clear();
}

void TX509TrustedCertificates::SetRequiredPolicies(std::vector<std::string> policies) {
  FRequiredPolicies = std::move(policies);
  FImageRequiredPolicies.clear();
}

void TX509TrustedCertificates::SetTrustedCACertificates(TX509TrustedCertificates* store) {
  if (FTrustedCA != nullptr) FTrustedCA->RemoveReferrer(this);
  // Cleared before the walk, so a refused store leaves no issuer store, not the previous one. With
  // A already pointing to B, giving A to B visits A, then meets B itself and returns with B's link
  // empty.
  FTrustedCA = nullptr;
  // Issuer look-ups follow TrustedCACertificates from store to store: a
  // store that leads back here would make them endless.
  for (const TX509TrustedCertificates* next = store; next != nullptr; next = next->FTrustedCA)
    if (next == this) return;
  FTrustedCA = store;
  if (store != nullptr) store->AddReferrer(this);
}

void TX509TrustedCertificates::ReferenceGone(TCustomX509TrustedCertificates* store) noexcept {
  if (store == FTrustedCA) FTrustedCA = nullptr;
}

// ---- contents ----------------------------------------------------------------

std::int32_t TX509TrustedCertificates::CertCount() const noexcept {
  return FContents->Certificates.Count();
}

ASN1Ref TX509TrustedCertificates::Certificates(std::int32_t index) const {
  if (index < 0 || index >= CertCount()) return {};
  return FContents->Certificates.NewNode(index);
}

std::string_view TX509TrustedCertificates::CertificateEncoding(std::int32_t index) const noexcept {
  if (index < 0 || index >= CertCount()) return {};
  // The view refers to data held by the stored entry; copy it before removing certificates or
  // loading an image.
  return FContents->Certificates.At(index).Encoding;
}

std::int32_t TX509TrustedCertificates::CertificateBasicConstraints(
    std::int32_t index) const noexcept {
  if (index < 0 || index >= CertCount()) return -3;
  return FContents->Certificates.At(index).BasicConstraints;
}

std::int32_t TX509TrustedCertificates::CRLCount() const noexcept { return FContents->CRLs.Count(); }

ASN1Ref TX509TrustedCertificates::CRLs(std::int32_t index) const {
  if (index < 0 || index >= CRLCount()) return {};
  return FContents->CRLs.At(index).Node;
}

// The slot is decoded afresh on each call, so the result shares no nodes with the store. A first
// item that is not a sequence, or is an empty one, means there is no signer.
ASN1Ref TX509TrustedCertificates::SignerCertificate() const {
  ASN1Ref slot = ASN1Ref::Create();
  ASN1FromString(FContents->SignerSlot, slot);
  TASN1Struct* first = Item(slot.get(), 0);
  if (!IsSequence(first) || Count(first) == 0) return {};
  return ASN1Ref(first);
}

ASN1Ref TX509TrustedCertificates::StoreDocument() const {
  ASN1Ref document = ASN1Ref::Create();
  document->SetReadOnly(true);
  ASN1FromString(FContents->Image(), document);
  return document;
}

// ---- look-ups ------------------------------------------------------------------

std::int32_t TX509TrustedCertificates::IndexOfCert(TASN1Struct* Cert) const {
  if (Cert == nullptr) return -1;
  return store_detail::IndexOf(FContents->Certificates, Cert);
}

std::int32_t TX509TrustedCertificates::IndexOfFingerprint(std::string_view md5) const {
  store_detail::TFingerprint key{};
  // The key takes the raw digest bytes. A digest written as 32 hex digits has the wrong length and
  // gives -1, and the check also keeps the copy below within the key.
  if (md5.size() != key.size()) return -1;
  std::copy(md5.begin(), md5.end(), key.begin());
  std::int32_t found = -1;
  FContents->Certificates.VisitFingerprint(key, [&](std::int32_t i) {
    found = i;
    return true;
  });
  return found;
}

ASN1Ref TX509TrustedCertificates::TIssuerSlot::Node() const {
  return Store->FContents->Certificates.Node(Index);
}

const store_detail::TStoredCertificate& TX509TrustedCertificates::TIssuerSlot::Stored() const {
  return Store->FContents->Certificates.At(Index);
}

bool TX509TrustedCertificates::FindIssuerSlot(TASN1Struct* Cert, TIssuerSlot& slot) const {
  return FindIssuerSlot(Cert, IssuerReferenceOf(Cert), slot);
}

// Asks this store first and goes on to FTrustedCA only when nothing is found here, so a local
// issuer wins. The reference is read from Cert once and reused in every store asked. The recursion
// ends because SetTrustedCACertificates admits no loop.
bool TX509TrustedCertificates::FindIssuerSlot(TASN1Struct* Cert, const TIssuerReference& reference,
                                              TIssuerSlot& slot) const {
  const std::int32_t found = store_detail::IssuerOf(FContents->Certificates, Cert, reference);
  if (found >= 0) {
    // An index means something only in the store it came from, so the slot records both.
    slot = {this, found};
    return true;
  }
  return FTrustedCA != nullptr && FTrustedCA->FindIssuerSlot(Cert, reference, slot);
}

bool TX509TrustedCertificates::IssuerBarredByKeyUsage(TASN1Struct* Cert) const {
  const TIssuerReference reference = IssuerReferenceOf(Cert);
  // Unlike FindIssuerSlot, a store without a hit does not settle the answer, and one store that
  // reports a bar is enough.
  for (const TX509TrustedCertificates* store = this; store != nullptr; store = store->FTrustedCA)
    if (store_detail::IssuerBarredByKeyUsage(store->FContents->Certificates, reference))
      return true;
  return false;
}

bool TX509TrustedCertificates::FindIssuer(TASN1Struct* Cert, ASN1Ref& Issuer) const {
  TIssuerSlot slot;
  if (Cert == nullptr || !FindIssuerSlot(Cert, slot)) return false;
  Issuer = slot.Node();
  return true;
}

std::int32_t TX509TrustedCertificates::IndexOfSubjectKeyIdentifier(std::string_view KeyId) const {
  // An empty identifier stands for none in stored entries, so it must not be looked up as a value.
  if (KeyId.empty()) return -1;
  std::int32_t found = -1;
  FContents->Certificates.VisitKeyId(KeyId, [&](std::int32_t i) {
    found = i;
    return true;
  });
  return found;
}

bool TX509TrustedCertificates::FindBySubjectKeyIdentifier(std::string_view KeyId,
                                                          ASN1Ref& Cert) const {
  const std::int32_t found = IndexOfSubjectKeyIdentifier(KeyId);
  if (found < 0) return false;
  // Hands out a newly decoded copy the caller may change, unlike FindIssuer, which shares the
  // cached node.
  Cert = Certificates(found);
  return true;
}

std::int32_t TX509TrustedCertificates::HeldCertificateCount() const noexcept {
  // Every store an issuer look-up may reach (TrustedCACertificates never
  // loop, see their setter).
  std::int32_t count = 0;
  // Certificates are counted per store: 3 here and 5 in the next store give 8, even if one is held
  // in both.
  for (const TX509TrustedCertificates* store = this; store != nullptr; store = store->FTrustedCA)
    count += store->CertCount();
  return count;
}

// ---- changes -------------------------------------------------------------------

void TX509TrustedCertificates::Changed() {
  // Set before the early return, so a change made during an update still marks the store modified.
  // Only the catalogue refresh and the notification are skipped then.
  FModified = true;
  if (Updating()) return;
  UpdateCertList();
  NotifyDependents();
}

bool TX509TrustedCertificates::RemoveCertificate(TASN1Struct* Cert) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  bool removed = false;
  // Looks the certificate up again after each removal, since positions may have shifted and
  // further copies may remain. A null Cert gives -1 at once and the result is false.
  for (std::int32_t i = IndexOfCert(Cert); i >= 0; i = IndexOfCert(Cert)) {
    FContents->Certificates.Remove(i);
    FModified = true;
    removed = true;
  }
  return removed;
}

void TX509TrustedCertificates::Clear() {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  // Policies added by an image stay, together with the record of them, so the next LoadImage can
  // still take them out.
  FContents->Certificates.Clear();
  FContents->CRLs.Clear();
  HALVEX_ASSERT(kUnitMpX509, CertCount() == 0 && CRLCount() == 0, "Assertion failure");
  FModified = false;
  ResetGroup();
}

// ---- the catalogue and the dependents ----------------------------------------------

void TX509TrustedCertificates::UpdateCertList() { FCertList->Refresh(); }

TCertificateCollection* TX509TrustedCertificates::GetCollection(std::int32_t index) const {
  return index == 0 ? FCertList.get() : nullptr;
}

void TX509TrustedCertificates::SetCollection(std::int32_t index,
                                             TCertificateCollection* collection) {
  // Copies into the store's own collection, so pointers from GetCollection stay valid and the
  // caller keeps its object.
  if (index == 0 && collection != nullptr) FCertList->Assign(*collection);
}

// Offers the dependent the held certificates of its group, then all CRLs. Certificates must go
// first, because AddCRL looks for a CRL's issuer among those the receiver holds. The statuses are
// not examined: an entry the dependent refuses is left out and the export goes on.
void TX509TrustedCertificates::ExportTo(TCustomX509TrustedCertificates* dependent) {
  if (dependent == nullptr || !dependent->AcceptsExportFrom(this)) return;
  const std::int32_t group = dependent->GroupIndex();
  dependent->ReceiveExport([&] {
    TCertStatusCode status;
    for (std::int32_t i = 0; i < FCertList->Count(); ++i) {
      // Only certificates still held: an item keeps the certificate it was
      // bound to after the store removed it.
      TCertificateItem& item = FCertList->Items(i);
      if (item.GroupIndex() != group) continue;
      if (TASN1Struct* cert = item.StoredCertificate())
        dependent->AddCertificate(cert, true, false, status);
    }
    for (std::int32_t i = 0; i < CRLCount(); ++i)
      dependent->AddCRL(FContents->CRLs.At(i).Node.get(), status);
  });
}

// ---- threads -------------------------------------------------------------------

bool TX509TrustedCertificates::CheckThreadID() const {
  const bool same = std::this_thread::get_id() == FCreatorThreadID;
  // A store created on the main thread answers false on another thread; one created elsewhere
  // reaches the throw.
  if (FCreatedOnMainThread || same) return same;
  throw Exception("TX509TrustedCertificates.CheckThreadID: Called from the wrong thread.");
}

bool TX509TrustedCertificates::ContentsConsistent() const {
  const store_detail::TCertificateList& list = FContents->Certificates;
  if (!list.IndexesMatch()) return false;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    try {
      // NewNode decodes the stored bytes again, where the cached node could hide damage to them.
      const ASN1Ref node = list.NewNode(i);
      if (EncodingOf(node.get()) != list.At(i).Encoding) return false;
      TASN1Struct* subject = nullptr;
      // A subject that cannot be extracted is not compared and does not fail the check.
      if (ExtractSubjectNode(node.get(), subject) == 0 &&
          EncodingOf(subject) != list.At(i).Subject())
        return false;
    } catch (const Exception&) {
      // A stored encoding that raises while decoding counts as inconsistent, so the caller gets
      // false instead of the exception.
      return false;
    }
  }
  return true;
}

}  // namespace halvex
