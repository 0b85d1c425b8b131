// IFSSA signature generation and verification.
#include "toolkit/mp/if/if_signature.h"

#include <string>

#include "toolkit/mp/if/if_emsa_pkcs1.h"
#include "toolkit/mp/if/if_emsa_pss.h"
#include "toolkit/mp/if/internal/if_octets.h"
#include "toolkit/mp/if/internal/if_signature_steps.h"
#include "toolkit/mp/int/mp_arith.h"

namespace halvex {
namespace {

// Signing and verification each have two layers: the message functions hash and pass the digest
// on, and the digest functions do the work with the key. Signing encodes the digest into a
// representative F and applies the private key; verification recovers F from the signature and
// checks it against the digest. Both sides use an encoding size one bit below the modulus, so that
// F stays smaller than N. An external key is offered the job first, and when it declines, the
// common path goes on.
constexpr std::size_t kMD5SHA1Length = 36;

// MD5(message) || SHA-1(message).
TIFOctets MD5SHA1Digest(const void* Message, std::size_t MessageLength) {
  // MD5 fills the first 16 bytes and SHA-1 the 20 from offset 16, together the 36 of
  // kMD5SHA1Length.
  TIFOctets digest(kMD5SHA1Length);
  TMD5(Message, std::int64_t(MessageLength)).Finish(digest.data());
  TSHA1(Message, std::int64_t(MessageLength)).Finish(digest.data() + 16);
  return digest;
}

// The digest of the message with Hash's class, or null when there is no
// such class.
const THashClass* MessageDigest(const void* Message, std::size_t MessageLength, THashAlgorithm Hash,
                                TIFOctets& Digest) {
  // The class is returned so that callers can pass on its own Algorithm() as the hash identifier.
  // On null, Digest is left as it was.
  const THashClass* c = HashClassOf(Hash);
  if (c == nullptr) return nullptr;
  Digest.assign(std::size_t(c->DigestSize()), 0);
  c->Create(Message, std::int64_t(MessageLength))->Finish(Digest.data());
  return c;
}

// Arguments that an encoding does not use are dropped: EmptyMessage reaches EMSA2 alone, MGFHash
// EMSA4 alone, and the MD5 and SHA-1 pair takes no Hash. A new encoding needs a case here, in
// EncodingVerifies and in EncodingSuits.
void Encode(const void* Digest, std::size_t DigestLength, bool EmptyMessage, TIFEncoding Encoding,
            THashAlgorithm MGFHash, THashAlgorithm Hash, std::uint32_t EmBits, PMPInteger& F) {
  switch (Encoding) {
    case ieEMSA2: EMSA2(Digest, DigestLength, Hash, EmBits, EmptyMessage, F); return;
    case ieEMSA3: EMSA3(Digest, DigestLength, Hash, EmBits, F); return;
    case ieEMSA4: EMSA4(Digest, DigestLength, Hash, EmBits, MGFHash, F); return;
    case ieEMSA3MD5SHA1: EMSA3MD5SHA1(Digest, DigestLength, EmBits, F); return;
  }
  // Reached only by a value outside the four encodings, since each case returns.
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
  // An unknown encoding counts as a failed verification here, while Encode asserts.
  return false;
}

// The PKCS #1 v1.5 blocks need plain RSA; X9.31 needs an X9.31 hash.
bool EncodingSuits(TIFScheme Scheme, TIFEncoding Encoding, THashAlgorithm Hash) {
  if (Encoding == ieEMSA2) return IsX931Hash(Hash);
  if (Encoding == ieEMSA3 || Encoding == ieEMSA3MD5SHA1) return Scheme == ifRSA1;
  // EMSA4 goes with every scheme; an encoding not named in this function suits none.
  return Encoding == ieEMSA4;
}

}  // namespace

std::size_t IFSSASignDigest(const TIFPrivateKey& Key, const void* Digest, std::size_t DigestLength,
                            bool EmptyMessage, std::size_t BufferLength, void* Buffer,
                            TIFEncoding Encoding, THashAlgorithm MGFHash, THashAlgorithm Hash) {
  // The same rules as in EncodingSuits, as assertions because a signer chooses the key and
  // encoding itself.
  HALVEX_ASSERT(kUnitIF, Encoding != ieEMSA2 || IsX931Hash(Hash), "Assertion failure");
  HALVEX_ASSERT(kUnitIF,
                (Encoding != ieEMSA3 && Encoding != ieEMSA3MD5SHA1) || Key.Scheme == ifRSA1,
                "Assertion failure");
  if (Key.Representation == krExternal) {
    HALVEX_ASSERT(kUnitIF, Key.External != nullptr, "Assertion failure");
    // A copy, because the external key takes the buffer size in this variable and leaves the
    // signature length in it. BufferLength keeps its value for the path below.
    std::size_t length = BufferLength;
    // False means that the external key does not sign digests itself, not that signing failed; the
    // digest is then encoded here.
    if (Key.External->SignDigest(Digest, DigestLength, length, Buffer, EmptyMessage, Encoding,
                                 MGFHash, Hash))
      return length;
  }
  const std::uint32_t bits = IFModulusBits(Key);
  HALVEX_ASSERT(kUnitIF, bits > 1, "Assertion failure");
  MPInt f;
  // For a 1024-bit modulus the block gets 1023 bits.
  Encode(Digest, DigestLength, EmptyMessage, Encoding, MGFHash, Hash, bits - 1, f.ref());
  // The false selects the minimal length: with a 256-byte modulus, a signature integer below
  // 2^2040 is written in 255 bytes or fewer.
  return IFWriteSignature(Key, f, false, BufferLength, Buffer);
}

std::size_t IFSSASignatureGeneration(const TIFPrivateKey& Key, const void* Message,
                                     std::size_t MessageLength, std::size_t BufferLength,
                                     void* Buffer, TIFEncoding Encoding, THashAlgorithm MGFHash,
                                     THashAlgorithm Hash) {
  // Taken from the message now, because the digest functions see only the digest and cannot tell
  // that the message was empty.
  const bool empty = MessageLength == 0;
  // This branch comes first because the encoding fixes its own two hashes: Hash is not looked up
  // and may be any identifier. An external key therefore gets this encoding through SignDigest and
  // is not asked for SignMessage.
  if (Encoding == ieEMSA3MD5SHA1) {
    TIFOctets digest = MD5SHA1Digest(Message, MessageLength);
    return IFSSASignDigest(Key, digest.data(), digest.size(), empty, BufferLength, Buffer, Encoding,
                           MGFHash, Hash);
  }
  // The external key sees the message before it is hashed here, so it can use a hash that has no
  // class in HashClassOf. If it declines, the digest made below gives it a second chance through
  // SignDigest.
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
  // Tested before the public key operation, so an unsuitable pairing costs no exponentiation and
  // gives false where signing would assert.
  if (!EncodingSuits(Key.Scheme, Encoding, Hash)) return false;
  MPInt f;
  if (!IFRecoverRepresentative(Key, Signature, SignatureLength, f.ref())) return false;
  // Must equal the bits - 1 used in IFSSASignDigest, or valid signatures would fail.
  return EncodingVerifies(f, Digest, DigestLength, EmptyMessage, Encoding, MGFHash, Hash,
                          MPMSB(Key.N) - 1);
}

bool IFSSASignatureVerification(const TIFPublicKey& Key, const void* Message,
                                std::size_t MessageLength, TIFEncoding Encoding,
                                THashAlgorithm MGFHash, THashAlgorithm Hash,
                                std::size_t SignatureLength, const void* Signature) {
  const bool empty = MessageLength == 0;
  // As in signing, the pair of digests is made without looking up Hash.
  if (Encoding == ieEMSA3MD5SHA1) {
    TIFOctets digest = MD5SHA1Digest(Message, MessageLength);
    return IFSSAVerifyDigest(Key, digest.data(), digest.size(), empty, Encoding, MGFHash, Hash,
                             SignatureLength, Signature);
  }
  TIFOctets digest;
  const THashClass* c = MessageDigest(Message, MessageLength, Hash, digest);
  // A hash without a class is an error and not a false result, so callers can tell it from a bad
  // signature.
  if (c == nullptr) throw Exception("IFSSASignatureVerification: Unsupported hash algorithm");
  return IFSSAVerifyDigest(Key, digest.data(), digest.size(), empty, Encoding, MGFHash,
                           c->Algorithm(), SignatureLength, Signature);
}

}  // namespace halvex
