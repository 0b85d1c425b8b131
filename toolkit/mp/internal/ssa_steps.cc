/*
 * Turns messages into digests and signature bytes into integer pairs for the DL and EC entry
 * points. An unknown scheme or hash throws, while a signature that does not decode only returns
 * false.
 */
#include "toolkit/mp/internal/ssa_steps.h"

#include <string>

#include "toolkit/mp/int/mp_convert.h"

namespace halvex {

void SSAUnsupportedScheme(const char* Operation) {
  throw Exception(std::string(Operation) + ": Unsupported scheme");
}

void SSARequireDigestClass(THashAlgorithm Hash, const char* Operation) {
  if (HashClassOf(Hash) == nullptr) {
    throw Exception(std::string(Operation) + ": Unsupported hash algorithm");
  }
}

TSchemeDigest DigestForScheme(THashAlgorithm Hash, const void* Message, std::size_t Length,
                              const char* Operation) {
  SSARequireDigestClass(Hash, Operation);
  // Not null here, since the check above throws for a hash without a class.
  const THashClass* cls = HashClassOf(Hash);
  auto hash = cls->Create(Message, static_cast<std::int64_t>(Length));
  TSchemeDigest out{SecureString(std::string(static_cast<std::size_t>(cls->DigestSize()), '\0')),
                    cls->Algorithm()};
  hash->Finish(out.Digest.str().data());
  hash->Wipe();
  return out;
}

bool SSADecodePair(const void* Signature, std::size_t Length, std::uint32_t OrderBits, bool Der,
                   MPInt& C, MPInt& D) {
  TSignatureHalves halves;
  // Each half is as wide as the order in whole bytes: 521 bits give (521 + 7) / 8 = 66.
  if (!DecodeSignature(Signature, Length, (OrderBits + 7) / 8, Der, halves)) return false;
  for (auto [half, out] : {std::pair{&halves.C, &C}, std::pair{&halves.D, &D}}) {
    // OctetsToMPInt leaves no integer for zero bytes: an empty half is 0.
    OctetsToMPInt(out->ref(), half->data(), half->size());
    if (!*out) out->reset(IntToMPInt(0));
  }
  return true;
}

}  // namespace halvex
