// IFSSA signature generation and verification.
#include "toolkit/mp/if/if_signature.h"

#include <string>

#include "toolkit/mp/if/if_emsa_pkcs1.h"
#include "toolkit/mp/if/if_emsa_pss.h"
#include "toolkit/mp/if/if_primitives.h"
#include "toolkit/mp/if/internal/if_octets.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_convert.h"

namespace halvex {
namespace {

constexpr std::size_t kMD5SHA1Length = 36;

// MD5(message) || SHA-1(message).
TIFOctets MD5SHA1Digest(const void* Message, std::size_t MessageLength) {
  TIFOctets digest(kMD5SHA1Length);
  TMD5(Message, std::int64_t(MessageLength)).Finish(digest.data());
  TSHA1(Message, std::int64_t(MessageLength)).Finish(digest.data() + 16);
  return digest;
}

// The digest of the message with Hash's class, or null when there is no
// such class.
const THashClass* MessageDigest(const void* Message, std::size_t MessageLength, THashAlgorithm Hash,
                                TIFOctets& Digest) {
  const THashClass* c = HashClassOf(Hash);
  if (c == nullptr) return nullptr;
  Digest.assign(std::size_t(c->DigestSize()), 0);
  c->Create(Message, std::int64_t(MessageLength))->Finish(Digest.data());
  return c;
}

void Encode(const void* Digest, std::size_t DigestLength, bool EmptyMessage, TIFEncoding Encoding,
            THashAlgorithm MGFHash, THashAlgorithm Hash, std::uint32_t EmBits, PMPInteger& F) {
  switch (Encoding) {
    case ieEMSA2: EMSA2(Digest, DigestLength, Hash, EmBits, EmptyMessage, F); return;
    case ieEMSA3: EMSA3(Digest, DigestLength, Hash, EmBits, F); return;
    case ieEMSA4: EMSA4(Digest, DigestLength, Hash, EmBits, MGFHash, F); return;
    case ieEMSA3MD5SHA1: EMSA3MD5SHA1(Digest, DigestLength, EmBits, F); return;
  }
  AssertionFailed(kUnitIF, "Assertion failure");
}

bool EncodingVerifies(PMPInteger F, const void* Digest, std::size_t DigestLength, bool EmptyMessage,
                      TIFEncoding Encoding, THashAlgorithm MGFHash, THashAlgorithm Hash,
                      std::uint32_t EmBits) {
  switch (Encoding) {
    case ieEMSA2: return EMSA2Verification(F, Digest, DigestLength, Hash, EmBits, EmptyMessage);
    case ieEMSA3: return EMSA3Verification(F, Digest, DigestLength, Hash, EmBits);
    case ieEMSA4: return EMSA4Verification(F, Digest, DigestLength, Hash, EmBits, MGFHash);
    case ieEMSA3MD5SHA1: return EMSA3MD5SHA1Verification(F, Digest, DigestLength, EmBits);
  }
  return false;
}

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
  return false;
}

// The PKCS #1 v1.5 blocks need plain RSA; X9.31 needs an X9.31 hash.
bool EncodingSuits(TIFScheme Scheme, TIFEncoding Encoding, THashAlgorithm Hash) {
  if (Encoding == ieEMSA2) return IsX931Hash(Hash);
  if (Encoding == ieEMSA3 || Encoding == ieEMSA3MD5SHA1) return Scheme == ifRSA1;
  return Encoding == ieEMSA4;
}

// A public key the primitives can work with: N > 1 and E > 0.
bool UsableKey(const TIFPublicKey& Key) {
  return Key.N && Key.E && Key.N->Sign > 0 && Key.E->Sign > 0 && MPMSB(Key.N) > 1 &&
         MPMSB(Key.E) > 0;
}

}  // namespace

std::size_t IFSSASignDigest(const TIFPrivateKey& Key, const void* Digest, std::size_t DigestLength,
                            bool EmptyMessage, std::size_t BufferLength, void* Buffer,
                            TIFEncoding Encoding, THashAlgorithm MGFHash, THashAlgorithm Hash) {
  HALVEX_ASSERT(kUnitIF, Encoding != ieEMSA2 || IsX931Hash(Hash), "Assertion failure");
  HALVEX_ASSERT(kUnitIF,
                (Encoding != ieEMSA3 && Encoding != ieEMSA3MD5SHA1) || Key.Scheme == ifRSA1,
                "Assertion failure");
  if (Key.Representation == krExternal) {
    HALVEX_ASSERT(kUnitIF, Key.External != nullptr, "Assertion failure");
    std::size_t length = BufferLength;
    if (Key.External->SignDigest(Digest, DigestLength, length, Buffer, EmptyMessage, Encoding,
                                 MGFHash, Hash))
      return length;
  }
  const std::uint32_t bits = IFModulusBits(Key);
  HALVEX_ASSERT(kUnitIF, bits > 1, "Assertion failure");
  MPInt f, s;
  Encode(Digest, DigestLength, EmptyMessage, Encoding, MGFHash, Hash, bits - 1, f.ref());
  SignaturePrimitive(Key, f, s.ref());
  const std::size_t needed = (MPMSB(s) + 7) / 8;
  if (needed > BufferLength)
    throw Exception("Insufficient buffer: " + std::to_string(needed) + " - " +
                    std::to_string(BufferLength));
  MPIntToOctets(s, Buffer, needed);
  return needed;
}

std::size_t IFSSASignatureGeneration(const TIFPrivateKey& Key, const void* Message,
                                     std::size_t MessageLength, std::size_t BufferLength,
                                     void* Buffer, TIFEncoding Encoding, THashAlgorithm MGFHash,
                                     THashAlgorithm Hash) {
  const bool empty = MessageLength == 0;
  if (Encoding == ieEMSA3MD5SHA1) {
    TIFOctets digest = MD5SHA1Digest(Message, MessageLength);
    return IFSSASignDigest(Key, digest.data(), digest.size(), empty, BufferLength, Buffer, Encoding,
                           MGFHash, Hash);
  }
  if (Key.Representation == krExternal) {
    HALVEX_ASSERT(kUnitIF, Key.External != nullptr, "Assertion failure");
    std::size_t length = BufferLength;
    if (Key.External->SignMessage(Message, MessageLength, length, Buffer, Encoding, MGFHash, Hash))
      return length;
  }
  TIFOctets digest;
  const THashClass* c = MessageDigest(Message, MessageLength, Hash, digest);
  if (c == nullptr) throw Exception("IFSSASignatureGeneration: Unsupported hash algorithm");
  return IFSSASignDigest(Key, digest.data(), digest.size(), empty, BufferLength, Buffer, Encoding,
                         MGFHash, c->Algorithm());
}

bool IFSSAVerifyDigest(const TIFPublicKey& Key, const void* Digest, std::size_t DigestLength,
                       bool EmptyMessage, TIFEncoding Encoding, THashAlgorithm MGFHash,
                       THashAlgorithm Hash, std::size_t SignatureLength, const void* Signature) {
  if (!EncodingSuits(Key.Scheme, Encoding, Hash) || !UsableKey(Key)) return false;
  const std::uint32_t bits = MPMSB(Key.N);
  // Signatures run from one byte (minimal length) up to the modulus length.
  if (SignatureLength == 0 || SignatureLength > (bits + 7) / 8) return false;
  MPInt s, f;
  OctetsToMPInt(s.ref(), Signature, SignatureLength);
  if (MPMSB(s) > bits) return false;
  if (!VerificationPrimitive(Key, s, f.ref())) return false;
  if (MPMSB(f) > bits - 1) return false;
  return EncodingVerifies(f, Digest, DigestLength, EmptyMessage, Encoding, MGFHash, Hash, bits - 1);
}

bool IFSSASignatureVerification(const TIFPublicKey& Key, const void* Message,
                                std::size_t MessageLength, TIFEncoding Encoding,
                                THashAlgorithm MGFHash, THashAlgorithm Hash,
                                std::size_t SignatureLength, const void* Signature) {
  const bool empty = MessageLength == 0;
  if (Encoding == ieEMSA3MD5SHA1) {
    TIFOctets digest = MD5SHA1Digest(Message, MessageLength);
    return IFSSAVerifyDigest(Key, digest.data(), digest.size(), empty, Encoding, MGFHash, Hash,
                             SignatureLength, Signature);
  }
  TIFOctets digest;
  const THashClass* c = MessageDigest(Message, MessageLength, Hash, digest);
  if (c == nullptr) throw Exception("IFSSASignatureVerification: Unsupported hash algorithm");
  return IFSSAVerifyDigest(Key, digest.data(), digest.size(), empty, Encoding, MGFHash,
                           c->Algorithm(), SignatureLength, Signature);
}

}  // namespace halvex
