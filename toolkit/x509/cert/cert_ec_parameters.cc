// Named and explicit elliptic-curve domain parameters.
#include "toolkit/x509/cert/cert_ec_parameters.h"

#include <string_view>

#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/x509/cert/internal/cert_layout.h"
#include "toolkit/x509/internal/cert_oids.h"

namespace halvex {

using namespace cert_layout;
using namespace cert_oids;

namespace {

// The field sizes the curve arithmetic supports.
constexpr std::uint32_t kMinFieldBits = 3;
// Both limits are inclusive and are compared with the bit length of p in PrimeField.
constexpr std::uint32_t kMaxFieldBits = 576;

// A field element or integer of the explicit form: INTEGER or OCTET
// STRING, read as an unsigned magnitude (zero for empty contents).
bool Unsigned(const TASN1Struct* node, MPInt& value) {
  if (!IsPrimitive(node, kTagInteger) && !IsPrimitive(node, kTagOctetString)) return false;
  value = AsUnsignedMPInt(*node);
  // An empty holder becomes a real zero, so the comparisons and bit counts that follow have a
  // number to work on.
  if (!value) value = MPInt(IntToMPInt(0));
  return true;
}

bool Below(PMPInteger value, PMPInteger bound) { return MPCompare(value, bound) < 0; }

// The prime of fieldID { prime-field, p }.
bool PrimeField(const TASN1Struct* field, MPInt& p) {
  if (!IsSequence(field) || Count(field) != 2) return false;
  const TASN1Struct* type = Item(field, 0);
  if (!IsPrimitive(type, kTagOID) || OIDToText(Contents(type)) != kPrimeField) return false;
  // Unsigned would also take an OCTET STRING, so the INTEGER check has to come first to hold p to
  // its one permitted type.
  if (!IsPrimitive(Item(field, 1), kTagInteger) || !Unsigned(Item(field, 1), p)) return false;
  const std::uint32_t bits = MPMSB(p);
  // The prime must be odd and within the size limits: 7 has 3 bits and passes, 3 has 2 bits and
  // fails.
  return MPBit(p, 0) && bits >= kMinFieldBits && bits <= kMaxFieldBits;
}

// curve { a, b, seed BIT STRING OPTIONAL }.
bool Coefficients(const TASN1Struct* curve, const MPInt& p, MPInt& a, MPInt& b) {
  const std::int32_t count = Count(curve);
  if (!IsSequence(curve) || count < 2 || count > 3) return false;
  // The seed is checked for its type only; its value plays no part in the curve.
  if (count == 3 && !IsPrimitive(Item(curve, 2), kTagBitString)) return false;
  return Unsigned(Item(curve, 0), a) && Unsigned(Item(curve, 1), b) && Below(a, p) && Below(b, p);
}

// Fills a local curve step by step and moves it to out at the end, so a failure leaves the
// caller's curve as it was. The order matters: P bounds A and B, and the base point is read
// against the curve built so far.
int ExplicitCurve(const TASN1Struct* params, TECCurve& out) {
  const std::int32_t count = Count(params);
  // Version, field, curve, base point and order are mandatory, which makes five items; the
  // cofactor is an optional sixth. Too few items is a broken structure (-1), too many an
  // unsupported form (8).
  if (count < 5) return -1;
  if (count > 6) return 8;
  const std::string_view version = Contents(Item(params, 0));
  if (!IsPrimitive(Item(params, 0), kTagInteger) || version != std::string_view("\x01", 1))
    return 8;
  TECCurve curve;
  if (!PrimeField(Item(params, 1), curve.P)) return 8;
  if (!Coefficients(Item(params, 2), curve.P, curve.A, curve.B)) return 8;
  const TASN1Struct* base = Item(params, 3);
  const TASN1Struct* order = Item(params, 4);
  if (!IsPrimitive(base, kTagOctetString) || !IsPrimitive(order, kTagInteger)) return 8;
  Unsigned(order, curve.N);
  // By Hasse's bound a curve over p has at most p + 1 + 2*sqrt(p) points, so the order may be one
  // bit longer than p. For p = 7 (3 bits) that allows up to 13 points (4 bits).
  if (MPMSB(curve.N) < 2 || MPMSB(curve.N) > MPMSB(curve.P) + 1) return 8;
  const TASN1Struct* cofactor = Item(params, 5);
  if (IsPrimitive(cofactor, kTagInteger)) {
    Unsigned(cofactor, curve.H);
    if (MPIsZero(curve.H) || MPMSB(curve.H) > MPMSB(curve.P) + 1) return 8;
  } else {
    // A missing cofactor is taken as 1, the case where the base point generates the whole group.
    curve.H = MPInt(IntToMPInt(1));
  }
  if (!GetECPoint(*base, curve.G, curve)) return 8;
  IdentifyNamedCurve(curve);  // installs a named curve's fast arithmetic
  out = std::move(curve);
  return 0;
}

}  // namespace

int InterpretECParameters(const TASN1Struct* params, TECCurve& curve) {
  // Absent, empty, or implicitlyCA (NULL): the issuer's curve applies.
  if (params == nullptr || (params->Constructed() && Count(params) == 0) || IsNull(params))
    return 64;
  if (IsPrimitive(params, kTagOID)) {
    TECCurve named;
    // The curve is loaded into a local first, so an unsupported identifier leaves the caller's
    // curve untouched.
    if (!LoadNamedCurve(OIDToText(Contents(params)), named)) return 8;
    curve = std::move(named);
    return 0;
  }
  if (!IsSequence(params)) return -1;
  try {
    return ExplicitCurve(params, curve);
  } catch (const Exception&) {
    return 8;  // a value the curve arithmetic cannot take
  }
}

std::string NamedCurveOfParameters(const TASN1Struct* params) {
  if (IsPrimitive(params, kTagOID)) {
    std::string oid = OIDToText(Contents(params));
    TECCurve named;
    // The identifier is returned only when the toolkit can load that curve; an unknown one gives
    // an empty string, as failed or absent parameters do below.
    return LoadNamedCurve(oid, named) ? oid : std::string();
  }
  TECCurve curve;
  if (InterpretECParameters(params, curve) != 0) return {};
  return IdentifyNamedCurve(curve);
}

}  // namespace halvex
