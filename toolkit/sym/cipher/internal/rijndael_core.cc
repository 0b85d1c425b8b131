// Chooses between the VAES, AES-NI and portable block functions and key
// schedules once, and builds the portable CBC and CTR loops on the
// portable block function.
#include <atomic>
#include <cstring>

#include "toolkit/sym/cipher/internal/rijndael_core.h"
#include "toolkit/util/cpu.h"
#include "toolkit/util/wipe.h"

namespace halvex::rijndael {
namespace {

// Both features must be present; otherwise everything here runs on the portable code.
bool DetectAESNI() noexcept { return CpuHas(CpuFeature::AESNI) && CpuHas(CpuFeature::SSE41); }

void XorBlock(std::uint8_t* target, const std::uint8_t* source) noexcept {
  for (int i = 0; i < kBlock; ++i) target[i] ^= source[i];
}

}  // namespace

// Decided on the first call and fixed for the life of the process; initialisation of the local
// static is thread-safe. Since the answer cannot change, a key schedule is used by the same family
// of functions that expanded it.
bool UsesAESNI() noexcept {
  static const bool use = DetectAESNI();
  return use;
}

namespace {
// VAES counts as available only on top of AES-NI, because it reads schedules that the AES-NI code
// expanded and leaves short runs to it.
bool VAESAvailable() noexcept {
  return UsesAESNI() && CpuHas(CpuFeature::VAES) && CpuHas(CpuFeature::AVX512F) &&
         CpuHas(CpuFeature::AVX512BW);
}
std::atomic<bool>& VAESChoice() noexcept {
  static std::atomic<bool> use{VAESAvailable()};
  return use;
}
// Runs shorter than this stay on AES-NI.
constexpr std::size_t kVAESBlocks = 16;
}  // namespace

// Relaxed order is enough: the flag stands alone and publishes no other data.
bool UsesVAES() noexcept { return VAESChoice().load(std::memory_order_relaxed); }

// Returns the previous setting, so a caller can restore it later. Asking for VAES on a processor
// without it leaves it off.
bool SetUsesVAES(bool Use) noexcept { return VAESChoice().exchange(Use && VAESAvailable()); }

void IncrementCounter(std::uint8_t* counter) noexcept {
  for (int i = kBlock; i-- > 0;) {
    if (++counter[i] != 0) break;
  }
}

int ExpandEncryptKey(const std::uint8_t* key, int key_bytes, std::uint32_t* encrypt_keys) noexcept {
  return UsesAESNI() ? aesni::ExpandEncryptKey(key, key_bytes, encrypt_keys)
                     : portable::ExpandEncryptKey(key, key_bytes, encrypt_keys);
}

void MakeDecryptKey(const std::uint32_t* encrypt_keys, int rounds,
                    std::uint32_t* decrypt_keys) noexcept {
  if (UsesAESNI()) {
    aesni::MakeDecryptKey(encrypt_keys, rounds, decrypt_keys);
  } else {
    portable::MakeDecryptKey(encrypt_keys, rounds, decrypt_keys);
  }
}

void EncryptBlocks(const std::uint32_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t blocks) noexcept {
  // With VAES on, 15 blocks still go to AES-NI and 16 go to VAES. The length is tested first, so
  // short runs do not read the atomic flag.
  if (blocks >= kVAESBlocks && UsesVAES()) {
    vaes::EncryptBlocks(keys, rounds, in, out, blocks);
  } else if (UsesAESNI()) {
    aesni::EncryptBlocks(keys, rounds, in, out, blocks);
  } else {
    portable::EncryptBlocks(keys, rounds, in, out, blocks);
  }
}

void DecryptBlocks(const std::uint32_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t blocks) noexcept {
  if (blocks >= kVAESBlocks && UsesVAES()) {
    vaes::DecryptBlocks(keys, rounds, in, out, blocks);
  } else if (UsesAESNI()) {
    aesni::DecryptBlocks(keys, rounds, in, out, blocks);
  } else {
    portable::DecryptBlocks(keys, rounds, in, out, blocks);
  }
}

// Each block needs the ciphertext before it, so the blocks cannot run in parallel and there is no
// VAES branch. On return iv holds the last ciphertext block, ready for the next call; with zero
// blocks the portable loop leaves it unchanged.
void EncryptCBC(const std::uint32_t* keys, int rounds, std::uint8_t* iv, std::uint8_t* data,
                std::size_t blocks) noexcept {
  if (UsesAESNI()) {
    aesni::EncryptCBC(keys, rounds, iv, data, blocks);
    return;
  }
  for (; blocks > 0; --blocks, data += kBlock) {
    XorBlock(iv, data);
    portable::EncryptBlocks(keys, rounds, iv, iv, 1);
    std::memcpy(data, iv, kBlock);
  }
}

void DecryptCBC(const std::uint32_t* keys, int rounds, std::uint8_t* iv, std::uint8_t* data,
                std::size_t blocks) noexcept {
  if (UsesAESNI()) {
    aesni::DecryptCBC(keys, rounds, iv, data, blocks);
    return;
  }
  std::uint8_t saved[kBlock];
  for (; blocks > 0; --blocks, data += kBlock) {
    // Saved before the in-place decryption destroys it, as it becomes the chaining value of the
    // next block.
    std::memcpy(saved, data, kBlock);
    portable::DecryptBlocks(keys, rounds, data, data, 1);
    XorBlock(data, iv);
    std::memcpy(iv, saved, kBlock);
  }
  WipeMemory(saved, kBlock);
}

// The counter is raised before each block and left at the last value used. Starting from ...00 FF,
// two blocks use ...01 00 and ...01 01, and the next call goes on with ...01 02.
void XorCTR(const std::uint32_t* keys, int rounds, std::uint8_t* counter, std::uint8_t* data,
            std::size_t blocks) noexcept {
  if (blocks >= kVAESBlocks && UsesVAES()) {
    vaes::XorCTR(keys, rounds, counter, data, blocks);
    return;
  }
  if (UsesAESNI()) {
    aesni::XorCTR(keys, rounds, counter, data, blocks);
    return;
  }
  if (blocks == 0) return;
  std::uint8_t keystream[kBlock];
  for (; blocks > 0; --blocks, data += kBlock) {
    IncrementCounter(counter);
    portable::EncryptBlocks(keys, rounds, counter, keystream, 1);
    XorBlock(data, keystream);
  }
  WipeMemory(keystream, kBlock);
}

// Whole-block feedback only; shorter segments are not handled here. Here iv first becomes the
// keystream, then the ciphertext that feeds the next block.
void EncryptCFB(const std::uint32_t* keys, int rounds, std::uint8_t* iv, std::uint8_t* data,
                std::size_t blocks) noexcept {
  if (UsesAESNI()) {
    aesni::EncryptCFB(keys, rounds, iv, data, blocks);
    return;
  }
  for (; blocks > 0; --blocks, data += kBlock) {
    portable::EncryptBlocks(keys, rounds, iv, iv, 1);
    XorBlock(data, iv);
    std::memcpy(iv, data, kBlock);
  }
}

void DecryptCFB(const std::uint32_t* keys, int rounds, std::uint8_t* iv, std::uint8_t* data,
                std::size_t blocks) noexcept {
  if (UsesAESNI()) {
    aesni::DecryptCFB(keys, rounds, iv, data, blocks);
    return;
  }
  std::uint8_t saved[kBlock];
  for (; blocks > 0; --blocks, data += kBlock) {
    std::memcpy(saved, data, kBlock);
    // CFB uses the forward cipher to decrypt as well, so this takes the encryption schedule,
    // unlike DecryptCBC.
    portable::EncryptBlocks(keys, rounds, iv, iv, 1);
    XorBlock(data, iv);
    std::memcpy(iv, saved, kBlock);
  }
  WipeMemory(saved, kBlock);
}

// The keystream block stays in iv as the input of the next one, and the data never enters the
// chain. The same call therefore encrypts and decrypts, given the same starting iv.
void XorOFB(const std::uint32_t* keys, int rounds, std::uint8_t* iv, std::uint8_t* data,
            std::size_t blocks) noexcept {
  if (UsesAESNI()) {
    aesni::XorOFB(keys, rounds, iv, data, blocks);
    return;
  }
  for (; blocks > 0; --blocks, data += kBlock) {
    portable::EncryptBlocks(keys, rounds, iv, iv, 1);
    XorBlock(data, iv);
  }
}

}  // namespace halvex::rijndael
