// The records of the discrete-log schemes: domain parameters (P, Q, G and
// the optional cofactor J = P div Q), public keys (Y = G^X mod P) and
// private keys (X), each tagged with its TDLScheme. Every record owns its
// integers and returns them to the pool when cleared or destroyed.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/mp/int/mp_integer.h"

namespace halvex {

enum TDLScheme : std::uint8_t {
  dlDSA = 0,       // DSA; the representative is the digest's low bits(Q) bits
  dlNR = 1,        // Nyberg-Rueppel, EMSA1 to bits(Q) - 1
  dlDSAEMSA1 = 2,  // DSA with EMSA1 to bits(Q) (the leftmost bits, FIPS 186-3)
};

struct TDLDomainParameters {
  MPInt P, Q, G, J;
};

struct TDLPublicKey {
  TDLScheme Scheme = dlDSA;
  TDLDomainParameters Params;
  MPInt Y;
  // The (P, Q, Y) that last passed the public-key check, so that repeated
  // verifications with one key run the check once.
  mutable std::string FValidatedFor;
};

struct TDLPrivateKey {
  TDLScheme Scheme = dlDSA;
  TDLDomainParameters Params;
  MPInt X;
};

void DLDomainParametersClear(TDLDomainParameters& Params);
// J is copied when present, else Dest's is released.
void DLDomainParametersCopy(const TDLDomainParameters& Source, TDLDomainParameters& Dest);
void DLPublicKeyClear(TDLPublicKey& Key);
void DLPublicKeyCopy(const TDLPublicKey& Source, TDLPublicKey& Dest);
void DLPrivateKeyClear(TDLPrivateKey& Key);
void DLPrivateKeyCopy(const TDLPrivateKey& Source, TDLPrivateKey& Dest);

}  // namespace halvex
