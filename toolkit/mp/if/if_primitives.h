// The signature and verification primitives of RSA and Rabin-Williams
// (IEEE 1363-2000 section 8.2): IFSP/IFVP for ifRSA1, ifRSA2 and ifRW, and
// the private operation i^D mod N in every key representation.
//
// Signing primitives take the message representative I (or F) and give the
// signature S; verification primitives return false for an out-of-range
// signature and otherwise give the representative back. Signing uses the
// Montgomery engine, verification the division-based one. A key of the
// wrong scheme is a programming error (assertions "Not a RSA1 key", "Not a
// RSA2 key", "Not a RW key", unit MpIF).
#pragma once

#include "toolkit/mp/if/if_types.h"
#include "toolkit/mp/int/mp_integer.h"

namespace halvex {

// S = I^D mod N in the key's representation. I must lie in [0, N)
// (assertion "Input must be smaller than the modulus"); an external key
// whose operation fails raises "Private key operation failed". A key that
// carries E has S checked (S^E = I mod N; for ifRW, I or N - I): a result
// that fails raises "Private key operation failed: the result does not
// verify with the public exponent (the private key is inconsistent)" and
// S is left as it was.
void IFPrivateOperation(const TIFPrivateKey& Key, PMPInteger I, PMPInteger& S);

// The key's modulus: N, or P * Q for the factored forms. An external key
// has one only when its record carries N (assertion "Assertion failure").
void IFPrivateModulus(const TIFPrivateKey& Key, PMPInteger& N);

// S = I^D mod N.
void IFSP_RSA1(const TIFPrivateKey& Key, PMPInteger I, PMPInteger& S);
// Valid when 0 < S < N; then I = S^E mod N.
bool IFVP_RSA1(const TIFPublicKey& Key, PMPInteger S, PMPInteger& I);

// I mod 16 must be 12 (assertion "IFSP_RSA2: Message must be congruent to
// 12 (mod 16)"); t = I^D mod N; S = min(t, N - t).
void IFSP_RSA2(const TIFPrivateKey& Key, PMPInteger I, PMPInteger& S);
// Valid when 0 < 2S < N; t = S^E mod N; I = t when t = 12 (mod 16), else
// I = N - t, valid only when that is 12 (mod 16).
bool IFVP_RSA2(const TIFPublicKey& Key, PMPInteger S, PMPInteger& I);

// F mod 16 must be 12 (assertion "IFSP_RW: Message must be congruent to 12
// (mod 16)"); F is halved when its Jacobi symbol modulo N is not 1; t =
// F^D mod N; S = min(t, N - t).
void IFSP_RW(const TIFPrivateKey& Key, PMPInteger F, PMPInteger& S);
// Valid when 0 < 2S < N; t = S^E mod N; F is t, 2t, N - t or 2(N - t),
// whichever is 12 (mod 16) or 6 (mod 8) (doubled in the second case).
bool IFVP_RW(const TIFPublicKey& Key, PMPInteger S, PMPInteger& F);

}  // namespace halvex
