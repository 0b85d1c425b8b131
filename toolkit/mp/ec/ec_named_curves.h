// The ten named prime curves of ANSI X9.62 and FIPS 186-2, by object
// identifier, with the fast field arithmetic of the NIST curves.
//
//   TECCurve c;
//   LoadNamedCurve("1.2.840.10045.3.1.7", c);     // P-256, fast Reduce/MulMod
//   std::string oid = NamedCurveOID("P-384");    // "1.3.132.0.34"
//
// A curve read from explicit parameters is recognised with
// MatchNamedCurve: it gets the named curve's Reduce (and MulMod) when the
// field primes are equal, and the result says whether A, B, P, N and the
// base point are all equal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/mp/ec/ec_types.h"

namespace halvex {

struct TNamedCurveInfo {
  const char* OID;
  const char* Name;        // as the standards name it: "prime256v1", "P-224"
  const char* Aliases[3];  // further accepted names (nullptr ends the list)
};

// The ten curves in object identifier order of the table above.
const std::vector<TNamedCurveInfo>& NamedCurves();

// Curve = the named curve of the dotted OID; false (Curve untouched) for
// any other OID.
bool LoadNamedCurve(std::string_view OID, TECCurve& Curve);

// The OID for a name, alias or dotted OID (case-insensitive); empty when
// unknown.
std::string NamedCurveOID(std::string_view NameOrOID);
// The standard name of an OID; empty when unknown.
std::string NamedCurveName(std::string_view OID);

// Installs the named curve's Reduce and MulMod on Curve when the primes
// are equal; true when Curve equals the named curve (ECCurveEqual).
bool MatchNamedCurve(std::string_view OID, TECCurve& Curve);
// The first named curve that Curve equals (its OID), or empty.
std::string IdentifyNamedCurve(TECCurve& Curve);
// True when Curve equals one of the named curves (Curve is not changed).
bool IsNamedCurve(const TECCurve& Curve);

}  // namespace halvex
