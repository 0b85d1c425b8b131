// The steps the DL and EC signature entry points (DLSSA*, ECSSA*) share,
// so DSA, NR, ECDSA and ECNR check hashes, read and write signatures and
// report failures the same way. Each family keeps its scheme check, its
// message representative and its primitives; these steps do the rest.
//
//   std::size_t n = SSASign(bits, Der, BufferLength, Buffer, "MpEC",
//                           [&](PMPInteger& C, PMPInteger& D) { ECSP_DSA(Key, f, C, D); });
//   bool ok = SSAVerify(bits, Der, SignatureLength, Signature,
//                       [&](PMPInteger C, PMPInteger D) { return ECVP_DSA(Key, f, C, D); });
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/mp/dl/dl_signature_format.h"
#include "toolkit/mp/int/mp_integer.h"
#include "toolkit/sym/hash/hash.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/wipe.h"

namespace halvex {

// Error "<Operation>: Unsupported scheme".
[[noreturn]] void SSAUnsupportedScheme(const char* Operation);

// Error "<Operation>: Unsupported hash algorithm" unless Hash names a
// digest class.
void SSARequireDigestClass(THashAlgorithm Hash, const char* Operation);

// The digest (held in a SecureString that wipes itself) and the class's own
// identifier. Operation names the caller in the error text.
struct TSchemeDigest {
  SecureString Digest;
  THashAlgorithm Hash;
};
TSchemeDigest DigestForScheme(THashAlgorithm Hash, const void* Message, std::size_t Length,
                              const char* Operation);

// The pair (c, d) of a signature in the form Der selects, for a group
// order of OrderBits bits; false when the signature does not have that
// form. Both integers are set, an empty half to the value zero, so the
// primitives' range checks see every value a signature can carry (zero is
// a valid d for NR and ECNR).
bool SSADecodePair(const void* Signature, std::size_t Length, std::uint32_t OrderBits, bool Der,
                   MPInt& C, MPInt& D);

// Computes (c, d) with Sign(C, D) and writes them into Buffer in the form
// Der selects; returns the signature's length. A buffer that is too short
// fails the assertion "Assertion failure" of Unit.
template <class SignFn>
std::size_t SSASign(std::uint32_t OrderBits, bool Der, std::size_t BufferLength, void* Buffer,
                    const char* Unit, SignFn&& Sign) {
  MPInt c, d;
  Sign(c.ref(), d.ref());
  return EncodeSignature(c, d, (OrderBits + 7) / 8, Der, BufferLength, Buffer, Unit);
}

// Reads the pair and hands it to Verify(C, D). A malformed signature, an
// order below 2 bits or any error on the way is a rejection, not an error.
template <class VerifyFn>
bool SSAVerify(std::uint32_t OrderBits, bool Der, std::size_t SignatureLength,
               const void* Signature, VerifyFn&& Verify) {
  try {
    if (OrderBits < 2) return false;
    MPInt c, d;
    if (!SSADecodePair(Signature, SignatureLength, OrderBits, Der, c, d)) return false;
    return Verify(c.get(), d.get());
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace halvex
