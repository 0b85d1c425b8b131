// Quiet key usage and key identifier tests.
#include "toolkit/x509/internal/key_checks.h"

#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex::x509_nodes {

bool KeyUsageLacks(const TASN1Struct* cert, std::uint8_t bit) {
  TX509Extension ext;
  if (FindExtension(cert, "2.5.29.15", ext) != 0) return false;
  // The first content octet of a BIT STRING counts its unused bits, so the flags start at bits[1].
  // Contents 01 06 have both 0x04 and 0x02 set and lack neither.
  const std::string_view bits = Contents(ext.extnValue.get());
  return IsPrimitive(ext.extnValue.get(), kTagBitString) && bits.size() > 1 &&
         (std::uint8_t(bits[1]) & bit) == 0;
}

std::string QuietSubjectKeyIdentifier(const TASN1Struct* cert) {
  TX509Extension ext;
  if (FindExtension(cert, "2.5.29.14", ext) != 0 ||
      !IsPrimitive(ext.extnValue.get(), kTagOctetString))
    return {};
  // Copied, because the view points into a node that ext holds only until return.
  return std::string(Contents(ext.extnValue.get()));
}

}  // namespace halvex::x509_nodes
