// The revocation lists of one trusted store, in the order they were
// stored, each kept decoded with the index of its serial numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex::store_detail {

struct TStoredCRL {
  ASN1Ref Node;  // the stored copy, read only
  std::string Encoding;
  static std::unique_ptr<TStoredCRL> Of(TASN1Struct* crl);
};

class TCRLList {
 public:
  std::int32_t Count() const noexcept { return std::int32_t(FItems.size()); }
  const TStoredCRL& At(std::int32_t index) const { return *FItems[std::size_t(index)]; }
  TStoredCRL& At(std::int32_t index) { return *FItems[std::size_t(index)]; }
  // Stores at index: appended when index is Count(), else replacing.
  void Put(std::int32_t index, std::unique_ptr<TStoredCRL> item);
  void Clear() noexcept { FItems.clear(); }
  void Swap(TCRLList& other) noexcept { FItems.swap(other.FItems); }

 private:
  std::vector<std::unique_ptr<TStoredCRL>> FItems;
};

}  // namespace halvex::store_detail
