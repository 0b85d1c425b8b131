// Whether the integers of an RSA or Rabin-Williams private key agree with
// each other: for whatever reads private keys (key files, key components
// typed on a command line). A key whose CRT values disagree signs values
// that are right modulo one prime only, and one such signature gives that
// prime away; a key with D = DP = DQ = 0 signs everything as 1.
//
//   const std::string problem = IFPrivateKeyProblem(key);
//   if (!problem.empty()) throw EKeyFormat("the RSA private key is inconsistent: " + problem);
//
// What is checked depends on what the record holds. krCRT: P and Q odd and
// above 2, 0 < DP < P - 1, 0 < DQ < Q - 1, 0 < QInv < P with QInv Q = 1
// (mod P); with N, P Q = N; with D, DP = D mod (P - 1) and DQ = D mod
// (Q - 1); with E, E DP = 1 (mod P - 1) and E DQ = 1 (mod Q - 1), for an
// even E (Rabin-Williams) modulo (P - 1)/2 and (Q - 1)/2. krPrimes: P and
// Q as above, 0 < D, with N and E the same. krModExp: N odd, 0 < D < N.
// Primality is not tested. The secret integers are combined in constant
// time; only the verdict is public.
#pragma once

#include <string>

#include "toolkit/mp/if/if_types.h"

namespace halvex {

// Empty when the key is consistent, else what is wrong ("QInv is not the
// inverse of Q modulo P").
std::string IFPrivateKeyProblem(const TIFPrivateKey& Key);

}  // namespace halvex
