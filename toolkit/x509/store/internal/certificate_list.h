// The certificates of one trusted store: each kept as its encoding with
// what the look-ups read of it, the three indexes over them, and a small
// cache of decoded copies for the chain checks.
//
// A certificate costs its encoding and about 300 octets besides; a decoded
// node tree costs some 40 times its encoding, so only the most recently
// used ones are kept decoded (kCachedNodes of them).
//
// The indexes are sorted multimaps from a key to a position in the list:
// the MD5 digest of the encoding (FingerprintIndex), the encoding of the
// subject Name (SubjectIndex) and the subjectKeyIdentifier. Entries with
// an equal key are visited in position order.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex::store_detail {

using TFingerprint = std::array<std::uint8_t, 16>;
TFingerprint FingerprintOf(std::string_view encoding);

// Runs the certificate readers that the catalogue and the server run on
// every stored certificate (key usage, basic constraints, key identifiers)
// and raises what they raise; a certificate without a subject or issuer
// Name raises too.
void CheckCertificateReads(TASN1Struct* cert);

struct TStoredCertificate {
  std::string Encoding;
  TFingerprint Fingerprint{};
  std::string SubjectKeyId;            // empty when absent
  bool MayIssueCertificates = false;   // the issuer-candidate test's key usage half
  std::int32_t BasicConstraints = -2;  // ExtractBasicConstraints
  // The subject Name's encoding (mostly a view into Encoding).
  std::string_view Subject() const noexcept {
    if (!FSubjectCopy.empty()) return FSubjectCopy;
    return std::string_view(Encoding).substr(FSubjectOffset, FSubjectLength);
  }

  // What a certificate node gives. Raises what the certificate readers
  // raise on it (see CheckCertificateReads).
  static std::unique_ptr<TStoredCertificate> Of(TASN1Struct* cert);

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
    return VisitRange(FFingerprintIndex.equal_range(key), visit);
  }
  template <class Visit>
  bool VisitSubject(std::string_view key, Visit visit) const {
    return VisitRange(FSubjectIndex.equal_range(key), visit);
  }
  template <class Visit>
  bool VisitKeyId(std::string_view key, Visit visit) const {
    return VisitRange(FKeyIdIndex.equal_range(key), visit);
  }

  // Every index entry points at the certificate its key was read from, and
  // every certificate is in each index once (SubjectKeyId when it has one).
  bool IndexesMatch() const;
  std::size_t CachedNodeCount() const noexcept { return FCache.size(); }

 private:
  template <class Range, class Visit>
  static bool VisitRange(const Range& range, Visit& visit) {
    for (auto it = range.first; it != range.second; ++it)
      if (visit(it->second)) return true;
    return false;
  }
  void Uncache(TStoredCertificate& item) noexcept;

  std::vector<std::unique_ptr<TStoredCertificate>> FItems;
  std::multimap<TFingerprint, std::int32_t> FFingerprintIndex;
  std::multimap<std::string_view, std::int32_t> FSubjectIndex;
  std::multimap<std::string_view, std::int32_t> FKeyIdIndex;
  std::list<TStoredCertificate*> FCache;  // most recently used first
};

}  // namespace halvex::store_detail
