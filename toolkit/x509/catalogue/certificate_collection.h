// The catalogue of a trusted store (its CertList): the items that each
// point at one stored certificate (certificate_item.h), and the attribute
// queries list editors ask of them.
//
// Items are made by whoever fills the catalogue; the store never makes
// them. A refresh (the store's UpdateCertList, after it loads or adds)
// binds every item that has no certificate yet: by CertId when the store
// holds that fingerprint, else by its pending CertIndex. While the
// catalogue is being loaded (a saved catalogue read back: BeginLoading ..
// EndLoading), CertIndex and CertId only record their values; EndLoading
// refreshes.
//
//   TCertificateItem& item = store.CertList().Add();   // position 0: pending index 0
//   item.SetGroupIndex(2);
//   store.AddCertificate(cert, true, false, status);   // binds the item to cert
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/x509/catalogue/certificate_item.h"

namespace halvex {

class TX509TrustedCertificates;

class TCertificateCollection {
 public:
  explicit TCertificateCollection(TX509TrustedCertificates* owner) : FOwner(owner) {}
  TCertificateCollection(const TCertificateCollection&) = delete;
  TCertificateCollection& operator=(const TCertificateCollection&) = delete;

  TX509TrustedCertificates* Owner() const noexcept { return FOwner; }
  std::int32_t Count() const noexcept { return std::int32_t(FItems.size()); }
  TCertificateItem& Items(std::int32_t index) { return *FItems.at(std::size_t(index)); }
  const TCertificateItem& Items(std::int32_t index) const { return *FItems.at(std::size_t(index)); }
  // A new item at the end: bound to the certificate at its position when the
  // store holds one (and the catalogue is not loading), else pending on
  // that position.
  TCertificateItem& Add();
  void Delete(std::int32_t index);
  void Clear() noexcept { FItems.clear(); }
  // Empties this catalogue and adds one item per item of source, assigned
  // from it (a catalogue assigned to itself stays as it is).
  void Assign(const TCertificateCollection& source);
  // Binds every unbound item.
  void Refresh();
  // An item changed: the store exports to its dependents.
  void ItemChanged(TCertificateItem& item);

  // A saved catalogue being read back.
  void BeginLoading() noexcept { ++FLoading; }
  void EndLoading();
  bool Loading() const noexcept { return FLoading > 0; }

  // The attributes list editors show: 5, and "GroupIndex", "CertIndex",
  // "commonName", "organizationName", "organizationalUnitName" (empty for
  // any other index); an item's value of one of them (the display name for
  // any other).
  static std::int32_t GetAttrCount() noexcept { return 5; }
  static std::string GetAttr(std::int32_t index);
  static std::string GetItemAttr(std::int32_t attribute, const TCertificateItem& item);

 private:
  TX509TrustedCertificates* FOwner;
  std::vector<std::unique_ptr<TCertificateItem>> FItems;
  int FLoading = 0;
  bool FRefreshing = false;
};

}  // namespace halvex
