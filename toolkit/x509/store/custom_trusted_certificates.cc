/*
 * Links stores to one another and undoes the links when one goes away. A store that copies from a
 * source stands in that source's FDependents, and contents pass down these links through the
 * virtual ExportTo; a store that refers to another stands in its FReferrers. The links are plain
 * pointers that own nothing, so the destructor clears both directions before the object is gone.
 */
#include "toolkit/x509/store/custom_trusted_certificates.h"

#include <algorithm>

namespace halvex {

namespace {

void Drop(std::vector<TCustomX509TrustedCertificates*>& list,
          const TCustomX509TrustedCertificates* store) noexcept {
  list.erase(std::remove(list.begin(), list.end(), store), list.end());
}

}  // namespace

TCustomX509TrustedCertificates::~TCustomX509TrustedCertificates() {
  if (FCertSource != nullptr) Drop(FCertSource->FDependents, this);
  for (TCustomX509TrustedCertificates* dependent : FDependents) dependent->FCertSource = nullptr;
  // Each referrer drops its reference (and so leaves this list).
  while (!FReferrers.empty()) {
    TCustomX509TrustedCertificates* referrer = FReferrers.back();
    // Popped before the call, so the loop ends even when ReferenceGone does nothing, as the base
    // version does. A RemoveReferrer made from inside it then finds nothing to drop.
    FReferrers.pop_back();
    referrer->ReferenceGone(this);
  }
}

TCertificateCollection* TCustomX509TrustedCertificates::GetCollection(std::int32_t) const {
  return nullptr;
}

void TCustomX509TrustedCertificates::SetCollection(std::int32_t, TCertificateCollection*) {}

bool TCustomX509TrustedCertificates::AcceptsExportFrom(
    const TCustomX509TrustedCertificates* source) const {
  return source != nullptr && source == FCertSource && FGroupIndex >= 0;
}

bool TCustomX509TrustedCertificates::LeadsBackTo(
    const TCustomX509TrustedCertificates* store) const noexcept {
  // Does this store, or any store that copies from it, equal store? The
  // dependency graph has no loops, so the walk ends.
  if (this == store) return true;
  return std::any_of(FDependents.begin(), FDependents.end(),
                     [store](const auto* dependent) { return dependent->LeadsBackTo(store); });
}

void TCustomX509TrustedCertificates::SetCertSource(TCustomX509TrustedCertificates* source) {
  if (FCertSource != nullptr) Drop(FCertSource->FDependents, this);
  FCertSource = nullptr;
  // If A copies from B, B.SetCertSource(&A) finds A among B's dependents and stops here. The old
  // source has been left by then, so a refused call still ends with no source.
  if (source == nullptr || LeadsBackTo(source)) return;
  ClearKeepingGroup();
  // The link comes before the export because AcceptsExportFrom is true only for the current
  // FCertSource.
  FCertSource = source;
  source->FDependents.push_back(this);
  if (!source->Loading()) source->ExportTo(this);
}

void TCustomX509TrustedCertificates::SetGroupIndex(std::int32_t group) {
  if (group < 0) {
    Clear();
    return;
  }
  // Stored before the export, so that a source asking for GroupIndex() gets the new group.
  FGroupIndex = group;
  if (FCertSource != nullptr && !Loading()) FCertSource->ExportTo(this);
}

void TCustomX509TrustedCertificates::ClearKeepingGroup() {
  const std::int32_t group = FGroupIndex;
  Clear();
  FGroupIndex = group;
}

void TCustomX509TrustedCertificates::NotifyDependents() {
  // A copy: an export may change who depends on whom.
  const std::vector<TCustomX509TrustedCertificates*> dependents = FDependents;
  for (TCustomX509TrustedCertificates* dependent : dependents) ExportTo(dependent);
}

void TCustomX509TrustedCertificates::AddReferrer(TCustomX509TrustedCertificates* referrer) {
  if (std::find(FReferrers.begin(), FReferrers.end(), referrer) == FReferrers.end())
    FReferrers.push_back(referrer);
}

void TCustomX509TrustedCertificates::RemoveReferrer(
    TCustomX509TrustedCertificates* referrer) noexcept {
  Drop(FReferrers, referrer);
}

void TCustomX509TrustedCertificates::ReferenceGone(TCustomX509TrustedCertificates*) noexcept {}

}  // namespace halvex
