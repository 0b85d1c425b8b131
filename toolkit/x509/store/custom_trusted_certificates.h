// The base of every trusted certificate store: the operations a store
// offers to others, and the chaining that lets one store copy from
// another.
//
// A store may name another as its CertSource and receive from it the
// certificates of one catalogue group (GroupIndex) and all its CRLs; the
// source keeps the stores that copy from it as its Dependents and exports
// to them whenever its contents change. Chains of sources never loop: a
// source that would lead back to the store is refused.
//
//   TX509TrustedCertificates all, servers;
//   servers.SetGroupIndex(2);
//   servers.SetCertSource(&all);   // servers now holds all's group 2
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/x509/store/cert_status.h"

namespace halvex {

class TCertificateCollection;

class TCustomX509TrustedCertificates {
 public:
  TCustomX509TrustedCertificates() = default;
  TCustomX509TrustedCertificates(const TCustomX509TrustedCertificates&) = delete;
  TCustomX509TrustedCertificates& operator=(const TCustomX509TrustedCertificates&) = delete;
  // Leaves its source, releases its dependents and tells every store that
  // refers to it.
  virtual ~TCustomX509TrustedCertificates();

  // The store this one copies from (none by default). Setting it: the old
  // source forgets this store; none, this store itself or a store that
  // copies from this one (directly or through others) leave it none;
  // otherwise this store is cleared (keeping its group) and the source
  // registers it and, unless loading, exports to it.
  TCustomX509TrustedCertificates* CertSource() const noexcept { return FCertSource; }
  void SetCertSource(TCustomX509TrustedCertificates* source);
  // The catalogue group copied from CertSource; negative (-1 at creation)
  // means none: setting a negative value clears the store.
  std::int32_t GroupIndex() const noexcept { return FGroupIndex; }
  void SetGroupIndex(std::int32_t group);
  // The stores whose CertSource is this one (not owned).
  const std::vector<TCustomX509TrustedCertificates*>& Dependents() const noexcept {
    return FDependents;
  }

  // ---- the operations, in the order of the class's virtual table ----------
  virtual void UpdateCertList() = 0;
  virtual void Clear() = 0;
  virtual std::int32_t GetCollectionCount() const { return 0; }
  virtual TCertificateCollection* GetCollection(std::int32_t index) const;
  virtual void SetCollection(std::int32_t index, TCertificateCollection* collection);
  // True when source is this store's CertSource and GroupIndex >= 0.
  virtual bool AcceptsExportFrom(const TCustomX509TrustedCertificates* source) const;
  virtual void ExportTo(TCustomX509TrustedCertificates* dependent) = 0;
  virtual std::int32_t AddCertificate(TASN1Struct* Cert, bool ExplicitTrust, bool AllowExpired,
                                      TCertStatusCode& Status) = 0;
  virtual std::int32_t AddCRL(TASN1Struct* CRL, TCertStatusCode& Status) = 0;
  // List becomes a new SEQUENCE holding copies of the stored CRLs CACert
  // may have issued; returns their count.
  virtual std::int32_t GetCRLs(TASN1Struct* CACert, ASN1Ref& List) = 0;

  // ExportTo for every dependent.
  void NotifyDependents();
  // What a source's ExportTo does to this store: clear it (keeping its
  // group), run fill (which adds the exported certificates and CRLs)
  // without refreshing after each, then refresh the catalogue once and
  // notify this store's own dependents.
  template <class Fill>
  void ReceiveExport(Fill fill) {
    ClearKeepingGroup();
    BeginUpdate();
    try {
      fill();
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    UpdateCertList();
    NotifyDependents();
  }

 protected:
  // Loading a saved form: source and group settings do not export yet.
  bool Loading() const noexcept { return FLoading; }
  void SetLoading(bool loading) noexcept { FLoading = loading; }
  // While updating (nested), added certificates and CRLs leave the
  // catalogue and the dependents alone; the caller refreshes once after.
  bool Updating() const noexcept { return FUpdating > 0; }
  void BeginUpdate() noexcept { ++FUpdating; }
  void EndUpdate() noexcept { --FUpdating; }
  // Clear, keeping the group (what a source does before exporting).
  void ClearKeepingGroup();
  // Clear's part of the chaining state.
  void ResetGroup() noexcept { FGroupIndex = -1; }

  // Another store refers to this one (TrustedCACertificates): it is told
  // through ReferenceGone when this store goes away.
  void AddReferrer(TCustomX509TrustedCertificates* referrer);
  void RemoveReferrer(TCustomX509TrustedCertificates* referrer) noexcept;
  // A store this one refers to is going away: drop every reference to it.
  virtual void ReferenceGone(TCustomX509TrustedCertificates* store) noexcept;

 private:
  bool LeadsBackTo(const TCustomX509TrustedCertificates* store) const noexcept;

  TCustomX509TrustedCertificates* FCertSource = nullptr;
  std::int32_t FGroupIndex = -1;
  std::vector<TCustomX509TrustedCertificates*> FDependents;
  std::vector<TCustomX509TrustedCertificates*> FReferrers;
  bool FLoading = false;
  int FUpdating = 0;
};

}  // namespace halvex
