// Issuer, update times, extensions and numbers of a revocation list.
#include "toolkit/x509/crl/crl_fields.h"

#include "toolkit/x509/crl/internal/crl_layout.h"
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex {

using namespace x509_nodes;
using namespace crl_layout;

// Reads single fields of a CRL's node tree, clearing each output first so that a failure leaves no
// stale value. Issuer and times are fetched by their place in tbsCertList. Extension reads build
// on one another: ExtractCRLExtension decodes one by index, FindCRLExtension walks it by
// identifier, and ReadCRLNumber turns the found value into a number, so a malformed extension
// ahead of the wanted one fails the whole chain.
int ExtractCRLIssuerNode(const TASN1Struct* crl, TASN1Struct*& node) {
  node = nullptr;
  const TASN1Struct* tbs = Tbs(crl);
  if (Count(tbs) < 2) return -1;
  TASN1Struct* issuer = TbsListField(crl, kIssuer);
  if (!IsSequence(issuer)) return -1;
  node = issuer;
  return 0;
}

int ExtractCRLIssuer(const TASN1Struct* crl, TX501Name& name, bool upperCase, char16_t separator) {
  name = TX501Name{};
  TASN1Struct* node = nullptr;
  if (ExtractCRLIssuerNode(crl, node) != 0) return -1;
  return InterpretName(node, name, upperCase, separator);
}

int ExtractCRLUpdates(const TASN1Struct* crl, TDateTime& thisUpdate, TDateTime& nextUpdate) {
  thisUpdate = nextUpdate = 0;
  if (!TimeOf(TbsListField(crl, kThisUpdate), thisUpdate)) return -1;
  const TASN1Struct* next = TbsListField(crl, kNextUpdate);
  if (next != nullptr && !TimeOf(next, nextUpdate)) return -1;
  return 0;
}

int ExtractCRLExtension(const TASN1Struct* crl, std::int32_t index, TX509Extension& ext) {
  ext = TX509Extension{};
  TASN1Struct* list = nullptr;
  if (const int found = CRLExtensionList(crl, list); found != 0) return found;
  if (index < 0 || index >= Count(list)) return 1;
  return InterpretExtension(Item(list, index), ext);
}

int FindCRLExtension(const TASN1Struct* crl, std::string_view oid, TX509Extension& ext) {
  // No bound is needed: past the last extension the read returns 1, which ends the walk.
  for (std::int32_t i = 0;; ++i) {
    if (const int read = ExtractCRLExtension(crl, i, ext); read != 0) return read;
    if (ext.extnID == oid) return 0;
  }
}

int ReadCRLNumber(const TASN1Struct* crl, std::string_view oid, TCRLNumber& number) {
  number = TCRLNumber{};
  TX509Extension ext;
  if (const int found = FindCRLExtension(crl, oid, ext); found != 0) return found;
  const TASN1Struct* value = ext.extnValue.get();
  const std::string_view octets = Contents(value);
  // A set top bit means a negative INTEGER: contents 80 are refused, while 00 80 read as 128.
  if (!IsPrimitive(value, kTagInteger) || octets.empty() || (std::uint8_t(octets[0]) & 0x80))
    return -1;
  number = TCRLNumber::FromMagnitude(octets);
  return 0;
}

TCRLNumber ExtractCRLNumber(const TASN1Struct* crl) {
  TCRLNumber number;
  // The result code is dropped: on a failure number stays absent, as ReadCRLNumber clears it
  // before it looks.
  ReadCRLNumber(crl, "2.5.29.20", number);
  return number;
}

TCRLNumber ExtractBaseCRLNumber(const TASN1Struct* crl) {
  TCRLNumber number;
  ReadCRLNumber(crl, "2.5.29.27", number);
  return number;
}

}  // namespace halvex
