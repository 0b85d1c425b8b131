// Field positions of a certificate's node tree.
#include "toolkit/x509/cert/internal/cert_layout.h"

namespace halvex::cert_layout {

// Finds tbsCertificate's fields by counting children. The optional version moves the rest by one:
// the signature algorithm is child 2 with it and child 1 without. Extensions are sought by tag,
// and only in version 3 certificates.
std::int32_t VersionShift(const TASN1Struct* tbs) noexcept {
  const TASN1Struct* first = Item(tbs, 0);
  return first != nullptr && first->Cls() == kClsContext ? 1 : 0;
}

TASN1Struct* TbsField(const TASN1Struct* cert, std::int32_t position) noexcept {
  const TASN1Struct* tbs = Tbs(cert);
  if (tbs == nullptr) return nullptr;
  return Item(tbs, position + VersionShift(tbs));
}

bool IsVersion3(const TASN1Struct* cert) noexcept {
  const TASN1Struct* version = Item(Tbs(cert), 0);
  if (!IsContext(version, 0) || !version->Constructed() || Count(version) != 1) return false;
  const TASN1Struct* value = Item(version, 0);
  const std::string_view octets = Contents(value);
  // The encoded number is one less than the version's name: 2 stands for version 3.
  return IsPrimitive(value, kTagInteger) && octets.size() == 1 && octets[0] == 2;
}

int ExtensionList(const TASN1Struct* cert, TASN1Struct*& list) noexcept {
  list = nullptr;
  if (!IsVersion3(cert)) return 8;
  const TASN1Struct* tbs = Tbs(cert);
  // With the version present the public key is child 6; up to two optional unique identifiers may
  // follow, so the extensions are child 7, 8 or 9.
  for (std::int32_t position = 7; position <= 9; ++position) {
    const TASN1Struct* block = Item(tbs, position);
    if (!IsContext(block, 3) || !block->Constructed()) continue;
    if (Count(block) != 1 || !IsSequence(Item(block, 0))) return -1;
    list = Item(block, 0);
    return 0;
  }
  return -1;
}

}  // namespace halvex::cert_layout
