// Shape tests shared by the X.509 readers.
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex::x509_nodes {

bool IsNull(const TASN1Struct* node) noexcept {
  return IsPrimitive(node, kTagNull) && node->Length() == 0;
}

std::string EncodingOf(TASN1Struct* node) {
  // The received octets are reused only when the span is exactly header plus contents: a 4-octet
  // header and Length() 300 need a span of 304. A negative length fails the test and goes to the
  // encoder.
  if (node->ReadOnly() && !node->Modified() && node->Length() >= 0 &&
      node->SourceSpan().size() == node->HeaderOctets().size() + std::size_t(node->Length()))
    return std::string(node->SourceSpan());
  return node->EncodeToString();
}

TASN1Struct* Tbs(const TASN1Struct* signedValue) noexcept {
  if (!IsSequence(signedValue)) return nullptr;
  TASN1Struct* tbs = Item(signedValue, 0);
  return IsSequence(tbs) ? tbs : nullptr;
}

}  // namespace halvex::x509_nodes
