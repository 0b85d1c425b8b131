// AES in the three modes of the toolkit's own: PCFB, PipedPCFB and ABC.
//
// PCFB (segment of 1 byte unless set with SetFeedbackSize): for each
//   segment V1 = E(V1), the data is XORed with the first bytes of V1, then
//   V1 shifts left by the segment and takes the ciphertext at its end. A
//   final short segment is processed as a segment of its own length.
// PipedPCFB (vector V1 || V2, 32 bytes; "+" adds the blocks as
//   little-endian 128-bit numbers): Q = E(V1 + V2), K = E(V1 + Q),
//   C = P xor K, then V1 = Q and V2 = C. A final incomplete block of r
//   bytes: Q = E(V1 + V2), V1 = E(V1 + Q), XOR with the first r bytes of
//   V1; V2 stays.
// ABC, accumulated block chaining (vector H || C, 32 bytes):
//   H_i = H_{i-1} xor P_i, C_i = E(H_i xor C_{i-1}) xor H_{i-1}. A final
//   incomplete block of r bytes: V1 = E(V1 xor V2), XOR with its first r
//   bytes.
//
// None of the three continues a block across calls: split a message only
// at block (PCFB: segment) boundaries, the same way on both sides.
#pragma once

#include "toolkit/sym/cipher/rijndael.h"

namespace halvex {

class TRijndael_PCFB : public TRijndael_CFB {
  HALVEX_CIPHER_CLASS_COMMON(TRijndael_PCFB)
  TRijndael_PCFB(const void* key, int key_length, int vector_blocks = 0);
  TRijndael_PCFB(const TRijndael_PCFB& source);
};

class TRijndael_PipedPCFB : public TRijndael_ECB {
  HALVEX_CIPHER_CLASS_COMMON(TRijndael_PipedPCFB)
  TRijndael_PipedPCFB(const void* key, int key_length, int vector_blocks = 0);
  TRijndael_PipedPCFB(const TRijndael_PipedPCFB& source);
  void Encrypt(void* buffer, std::size_t length) override;
  void Decrypt(void* buffer, std::size_t length) override;

 private:
  void Crypt(std::uint8_t* data, std::size_t length, bool encrypt);
};

class TRijndael_ABC : public TRijndael_ECB {
  HALVEX_CIPHER_CLASS_COMMON(TRijndael_ABC)
  TRijndael_ABC(const void* key, int key_length, int vector_blocks = 0);
  TRijndael_ABC(const TRijndael_ABC& source);
  void Encrypt(void* buffer, std::size_t length) override;
  void Decrypt(void* buffer, std::size_t length) override;
};

}  // namespace halvex
