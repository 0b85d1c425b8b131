// The working form of a curve: its field and scalar ring as TECField
// values, A and B in Montgomery form, and the tables of the base point:
// a comb for constant-time products k G with a secret k, and affine odd
// multiples for verification. The point operations of ec_arith.h and the
// schemes of ec_schemes.h run on it.
//
// Contexts are immutable once built and shared: TECContext::Of keeps the
// most recently used ones keyed by the curve's parameters, so repeated
// operations on the same curve (even on separate copies of it) build the
// tables once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/mp/ec/ec_types.h"
#include "toolkit/mp/ec/internal/ec_field.h"
#include "toolkit/mp/ec/internal/ec_multiply.h"

namespace halvex::ec_detail {

// Jacobian point in Montgomery form; Z = 0 is the point at infinity.
struct TJac {
  TFe X, Y, Z;
};

// Affine point in Montgomery form.
struct TAff {
  TFe X, Y;
  bool Infinity = false;
};

// Plain little-endian scalar of any length.
using TScalar = std::vector<std::uint64_t>;

class TECContext {
 public:
  // The shared context of Curve. Assertion "Assertion failure" (unit
  // MpECArith) when P is not an odd number of 3 to 576 bits or A, B are
  // missing.
  static std::shared_ptr<const TECContext> Of(const TECCurve& Curve);
  explicit TECContext(const TECCurve& Curve);

  const TECField& Field() const noexcept { return FField; }
  // The ring of scalars modulo N; empty when N is missing, even or too
  // long.
  const std::optional<TECField>& Scalars() const noexcept { return FScalars; }
  bool HasBase() const noexcept { return FHasBase; }
  const TAff& Base() const noexcept { return FBase; }
  bool BIsZero() const noexcept { return FField.IsZero(FB); }

  void SetInfinity(TJac& p) const;
  bool IsInfinity(const TJac& p) const { return FField.IsZero(p.Z); }
  void FromAffine(TJac& r, const TAff& a) const;
  void ToAffine(TAff& r, const TJac& p) const;
  bool OnCurve(const TAff& a) const;
  bool OnCurve(const TJac& p) const;

  // IEEE 1363 A.10.4 doubling (Y = 0 or Z = 0 gives infinity).
  void Double(TJac& p) const;
  // IEEE 1363 A.10.5 addition p += q; false, with p unchanged, when the
  // points are equal (the caller doubles). QIsAffine skips the Z factors
  // of q (q.Z must then be one).
  bool AddDistinct(TJac& p, const TJac& q, bool QIsAffine = false) const;
  // p += q for any p, q.
  void Add(TJac& p, const TJac& q) const;
  void AddAffine(TJac& p, const TAff& q) const;
  // r = -p.
  void Negate(TJac& r, const TJac& p) const;

  // r = k p for a public scalar k (time depends on k).
  void Multiply(TJac& r, const TScalar& k, const TJac& p) const;
  // r = k G for a secret plain k below N (Scalars()->Words() words) in
  // constant time. Assertion "Assertion failure" (unit MpECArith) unless
  // the curve has a base point and a scalar ring.
  void MultiplyBaseSecret(TJac& r, const TFe& k) const;
  // r = k1 G + k2 q for public plain k1, k2 below N (same assertion).
  void MultiplyTwo(TJac& r, const TFe& k1, const TFe& k2, const TJac& q) const;
  // Affine form of a point that is not at infinity, without a branch on
  // its coordinates.
  void ToAffineSecret(TAff& r, const TJac& p) const;
  // True when the curve is one of the named curves (so N is the prime
  // order of G).
  bool IsNamed() const noexcept { return FNamed; }
  // True when P <= 2N with P and N of the same word count: an x-coordinate
  // is then reduced modulo N by one conditional subtraction.
  bool XBelowTwiceN() const noexcept { return FXBelowTwiceN; }

  // Conversions between TECPoint (plain integers) and the working form.
  // LoadPoint reduces coordinates modulo P; false when a coordinate is
  // missing.
  bool LoadPoint(TJac& r, const TECPoint& p) const;
  // Affine coordinates (infinity as the record's affine infinity).
  void StoreAffine(const TJac& p, TECPoint& r) const;
  void StoreAffine(const TAff& a, TECPoint& r) const;
  // Jacobian coordinates ((1, 1, 0) for infinity).
  void StoreJacobian(const TJac& p, TECPoint& r) const;

 private:
  // The tables of G are built on first use, so contexts made only to
  // check or decode points stay cheap.
  void BuildBaseTable() const;
  void BuildCombTable() const;

  TECField FField;
  std::optional<TECField> FScalars;
  TFe FA, FB;
  bool FAMinus3 = false;
  bool FHasBase = false;
  bool FNamed = false;
  bool FXBelowTwiceN = false;
  TAff FBase;
  mutable std::once_flag FBaseOnce, FCombOnce;
  // Affine G, 3G, ..., 127G as X, Y word pairs (Montgomery form).
  mutable std::vector<std::uint64_t> FBaseTable;
  // The comb of ec_multiply.h: row j holds i 2^(w j) G for i = 1 ..
  // 2^(w-1). Empty when some entry would be the point at infinity (a
  // base point of small order): MultiplyBaseSecret then falls back to
  // Multiply.
  mutable std::vector<std::uint64_t> FComb;
  mutable TCombShape FCombShape;
};

// The parameters that identify a curve, as bytes (the cache key).
std::string CurveFingerprint(const TECCurve& Curve);

// |k| as a plain scalar.
TScalar ScalarOf(PMPInteger k);

}  // namespace halvex::ec_detail
