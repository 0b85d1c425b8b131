// Fixed-width arithmetic modulo an odd number of up to 576 bits: the field
// of an elliptic curve and the ring of its scalars.
//
// The curve operations of ec_arith.h convert their PMPInteger operands
// into TFe values (64-bit words, least significant first), compute in
// Montgomery form with products unrolled for the exact word count, and
// convert the results back. Results are always fully reduced, so every
// value they give equals the one the general integer arithmetic gives.
// Products, sums and inversions run the same instructions whatever the
// values (inversion is by divsteps for moduli of up to 256 bits, by
// Fermat's a^(M - 2) with sliding windows over the public exponent for
// longer ones); 256-bit moduli use the MULX/ADX product where the CPU has
// it.
//
//   TECField f(P);                     // P odd, 3 < P < 2^576
//   TFe a, b;  f.Load(a, x); f.ToMont(a, a);
//   f.Mul(b, a, a); f.FromMont(b, b); f.Store(b, y);    // y = x^2 mod P
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/mp/ec/internal/ec_divsteps.h"
#include "toolkit/mp/int/mp_integer.h"

namespace halvex::ec_detail {

inline constexpr int kMaxFieldWords = 9;  // 576 bits: enough for P-521
inline constexpr const char* kUnitArith = "MpECArith";

// One residue (or a plain number below 2^576), little-endian words.
struct TFe {
  std::uint64_t w[kMaxFieldWords] = {};
};

class TECField {
 public:
  // True when Modulus is odd, greater than 3 and at most 576 bits long.
  static bool Supports(PMPInteger Modulus);
  // Assertion "Assertion failure" (unit MpECArith) unless Supports.
  explicit TECField(PMPInteger Modulus);

  int Words() const noexcept { return FWords; }
  unsigned Bits() const noexcept { return FBits; }
  unsigned Bytes() const noexcept { return (FBits + 7) / 8; }
  const TFe& Modulus() const noexcept { return FM; }
  const TFe& One() const noexcept { return FOne; }       // 1 in Montgomery form
  std::uint64_t MInv() const noexcept { return FMInv; }  // -M^-1 mod 2^64
  bool IsP256() const noexcept { return FIsP256; }
  bool IsP256Order() const noexcept { return FIsP256Order; }

  // Montgomery product a * b / R (inputs reduced).
  void Mul(TFe& r, const TFe& a, const TFe& b) const { FMul(r, a, b, *this); }
  void Sqr(TFe& r, const TFe& a) const { FSqr(r, a, *this); }
  void Add(TFe& r, const TFe& a, const TFe& b) const { FAdd(r, a, b, *this); }
  void Sub(TFe& r, const TFe& a, const TFe& b) const { FSub(r, a, b, *this); }
  void Neg(TFe& r, const TFe& a) const noexcept;
  // r = a - modulus when a >= modulus, else a (a below twice the
  // modulus, of Words() words), without a branch on a.
  void ReduceOnce(TFe& r, const TFe& a) const noexcept;
  void Half(TFe& r, const TFe& a) const noexcept;
  bool IsZero(const TFe& a) const noexcept;
  bool Equal(const TFe& a, const TFe& b) const noexcept;

  void ToMont(TFe& r, const TFe& plain) const { Mul(r, plain, FR2); }
  void FromMont(TFe& r, const TFe& m) const;
  // a^e for a public plain exponent e of up to ExpWords words; Montgomery
  // in/out.
  void Pow(TFe& r, const TFe& a, const std::uint64_t* e, int ExpWords) const;
  // a^-1 (the modulus must be prime); 0 gives 0.
  void Inv(TFe& r, const TFe& a) const;
  // A square root of a (prime modulus, Montgomery in/out); false when a is
  // not a square.
  bool Sqrt(TFe& r, const TFe& a) const;

  // Plain value of X when 0 <= X < modulus (false otherwise).
  bool Load(TFe& r, PMPInteger X) const;
  // Plain X mod modulus for any X (negative values included). The work
  // depends on X's sign and allocated size only, not on its value.
  void LoadReduced(TFe& r, PMPInteger X) const;
  // Plain big-endian bytes mod modulus (at most 2 * 8 * Words() bytes;
  // longer inputs keep their low bytes).
  void LoadBytesReduced(TFe& r, const std::uint8_t* data, std::size_t length) const;
  // X = the plain value r (Sign +1, or 0 for zero), ceil(Bits / 32) limbs.
  void Store(const TFe& r, PMPInteger& X) const;
  // Plain value as exactly Bytes() big-endian bytes.
  std::string ToBytes(const TFe& plain) const;
  // Plain value from exactly Bytes() big-endian bytes; false when >= modulus.
  bool FromBytes(TFe& r, const std::uint8_t* data) const;

  // Plain comparisons of Words() words.
  int Compare(const TFe& a, const TFe& b) const noexcept;

 private:
  using MulFn = void (*)(TFe&, const TFe&, const TFe&, const TECField&);
  using SqrFn = void (*)(TFe&, const TFe&, const TECField&);
  // Montgomery form of plain (hi * 2^(64N) + lo).
  void Wide(TFe& r, const TFe& lo, const TFe& hi) const;

  TFe FM;
  TFe FOne;
  TFe FR2;  // R^2 mod M
  TFe FR3;  // R^3 mod M
  // Inversion by divsteps, for moduli of up to four words.
  std::optional<TDivstepInverse> FDivsteps;
  std::uint64_t FMInv = 0;  // -M^-1 mod 2^64
  int FWords = 0;
  unsigned FBits = 0;
  bool FIsP256 = false;
  bool FIsP256Order = false;
  MulFn FMul = nullptr;
  SqrFn FSqr = nullptr;
  MulFn FAdd = nullptr;
  MulFn FSub = nullptr;
};

// Plain helpers on word arrays.
// Number of bits of a plain value held in n words.
unsigned BitLength(const std::uint64_t* w, int n) noexcept;
// Loads |X| into words (false when it needs more than n words).
bool LoadWords(PMPInteger X, std::uint64_t* w, int n) noexcept;

}  // namespace halvex::ec_detail
