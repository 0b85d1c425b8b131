// TGenerator: the output side of the Yarrow generator. A block cipher in
// counter mode (AES-128, TRijndael_CTR, unless another counter-mode class
// is given) turns zeros into output; after GateThreshold output blocks the
// gate rekeys the cipher with its own output. Reseeds key it through
// Reseed(); until the first one, output requests fail with
// "Yarrow has not been reseeded".
//
// With AES (TRijndael_CTR) on AES-NI, whole gates of output run through
// a fused kernel (toolkit/sym/aes_ctr_gated.h) that gives the same bytes
// and leaves the cipher and the key copy as the block-by-block path does;
// the rest of a request, and every other cipher, go through the cipher
// object.
//
// Every public member takes the generator's lock, so the generator may be
// used from any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "toolkit/sym/cipher/cipher.h"
#include "toolkit/sym/hash/hash.h"

namespace halvex {

class TRijndael_ECB;

class TGenerator {
 public:
  // cipherClass null: TRijndael_CTR. A class whose mode is not counter mode
  // fails with "TGenerator.Create: Cipher mode must be cmCTR.".
  explicit TGenerator(const TCipherClass* cipherClass = nullptr);
  TGenerator(const TGenerator&) = delete;
  TGenerator& operator=(const TGenerator&) = delete;
  ~TGenerator();

  // count bytes of output.
  void GetRandom(void* buffer, std::size_t count);
  // Replaces the counter block with the cipher's encryption of a zero
  // block first, then produces count bytes of output.
  void GetRandomFreshCounter(void* buffer, std::size_t count);
  // Keys the cipher (the counter block carries over) and keeps a copy.
  void SetKey(const void* key, int length);
  // The end of a reseed: digest (over the reseed block) absorbs the
  // current key, completes into digest_out (20 bytes) and its first 16
  // bytes become the key. Marks the generator reseeded.
  void Reseed(TSHA1& digest, std::uint8_t* digest_out);

  std::uint32_t GateThreshold();
  // At least 1; 0 fails with
  // "TGenerator.SetGateThreshold: GateThreshold must be at least 1".
  // A threshold at or below the blocks already counted rekeys before the
  // next output.
  void SetGateThreshold(std::uint32_t threshold);
  std::uint32_t BlocksSinceGate();
  bool Reseeded();
  // A copy of the current key (empty before the first key).
  std::vector<std::uint8_t> Key();

 private:
  void SetKeyLocked(const void* key, int length);
  void Generate(std::uint8_t* buffer, std::size_t count);
  void GateRekey();
  // Output of whole gates through the fused kernel; false when it does
  // not apply here. Advances buffer and count past what it produced.
  bool GenerateGates(std::uint8_t*& buffer, std::size_t& count);
  // The cipher's part of count bytes of output, through the cipher object.
  void EncryptZeros(std::uint8_t* buffer, std::size_t count);
  std::size_t CipherKeySize() const;

  std::mutex FLock;
  std::unique_ptr<TCipher> FCipher;
  const TRijndael_ECB* FRijndael = nullptr;  // FCipher when it is AES
  const TCipherClass* FCipherClass;
  std::uint32_t FBlocksSinceGate = 0;
  // Bytes used of the cipher's current keystream block (0: at a block
  // boundary, where the fused kernel can take over).
  std::size_t FBlockOffset = 0;
  std::uint32_t FGateThreshold = 10;
  std::vector<std::uint8_t> FKey;
  bool FReseeded = false;
};

}  // namespace halvex
