// The AES key wrap of RFC 3394 (index form, in place).
//
// The vector is the 8-byte integrity register A, A6A6A6A6A6A6A6A6 after
// Wipe and SetKey. The buffer holds the 64-bit blocks R[1..n] with
// n = length / 8 (trailing bytes are ignored; nothing happens below 8
// bytes). The wrapped key is A (read with GetVector) followed by the
// buffer; to unwrap, set the vector to the first 8 bytes of the wrapped
// key, Decrypt the rest and check that the vector reads A6A6A6A6A6A6A6A6
// again (VectorIsDefault).
//
//   TAES_Wrap wrap(kek, 16);
//   wrap.Encrypt(key_data, 16);      // R[1..2] wrapped in place
//   wrap.GetVector(a, 8);            // wrapped = a || key_data
#pragma once

#include <string>
#include <string_view>

#include "toolkit/sym/cipher/rijndael.h"

namespace halvex {

class TAES_Wrap : public TRijndael_ECB {
  HALVEX_CIPHER_CLASS_COMMON(TAES_Wrap)
  TAES_Wrap(const void* key, int key_length, int vector_blocks = 0);
  TAES_Wrap(const TAES_Wrap& source);

  // Wipes the key and sets the vector to A6A6A6A6A6A6A6A6.
  void Wipe() noexcept override;
  void Encrypt(void* buffer, std::size_t length) override;
  void Decrypt(void* buffer, std::size_t length) override;

  // True when the vector holds A6A6A6A6A6A6A6A6 (an unwrap that passed
  // its integrity check).
  bool VectorIsDefault() const noexcept;
};

// Wraps key_data (a multiple of 8 bytes, at least 16) under the
// key-encryption key kek; returns A || R[1..n]. Other sizes raise
// "AES key wrap: the key data must be a multiple of 8 bytes, at least 16".
std::string AESWrapKey(std::string_view kek, std::string_view key_data);

// Unwraps; false (key_data left empty) when wrapped is not a multiple of
// 8 bytes of at least 24 or when the integrity check fails. Both helpers
// raise the Rijndael key-size error for a kek outside 1..32 bytes.
bool AESUnwrapKey(std::string_view kek, std::string_view wrapped, std::string& key_data);

}  // namespace halvex
