// The certificates of one trusted store: each kept as its encoding with
// what the look-ups read of it, the three indexes over them, and a small
// cache of decoded copies for the chain checks.
//
// A certificate costs its encoding and about 300 octets besides; a decoded
// node tree costs some 40 times its encoding, so only the most recently
// used ones are kept decoded (kCachedNodes of them).
//
// The indexes map a key to positions in the list: the MD5 digest of the
// encoding (FingerprintIndex, a sorted multimap), and in hash tables the
// encoding of the subject Name (SubjectIndex), the subjectKeyIdentifier
// and a key of the encoding's last octets (finding a certificate equal to
// a given one without parsing or digesting it). Entries with an equal key
// are visited in position order.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/x509/cert/cert_signature.h"

namespace halvex::store_detail {

using TFingerprint = std::array<std::uint8_t, 16>;
TFingerprint FingerprintOf(std::string_view encoding);

// Runs the certificate readers that the catalogue and the server run on
// every stored certificate (key usage, basic constraints, key identifiers)
// and raises what they raise; a certificate without a subject or issuer
// Name raises too.
void CheckCertificateReads(TASN1Struct* cert);

// The positions one index key leads to, in the order they were added; one
// position needs no allocation.
class TPositions {
 public:
  void Add(std::int32_t position) {
    if (FFirst < 0)
      FFirst = position;
    else
      FRest.push_back(position);
  }
  // Removes the position (keeping the others' order); false when absent.
  bool Remove(std::int32_t position);
  bool Empty() const noexcept { return FFirst < 0; }
  std::int32_t First() const noexcept { return FFirst; }
  bool Holds(std::int32_t position) const noexcept;
  std::size_t Count() const noexcept { return FFirst < 0 ? 0 : 1 + FRest.size(); }
  void ShiftDown(std::int32_t removed) noexcept;
  template <class Visit>
  bool VisitAll(Visit& visit) const {
    if (FFirst < 0) return false;
    if (visit(FFirst)) return true;
    for (std::int32_t position : FRest)
      if (visit(position)) return true;
    return false;
  }

 private:
  std::int32_t FFirst = -1;
  std::vector<std::int32_t> FRest;
};

// An index from keys to positions: a hash table whose entries keep their
// positions in the order they were added, so that equal keys are visited
// in position order. Octet keys (a subject Name's encoding, a key
// identifier) are views into the stored certificates.
template <class Key>
class TPositionIndex {
 public:
  void Add(const Key& key, std::int32_t position) {
    FMap[key].Add(position);
    ++FSize;
  }
  // Removes the position; the first position still holding the key, or -1.
  std::int32_t Remove(const Key& key, std::int32_t position) {
    const auto found = FMap.find(key);
    if (found == FMap.end()) return -1;
    if (found->second.Remove(position)) --FSize;
    if (!found->second.Empty()) return found->second.First();
    FMap.erase(found);
    return -1;
  }
  // The entry's key becomes an equal one that lives elsewhere (a view into
  // a certificate that stays).
  void Rekey(const Key& key, const Key& same) {
    auto entry = FMap.extract(key);
    if (entry.empty()) return;
    entry.key() = same;
    FMap.insert(std::move(entry));
  }
  // Every position above removed moves down by one.
  void ShiftDown(std::int32_t removed) noexcept {
    for (auto& entry : FMap) entry.second.ShiftDown(removed);
  }
  void Clear() noexcept {
    FMap.clear();
    FSize = 0;
  }
  void Swap(TPositionIndex& other) noexcept {
    FMap.swap(other.FMap);
    std::swap(FSize, other.FSize);
  }
  std::size_t Size() const noexcept { return FSize; }
  bool Has(const Key& key, std::int32_t position) const {
    const auto found = FMap.find(key);
    return found != FMap.end() && found->second.Holds(position);
  }
  template <class Visit>
  bool VisitKey(const Key& key, Visit& visit) const {
    const auto found = FMap.find(key);
    return found != FMap.end() && found->second.VisitAll(visit);
  }

 private:
  std::unordered_map<Key, TPositions> FMap;
  std::size_t FSize = 0;
};

// A key of a certificate found without parsing it: a hash of the last
// octets of its encoding (the signature's), equal for equal encodings.
std::uint64_t TailKey(std::string_view encoding) noexcept;

struct TStoredCertificate {
  std::string Encoding;
  TFingerprint Fingerprint{};
  std::string SubjectKeyId;            // empty when absent
  bool MayIssueCertificates = false;   // the issuer-candidate test's key usage half
  bool MayIssueCRLs = false;           // no keyUsage with a data octet lacking cRLSign
  std::int32_t BasicConstraints = -2;  // ExtractBasicConstraints
  // The subject Name's encoding (mostly a view into Encoding).
  std::string_view Subject() const noexcept {
    if (!FSubjectCopy.empty()) return FSubjectCopy;
    return std::string_view(Encoding).substr(FSubjectOffset, FSubjectLength);
  }

  // What a certificate node gives. Raises what the certificate readers
  // raise on it (see CheckCertificateReads).
  static std::unique_ptr<TStoredCertificate> Of(TASN1Struct* cert);
  // The same from what the caller read of it already.
  static std::unique_ptr<TStoredCertificate> Of(TASN1Struct* cert, TIssuerCandidate candidate,
                                                std::int32_t basicConstraints);

 private:
  friend class TCertificateList;
  std::uint32_t FSubjectOffset = 0;
  std::uint32_t FSubjectLength = 0;
  std::string FSubjectCopy;  // a subject written otherwise than in Encoding
  ASN1Ref FNode;             // the cached decoded copy
  std::list<TStoredCertificate*>::iterator FCacheSlot;
};

class TCertificateList {
 public:
  static constexpr std::size_t kCachedNodes = 256;

  TCertificateList() = default;
  TCertificateList(const TCertificateList&) = delete;
  TCertificateList& operator=(const TCertificateList&) = delete;
  ~TCertificateList();

  std::int32_t Count() const noexcept { return std::int32_t(FItems.size()); }
  const TStoredCertificate& At(std::int32_t index) const { return *FItems[std::size_t(index)]; }
  // A decoded copy shared with the cache: the store's own checks read it,
  // nobody changes it. The reference keeps it alive when the cache lets go.
  // The cache has a lock of its own, so look-ups of several threads (and of
  // stores that consult this one) may share it.
  ASN1Ref Node(std::int32_t index);
  // A fresh decoded copy for the caller to keep.
  ASN1Ref NewNode(std::int32_t index) const;

  // Returns the new position.
  std::int32_t Append(std::unique_ptr<TStoredCertificate> item);
  void Remove(std::int32_t index);
  void Clear() noexcept;
  void Swap(TCertificateList& other) noexcept;

  // Calls visit(position) for every entry with the key, in position order,
  // until it returns true; returns whether one did.
  template <class Visit>
  bool VisitFingerprint(const TFingerprint& key, Visit visit) const {
    return VisitEqual(FFingerprintIndex, key, visit);
  }
  template <class Visit>
  bool VisitSubject(std::string_view key, Visit visit) const {
    return FSubjectIndex.VisitKey(key, visit);
  }
  template <class Visit>
  bool VisitKeyId(std::string_view key, Visit visit) const {
    return FKeyIdIndex.VisitKey(key, visit);
  }
  template <class Visit>
  bool VisitTail(std::uint64_t key, Visit visit) const {
    return FTailIndex.VisitKey(key, visit);
  }

  // Every index entry points at the certificate its key was read from, and
  // every certificate is in each index once (SubjectKeyId when it has one).
  bool IndexesMatch() const;
  // Changes with every change of the list (never repeating, also across
  // lists): what was found in the list for one generation holds for it.
  std::uint64_t Generation() const noexcept { return FGeneration; }
  std::size_t CachedNodeCount() const {
    std::lock_guard<std::mutex> lock(FCacheLock);
    return FCache.size();
  }

 private:
  // One descent to the first entry with the key, then along its equals.
  template <class Map, class Visit>
  static bool VisitEqual(const Map& index, const typename Map::key_type& key, Visit& visit) {
    for (auto it = index.lower_bound(key); it != index.end() && !(key < it->first); ++it)
      if (visit(it->second)) return true;
    return false;
  }
  void Uncache(TStoredCertificate& item) noexcept;

  std::vector<std::unique_ptr<TStoredCertificate>> FItems;
  std::multimap<TFingerprint, std::int32_t> FFingerprintIndex;
  TPositionIndex<std::string_view> FSubjectIndex;
  TPositionIndex<std::string_view> FKeyIdIndex;
  TPositionIndex<std::uint64_t> FTailIndex;
  void Touch() noexcept;

  std::uint64_t FGeneration = 0;
  std::list<TStoredCertificate*> FCache;  // most recently used first
  mutable std::mutex FCacheLock;
};

}  // namespace halvex::store_detail
