// The ARC4 stream cipher (the RC4 algorithm).
//
// The key (1 byte or more; only the first 256 bytes of a longer key count)
// is used cyclically to schedule the 256-byte state S; each byte of data
// is XORed with the next byte of keystream. Encrypt and Decrypt are the
// same operation and continue the stream across calls.
//
// The vector of ARC4 is S itself: GetVector reads at most its 256 bytes;
// SetVector needs at least 256 bytes (it takes the first 256) and restarts
// the indices i and j at 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/sym/cipher/cipher.h"

namespace halvex {

class TARC4 : public TCipher {
  HALVEX_CIPHER_CLASS_COMMON(TARC4)
  // vector_blocks is not used by ARC4. An empty key raises
  // "ARC4: Invalid key size - %d".
  TARC4(const void* key, int key_length, int vector_blocks = 0);
  // CreateClone: S, i and j.
  TARC4(const TARC4& source);
  ~TARC4() override;

  // S wiped; the cipher must be keyed again before use.
  void Wipe() noexcept override;
  std::string GetVectorString() const override;
  std::size_t GetVector(void* buffer, std::size_t count) const override;
  // Fewer than 256 bytes raise "The vector for ARC4 must be a 256 byte
  // permutation."
  void SetVector(const void* buffer, std::size_t length) override;
  void SetKey(const void* key, int key_length) override;
  void Encrypt(void* buffer, std::size_t length) override;
  void Decrypt(void* buffer, std::size_t length) override { Encrypt(buffer, length); }

 private:
  std::uint8_t FS[256] = {};
  std::uint8_t FI = 0;
  std::uint8_t FJ = 0;
  bool FKeyed = false;
};

}  // namespace halvex
