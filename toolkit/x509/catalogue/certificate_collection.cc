/*
 * Owns the items and passes their changes on to the store. Add binds a new item at once or leaves
 * it pending; Refresh later has each item resolve itself. FRefreshing mutes change notices during
 * that pass, and FLoading puts off binding until the outermost EndLoading has the store update its
 * list.
 */
#include "toolkit/x509/catalogue/certificate_collection.h"

#include "toolkit/asn1/values/string_codecs.h"
#include "toolkit/x509/store/trusted_certificates.h"

namespace halvex {

TCertificateItem& TCertificateCollection::Add() {
  const auto position = std::int32_t(FItems.size());
  auto& item = *FItems.emplace_back(std::make_unique<TCertificateItem>(*this));
  // Binds directly rather than through SetCertIndex, so adding an item does not notify the
  // dependents.
  if (FOwner != nullptr && !Loading() && position < FOwner->CertCount())
    item.Bind(FOwner->Certificates(position));
  else
    item.FPendingIndex = position;
  return item;
}

void TCertificateCollection::Delete(std::int32_t index) {
  if (index >= 0 && index < Count()) FItems.erase(FItems.begin() + index);
}

void TCertificateCollection::Assign(const TCertificateCollection& source) {
  if (&source == this) return;
  Clear();
  // An unbound source item reports CertIndex -1, which leaves the copy with the binding or pending
  // position that Add gave it.
  for (const auto& item : source.FItems) Add().Assign(*item);
}

void TCertificateCollection::Refresh() {
  // The store notifies its dependents once after the refresh, not per item.
  const bool outer = !FRefreshing;
  // A successful Resolve ends in Changed, which ItemChanged drops while this is set. Only the
  // outermost call clears it, also when a certificate reader throws; otherwise later changes would
  // stay muted.
  FRefreshing = true;
  try {
    for (const auto& item : FItems) item->Resolve();
  } catch (...) {
    if (outer) FRefreshing = false;
    throw;
  }
  if (outer) FRefreshing = false;
}

void TCertificateCollection::ItemChanged(TCertificateItem&) {
  if (FOwner != nullptr && !FRefreshing) FOwner->NotifyDependents();
}

void TCertificateCollection::EndLoading() {
  // Loads may nest: only the last EndLoading updates the store, and one without a BeginLoading
  // does nothing.
  if (FLoading > 0 && --FLoading == 0 && FOwner != nullptr) FOwner->UpdateCertList();
}

std::string TCertificateCollection::GetAttr(std::int32_t index) {
  static const char* const kNames[] = {"GroupIndex", "CertIndex", "commonName", "organizationName",
                                       "organizationalUnitName"};
  return index >= 0 && index < GetAttrCount() ? kNames[index] : "";
}

std::string TCertificateCollection::GetItemAttr(std::int32_t attribute,
                                                const TCertificateItem& item) {
  std::string text;
  switch (attribute) {
    case 0: return std::to_string(item.GroupIndex());
    case 1: return std::to_string(item.CertIndex());
    case 2: WideToUTF8(item.Subject().commonName(), text); return text;
    case 3: WideToUTF8(item.Subject().organizationName(), text); return text;
    case 4: WideToUTF8(item.Subject().organizationalUnitName(), text); return text;
    default: return item.DisplayName();
  }
}

}  // namespace halvex
