// The domain parameters of an elliptic-curve key (RFC 3279 / X9.62
// EcpkParameters): a named curve OBJECT IDENTIFIER, or explicit
// ECParameters over a prime field.
//
// Explicit parameters are SEQUENCE { version 1, fieldID { prime-field,
// p }, curve { a, b (OCTET STRING, or INTEGER), seed BIT STRING OPTIONAL },
// base point, order, cofactor OPTIONAL }. The curve they describe must be
// usable: an odd prime-field size of 3 to 576 bits, a and b below p, an
// order of at most one bit more than p, and a base point on the curve. A
// curve equal to a named one gets that curve's fast arithmetic.
#pragma once

#include <string>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/mp/ec/ec_types.h"

namespace halvex {

// 0 and the curve; 64 for absent parameters (nullptr or an empty
// constructed node); 8 for an unsupported named curve or explicit
// parameters that do not describe a usable prime-field curve; -1 for
// anything else. The curve is left untouched unless the result is 0.
int InterpretECParameters(const TASN1Struct* params, TECCurve& curve);

// The named curve's OID that the parameters name or equal ("" for none).
std::string NamedCurveOfParameters(const TASN1Struct* params);

}  // namespace halvex
