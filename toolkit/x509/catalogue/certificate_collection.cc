#include "toolkit/x509/catalogue/certificate_collection.h"

#include "toolkit/sym/hash/hash.h"
#include "toolkit/x509/internal/node_shapes.h"
#include "toolkit/x509/store/trusted_certificates.h"

namespace halvex {

namespace {

std::string UpperHex(std::string_view octets) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(octets.size() * 2);
  for (unsigned char c : octets) {
    text.push_back(kDigits[c >> 4]);
    text.push_back(kDigits[c & 15]);
  }
  return text;
}

int HexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A CertId as fingerprint octets: 16 characters are the old binary form,
// anything else hexadecimal with other characters skipped.
std::string FingerprintOfId(const std::string& id) {
  if (id.size() == 16) return id;
  std::string octets;
  int high = -1;
  for (char c : id) {
    const int v = HexValue(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      octets.push_back(char(high << 4 | v));
      high = -1;
    }
  }
  return octets;
}

}  // namespace

TCertificateItem::TCertificateItem(TCertificateCollection& collection) : FCollection(collection) {}

std::int32_t TCertificateItem::CertIndex() const {
  TX509TrustedCertificates* store = FCollection.Owner();
  if (!FCert || store == nullptr) return -1;
  return store->IndexOfCert(FCert.get());
}

void TCertificateItem::SetCertIndex(std::int32_t index) {
  TX509TrustedCertificates* store = FCollection.Owner();
  if (index >= 0 && store != nullptr) {
    if (index >= store->CertCount()) {
      FPendingIndex = index;
      return;
    }
    Bind(store->Certificates(index));
    FCollection.ItemChanged();
    return;
  }
  if (FCertId.empty()) FCert.reset();
}

void TCertificateItem::SetGroupIndex(std::int32_t group) {
  FGroupIndex = group;
  FCollection.ItemChanged();
}

void TCertificateItem::Assign(const TCertificateItem& source) {
  SetCertIndex(source.CertIndex());
  FGroupIndex = source.FGroupIndex;
}

void TCertificateItem::Bind(ASN1Ref cert) {
  FCert = std::move(cert);
  if (FCert) FCertId = UpperHex(DigestOf(haMD5, x509_nodes::EncodingOf(FCert.get())));
}

void TCertificateItem::Resolve() {
  if (FCert) return;
  TX509TrustedCertificates* store = FCollection.Owner();
  if (store == nullptr) return;
  if (!FCertId.empty()) {
    const std::string fingerprint = FingerprintOfId(FCertId);
    if (FCertId.size() == 16) FCertId = UpperHex(fingerprint);
    const std::int32_t found = store->IndexOfFingerprint(fingerprint);
    if (found >= 0) FPendingIndex = found;
  }
  if (FPendingIndex >= 0 && FPendingIndex < store->CertCount())
    Bind(store->Certificates(FPendingIndex));
}

TCertificateItem& TCertificateCollection::Add() {
  const auto position = std::int32_t(FItems.size());
  auto& item = *FItems.emplace_back(std::make_unique<TCertificateItem>(*this));
  if (FOwner != nullptr && position < FOwner->CertCount())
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
  for (const auto& item : source.FItems) Add().Assign(*item);
}

void TCertificateCollection::Refresh() {
  for (const auto& item : FItems) item->Resolve();
}

void TCertificateCollection::ItemChanged() {
  if (FOwner != nullptr) FOwner->NotifyDependents();
}

}  // namespace halvex
