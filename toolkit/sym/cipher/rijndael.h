// AES (Rijndael with 128-bit blocks, FIPS 197) in the standard modes:
// ECB, CBC, CFB, OFB and CTR.
//
// Keys of 1 to 32 bytes: up to 16 bytes give AES-128, up to 24 AES-192,
// up to 32 AES-256; a shorter key is padded with zero bytes first. Every
// object holds a 48-byte vector area (vector block 1, vector block 2,
// scratch) and room for both round-key schedules, and wipes them when it
// is wiped, re-keyed or destroyed.
//
// The decryption (equivalent inverse) schedule is built with the key only
// for the modes that run the inverse cipher (ECB, CBC, ABC, key wrap);
// the encrypt-only modes (CFB, OFB, CTR, PCFB, PipedPCFB) build it on their
// first DecryptBlock, if ever.
//
//   TRijndael_CTR ctr(key, 16);           // counter block starts at zero
//   ctr.SetVector(counter, 16);           // first keystream block E(counter + 1)
//   ctr.Encrypt(buffer, length);          // any length; continues across calls
//
// CBC, CFB (feedback size 16 or fewer bytes), OFB and CTR accept any
// length; ECB leaves the bytes of a trailing incomplete block unchanged,
// CBC XORs them with E(V1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/sym/cipher/cipher_block.h"

namespace halvex {

class TRijndael_ECB : public TBlockCipher {
  HALVEX_CIPHER_CLASS_COMMON(TRijndael_ECB)
  TRijndael_ECB(const void* key, int key_length, int vector_blocks = 0);
  // CreateClone: rounds, both key schedules, position, vector area and
  // feedback size.
  TRijndael_ECB(const TRijndael_ECB& source);
  ~TRijndael_ECB() override;

  // Both schedules and the vector area wiped, rounds 0.
  void Wipe() noexcept override;
  // Wipes, then expands the key. Lengths outside 1..32 raise
  // "Rijndael: Invalid key size - %d".
  void SetKey(const void* key, int key_length) override;
  // As SetKey, but the vector blocks stay as they are (the rest of the
  // vector area is wiped) and only the old schedules are erased: the new
  // schedule overwrites the old one, and whatever it does not cover is
  // wiped. An invalid length wipes and raises as SetKey does.
  void Rekey(const void* key, int key_length) override;
  void EncryptBlock(void* block) override;
  void DecryptBlock(void* block) override;
  void Encrypt(void* buffer, std::size_t length) override;
  void Decrypt(void* buffer, std::size_t length) override;

  int Rounds() const noexcept { return FRounds; }
  // Bytes of the expanded key: 16, 24 or 32 (0 when wiped).
  int KeySize() const noexcept { return FRounds > 0 ? 4 * (FRounds - 6) : 0; }

 protected:
  explicit TRijndael_ECB(TCipherUnkeyed) noexcept;
  // Raises the "Cipher used without a key" assertion after Wipe.
  void RequireKey() const {
    if (FRounds == 0) FailNotKeyed();
  }
  std::uint8_t* V1() noexcept { return FVectorArea; }
  std::uint8_t* V2() noexcept { return FVectorArea + 16; }
  std::uint8_t* Scratch() noexcept { return FVectorArea + 32; }
  // The decryption schedule, built on first use. Call after RequireKey.
  const std::uint32_t* DecryptKeys() noexcept {
    if (!FDecryptKeyReady) BuildDecryptKey();
    return FDecryptKey;
  }

  alignas(16) std::uint8_t FVectorArea[48] = {};
  std::int32_t FRounds = 0;
  alignas(16) std::uint32_t FEncryptKey[60] = {};
  alignas(16) std::uint32_t FDecryptKey[60] = {};
  // FDecryptKey holds the schedule of the current key.
  bool FDecryptKeyReady = false;
  // V2 holds counter-mode keystream (of a partly used block; a block used
  // up is wiped at once), which Rekey must erase.
  bool FKeystreamHeld = false;

 private:
  void WipeKeyMaterial() noexcept;
  // Raises the key size error after wiping the cipher.
  void CheckKeyLength(int key_length);
  // Fills FEncryptKey and FRounds from a key of 1..32 bytes, and the
  // decryption schedule when the mode runs the inverse cipher.
  void ExpandKey(const void* key, int key_length);
  void BuildDecryptKey() noexcept;
  bool ModeRunsInverseCipher() const noexcept;
};

// CFB with the feedback size as segment (16 bytes unless set).
class TRijndael_CFB : public TRijndael_ECB {
  HALVEX_CIPHER_CLASS_COMMON(TRijndael_CFB)
  TRijndael_CFB(const void* key, int key_length, int vector_blocks = 0);
  TRijndael_CFB(const TRijndael_CFB& source);
  void Encrypt(void* buffer, std::size_t length) override;
  void Decrypt(void* buffer, std::size_t length) override;

 protected:
  explicit TRijndael_CFB(TCipherUnkeyed) noexcept;

 private:
  void Stream(void* buffer, std::size_t length, bool encrypt);
};

// OFB: V1 = E(V1) per segment, the data XORed with its first bytes.
class TRijndael_OFB : public TRijndael_CFB {
  HALVEX_CIPHER_CLASS_COMMON(TRijndael_OFB)
  TRijndael_OFB(const void* key, int key_length, int vector_blocks = 0);
  TRijndael_OFB(const TRijndael_OFB& source);
};

class TRijndael_CBC : public TRijndael_ECB {
  HALVEX_CIPHER_CLASS_COMMON(TRijndael_CBC)
  TRijndael_CBC(const void* key, int key_length, int vector_blocks = 0);
  TRijndael_CBC(const TRijndael_CBC& source);
  void Encrypt(void* buffer, std::size_t length) override;
  void Decrypt(void* buffer, std::size_t length) override;
};

// CTR with full 16-byte segments: V1 is the counter, incremented before
// each keystream block; V2 holds the keystream of a block that a call left
// partly used, and is wiped once that block is used up.
class TRijndael_CTR : public TRijndael_ECB {
  HALVEX_CIPHER_CLASS_COMMON(TRijndael_CTR)
  TRijndael_CTR(const void* key, int key_length, int vector_blocks = 0);
  TRijndael_CTR(const TRijndael_CTR& source);
  void Encrypt(void* buffer, std::size_t length) override;
  void Decrypt(void* buffer, std::size_t length) override { Encrypt(buffer, length); }
};

}  // namespace halvex
