// Elliptic-curve points in OCTET STRING and BIT STRING contents.
#include "toolkit/asn1/values/internal/value_access.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/mp/ec/ec_arith.h"

namespace halvex {

using namespace values_detail;

bool GetECPoint(const TASN1Struct& node, TECPoint& point, const TECCurve& curve,
                bool accept_infinity) {
  RequirePrimitive(node, {kTagOctetString, kTagBitString}, false);
  std::string_view octets = Octets(node);
  if (HasTag(node, {kTagBitString})) {
    if (octets.empty() || octets[0] != 0) return false;  // whole octets only
    octets.remove_prefix(1);
  }
  // Decoded into a local point, so the caller's point stays untouched when the octets or an
  // unwanted infinity are refused.
  TECPoint read;
  if (!ECOctetsToPoint(octets.data(), octets.size(), curve, read)) return false;
  if (!accept_infinity && ECIsInfinity(read, curve)) return false;
  point = std::move(read);
  return true;
}

void SetECPoint(TASN1Struct& node, const TECPoint& point, const TECCurve& curve,
                TECPointForm form) {
  RequirePrimitive(node, {kTagOctetString, kTagBitString}, false);
  if (form != pfCompressed && form != pfUncompressed && form != pfHybrid) CouldNotInterpret();
  TECPoint affine;
  // The conversion to affine form works in place, so it runs on a copy and the caller's point
  // keeps its coordinates.
  ECPointCopy(point, affine);
  ECToAffine(affine, curve);
  // Checked before anything is written, so a point off the curve leaves the node's old contents in
  // place.
  if (!ECIsOnCurve(affine, curve)) CouldNotInterpret();
  std::string octets = ECPointToOctets(affine, curve, form);
  // The unused-bits octet, zero because a point fills whole octets; GetECPoint strips it again.
  if (HasTag(node, {kTagBitString})) octets.insert(octets.begin(), '\0');
  WriteContents(node, octets);
}

}  // namespace halvex
