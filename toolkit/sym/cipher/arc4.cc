/*
 * Implements the RC4 stream cipher on a 256-byte table, two indices and a keyed flag. SetKey or
 * SetVector fills the table and raises the flag that Encrypt demands, and Wipe clears all of it.
 * Encrypt advances the table and indices with each byte, so successive calls continue one stream,
 * and as XOR undoes itself the same routine decrypts.
 */
#include "toolkit/sym/cipher/arc4.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "toolkit/sym/cipher/internal/cipher_message.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/wipe.h"

namespace halvex {
namespace {

constexpr std::size_t kStateSize = 256;

constexpr TCipherClass kARC4 =
    MakeCipherClass<TARC4>({.ClassName = "TARC4",
                            .Mode = cmOFB,
                            .BlockSize = 1,
                            .VectorBlocks = -1,
                            .Algorithm = kCipherAlgorithmARC4,
                            .AlgorithmName = "ARC4",
                            .MinKeySize = -1,
                            .MaxKeySize = -1,
                            .IsBlockCipher = false,
                            .OIDs = {.EverySize = "1.2.840.113549.1.3.4"},
                            .OIDsWithVector = {}});

}  // namespace

const TCipherClass& TARC4::Class() noexcept { return kARC4; }

TARC4::TARC4(const void* key, int key_length, int /*vector_blocks*/) {
  // Locking comes before keying, so where the lock succeeds the table is scheduled in memory that
  // is already locked.
  LockInstance();
  SetKey(key, key_length);
}

TARC4::TARC4(const TARC4& source)
    : TCipher(source), FI(source.FI), FJ(source.FJ), FKeyed(source.FKeyed) {
  std::memcpy(FS, source.FS, sizeof FS);
  LockInstance();
}

// Runs before the base destructor unlocks the memory, so the table is erased while the lock still
// holds.
TARC4::~TARC4() { TARC4::Wipe(); }

void TARC4::Wipe() noexcept {
  WipeMemory(FS, sizeof FS);
  FI = FJ = 0;
  FKeyed = false;
}

std::string TARC4::GetVectorString() const {
  return std::string(reinterpret_cast<const char*>(FS), sizeof FS);
}

std::size_t TARC4::GetVector(void* buffer, std::size_t count) const {
  const std::size_t n = std::min(count, kStateSize);
  if (n > 0) std::memcpy(buffer, FS, n);
  return n;
}

void TARC4::SetVector(const void* buffer, std::size_t length) {
  // Checked before anything is written, so a vector that is too short leaves the current stream
  // intact.
  if (length < kStateSize) cipher_detail::Fail(cipher_detail::kARC4VectorSize);
  std::memcpy(FS, buffer, kStateSize);
  FI = FJ = 0;
  FKeyed = true;
}

void TARC4::SetKey(const void* key, int key_length) {
  // Wiping before the length check means that a rejected key leaves the cipher unkeyed, not
  // running on its old key.
  Wipe();
  if (key_length < 1) {
    cipher_detail::Fail(cipher_detail::kInvalidARC4KeySize, {std::to_string(key_length)});
  }
  const auto* k = static_cast<const std::uint8_t*>(key);
  const std::size_t used = std::min(static_cast<std::size_t>(key_length), kStateSize);
  for (std::size_t i = 0; i < kStateSize; ++i) FS[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (std::size_t i = 0, n = 0; i < kStateSize; ++i) {
    j = static_cast<std::uint8_t>(j + FS[i] + k[n]);
    std::swap(FS[i], FS[j]);
    // Restarts the key when it runs out: a 5-byte key is read as k[0] to k[4], then k[0] again for
    // i = 5.
    if (++n == used) n = 0;
  }
  FKeyed = true;
}

void TARC4::Encrypt(void* buffer, std::size_t length) {
  if (length == 0) return;
  if (!FKeyed) AssertionFailed(cipher_detail::kUnit, cipher_detail::kNotKeyed);
  auto* data = static_cast<std::uint8_t*>(buffer);
  std::uint8_t* s = FS;
  unsigned i = FI;
  unsigned j = FJ;
  // One keystream byte: the RC4 step.
  auto next = [&]() -> std::uint64_t {
    i = (i + 1) & 0xFF;
    const unsigned a = s[i];
    j = (j + a) & 0xFF;
    const unsigned b = s[j];
    s[i] = static_cast<std::uint8_t>(b);
    s[j] = static_cast<std::uint8_t>(a);
    // The sum a + b is the same before and after the swap, but the lookup must come after it,
    // since it may hit one of the two swapped entries.
    return s[(a + b) & 0xFF];
  };
  // Eight keystream bytes gathered into one word, XORed in one go.
  std::size_t n = 0;
  for (; n + 8 <= length; n += 8) {
    // One call per statement fixes the order of the keystream bytes; within a single expression
    // the calls could be evaluated in another order.
    std::uint64_t key_stream = next();
    key_stream |= next() << 8;
    key_stream |= next() << 16;
    key_stream |= next() << 24;
    key_stream |= next() << 32;
    key_stream |= next() << 40;
    key_stream |= next() << 48;
    key_stream |= next() << 56;
    // The first keystream byte sits in the low bits, which a big-endian machine stores last; the
    // swap brings it back to data[n].
    if constexpr (std::endian::native == std::endian::big) {
      key_stream = __builtin_bswap64(key_stream);
    }
    std::uint64_t word;
    std::memcpy(&word, data + n, 8);
    word ^= key_stream;
    std::memcpy(data + n, &word, 8);
  }
  // Handles the last 0 to 7 bytes: a length of 13 takes one word and then five single steps.
  for (; n < length; ++n) data[n] ^= static_cast<std::uint8_t>(next());
  FI = static_cast<std::uint8_t>(i);
  FJ = static_cast<std::uint8_t>(j);
}

}  // namespace halvex
