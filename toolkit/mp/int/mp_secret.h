// Arithmetic on secret values in constant time: what the signing
// operations compute from private keys and nonces.
//
// Nothing here branches on, or picks a memory address by, the value of an
// operand, an exponent or the modulus: products are schoolbook rows and
// Montgomery reductions that end in a masked subtraction, exponentiation
// runs fixed windows over every stored exponent bit and reads every table
// entry on each look-up. What stays public are sizes: the stored limb
// counts of the operands and the exponent, the modulus's bit length.
// Every working array is wiped.
//
// Results are integers of the modulus's Size in limbs with Sign +1, also
// when the value is zero (an unnormalised zero: MPIsZero and MPCompare see
// it as zero). Operands must not be negative.
//
//   TSecretModulus p(Key.P);              // the constants, without a division
//   p.Exp(I, Key.DP, s1.ref());           // s1 = I^DP mod P
//   p.Mul(h, Key.QInv, h.ref());          // h = h QInv mod P
#pragma once

#include <cstdint>
#include <memory>

#include "toolkit/mp/int/mp_integer.h"

namespace halvex {

class TSecretModulus {
 public:
  // An odd Modulus above 1 (assertion "Assertion failure", unit MpArith);
  // its limb values may be secret.
  explicit TSecretModulus(PMPInteger Modulus);
  ~TSecretModulus();
  TSecretModulus(const TSecretModulus&) = delete;
  TSecretModulus& operator=(const TSecretModulus&) = delete;

  // The modulus's bit length.
  std::uint32_t Bits() const noexcept;

  // R = X mod M, X of any size.
  void Reduce(PMPInteger X, PMPInteger& R) const;
  // R = A B mod M.
  void Mul(PMPInteger A, PMPInteger B, PMPInteger& R) const;
  // R = A + B mod M and R = A - B mod M.
  void Add(PMPInteger A, PMPInteger B, PMPInteger& R) const;
  void Sub(PMPInteger A, PMPInteger B, PMPInteger& R) const;
  // R = Base^Exponent mod M, every bit of the Exponent's Size limbs scanned.
  void Exp(PMPInteger Base, PMPInteger Exponent, PMPInteger& R) const;
  // R = X^(M - 2) mod M: the inverse of X when M is prime and X is not a
  // multiple of it.
  void InversePrime(PMPInteger X, PMPInteger& R) const;

  class TImpl;  // the arithmetic of one limb kernel (mp_secret.cc)

 private:
  std::unique_ptr<TImpl> FImpl;
};

// R = A B, of A's plus B's Size in limbs (schoolbook over the stored limbs).
void MPSecretMul(PMPInteger A, PMPInteger B, PMPInteger& R);
// R = A + B, of one limb more than the longer operand.
void MPSecretAdd(PMPInteger A, PMPInteger B, PMPInteger& R);
// R = X mod M for any positive M (an even one too), bit by bit: slow,
// for the rare key forms that need it.
void MPSecretMod(PMPInteger X, PMPInteger M, PMPInteger& R);

}  // namespace halvex
