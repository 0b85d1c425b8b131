// The revocation lists of one trusted store, in the order they were
// stored: each kept decoded with what the store reads of it every time
// (numbers, scope, thisUpdate, the index of its serial numbers) and the
// issuer that verified it, found again only after the certificates change.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/util/date_time.h"
#include "toolkit/x509/crl/crl_entries.h"
#include "toolkit/x509/crl/crl_number.h"
#include "toolkit/x509/crl/crl_scope.h"

namespace halvex::store_detail {

struct TStoredCRL {
  ASN1Ref Node;  // the stored copy, read only
  TCRLNumber Number, Base;
  TX509issuingDistributionPoint Scope;
  bool ScopeReads = false;  // ExtractIssuingDistributionPoint did not fail
  TDateTime ThisUpdate = 0;
  TRevokedSerialIndex Serials;
  // The position of the certificate whose key verified the CRL, as found
  // for the certificate list's generation IssuerGeneration (-1: none).
  std::uint64_t IssuerGeneration = 0;
  std::int32_t Issuer = -1;
  bool IssuerKnown = false;

  // A decoded copy of crl and what is read of it.
  static std::unique_ptr<TStoredCRL> Of(TASN1Struct* crl);
  bool IsDelta() const { return Base.Present() && Base < Number; }
  std::string_view Encoding() const { return Node->SourceSpan(); }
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
