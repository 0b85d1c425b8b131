// Key records of the integer-factorisation schemes.
#include "toolkit/mp/if/if_types.h"

#include "toolkit/mp/if/if_primitives.h"
#include "toolkit/mp/int/mp_arith.h"

namespace halvex {

void IFPublicKeyClear(TIFPublicKey& Key) noexcept {
  Key.N.reset();
  Key.E.reset();
  Key.Scheme = ifRSA1;
}

void IFPrivateKeyClear(TIFPrivateKey& Key) noexcept {
  for (MPInt* x : {&Key.N, &Key.D, &Key.P, &Key.Q, &Key.DP, &Key.DQ, &Key.QInv, &Key.E}) x->reset();
  // Only this record's reference is dropped; the external object lives on while another shared_ptr
  // still holds it.
  Key.External.reset();
  Key.Scheme = ifRSA1;
  Key.Representation = krModExp;
}

std::uint32_t IFModulusBits(const TIFPrivateKey& Key) {
  switch (Key.Representation) {
    case krModExp: return MPMSB(Key.N);
    case krCRT:
    // Neither form relies on a stored N, so the modulus is rebuilt into a temporary on each call;
    // keep the result if the length is needed repeatedly.
    case krPrimes: {
      MPInt n;
      IFPrivateModulus(Key, n.ref());
      return MPMSB(n);
    }
    case krExternal:
      HALVEX_ASSERT(kUnitIF, Key.External != nullptr, "Assertion failure");
      return Key.External->ModulusBits();
  }
  // Reached only when Representation holds a value outside the enumerators, since each case above
  // returns.
  AssertionFailed(kUnitIF, "Assertion failure");
}

bool IsX931Hash(THashAlgorithm Hash) noexcept { return Hash == haSHA1 || Hash == haRipeMD160; }

std::uint8_t X931HashTrailer(THashAlgorithm Hash) noexcept {
  if (Hash == haSHA1) return 0x33;
  if (Hash == haRipeMD160) return 0x31;
  return 0;
}

}  // namespace halvex
