// Representative recovery and signature output of the RSA and RW forms.
#include "toolkit/mp/if/internal/if_signature_steps.h"

#include <cstdint>
#include <string>

#include "toolkit/mp/if/if_primitives.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/util/exception.h"

namespace halvex {
namespace {

void SignaturePrimitive(const TIFPrivateKey& Key, PMPInteger F, PMPInteger& S) {
  switch (Key.Scheme) {
    case ifRSA1: IFSP_RSA1(Key, F, S); return;
    case ifRSA2: IFSP_RSA2(Key, F, S); return;
    case ifRW: IFSP_RW(Key, F, S); return;
  }
  AssertionFailed(kUnitIF, "Assertion failure");
}

bool VerificationPrimitive(const TIFPublicKey& Key, PMPInteger S, PMPInteger& F) {
  switch (Key.Scheme) {
    case ifRSA1: return IFVP_RSA1(Key, S, F);
    case ifRSA2: return IFVP_RSA2(Key, S, F);
    case ifRW: return IFVP_RW(Key, S, F);
  }
  // An unknown scheme is an ordinary rejection here, whereas SignaturePrimitive stops with an
  // assertion.
  return false;
}

// A public key the primitives can work with: N > 1 and E > 0.
bool UsableKey(const TIFPublicKey& Key) {
  // The null tests come first because the later ones dereference N and E. Requiring 2 bits in N
  // also keeps bits - 1 at 1 or more in IFRecoverRepresentative.
  return Key.N && Key.E && Key.N->Sign > 0 && Key.E->Sign > 0 && MPMSB(Key.N) > 1 &&
         MPMSB(Key.E) > 0;
}

}  // namespace

bool IFRecoverRepresentative(const TIFPublicKey& Key, const void* Signature,
                             std::size_t SignatureLength, PMPInteger& F) {
  if (!UsableKey(Key)) return false;
  const std::uint32_t bits = MPMSB(Key.N);
  const auto* octets = static_cast<const std::uint8_t*>(Signature);
  if (SignatureLength > (bits + 7) / 8) return false;
  while (SignatureLength > 0 && *octets == 0) {
    ++octets;
    --SignatureLength;
  }
  // An empty signature, or one of zero octets only, arrives here with length 0.
  if (SignatureLength == 0 || SignatureLength > (bits + 7) / 8) return false;
  MPInt s;
  OctetsToMPInt(s.ref(), octets, SignatureLength);
  // A 1023-bit N allows 128 octets, which can hold 1024 bits, so the length test alone would let
  // such a value through.
  if (MPMSB(s) > bits) return false;
  if (!VerificationPrimitive(Key, s, F)) return false;
  // F has already been written when this test fails, so callers must go by the result and not by
  // F.
  return MPMSB(F) <= bits - 1;
}

std::size_t IFWriteSignature(const TIFPrivateKey& Key, PMPInteger F, bool PadToModulus,
                             std::size_t BufferLength, void* Buffer) {
  MPInt s;
  SignaturePrimitive(Key, F, s.ref());
  const std::size_t minimal = (MPMSB(s) + 7) / 8;
  const std::size_t needed = PadToModulus ? (IFModulusBits(Key) + 7) / 8 : minimal;
  // The minimal length is known only after the private operation, so the check comes this late;
  // Buffer is still untouched when the error is thrown.
  if (needed > BufferLength)
    throw Exception("Insufficient buffer: " + std::to_string(needed) + " - " +
                    std::to_string(BufferLength));
  MPIntToOctets(s, Buffer, needed);
  return needed;
}

}  // namespace halvex
