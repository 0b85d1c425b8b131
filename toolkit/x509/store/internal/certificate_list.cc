/*
 * Stores certificates as encodings and finds them again by fingerprint, subject, key identifier or
 * last octets. TStoredCertificate::Of reads a decoded node once into a record; Append takes
 * ownership of it and enters its position in the indexes, which Remove and Clear keep in step with
 * FItems. Node decodes on demand and keeps recent trees in a bounded cache. A position is simply
 * an index into FItems, so a removal renumbers what follows. Only the cache is locked here:
 * whoever changes the list must keep other users out.
 */
#include "toolkit/x509/store/internal/certificate_list.h"

#include <algorithm>
#include <cstring>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/sym/hash/hash.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/cert/cert_signature.h"
#include "toolkit/x509/internal/key_checks.h"
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex::store_detail {

namespace {

template <class Map>
void EraseEntry(Map& index, const typename Map::key_type& key, std::int32_t position) {
  auto range = index.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    // Equal keys can belong to several certificates, so the position picks the entry. Erasing
    // invalidates the iterator, hence the immediate return.
    if (it->second == position) {
      index.erase(it);
      return;
    }
  }
}

template <class Map>
void ShiftDown(Map& index, std::int32_t removed) {
  // Only the mapped values change, so the map's ordering holds. The removed position's own entry
  // must be gone already: after removing 3, the entry for 4 becomes 3.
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
  // The name itself is not used; the two calls only establish that both Names can be read. The
  // readers below are likewise run just for what they raise.
  if (ExtractSubjectNode(cert, name) != 0 || ExtractIssuerNode(cert, name) != 0)
    throw EX509SyntaxError("Syntax error: no subject or issuer name");
  ExtractKeyUsage(cert);
  ExtractBasicConstraints(cert);
  ExtractSubjectKeyIdentifier(cert);
  ExtractAuthorityKeyIdentifier(cert);
}

bool TPositions::Remove(std::int32_t position) {
  if (position == FFirst) {
    if (FRest.empty()) {
      FFirst = -1;
    } else {
      // The oldest remaining position moves up, since a negative FFirst means empty whatever FRest
      // holds. Removing 2 from 2, 5, 9 leaves FFirst 5 and FRest holding 9.
      FFirst = FRest.front();
      FRest.erase(FRest.begin());
    }
    return true;
  }
  const auto at = std::find(FRest.begin(), FRest.end(), position);
  if (at == FRest.end()) return false;
  FRest.erase(at);
  return true;
}

bool TPositions::Holds(std::int32_t position) const noexcept {
  return position == FFirst || std::find(FRest.begin(), FRest.end(), position) != FRest.end();
}

void TPositions::ShiftDown(std::int32_t removed) noexcept {
  // An empty entry stays empty: -1 is never above a removed position.
  if (FFirst > removed) --FFirst;
  for (std::int32_t& position : FRest)
    if (position > removed) --position;
}

std::uint64_t TailKey(std::string_view encoding) noexcept {
  // For 20 octets, the first word takes octets 12 to 19 and the second octets 4 to 11. Below 16
  // octets the second word stays the length, which tells short encodings apart from their
  // zero-padded forms. Different encodings with the same last 16 octets share a key, so a match is
  // only a candidate.
  std::uint64_t words[2] = {0, std::uint64_t(encoding.size())};
  const std::size_t take = std::min<std::size_t>(encoding.size(), 8);
  std::memcpy(&words[0], encoding.data() + encoding.size() - take, take);
  if (encoding.size() >= 16) std::memcpy(&words[1], encoding.data() + encoding.size() - 16, 8);
  // A 64-bit mix (from MurmurHash3's finaliser) of the two words.
  std::uint64_t h = words[0] ^ (words[1] * 0x9E3779B97F4A7C15ull);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

std::unique_ptr<TStoredCertificate> TStoredCertificate::Of(TASN1Struct* cert) {
  CheckCertificateReads(cert);
  return Of(cert, IssuerCandidateOf(cert), ExtractBasicConstraints(cert));
}

std::unique_ptr<TStoredCertificate> TStoredCertificate::Of(TASN1Struct* cert,
                                                           TIssuerCandidate candidate,
                                                           std::int32_t basicConstraints) {
  auto item = std::make_unique<TStoredCertificate>();
  item->Encoding = x509_nodes::EncodingOf(cert);
  item->Fingerprint = FingerprintOf(item->Encoding);
  item->SubjectKeyId = std::move(candidate.SubjectKeyId);
  item->MayIssueCertificates = candidate.MayIssueCertificates;
  // cRLSign is bit 6 of keyUsage, counted from the top of the first octet: 0x80 >> 6 is 0x02.
  item->MayIssueCRLs = !x509_nodes::KeyUsageLacks(cert, 0x02);
  item->BasicConstraints = basicConstraints;
  // The subject's octets are somewhere in the encoding (a self-issued
  // certificate has them twice; either copy will do).
  const std::size_t at = candidate.SubjectName.empty() ? std::string::npos
                                                       : item->Encoding.find(candidate.SubjectName);
  if (at != std::string::npos) {
    // An empty subject leaves the length at 0, which keeps the certificate out of the subject
    // index.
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

void TCertificateList::Touch() noexcept {
  static std::atomic<std::uint64_t> generations{0};
  // One counter serves all lists, starting at 1; 0 is left to lists that have never been changed.
  FGeneration = ++generations;
}

ASN1Ref TCertificateList::Node(std::int32_t index) {
  TStoredCertificate& item = *FItems[std::size_t(index)];
  // Held through the decoding too, so two threads asking for the same certificate do not both
  // decode it. The index must be within the list; it is not checked.
  std::lock_guard<std::mutex> lock(FCacheLock);
  if (item.FNode) {
    // splice relinks the existing element, so FCacheSlot stays valid and nothing is allocated.
    FCache.splice(FCache.begin(), FCache, item.FCacheSlot);
    return item.FNode;
  }
  item.FNode = NewNode(index);
  FCache.push_front(&item);
  item.FCacheSlot = FCache.begin();
  // The 257th tree pushes out the least recently used one. The new entry is at the front, so it
  // cannot be the one dropped.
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
  // (FCacheLock held by the caller, or the list is being changed under the
  // store's lock, when no look-up runs.)
  if (!item.FNode) return;
  FCache.erase(item.FCacheSlot);
  item.FNode.reset();
}

std::int32_t TCertificateList::Append(std::unique_ptr<TStoredCertificate> item) {
  const auto position = std::int32_t(FItems.size());
  // push_back grows the list geometrically (a reserve of one more each time
  // would move the whole list on every append).
  TStoredCertificate& stored = *item;
  // The record stays at its heap address when the vector grows, so the indexes may keep views of
  // its subject and key identifier.
  FItems.push_back(std::move(item));
  Touch();
  FFingerprintIndex.emplace(stored.Fingerprint, position);
  if (stored.FSubjectLength > 0) FSubjectIndex.Add(stored.Subject(), position);
  if (!stored.SubjectKeyId.empty()) FKeyIdIndex.Add(stored.SubjectKeyId, position);
  FTailIndex.Add(TailKey(stored.Encoding), position);
  return position;
}

void TCertificateList::Remove(std::int32_t index) {
  TStoredCertificate& item = *FItems[std::size_t(index)];
  EraseEntry(FFingerprintIndex, item.Fingerprint, index);
  // The hash tables' keys view the octets of the certificate that first
  // held them: they move to one that stays.
  if (item.FSubjectLength > 0) {
    // The position returned is still in the old numbering, so At(other) must run before the shifts
    // and the erase. If 0 and 3 share a subject, removing 0 gives 3; the key then views
    // certificate 3, which later becomes position 2.
    const std::int32_t other = FSubjectIndex.Remove(item.Subject(), index);
    if (other >= 0) FSubjectIndex.Rekey(item.Subject(), At(other).Subject());
  }
  if (!item.SubjectKeyId.empty()) {
    const std::int32_t other = FKeyIdIndex.Remove(item.SubjectKeyId, index);
    if (other >= 0) FKeyIdIndex.Rekey(item.SubjectKeyId, At(other).SubjectKeyId);
  }
  // Tail keys are numbers held by value, so no Rekey is needed.
  FTailIndex.Remove(TailKey(item.Encoding), index);
  ShiftDown(FFingerprintIndex, index);
  FSubjectIndex.ShiftDown(index);
  FKeyIdIndex.ShiftDown(index);
  FTailIndex.ShiftDown(index);
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    Uncache(item);
  }
  // Last, because the steps above read the record's octets through item. Afterwards the shifted
  // index entries and the list agree again.
  FItems.erase(FItems.begin() + index);
  Touch();
}

void TCertificateList::Clear() noexcept {
  // Indexes and cache go first, as they point into the records freed by FItems.clear().
  FFingerprintIndex.clear();
  FSubjectIndex.Clear();
  FKeyIdIndex.Clear();
  FTailIndex.Clear();
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    FCache.clear();
  }
  FItems.clear();
  Touch();
}

void TCertificateList::Swap(TCertificateList& other) noexcept {
  FItems.swap(other.FItems);
  FFingerprintIndex.swap(other.FFingerprintIndex);
  FSubjectIndex.Swap(other.FSubjectIndex);
  FKeyIdIndex.Swap(other.FKeyIdIndex);
  FTailIndex.Swap(other.FTailIndex);
  // Locks both caches without risk of deadlock when two threads swap in opposite order; other must
  // be a different list. The swapped cache keeps its iterators valid, so each FCacheSlot still
  // fits.
  std::scoped_lock lock(FCacheLock, other.FCacheLock);
  FCache.swap(other.FCache);
  Touch();
  other.Touch();
}

// Digests every encoding again, so the cost grows with the whole store.
bool TCertificateList::IndexesMatch() const {
  std::size_t subjects = 0, keys = 0;
  for (std::int32_t i = 0; i < Count(); ++i) {
    const TStoredCertificate& item = At(i);
    if (FingerprintOf(item.Encoding) != item.Fingerprint ||
        !HasEntry(FFingerprintIndex, item.Fingerprint, i) ||
        !FTailIndex.Has(TailKey(item.Encoding), i))
      return false;
    if (item.FSubjectLength > 0) {
      ++subjects;
      if (!FSubjectIndex.Has(item.Subject(), i)) return false;
    }
    if (!item.SubjectKeyId.empty()) {
      ++keys;
      if (!FKeyIdIndex.Has(item.SubjectKeyId, i)) return false;
    }
  }
  // Every expected entry was found above, so equal sizes rule out stale extras. With three
  // certificates, one lacking a key identifier, FKeyIdIndex must hold exactly two positions.
  return FFingerprintIndex.size() == FItems.size() && FTailIndex.Size() == FItems.size() &&
         FSubjectIndex.Size() == subjects && FKeyIdIndex.Size() == keys;
}

}  // namespace halvex::store_detail
