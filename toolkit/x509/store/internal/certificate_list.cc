#include "toolkit/x509/store/internal/certificate_list.h"

#include <algorithm>
#include <cstring>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/sym/hash/hash.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/cert/cert_signature.h"
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex::store_detail {

namespace {

template <class Map>
void EraseEntry(Map& index, const typename Map::key_type& key, std::int32_t position) {
  auto range = index.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == position) {
      index.erase(it);
      return;
    }
  }
}

template <class Map>
void ShiftDown(Map& index, std::int32_t removed) {
  for (auto& entry : index)
    if (entry.second > removed) --entry.second;
}

template <class Map, class Key>
bool HasEntry(const Map& index, const Key& key, std::int32_t position) {
  auto range = index.equal_range(key);
  return std::any_of(range.first, range.second,
                     [&](const auto& entry) { return entry.second == position; });
}

}  // namespace

TFingerprint FingerprintOf(std::string_view encoding) {
  const std::string digest = DigestOf(haMD5, encoding);
  TFingerprint fingerprint{};
  std::memcpy(fingerprint.data(), digest.data(), std::min(digest.size(), fingerprint.size()));
  return fingerprint;
}

void CheckCertificateReads(TASN1Struct* cert) {
  TASN1Struct* name = nullptr;
  if (ExtractSubjectNode(cert, name) != 0 || ExtractIssuerNode(cert, name) != 0)
    throw EX509SyntaxError("Syntax error: no subject or issuer name");
  ExtractKeyUsage(cert);
  ExtractBasicConstraints(cert);
  ExtractSubjectKeyIdentifier(cert);
  ExtractAuthorityKeyIdentifier(cert);
}

std::unique_ptr<TStoredCertificate> TStoredCertificate::Of(TASN1Struct* cert) {
  CheckCertificateReads(cert);
  auto item = std::make_unique<TStoredCertificate>();
  item->Encoding = x509_nodes::EncodingOf(cert);
  item->Fingerprint = FingerprintOf(item->Encoding);
  TIssuerCandidate candidate = IssuerCandidateOf(cert);
  item->SubjectKeyId = std::move(candidate.SubjectKeyId);
  item->MayIssueCertificates = candidate.MayIssueCertificates;
  item->BasicConstraints = ExtractBasicConstraints(cert);
  // The subject's octets are somewhere in the encoding (a self-issued
  // certificate has them twice; either copy will do).
  const std::size_t at = candidate.SubjectName.empty() ? std::string::npos
                                                       : item->Encoding.find(candidate.SubjectName);
  if (at != std::string::npos) {
    item->FSubjectOffset = std::uint32_t(at);
    item->FSubjectLength = std::uint32_t(candidate.SubjectName.size());
  } else if (!candidate.SubjectName.empty()) {
    // A subject that the encoding does not hold as it is (a tree edited
    // since it was decoded writes it anew).
    item->FSubjectLength = std::uint32_t(candidate.SubjectName.size());
    item->FSubjectCopy = std::move(candidate.SubjectName);
  }
  return item;
}

TCertificateList::~TCertificateList() { Clear(); }

ASN1Ref TCertificateList::Node(std::int32_t index) {
  TStoredCertificate& item = *FItems[std::size_t(index)];
  if (item.FNode) {
    FCache.splice(FCache.begin(), FCache, item.FCacheSlot);
    return item.FNode;
  }
  item.FNode = NewNode(index);
  FCache.push_front(&item);
  item.FCacheSlot = FCache.begin();
  if (FCache.size() > kCachedNodes) Uncache(*FCache.back());
  return item.FNode;
}

ASN1Ref TCertificateList::NewNode(std::int32_t index) const {
  const TStoredCertificate& item = *FItems[std::size_t(index)];
  ASN1Ref node = ASN1Ref::Create();
  node->SetReadOnly(true);
  ASN1FromString(item.Encoding, node);
  return node;
}

void TCertificateList::Uncache(TStoredCertificate& item) noexcept {
  if (!item.FNode) return;
  FCache.erase(item.FCacheSlot);
  item.FNode.reset();
}

std::int32_t TCertificateList::Append(std::unique_ptr<TStoredCertificate> item) {
  const auto position = std::int32_t(FItems.size());
  FItems.reserve(FItems.size() + 1);
  TStoredCertificate& stored = *item;
  FItems.push_back(std::move(item));
  FFingerprintIndex.emplace(stored.Fingerprint, position);
  if (stored.FSubjectLength > 0) FSubjectIndex.emplace(stored.Subject(), position);
  if (!stored.SubjectKeyId.empty()) FKeyIdIndex.emplace(stored.SubjectKeyId, position);
  return position;
}

void TCertificateList::Remove(std::int32_t index) {
  TStoredCertificate& item = *FItems[std::size_t(index)];
  EraseEntry(FFingerprintIndex, item.Fingerprint, index);
  if (item.FSubjectLength > 0) EraseEntry(FSubjectIndex, item.Subject(), index);
  if (!item.SubjectKeyId.empty())
    EraseEntry(FKeyIdIndex, std::string_view(item.SubjectKeyId), index);
  ShiftDown(FFingerprintIndex, index);
  ShiftDown(FSubjectIndex, index);
  ShiftDown(FKeyIdIndex, index);
  Uncache(item);
  FItems.erase(FItems.begin() + index);
}

void TCertificateList::Clear() noexcept {
  FFingerprintIndex.clear();
  FSubjectIndex.clear();
  FKeyIdIndex.clear();
  FCache.clear();
  FItems.clear();
}

void TCertificateList::Swap(TCertificateList& other) noexcept {
  FItems.swap(other.FItems);
  FFingerprintIndex.swap(other.FFingerprintIndex);
  FSubjectIndex.swap(other.FSubjectIndex);
  FKeyIdIndex.swap(other.FKeyIdIndex);
  FCache.swap(other.FCache);
}

bool TCertificateList::IndexesMatch() const {
  std::size_t subjects = 0, keys = 0;
  for (std::int32_t i = 0; i < Count(); ++i) {
    const TStoredCertificate& item = At(i);
    if (FingerprintOf(item.Encoding) != item.Fingerprint ||
        !HasEntry(FFingerprintIndex, item.Fingerprint, i))
      return false;
    if (item.FSubjectLength > 0) {
      ++subjects;
      if (!HasEntry(FSubjectIndex, item.Subject(), i)) return false;
    }
    if (!item.SubjectKeyId.empty()) {
      ++keys;
      if (!HasEntry(FKeyIdIndex, std::string_view(item.SubjectKeyId), i)) return false;
    }
  }
  return FFingerprintIndex.size() == FItems.size() && FSubjectIndex.size() == subjects &&
         FKeyIdIndex.size() == keys;
}

}  // namespace halvex::store_detail
