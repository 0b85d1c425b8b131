// The catalogue of a trusted store (its CertList): items that each point
// at one stored certificate, by position (CertIndex) or by the MD5
// fingerprint of its encoding (CertId), and carry the group number that
// decides which certificates a dependent store receives.
//
// Items are made by whoever fills the catalogue; the store never makes
// them. A refresh (the store's UpdateCertList, after it loads or adds)
// binds every item that has no certificate yet: by CertId when the store
// holds that fingerprint, else by its pending CertIndex.
//
//   TCertificateItem& item = store.CertList().Add();   // position 0: pending index 0
//   item.SetGroupIndex(2);
//   store.AddCertificate(cert, true, false, status);   // binds the item to cert
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex {

class TX509TrustedCertificates;
class TCertificateCollection;

class TCertificateItem {
 public:
  explicit TCertificateItem(TCertificateCollection& collection);

  // The store's index of the item's certificate (-1 when unbound). Setting
  // a valid index binds the item to that certificate; a larger one is kept
  // pending until the store holds it; a negative one unbinds (unless a
  // CertId names the certificate).
  std::int32_t CertIndex() const;
  void SetCertIndex(std::int32_t index);
  // The group number (0 by default); a change makes the store export to
  // its dependents.
  std::int32_t GroupIndex() const noexcept { return FGroupIndex; }
  void SetGroupIndex(std::int32_t group);
  // The MD5 fingerprint of the certificate's encoding, 32 upper-case
  // hexadecimal digits (empty while unbound and not read from a saved form).
  const std::string& CertId() const noexcept { return FCertId; }
  // The bound certificate (shared with nobody), or nullptr.
  TASN1Struct* Certificate() const noexcept { return FCert.get(); }
  // Copies CertIndex (through its setter) and GroupIndex.
  void Assign(const TCertificateItem& source);

 private:
  friend class TCertificateCollection;
  void Bind(ASN1Ref cert);
  // Resolving on refresh: CertId first, then the pending index.
  void Resolve();

  TCertificateCollection& FCollection;
  ASN1Ref FCert;
  std::int32_t FGroupIndex = 0;
  std::int32_t FPendingIndex = -1;
  std::string FCertId;
};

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
  // store holds one, else pending on that position.
  TCertificateItem& Add();
  void Delete(std::int32_t index);
  void Clear() noexcept { FItems.clear(); }
  // Empties this catalogue and adds one item per item of source, assigned
  // from it.
  void Assign(const TCertificateCollection& source);
  // Binds every unbound item.
  void Refresh();
  // An item changed: the store exports to its dependents.
  void ItemChanged();

 private:
  TX509TrustedCertificates* FOwner;
  std::vector<std::unique_ptr<TCertificateItem>> FItems;
};

}  // namespace halvex
