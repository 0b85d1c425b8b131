/*
 * Implements the AES key wrap as a cipher class whose 8-byte vector doubles as the integrity
 * register, plus two helpers that work on whole strings. Encrypt and Decrypt load the register
 * from the vector, make six passes over the buffer through one 16-byte scratch block and store the
 * register back, so the vector carries half of the result. The helpers join the two parts:
 * wrapping reads the vector after Encrypt, while unwrapping sets it before Decrypt and tests it
 * afterwards.
 */
#include "toolkit/sym/cipher/aes_wrap.h"

#include <cstring>

#include "toolkit/sym/cipher/internal/rijndael_core.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/wipe.h"

namespace halvex {
namespace {

constexpr std::uint8_t kDefaultVector[8] = {0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6};

constexpr TCipherClass kWrap = MakeCipherClass<TAES_Wrap>(
    {.ClassName = "TAES_Wrap",
     .Mode = cmAESWrap,
     .BlockSize = 8,
     .VectorBlocks = 1,
     .Algorithm = kCipherAlgorithmRijndael,
     .AlgorithmName = "Rijndael",
     .MinKeySize = 16,
     .MaxKeySize = 32,
     .IsBlockCipher = true,
     .OIDs = {"2.16.840.1.101.3.4.1.5", "2.16.840.1.101.3.4.1.25", "2.16.840.1.101.3.4.1.45"},
     .OIDsWithVector = {}});

// XORs t as a 64-bit big-endian number into a.
void XorIndex(std::uint8_t* a, std::uint64_t t) noexcept {
  // Works from the last byte up: t = 0x0102 changes a[7] by 0x02 and a[6] by 0x01, and the zero
  // bytes above leave the rest as it was.
  for (int i = 7; i >= 0; --i, t >>= 8) a[i] ^= static_cast<std::uint8_t>(t);
}

}  // namespace

const TCipherClass& TAES_Wrap::Class() noexcept { return kWrap; }

TAES_Wrap::TAES_Wrap(const void* key, int key_length, int vector_blocks)
    : TRijndael_ECB(TCipherUnkeyed{}) {
  std::memcpy(V1(), kDefaultVector, sizeof kDefaultVector);
  KeyOnConstruction(key, key_length, vector_blocks);
}

// A copy does not inherit the memory lock, and InstanceSize answers for this class once
// construction has reached this body, so the clone locks itself here.
TAES_Wrap::TAES_Wrap(const TAES_Wrap& source) : TRijndael_ECB(source) { LockInstance(); }

void TAES_Wrap::Wipe() noexcept {
  TRijndael_ECB::Wipe();
  // Has to follow the base Wipe, whose contract is to erase the vector as well.
  std::memcpy(V1(), kDefaultVector, sizeof kDefaultVector);
}

// Constant time, so the check reveals nothing about the unwrapped register.
bool TAES_Wrap::VectorIsDefault() const noexcept {
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < sizeof kDefaultVector; ++i) {
    difference |= static_cast<std::uint8_t>(FVectorArea[i] ^ kDefaultVector[i]);
  }
  return difference == 0;
}

// For j = 0..5, i = 1..n: (A || R[i]) = E(A || R[i]), A ^= n*j + i.
void TAES_Wrap::Encrypt(void* buffer, std::size_t length) {
  const std::size_t n = length / 8;
  if (n == 0) return;
  RequireKey();
  auto* r = static_cast<std::uint8_t*>(buffer);
  std::uint8_t* block = Scratch();
  std::memcpy(block, V1(), 8);
  for (std::uint64_t j = 0; j < 6; ++j) {
    for (std::size_t i = 1; i <= n; ++i) {
      std::memcpy(block + 8, r + 8 * (i - 1), 8);
      rijndael::EncryptBlocks(FEncryptKey, FRounds, block, block, 1);
      // The counter runs on across passes: with n = 2 it is 1, 2 in the first pass and 11, 12 in
      // the last. The register stays in the first half of block between steps.
      XorIndex(block, n * j + i);
      std::memcpy(r + 8 * (i - 1), block + 8, 8);
    }
  }
  std::memcpy(V1(), block, 8);
  WipeMemory(block, 16);
}

// The inverse: j = 5..0, i = n..1, A ^= n*j + i before D.
void TAES_Wrap::Decrypt(void* buffer, std::size_t length) {
  const std::size_t n = length / 8;
  if (n == 0) return;
  RequireKey();
  auto* r = static_cast<std::uint8_t*>(buffer);
  std::uint8_t* block = Scratch();
  std::memcpy(block, V1(), 8);
  // The test sees 6 and the body 5; the loop ends after j = 0, as the unsigned j is compared
  // before it is decremented.
  for (std::uint64_t j = 6; j-- > 0;) {
    for (std::size_t i = n; i >= 1; --i) {
      XorIndex(block, n * j + i);
      std::memcpy(block + 8, r + 8 * (i - 1), 8);
      rijndael::DecryptBlocks(FDecryptKey, FRounds, block, block, 1);
      std::memcpy(r + 8 * (i - 1), block + 8, 8);
    }
  }
  std::memcpy(V1(), block, 8);
  WipeMemory(block, 16);
}

std::string AESWrapKey(std::string_view kek, std::string_view key_data) {
  if (key_data.size() < 16 || key_data.size() % 8 != 0) {
    throw Exception("AES key wrap: the key data must be a multiple of 8 bytes, at least 16");
  }
  TAES_Wrap wrap(kek.data(), static_cast<int>(kek.size()));
  // Reserves the leading 8 bytes for the register, whose final value exists only after Encrypt has
  // run.
  std::string out(8, '\0');
  out.append(key_data);
  wrap.Encrypt(out.data() + 8, out.size() - 8);
  wrap.GetVector(out.data(), 8);
  return out;
}

bool AESUnwrapKey(std::string_view kek, std::string_view wrapped, std::string& key_data) {
  // Clearing first leaves the result empty on each false return; wrapped must therefore not be a
  // view of key_data.
  WipeString(key_data);
  if (wrapped.size() < 24 || wrapped.size() % 8 != 0) return false;
  TAES_Wrap wrap(kek.data(), static_cast<int>(kek.size()));
  wrap.SetVector(wrapped.data(), 8);
  std::string data(wrapped.substr(8));
  wrap.Decrypt(data.data(), data.size());
  // The unwrapped bytes stay in the local string until the register has matched.
  if (!wrap.VectorIsDefault()) {
    WipeString(data);
    return false;
  }
  key_data = std::move(data);
  return true;
}

}  // namespace halvex
