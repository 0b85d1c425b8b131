/*
 * Clears and copies the key records member by member; the key functions hand their domain
 * parameters to the two DLDomainParameters functions, and a copy goes through MPCopy, so Dest
 * holds integers of its own.
 */
#include "toolkit/mp/dl/dl_types.h"

#include "toolkit/util/wipe.h"

namespace halvex {

void DLDomainParametersClear(TDLDomainParameters& Params) {
  Params.P.reset();
  Params.Q.reset();
  Params.G.reset();
  Params.J.reset();
}

void DLDomainParametersCopy(const TDLDomainParameters& Source, TDLDomainParameters& Dest) {
  // Copying a record onto itself leaves its integers in place.
  if (&Source == &Dest) return;
  Dest.P.reset(MPCopy(Source.P));
  Dest.Q.reset(MPCopy(Source.Q));
  Dest.G.reset(MPCopy(Source.G));
  Dest.J.reset(MPCopy(Source.J));
}

void DLPublicKeyClear(TDLPublicKey& Key) {
  Key.Scheme = dlDSA;
  DLDomainParametersClear(Key.Params);
  Key.Y.reset();
  // The record of the passed check goes with the key it describes.
  Key.FValidatedFor.clear();
}

void DLPublicKeyCopy(const TDLPublicKey& Source, TDLPublicKey& Dest) {
  if (&Source == &Dest) return;
  Dest.Scheme = Source.Scheme;
  DLDomainParametersCopy(Source.Params, Dest.Params);
  Dest.Y.reset(MPCopy(Source.Y));
  // Dest now holds the same P, Q and Y, so the passed check still applies.
  Dest.FValidatedFor = Source.FValidatedFor;
}

void DLPrivateKeyClear(TDLPrivateKey& Key) {
  Key.Scheme = dlDSA;
  DLDomainParametersClear(Key.Params);
  Key.X.reset();
}

void DLPrivateKeyCopy(const TDLPrivateKey& Source, TDLPrivateKey& Dest) {
  if (&Source == &Dest) return;
  Dest.Scheme = Source.Scheme;
  DLDomainParametersCopy(Source.Params, Dest.Params);
  Dest.X.reset(MPCopy(Source.X));
}

}  // namespace halvex
