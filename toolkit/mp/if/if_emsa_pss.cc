// MGF1, EMSR3 and EMSA4.
#include "toolkit/mp/if/if_emsa_pss.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "toolkit/mp/if/if_types.h"
#include "toolkit/mp/if/internal/if_octets.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/util/exception.h"

namespace halvex {
namespace {

// Encodes and checks salted signature blocks whose front part is masked with a stream derived from
// the hash behind it. EMSR3 builds a block and Recover undoes it; both go through MinimumEmBits,
// MessageHash and UnmaskDB, so a layout change has to be made in both. The hash must exist before
// masking, since it seeds the mask, and on the way back the mask must come off before the salt and
// the hidden message part can be found. EMSA4 and its verifier use the same path with an empty
// recoverable part and the digest as the remaining message.
constexpr std::size_t kMaxM1 = std::size_t{1} << 29;

std::size_t TrailerLength(bool TwoByteTrailer) { return TwoByteTrailer ? 2 : 1; }

// The least emBits that holds M1, the salt and the hash.
std::uint64_t MinimumEmBits(std::size_t SaltLength, std::size_t M1Length, std::size_t HLen,
                            bool TwoByteTrailer) {
  // The extra 9 bits are the BC byte and one bit for the 01 marker; a second trailer byte makes
  // 17. With a 32-byte salt and hash and no M1 this gives 8 * 64 + 9 = 521 bits: 66 bytes, of
  // which DB takes 33, the marker and the salt. Seven top bits are then cleared, and the marker's
  // single bit survives.
  return 8 * std::uint64_t(SaltLength + M1Length + HLen) + (TwoByteTrailer ? 17 : 9);
}

// H = Hash(8-byte bit length of M1 || M1 || M2 || salt) into Out.
void MessageHash(const THashClass& Class, const std::uint8_t* M1, std::size_t M1Length,
                 const void* M2, std::size_t M2Length, const std::uint8_t* Salt,
                 std::size_t SaltLength, std::uint8_t* Out) {
  std::uint8_t bit_length[8];
  const std::uint64_t bits = std::uint64_t(M1Length) * 8;
  // Most significant byte first: a 3-byte M1 is 24 bits and ends in 18 hex. An empty M1 gives
  // eight zero bytes, which is the fixed padding PSS puts before the digest.
  for (int i = 0; i < 8; ++i) bit_length[i] = std::uint8_t(bits >> (56 - 8 * i));
  std::unique_ptr<THash> hash = Class.Create(bit_length, 8);
  hash->Update(M1, std::int64_t(M1Length));
  hash->Update(M2, std::int64_t(M2Length));
  hash->Update(Salt, std::int64_t(SaltLength));
  hash->Finish(Out);
}

// DB ^= MGF1(H) and the leftmost 8 emLen - emBits bits cleared.
void UnmaskDB(std::uint8_t* DB, std::size_t DBLength, const std::uint8_t* H, std::size_t HLen,
              THashAlgorithm MGFHash, std::size_t EmLength, std::uint32_t EmBits) {
  // XOR undoes itself, so the encoder masks and Recover unmasks with this one routine. H lies
  // outside DB and stays unchanged, so both derive the same mask.
  TIFOctets mask(DBLength);
  MGF1(H, HLen, MGFHash, DBLength, mask.data());
  for (std::size_t i = 0; i < DBLength; ++i) DB[i] ^= mask[i];
  // EmLength is EmBits rounded up to bytes, so this is 0 to 7. For 1023 bits in 128 bytes it is 1
  // and the first byte is ANDed with 7F, which keeps the encoded value within EmBits.
  const unsigned clear = unsigned(8 * EmLength - EmBits);
  if (DBLength > 0 && clear > 0) DB[0] &= std::uint8_t(0xFF >> clear);
}

// TooLong is kept apart from Invalid because the callers differ: EMSR3Verification throws for it,
// EMSA4Verification returns false. It is decided before the hash is compared, so it does not mean
// that the encoding is valid.
enum class TRecovery { Valid, Invalid, TooLong };

// EMSR3 verification with the outcome for an M1 too long for the caller.
TRecovery Recover(PMPInteger F, std::uint8_t* M1, std::size_t M1Capacity, std::size_t& M1Length,
                  const void* M2, std::size_t M2Length, std::uint32_t EmBits,
                  std::size_t SaltLength, bool TwoByteTrailer, THashAlgorithm MGFHash,
                  const THashClass& Class) {
  const std::size_t hlen = std::size_t(Class.DigestSize());
  const std::size_t t = TrailerLength(TwoByteTrailer);
  if (TwoByteTrailer && !IsX931Hash(Class.Algorithm())) return TRecovery::Invalid;
  // M1's length is still unknown, so 0 is used. The bound guarantees that DB holds at least the
  // marker and the salt, which keeps the unsigned subtractions for db_length and limit from
  // wrapping.
  if (EmBits < MinimumEmBits(SaltLength, 0, hlen, TwoByteTrailer)) return TRecovery::Invalid;
  // The bit length is tested as well as the byte length because UnmaskDB clears the spare top
  // bits. Without this test, integers differing only in those bits would be treated alike.
  if (F == nullptr || F->Sign < 0 || MPMSB(F) > EmBits) return TRecovery::Invalid;
  const std::size_t em_length = (EmBits + 7) / 8;
  TIFOctets em;
  if (!IFIntegerToOctets(F, em_length, em)) return TRecovery::Invalid;
  if (TwoByteTrailer) {
    if (em[em_length - 1] != 0xCC || em[em_length - 2] != X931HashTrailer(Class.Algorithm()))
      return TRecovery::Invalid;
  } else if (em[em_length - 1] != 0xBC) {
    return TRecovery::Invalid;
  }
  const std::size_t db_length = em_length - hlen - t;
  // This points into em just behind DB, so unmasking DB in place leaves the received hash intact
  // for the comparison.
  const std::uint8_t* h = &em[db_length];
  UnmaskDB(em.data(), db_length, h, hlen, MGFHash, em_length, EmBits);
  const std::size_t limit = db_length - SaltLength;  // 01 must lie before here
  std::size_t one = 0;
  while (one < limit && em[one] == 0) ++one;
  // Reaching limit means that only zeros precede the salt; that case is tested first, so a salt
  // byte is not taken for the marker.
  if (one == limit || em[one] != 0x01) return TRecovery::Invalid;
  // With 1023 bits and a 32-byte hash and salt, DB has 95 bytes and limit is 63. A marker at 62
  // means an empty M1, and one at 52 means 10 bytes.
  const std::size_t m1_length = limit - one - 1;
  if (m1_length > M1Capacity) return TRecovery::TooLong;
  TIFOctets check(hlen);
  MessageHash(Class, &em[one + 1], m1_length, M2, M2Length, &em[limit], SaltLength, check.data());
  if (std::memcmp(check.data(), h, hlen) != 0) return TRecovery::Invalid;
  // The caller's buffer and M1Length are written only after the hash has matched, so the other
  // outcomes leave them untouched.
  if (m1_length > 0) std::memcpy(M1, &em[one + 1], m1_length);
  M1Length = m1_length;
  return TRecovery::Valid;
}

}  // namespace

void MGF1(const void* Seed, std::size_t SeedLength, THashAlgorithm Hash, std::size_t MaskLength,
          std::uint8_t* Mask) {
  const THashClass* c = HashClassOf(Hash);
  if (c == nullptr) throw Exception("MGF1: Unsupported hash algorithm");
  const std::size_t hlen = std::size_t(c->DigestSize());
  TIFOctets block(hlen);
  std::unique_ptr<THash> hash = c->Create();
  // The counter starts at 0 and is hashed as four bytes, most significant first. A 95-byte mask
  // from a 32-byte hash takes three rounds, the last one cut to 31 bytes; a zero length writes
  // nothing.
  for (std::uint32_t counter = 0; MaskLength > 0; ++counter) {
    const std::uint8_t count_bytes[4] = {std::uint8_t(counter >> 24), std::uint8_t(counter >> 16),
                                         std::uint8_t(counter >> 8), std::uint8_t(counter)};
    // One hash object serves all rounds, so it has to start afresh before the seed goes in again.
    hash->Reset();
    hash->Update(Seed, std::int64_t(SeedLength));
    hash->Update(count_bytes, 4);
    hash->Finish(block.data());
    const std::size_t take = std::min(hlen, MaskLength);
    std::memcpy(Mask, block.data(), take);
    Mask += take;
    MaskLength -= take;
  }
}

void EMSR3(const void* M1, std::size_t M1Length, const void* M2, std::size_t M2Length,
           std::uint32_t EmBits, std::size_t SaltLength, bool TwoByteTrailer,
           THashAlgorithm MGFHash, THashAlgorithm Hash, PMPInteger& F) {
  HALVEX_ASSERT(kUnitIF, !TwoByteTrailer || IsX931Hash(Hash), "Assertion failure");
  const THashClass* c = HashClassOf(Hash);
  if (c == nullptr) throw Exception("EMSR3: Unsupported hash algorithm");
  // Below 2^29 bytes, the bit length of M1 stays under 2^32.
  HALVEX_ASSERT(kUnitIF, M1Length < kMaxM1, "Assertion failure");
  const std::size_t hlen = std::size_t(c->DigestSize());
  // This bound keeps the position of the 01 marker, computed below by subtraction, from wrapping.
  HALVEX_ASSERT(kUnitIF, EmBits >= MinimumEmBits(SaltLength, M1Length, hlen, TwoByteTrailer),
                "Assertion failure");
  TIFOctets salt(SaltLength);
  // The salt is drawn anew on each call, so encoding the same message twice normally gives
  // different blocks.
  IFRandomOctets(salt.data(), SaltLength);
  const std::size_t t = TrailerLength(TwoByteTrailer);
  const std::size_t em_length = (EmBits + 7) / 8;
  const std::size_t db_length = em_length - hlen - t;
  // The zero fill supplies the padding in front of the 01 marker.
  TIFOctets em(em_length, 0);
  std::uint8_t* h = &em[db_length];
  MessageHash(*c, static_cast<const std::uint8_t*>(M1), M1Length, M2, M2Length, salt.data(),
              SaltLength, h);
  // With 1023 bits, a 32-byte hash and salt and a 10-byte M1, DB has 95 bytes: the marker is at
  // 52, M1 at 53 to 62 and the salt at 63 to 94.
  const std::size_t one = db_length - SaltLength - M1Length - 1;
  em[one] = 0x01;
  if (M1Length > 0) std::memcpy(&em[one + 1], M1, M1Length);
  if (SaltLength > 0) std::memcpy(&em[db_length - SaltLength], salt.data(), SaltLength);
  // DB has to be complete and H final at this point; the trailer bytes lie behind both and are not
  // masked.
  UnmaskDB(em.data(), db_length, h, hlen, MGFHash, em_length, EmBits);
  if (TwoByteTrailer) {
    em[em_length - 2] = X931HashTrailer(c->Algorithm());
    em[em_length - 1] = 0xCC;
  } else {
    em[em_length - 1] = 0xBC;
  }
  IFOctetsToInteger(em, F);
}

bool EMSR3Verification(PMPInteger F, void* M1, std::size_t M1Capacity, std::size_t& M1Length,
                       const void* M2, std::size_t M2Length, std::uint32_t EmBits,
                       std::size_t SaltLength, bool TwoByteTrailer, THashAlgorithm MGFHash,
                       THashAlgorithm Hash) {
  const THashClass* c = HashClassOf(Hash);
  if (c == nullptr) throw Exception("EMSR3Verification: Unsupported hash algorithm");
  switch (Recover(F, static_cast<std::uint8_t*>(M1), M1Capacity, M1Length, M2, M2Length, EmBits,
                  SaltLength, TwoByteTrailer, MGFHash, *c)) {
    case TRecovery::Valid: return true;
    case TRecovery::TooLong: throw Exception("EMSR3Verification: Data buffer too small");
    case TRecovery::Invalid: break;
  }
  return false;
}

void EMSA4(const void* Digest, std::size_t DigestLength, THashAlgorithm Hash, std::uint32_t EmBits,
           THashAlgorithm MGFHash, PMPInteger& F) {
  const THashClass* c = HashClassOf(Hash);
  if (c == nullptr) throw Exception("EMSA4: Unsupported hash algorithm");
  // From here on the class's own identifier is used, so the trailer form and the hash follow the
  // class that was found.
  const THashAlgorithm own = c->Algorithm();
  EMSR3(nullptr, 0, Digest, DigestLength, EmBits, std::size_t(c->DigestSize()), IsX931Hash(own),
        MGFHash, own, F);
}

bool EMSA4Verification(PMPInteger F, const void* Digest, std::size_t DigestLength,
                       THashAlgorithm Hash, std::uint32_t EmBits, THashAlgorithm MGFHash) {
  const THashClass* c = HashClassOf(Hash);
  if (c == nullptr) throw Exception("EMSA4Verification: Unsupported hash algorithm");
  const THashAlgorithm own = c->Algorithm();
  // With a capacity of 0, any hidden M1 comes back as TooLong, which is not Valid, and no
  // exception is raised.
  std::size_t m1_length = 0;
  // An encoding that hides a message part is simply not a PSS signature.
  return Recover(F, nullptr, 0, m1_length, Digest, DigestLength, EmBits,
                 std::size_t(c->DigestSize()), IsX931Hash(own), MGFHash, *c) == TRecovery::Valid;
}

}  // namespace halvex
