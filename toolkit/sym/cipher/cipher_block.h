// The block-cipher layer of the cipher classes: block functions, the key
// and vector set-up (plain key, vector in front of the key, or a
// passphrase) and the generic mode engine.
//
// A concrete block cipher supplies EncryptBlock/DecryptBlock, SetKey and a
// vector area of at least three blocks (vector block 1, vector block 2,
// scratch), and reports its mode through its descriptor. The generic
// engine then runs ECB, CBC, CFB, OFB, CTR, PCFB and ABC on that area in
// place; classes with faster code of their own override Encrypt/Decrypt.
//
// The keystream position (bytes used of the current CFB, OFB or CTR
// segment) lets a stream continue in the next call exactly where it
// stopped. It goes back to 0 whenever the key or the vector is set or
// wiped, so a fresh key or vector always starts a fresh segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/sym/cipher/cipher.h"

namespace halvex {

class TBlockCipher : public TCipher {
 public:
  static const TCipherClass& Class() noexcept;

  int VectorBlocks() const noexcept { return ClassType().VectorBlocks(); }
  int MaxKeySize() const noexcept { return ClassType().MaxKeySize(); }
  int MinKeySize() const noexcept { return ClassType().MinKeySize(); }
  // Bytes of the vector: BlockSize() * VectorBlocks().
  std::size_t VectorSize() const noexcept;

  // Wipes the vector and resets the position.
  void Wipe() noexcept override;
  std::string GetVectorString() const override;
  std::size_t GetVector(void* buffer, std::size_t count) const override;
  // Copies at most VectorSize() bytes; a shorter vector is copied after the
  // whole vector has been wiped, so the rest reads as zeros.
  void SetVector(const void* buffer, std::size_t length) override;

  // The generic mode engine, dispatched on Mode().
  void Encrypt(void* buffer, std::size_t length) override;
  void Decrypt(void* buffer, std::size_t length) override;

  // The inverse cipher on one block in place, and into destination.
  virtual void DecryptBlock(void* block) = 0;
  void DecryptBlockTo(void* destination, const void* source);
  // The forward cipher on one block in place, and into destination.
  virtual void EncryptBlock(void* block) = 0;
  void EncryptBlockTo(void* destination, const void* source);

  // Bytes per segment in CFB, OFB, CTR and PCFB: n when 0 < n < BlockSize,
  // otherwise BlockSize (BlockSize / 2 in PCFB mode). Starts a fresh
  // segment. Returns BlockSize.
  int SetFeedbackSize(int n);
  int FeedbackSize() const noexcept { return FFeedbackSize; }

  // Keys the cipher:
  //   vector_blocks = 0: key is the key;
  //   vector_blocks > 0: key is vector || key, the vector VectorBlocks()
  //     blocks long;
  //   vector_blocks < 0: key is a passphrase from which key and vector are
  //     derived with SHA-1 and the cipher itself (-1: minimum key size and
  //     a vector; -n with n a valid key size: an n-byte key, vector kept;
  //     otherwise the maximum key size and a vector).
  virtual void SetUp(const void* key, int key_length, int vector_blocks);

 protected:
  TBlockCipher() = default;
  TBlockCipher(const TBlockCipher& source) noexcept;
  // Locks the instance and runs SetUp: the keyed constructors of the
  // concrete classes end with this.
  void KeyOnConstruction(const void* key, int key_length, int vector_blocks);
  // Installs the concrete class's vector area (at least three blocks).
  void BindVector(std::uint8_t* area) noexcept { FVector = area; }
  // Throws the "Cipher used without a key" assertion.
  [[noreturn]] static void FailNotKeyed();

  // The generic modes; buffers are processed in place.
  void CryptECB(std::uint8_t* data, std::size_t length, bool encrypt);
  void EncryptCBC(std::uint8_t* data, std::size_t length);
  void DecryptCBC(std::uint8_t* data, std::size_t length);
  void CryptCFB(std::uint8_t* data, std::size_t length, bool encrypt);
  void CryptOFB(std::uint8_t* data, std::size_t length);
  void CryptCTR(std::uint8_t* data, std::size_t length);
  void CryptPCFB(std::uint8_t* data, std::size_t length, bool encrypt);
  void EncryptABC(std::uint8_t* data, std::size_t length);
  void DecryptABC(std::uint8_t* data, std::size_t length);
  // ABC, CBC: a final incomplete block of r bytes is XORed with the first
  // r bytes of V1 = E(V1 xor V2) (with_v2) or V1 = E(V1).
  void CryptTail(std::uint8_t* data, std::size_t length, bool with_v2);
  // Segment size the stream modes use: the feedback size when it is
  // within 1..BlockSize, else BlockSize.
  std::size_t SegmentSize() const noexcept;

  std::int32_t FFeedbackSize = 0;
  std::uint8_t* FVector = nullptr;
  std::int32_t FPosition = 0;

 private:
  void SetUpWithVector(const std::uint8_t* key, int key_length, int vector_blocks);
  void SetUpFromPassphrase(const void* passphrase, int length, int vector_blocks);
};

}  // namespace halvex
