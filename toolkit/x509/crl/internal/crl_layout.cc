// Field positions of a revocation list's node tree.
#include "toolkit/x509/crl/internal/crl_layout.h"

#include "toolkit/asn1/values/node_values.h"
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex::crl_layout {

using namespace x509_nodes;

std::int32_t VersionShift(const TASN1Struct* tbs) noexcept {
  // The raw item, so that a typed tree's empty version slot counts.
  if (Count(tbs) == 0) return 0;
  // The field after the version is the signature AlgorithmIdentifier, itself a SEQUENCE, so a
  // first child of any other shape can only be the version.
  return IsSequence(tbs->Items(0)) ? 0 : 1;
}

TASN1Struct* TbsListField(const TASN1Struct* crl, std::int32_t position) noexcept {
  const TASN1Struct* tbs = Tbs(crl);
  if (tbs == nullptr) return nullptr;
  TASN1Struct* field = Item(tbs, position + VersionShift(tbs));
  // nextUpdate is OPTIONAL, so position 3 may hold the revoked list or the extensions instead. The
  // tag test keeps those from being returned as a time.
  if (position == kNextUpdate && !IsPrimitive(field, kTagUTCTime) &&
      !IsPrimitive(field, kTagGeneralizedTime))
    return nullptr;
  return field;
}

TASN1Struct* RevokedList(const TASN1Struct* crl) noexcept {
  const TASN1Struct* tbs = Tbs(crl);
  // Starting at 3 skips the issuer, also a SEQUENCE, which sits at child 2 when the version is
  // there. Without version and nextUpdate the list is child 3, with both it is child 5.
  for (std::int32_t position = 3; position <= 5; ++position) {
    TASN1Struct* item = Item(tbs, position);
    if (IsSequence(item)) return item;
  }
  return nullptr;
}

int CRLExtensionList(const TASN1Struct* crl, TASN1Struct*& list) noexcept {
  list = nullptr;
  const TASN1Struct* tbs = Tbs(crl);
  // Three fields are mandatory; version, nextUpdate and revokedCertificates may add three more, so
  // the block is at child 6 at the latest.
  for (std::int32_t position = 3; position <= 6; ++position) {
    const TASN1Struct* block = Item(tbs, position);
    if (!IsContext(block, 0) || !block->Constructed()) continue;
    if (Count(block) != 1 || !IsSequence(Item(block, 0))) return -1;
    list = Item(block, 0);
    return 0;
  }
  return 8;
}

bool TimeOf(const TASN1Struct* node, TDateTime& time) {
  if (!IsPrimitive(node, kTagUTCTime) && !IsPrimitive(node, kTagGeneralizedTime)) return false;
  TCalendarTime calendar;
  try {
    if (!GetTime(*node, calendar)) return false;
  } catch (const Exception&) {
    return false;
  }
  return TryEncodeDateTime(calendar, time);
}

}  // namespace halvex::crl_layout
