// RSASSA-PSS and RSASSA-PKCS1-v1_5 of RFC 8017.
#include "toolkit/mp/if/if_rsassa.h"

#include <string>

#include "toolkit/mp/if/if_emsa_pkcs1.h"
#include "toolkit/mp/if/if_emsa_pss.h"
#include "toolkit/mp/if/internal/if_octets.h"
#include "toolkit/mp/if/internal/if_signature_steps.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/wipe.h"

namespace halvex {
namespace {

// The SHA-224 DigestInfo prefix (RFC 8017 9.2 note 1), which the hash
// class does not carry.
constexpr char kSHA224Prefix[] =
    "\x30\x2D\x30\x0D\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x04\x05\x00\x04\x1C";

// Hashes the whole message in one call. Operation is used for the error text alone, so that the
// exception names the public function that was called.
TIFOctets MessageDigest(THashAlgorithm Hash, const void* Message, std::size_t Length,
                        const char* Operation) {
  const THashClass* c = HashClassOf(Hash);
  if (c == nullptr) throw Exception(std::string(Operation) + ": Unsupported hash algorithm");
  TIFOctets digest(std::size_t(c->DigestSize()));
  c->Create(Message, std::int64_t(Length))->Finish(digest.data());
  return digest;
}

// One bit less than the modulus, which keeps an encoded block below N when read as an integer: a
// 2048-bit N gives 2047, and a block under 2^2047 cannot reach N.
std::uint32_t EmBitsOf(const TIFPublicKey& Key) { return MPMSB(Key.N) - 1; }

}  // namespace

// Puts the hash's fixed prefix in front of the digest. The length of Digest is not compared with
// the hash's digest size, so the caller has to pass a complete digest; for SHA-224, 19 prefix
// bytes and 28 digest bytes make 47.
std::string PKCS1DigestInfo(THashAlgorithm Hash, std::string_view Digest) {
  const THashClass* c = HashClassOf(Hash);
  if (c == nullptr) return {};
  std::string info;
  if (c->Algorithm() == haSHA224) {
    // The length is given explicitly because the prefix holds a zero byte, at which a plain C
    // string copy would stop; the - 1 drops the literal's terminating zero.
    info.assign(kSHA224Prefix, sizeof kSHA224Prefix - 1);
  } else {
    info.assign(reinterpret_cast<const char*>(c->DigestInfoPrefix()),
                std::size_t(c->DigestInfoPrefixLength()));
  }
  info.append(Digest);
  return info;
}

// Both hash identifiers are looked up before the scheme is tested, so an unsupported hash raises
// an error even for a key that would verify as false.
bool RSASSAPSSVerify(const TIFPublicKey& Key, const void* Message, std::size_t MessageLength,
                     const TPSSParameters& Parameters, std::size_t SignatureLength,
                     const void* Signature) {
  const TIFOctets digest =
      MessageDigest(Parameters.Hash, Message, MessageLength, "RSASSAPSSVerify");
  if (HashClassOf(Parameters.MGFHash) == nullptr)
    throw Exception("RSASSAPSSVerify: Unsupported hash algorithm");
  if (Key.Scheme != ifRSA1) return false;
  MPInt f;
  if (!IFRecoverRepresentative(Key, Signature, SignatureLength, f.ref())) return false;
  // Room for any M1 the encoding might hide, so that the recovery never
  // runs out of space; a PSS signature hides none.
  const std::uint32_t em_bits = EmBitsOf(Key);
  // Rounded up to whole bytes: 2047 bits give 256.
  TIFOctets m1((em_bits + 7) / 8);
  std::size_t m1_length = 0;
  // The salt length is the one in Parameters, not one taken from the signature. m1_length is read
  // after the verification has set it, and a block that carries recoverable message bytes is
  // refused although its hash fits.
  return EMSR3Verification(f, m1.data(), m1.size(), m1_length, digest.data(), digest.size(),
                           em_bits, Parameters.SaltLength, false, Parameters.MGFHash,
                           Parameters.Hash) &&
         m1_length == 0;
}

std::size_t RSASSAPSSSign(const TIFPrivateKey& Key, const void* Message, std::size_t MessageLength,
                          const TPSSParameters& Parameters, std::size_t BufferLength,
                          void* Buffer) {
  // Signing treats a wrong scheme as a programming error, where verification with such a key just
  // returns false.
  HALVEX_ASSERT(kUnitIF, Key.Scheme == ifRSA1, "Assertion failure");
  const TIFOctets digest = MessageDigest(Parameters.Hash, Message, MessageLength, "RSASSAPSSSign");
  const std::uint32_t bits = IFModulusBits(Key);
  // Keeps bits - 1, the size handed to the encoder, above zero.
  HALVEX_ASSERT(kUnitIF, bits > 1, "Assertion failure");
  MPInt f;
  // The null message part of length 0 means that nothing is embedded for recovery, which is what
  // the m1_length test in RSASSAPSSVerify relies on.
  EMSR3(nullptr, 0, digest.data(), digest.size(), bits - 1, Parameters.SaltLength, false,
        Parameters.MGFHash, Parameters.Hash, f.ref());
  // The true asks for the full modulus length, leading zero bytes included; IFSSASignDigest passes
  // false for the minimal length.
  return IFWriteSignature(Key, f, true, BufferLength, Buffer);
}

bool RSASSAPKCS1Verify(const TIFPublicKey& Key, const void* Message, std::size_t MessageLength,
                       THashAlgorithm Hash, std::size_t SignatureLength, const void* Signature) {
  const TIFOctets digest = MessageDigest(Hash, Message, MessageLength, "RSASSAPKCS1Verify");
  if (Key.Scheme != ifRSA1) return false;
  MPInt f;
  if (!IFRecoverRepresentative(Key, Signature, SignatureLength, f.ref())) return false;
  // The expected DigestInfo is built from the digest computed here, with the same function as in
  // signing, so both sides agree on the prefix, SHA-224 included.
  SecureString info(
      PKCS1DigestInfo(Hash, {reinterpret_cast<const char*>(digest.data()), digest.size()}));
  return EMSA3DigestInfoVerification(f, info.str().data(), info.str().size(), EmBitsOf(Key));
}

std::size_t RSASSAPKCS1Sign(const TIFPrivateKey& Key, const void* Message,
                            std::size_t MessageLength, THashAlgorithm Hash,
                            std::size_t BufferLength, void* Buffer) {
  HALVEX_ASSERT(kUnitIF, Key.Scheme == ifRSA1, "Assertion failure");
  const TIFOctets digest = MessageDigest(Hash, Message, MessageLength, "RSASSAPKCS1Sign");
  // The size comes from IFModulusBits and not from Key.N, since a private key in factored form is
  // defined by P and Q.
  const std::uint32_t bits = IFModulusBits(Key);
  HALVEX_ASSERT(kUnitIF, bits > 1, "Assertion failure");
  SecureString info(
      PKCS1DigestInfo(Hash, {reinterpret_cast<const char*>(digest.data()), digest.size()}));
  MPInt f;
  // The same bits - 1 that EmBitsOf gives for the public key; a different size on one side would
  // make the blocks disagree.
  EMSA3DigestInfo(info.str().data(), info.str().size(), bits - 1, f.ref());
  return IFWriteSignature(Key, f, true, BufferLength, Buffer);
}

}  // namespace halvex
