// EMSA2 (X9.31) and the PKCS #1 v1.5 encodings EMSA3 and EMSA3MD5SHA1.
#include "toolkit/mp/if/if_emsa_pkcs1.h"

#include <cstring>
#include <optional>

#include "toolkit/mp/if/if_types.h"
#include "toolkit/mp/if/internal/if_octets.h"
#include "toolkit/util/exception.h"

namespace halvex {
namespace {

// Builds the deterministic signature blocks as byte strings and hands them over as integers, or
// checks an integer against such a block. Signing and verifying share one builder per format,
// X931Block or PKCS1Block, so both sides agree on the layout. A verifier does not parse what it
// receives: it rebuilds the expected block from the digest and lets MatchesBlock compare the two
// at equal length. The same unmet precondition stops an encoder with an assertion and makes a
// verifier return false.
constexpr std::size_t kX931DigestLength = 20;
constexpr std::size_t kMD5SHA1Length = 36;

bool X931Applies(std::size_t DigestLength, THashAlgorithm Hash, std::uint32_t EmBits) {
  // With EmBits % 8 == 7, the smallest size accepted is 191 bits, or 24 bytes: header, BA, 20
  // digest bytes, trailer and CC, with no BB left. At 183 bits the block would have 23 bytes and
  // BA would overwrite the header.
  return DigestLength == kX931DigestLength && IsX931Hash(Hash) && EmBits > 190 && EmBits % 8 == 7;
}

// 6B|4B BB..BB BA digest trailer CC in (EmBits + 1) / 8 bytes.
TIFOctets X931Block(const void* Digest, THashAlgorithm Hash, std::uint32_t EmBits,
                    bool EmptyMessage) {
  // The division is exact because EmBits is 7 modulo 8: 1023 gives 128 bytes. The header's top bit
  // is zero, so the value stays within EmBits.
  const std::size_t length = (EmBits + 1) / 8;
  TIFOctets block(length, 0xBB);
  block[0] = EmptyMessage ? 0x4B : 0x6B;
  // The last 23 bytes are BA, the digest, the trailer and CC. In a 128-byte block BA is at 105,
  // the digest at 106 to 125 and the trailer at 126.
  block[length - 23] = 0xBA;
  std::memcpy(&block[length - 22], Digest, kX931DigestLength);
  block[length - 2] = X931HashTrailer(Hash);
  block[length - 1] = 0xCC;
  return block;
}

// 01 FF..FF 00 prefix digest in floor(EmBits / 8) bytes; nullopt when
// EmBits is below 8 (prefix + digest) + 80.
std::optional<TIFOctets> PKCS1Block(const std::uint8_t* Prefix, std::size_t PrefixLength,
                                    const void* Digest, std::size_t DigestLength,
                                    std::uint32_t EmBits) {
  // The 80 bits are ten bytes: 01, 00 and at least eight FF. A 19-byte prefix with a 32-byte
  // digest needs 8 * 51 + 80 = 488 bits, which is 61 bytes. This test also keeps the index
  // subtractions below from wrapping.
  if (EmBits < 8 * (PrefixLength + DigestLength) + 80) return std::nullopt;
  const std::size_t length = EmBits / 8;
  TIFOctets block(length, 0xFF);
  block[0] = 0x01;
  const std::size_t tail = PrefixLength + DigestLength;
  block[length - tail - 1] = 0x00;
  // Callers without a prefix pass a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (PrefixLength > 0) std::memcpy(&block[length - tail], Prefix, PrefixLength);
  std::memcpy(&block[length - DigestLength], Digest, DigestLength);
  return block;
}

// True when F written into Expected.size() bytes is exactly Expected.
bool MatchesBlock(PMPInteger F, const TIFOctets& Expected) {
  TIFOctets actual;
  // The length comes from the expected block, so an integer too large for it fails here and a
  // smaller one gets leading zeros that cannot match the nonzero first byte.
  if (!IFIntegerToOctets(F, Expected.size(), actual)) return false;
  return actual == Expected;
}

}  // namespace

void EMSA2(const void* Digest, std::size_t DigestLength, THashAlgorithm Hash, std::uint32_t EmBits,
           bool EmptyMessage, PMPInteger& F) {
  HALVEX_ASSERT(kUnitIF, X931Applies(DigestLength, Hash, EmBits), "Assertion failure");
  IFOctetsToInteger(X931Block(Digest, Hash, EmBits, EmptyMessage), F);
}

bool EMSA2Verification(PMPInteger F, const void* Digest, std::size_t DigestLength,
                       THashAlgorithm Hash, std::uint32_t EmBits, bool EmptyMessage) {
  if (!X931Applies(DigestLength, Hash, EmBits)) return false;
  return MatchesBlock(F, X931Block(Digest, Hash, EmBits, EmptyMessage));
}

void EMSA3(const void* Digest, std::size_t DigestLength, THashAlgorithm Hash, std::uint32_t EmBits,
           PMPInteger& F) {
  const THashClass* c = HashClassOf(Hash);
  // The class supplies both the digest size and the prefix, so an identifier without one cannot be
  // encoded here, whereas EMSA3Verification has a path for it.
  HALVEX_ASSERT(kUnitIF, c != nullptr && DigestLength == std::size_t(c->DigestSize()),
                "Assertion failure");
  auto block = PKCS1Block(c->DigestInfoPrefix(), std::size_t(c->DigestInfoPrefixLength()), Digest,
                          DigestLength, EmBits);
  HALVEX_ASSERT(kUnitIF, block.has_value(), "Assertion failure");
  IFOctetsToInteger(*block, F);
}

bool EMSA3Verification(PMPInteger F, const void* Digest, std::size_t DigestLength,
                       THashAlgorithm Hash, std::uint32_t EmBits) {
  const THashClass* c = HashClassOf(Hash);
  if (c != nullptr && DigestLength != std::size_t(c->DigestSize())) return false;
  // An identifier without a digest class is placed without a prefix.
  const std::uint8_t* prefix = c != nullptr ? c->DigestInfoPrefix() : nullptr;
  // A zero length goes with the null prefix, so PKCS1Block places the digest directly after the 00
  // separator.
  const std::size_t prefix_length = c != nullptr ? std::size_t(c->DigestInfoPrefixLength()) : 0;
  auto block = PKCS1Block(prefix, prefix_length, Digest, DigestLength, EmBits);
  // The block is dereferenced only once it is known to exist; a size too small for prefix and
  // digest gives false.
  return block.has_value() && MatchesBlock(F, *block);
}

void EMSA3DigestInfo(const void* DigestInfo, std::size_t Length, std::uint32_t EmBits,
                     PMPInteger& F) {
  // The complete DigestInfo takes the digest's place and the prefix is empty, so the lower bound
  // on EmBits is 8 * Length + 80.
  auto block = PKCS1Block(nullptr, 0, DigestInfo, Length, EmBits);
  HALVEX_ASSERT(kUnitIF, block.has_value(), "Assertion failure");
  IFOctetsToInteger(*block, F);
}

bool EMSA3DigestInfoVerification(PMPInteger F, const void* DigestInfo, std::size_t Length,
                                 std::uint32_t EmBits) {
  auto block = PKCS1Block(nullptr, 0, DigestInfo, Length, EmBits);
  return block.has_value() && MatchesBlock(F, *block);
}

void EMSA3MD5SHA1(const void* Digest, std::size_t DigestLength, std::uint32_t EmBits,
                  PMPInteger& F) {
  HALVEX_ASSERT(kUnitIF, DigestLength == kMD5SHA1Length, "Assertion failure");
  auto block = PKCS1Block(nullptr, 0, Digest, DigestLength, EmBits);
  // The 36 bytes need at least 8 * 36 + 80 = 368 bits, a 46-byte block.
  HALVEX_ASSERT(kUnitIF, block.has_value(), "Assertion failure");
  IFOctetsToInteger(*block, F);
}

bool EMSA3MD5SHA1Verification(PMPInteger F, const void* Digest, std::size_t DigestLength,
                              std::uint32_t EmBits) {
  if (DigestLength != kMD5SHA1Length) return false;
  auto block = PKCS1Block(nullptr, 0, Digest, DigestLength, EmBits);
  return block.has_value() && MatchesBlock(F, *block);
}

}  // namespace halvex
