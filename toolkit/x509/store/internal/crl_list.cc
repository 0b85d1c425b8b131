/*
 * Turns a revocation list into a decoded copy with its often-read fields extracted once, and
 * stores such items by position.
 */
#include "toolkit/x509/store/internal/crl_list.h"

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/x509/crl/crl_fields.h"
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex::store_detail {

std::unique_ptr<TStoredCRL> TStoredCRL::Of(TASN1Struct* crl) {
  auto item = std::make_unique<TStoredCRL>();
  item->Node = ASN1Ref::Create();
  item->Node->SetReadOnly(true);
  ASN1FromString(x509_nodes::EncodingOf(crl), item->Node);
  TASN1Struct* node = item->Node.get();
  // This and the reads below use the copy, not crl.
  item->Number = ExtractCRLNumber(node);
  item->Base = ExtractBaseCRLNumber(node);
  item->ScopeReads = ExtractIssuingDistributionPoint(node, item->Scope) >= 0;
  TDateTime next = 0;
  ExtractCRLUpdates(node, item->ThisUpdate, next);
  item->Serials = TRevokedSerialIndex(node);
  return item;
}

// Replacing destroys the old item and ends references to it; appending moves only pointers, so
// references from At() stay valid.
void TCRLList::Put(std::int32_t index, std::unique_ptr<TStoredCRL> item) {
  if (index >= Count())
    FItems.push_back(std::move(item));
  else
    FItems[std::size_t(index)] = std::move(item);
}

}  // namespace halvex::store_detail
