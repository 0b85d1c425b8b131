/*
 * Adds three chaining modes on top of the AES key handling inherited from TRijndael_ECB. PCFB and
 * ABC hand their data to the generic TBlockCipher engine, PCFB by way of TRijndael_CFB, while
 * PipedPCFB has its own loop over the core block function. PipedPCFB and ABC carry two chaining
 * blocks, V1 and V2, from one block to the next and so declare a vector of two blocks. As in the
 * other modes, a key must be set before data is processed.
 */
#include "toolkit/sym/cipher/rijndael_own_modes.h"

#include <cstring>

#include "toolkit/sym/cipher/internal/rijndael_core.h"
#include "toolkit/util/wipe.h"

namespace halvex {
namespace {

constexpr TCipherClass::Traits OwnModeTraits(const char* name, TCipherMode mode, int vector_blocks,
                                             TCipherOIDs oids_with_vector) {
  return {.ClassName = name,
          .Mode = mode,
          .BlockSize = 16,
          .VectorBlocks = vector_blocks,
          .Algorithm = kCipherAlgorithmRijndael,
          .AlgorithmName = "Rijndael",
          .MinKeySize = 16,
          .MaxKeySize = 32,
          .IsBlockCipher = true,
          .OIDs = {},
          .OIDsWithVector = oids_with_vector};
}

constexpr TCipherClass kPCFB = MakeCipherClass<TRijndael_PCFB>(
    OwnModeTraits("TRijndael_PCFB", cmPCFB, 1,
                  {"1.3.6.1.4.1.48213.1.7", "1.3.6.1.4.1.48213.1.8", "1.3.6.1.4.1.48213.1.9"}));
constexpr TCipherClass kPipedPCFB = MakeCipherClass<TRijndael_PipedPCFB>(
    OwnModeTraits("TRijndael_PipedPCFB", cmPipedPCFB, 2,
                  {"1.3.6.1.4.1.48213.1.10", "1.3.6.1.4.1.48213.1.11", "1.3.6.1.4.1.48213.1.12"}));
constexpr TCipherClass kABC = MakeCipherClass<TRijndael_ABC>(
    OwnModeTraits("TRijndael_ABC", cmABC, 2,
                  {"1.3.6.1.4.1.48213.1.4", "1.3.6.1.4.1.48213.1.5", "1.3.6.1.4.1.48213.1.6"}));

// out = a + b, the blocks read as little-endian 128-bit numbers.
void AddBlocks(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out) noexcept {
  unsigned carry = 0;
  for (int i = 0; i < rijndael::kBlock; ++i) {
    const unsigned sum = unsigned{a[i]} + b[i] + carry;
    out[i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
}

}  // namespace

const TCipherClass& TRijndael_PCFB::Class() noexcept { return kPCFB; }
const TCipherClass& TRijndael_PipedPCFB::Class() noexcept { return kPipedPCFB; }
const TCipherClass& TRijndael_ABC::Class() noexcept { return kABC; }

// --- PCFB: the generic engine with a one-byte segment -------------------------

TRijndael_PCFB::TRijndael_PCFB(const void* key, int key_length, int vector_blocks)
    : TRijndael_CFB(TCipherUnkeyed{}) {
  // Set before keying. One-byte segments send all data past the block path of
  // TRijndael_CFB::Stream to the generic engine. With 16-byte segments that path applies and is
  // still right: the shift then replaces V1 with the ciphertext, which is CFB.
  FFeedbackSize = 1;  // PCFB runs one-byte segments unless told otherwise
  KeyOnConstruction(key, key_length, vector_blocks);
}

TRijndael_PCFB::TRijndael_PCFB(const TRijndael_PCFB& source) : TRijndael_CFB(source) {
  LockInstance();
}

// --- PipedPCFB ----------------------------------------------------------------

TRijndael_PipedPCFB::TRijndael_PipedPCFB(const void* key, int key_length, int vector_blocks)
    : TRijndael_ECB(TCipherUnkeyed{}) {
  KeyOnConstruction(key, key_length, vector_blocks);
}

TRijndael_PipedPCFB::TRijndael_PipedPCFB(const TRijndael_PipedPCFB& source)
    : TRijndael_ECB(source) {
  LockInstance();
}

void TRijndael_PipedPCFB::Encrypt(void* buffer, std::size_t length) {
  Crypt(static_cast<std::uint8_t*>(buffer), length, true);
}

void TRijndael_PipedPCFB::Decrypt(void* buffer, std::size_t length) {
  Crypt(static_cast<std::uint8_t*>(buffer), length, false);
}

// Q lives in the scratch block; K is built in a local block.
void TRijndael_PipedPCFB::Crypt(std::uint8_t* data, std::size_t length, bool encrypt) {
  if (length == 0) return;
  RequireKey();
  constexpr std::size_t kBlock = rijndael::kBlock;
  std::uint8_t* q = Scratch();
  std::uint8_t key_stream[kBlock];
  // Blocks go one at a time in both directions, since each Q depends on the Q and the ciphertext
  // of the block before. Decryption builds the same keystream with the forward cipher, so no
  // inverse schedule is needed.
  for (; length >= kBlock; data += kBlock, length -= kBlock) {
    AddBlocks(V1(), V2(), q);
    rijndael::EncryptBlocks(FEncryptKey, FRounds, q, q, 1);
    AddBlocks(V1(), q, key_stream);
    rijndael::EncryptBlocks(FEncryptKey, FRounds, key_stream, key_stream, 1);
    // V2 must receive the ciphertext. When decrypting, that is the input, saved before the XOR
    // overwrites it; when encrypting, it exists only after the XOR.
    if (!encrypt) std::memcpy(V2(), data, kBlock);
    for (std::size_t i = 0; i < kBlock; ++i) data[i] ^= key_stream[i];
    if (encrypt) std::memcpy(V2(), data, kBlock);
    std::memcpy(V1(), q, kBlock);
  }
  // The tail keeps its keystream in V1 and leaves V2 alone, so it is the same operation in both
  // directions. After 40 bytes, two blocks have gone through the loop and 8 bytes are masked here.
  if (length > 0) {
    AddBlocks(V1(), V2(), q);
    rijndael::EncryptBlocks(FEncryptKey, FRounds, q, q, 1);
    AddBlocks(V1(), q, V1());
    rijndael::EncryptBlocks(FEncryptKey, FRounds, V1(), V1(), 1);
    for (std::size_t i = 0; i < length; ++i) data[i] ^= V1()[i];
  }
  WipeMemory(key_stream, sizeof key_stream);
  WipeMemory(q, kBlock);
}

// --- ABC: the generic engine's rule ---------------------------------------------

TRijndael_ABC::TRijndael_ABC(const void* key, int key_length, int vector_blocks)
    : TRijndael_ECB(TCipherUnkeyed{}) {
  KeyOnConstruction(key, key_length, vector_blocks);
}

TRijndael_ABC::TRijndael_ABC(const TRijndael_ABC& source) : TRijndael_ECB(source) {
  LockInstance();
}

// Names TBlockCipher explicitly to pass over TRijndael_ECB's override, which would encrypt each
// block on its own with no chaining. Decrypt does the same for the same reason.
void TRijndael_ABC::Encrypt(void* buffer, std::size_t length) {
  TBlockCipher::Encrypt(buffer, length);
}

void TRijndael_ABC::Decrypt(void* buffer, std::size_t length) {
  TBlockCipher::Decrypt(buffer, length);
}

}  // namespace halvex
