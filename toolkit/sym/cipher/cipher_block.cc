/*
 * Runs a block cipher in seven chaining modes over a caller's buffer and turns keys,
 * vector-prefixed keys or passphrases into a keyed state. Encrypt and Decrypt check the block size
 * and vector area, then pick a mode routine that works in place through the concrete class's
 * EncryptBlock and DecryptBlock. The mode routines other than ECB keep their chaining state in
 * FVector, and CFB, OFB and CTR also use FPosition, so calls on one object depend on each other. A
 * concrete class therefore has to bind its vector area and be keyed before data is processed.
 */
#include "toolkit/sym/cipher/cipher_block.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "toolkit/sym/cipher/internal/cipher_message.h"
#include "toolkit/sym/hash/hash.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/wipe.h"

namespace halvex {

using cipher_detail::Fail;
using cipher_detail::kUnit;

namespace {

// The generic engine keeps one temporary block on the stack.
constexpr int kMaxBlockSize = 32;

// Descriptor of the abstract layer itself. Its sizes of -1 fit no real cipher; the mode engine and
// the passphrase set-up both assert a positive block size before they use one.
constexpr TCipherClass kTBlockCipher({.ClassName = "TBlockCipher",
                                      .Mode = cmECB,
                                      .BlockSize = -1,
                                      .VectorBlocks = -1,
                                      .Algorithm = kCipherAlgorithmNone,
                                      .AlgorithmName = nullptr,
                                      .MinKeySize = -1,
                                      .MaxKeySize = -1,
                                      .IsBlockCipher = true,
                                      .OIDs = {},
                                      .OIDsWithVector = {}});

void XorInto(std::uint8_t* target, const std::uint8_t* source, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) target[i] ^= source[i];
}

// Adds 1 to a big-endian counter of size bytes.
void IncrementBigEndian(std::uint8_t* counter, std::size_t size) noexcept {
  // Runs from the last byte and stops at the first one that does not wrap: 00 FF becomes 01 00. A
  // counter of all FF bytes wraps to all zeros.
  for (std::size_t i = size; i-- > 0;) {
    if (++counter[i] != 0) break;
  }
}

// Wipes a stack block when the call ends, on every path.
struct TScratchBlock {
  std::uint8_t Bytes[kMaxBlockSize] = {};
  ~TScratchBlock() { WipeMemory(Bytes, sizeof Bytes); }
};

}  // namespace

const TCipherClass& TBlockCipher::Class() noexcept { return kTBlockCipher; }

// FVector is left null here on purpose of ownership: the area belongs to the concrete object, so
// the copy must bind its own area and bring the vector bytes over itself. Sharing the pointer
// would let two ciphers advance one chain.
TBlockCipher::TBlockCipher(const TBlockCipher& source) noexcept
    : TCipher(source), FFeedbackSize(source.FFeedbackSize), FPosition(source.FPosition) {}

// Covers just the blocks that count as the vector, not the scratch space behind them. A class with
// zero vector blocks gets 0, which turns the copies in GetVector and SetVector into no-ops.
std::size_t TBlockCipher::VectorSize() const noexcept {
  const int size = BlockSize() * VectorBlocks();
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

void TBlockCipher::Wipe() noexcept {
  if (FVector != nullptr) WipeMemory(FVector, static_cast<std::ptrdiff_t>(VectorSize()));
  FPosition = 0;
}

std::string TBlockCipher::GetVectorString() const {
  return std::string(reinterpret_cast<const char*>(FVector), VectorSize());
}

std::size_t TBlockCipher::GetVector(void* buffer, std::size_t count) const {
  const std::size_t n = std::min(count, VectorSize());
  if (n > 0) std::memcpy(buffer, FVector, n);
  return n;
}

// Excess input is ignored. A length of 0 clears the vector without reading buffer, since the copy
// is skipped when n is 0.
void TBlockCipher::SetVector(const void* buffer, std::size_t length) {
  const std::size_t size = VectorSize();
  if (length < size) WipeMemory(FVector, static_cast<std::ptrdiff_t>(size));
  const std::size_t n = std::min(length, size);
  if (n > 0) std::memcpy(FVector, buffer, n);
  FPosition = 0;
}

// The copy is a memmove, so source and destination may overlap; when they are the same pointer it
// is skipped and the block is processed where it lies.
void TBlockCipher::DecryptBlockTo(void* destination, const void* source) {
  if (destination != source) {
    std::memmove(destination, source, static_cast<std::size_t>(BlockSize()));
  }
  DecryptBlock(destination);
}

void TBlockCipher::EncryptBlockTo(void* destination, const void* source) {
  if (destination != source) {
    std::memmove(destination, source, static_cast<std::size_t>(BlockSize()));
  }
  EncryptBlock(destination);
}

int TBlockCipher::SetFeedbackSize(int n) {
  const int block = BlockSize();
  if (n > 0 && n < block) {
    FFeedbackSize = n;
  } else {
    // Out-of-range requests, n equal to the block size included, fall back to the default. With
    // 16-byte blocks, n = 16 gives 8 in PCFB mode and 16 in the others.
    FFeedbackSize = (Mode() & 0x7F) == cmPCFB ? block / 2 : block;
  }
  // A segment of another size cannot continue the current one.
  FPosition = 0;
  return block;
}

std::size_t TBlockCipher::SegmentSize() const noexcept {
  const int block = BlockSize();
  return static_cast<std::size_t>(FFeedbackSize > 0 && FFeedbackSize <= block ? FFeedbackSize
                                                                              : block);
}

void TBlockCipher::FailNotKeyed() { AssertionFailed(kUnit, cipher_detail::kNotKeyed); }

// ---------------------------------------------------------------------------
// The generic mode engine.

void TBlockCipher::Encrypt(void* buffer, std::size_t length) {
  // The upper bound protects TScratchBlock, whose 32 bytes the mode routines fill by BlockSize
  // without checking again. The vector area is required in ECB too, although that mode does not
  // touch it.
  HALVEX_ASSERT(kUnit, BlockSize() > 0 && BlockSize() <= kMaxBlockSize && FVector != nullptr,
                cipher_detail::kModeNotSupported);
  auto* data = static_cast<std::uint8_t*>(buffer);
  // The mask drops the bits above 0x7F, so modes that differ only there take the same path.
  switch (Mode() & 0x7F) {
    case cmECB: CryptECB(data, length, true); break;
    case cmCBC: EncryptCBC(data, length); break;
    case cmCFB: CryptCFB(data, length, true); break;
    case cmOFB: CryptOFB(data, length); break;
    case cmCTR: CryptCTR(data, length); break;
    case cmPCFB: CryptPCFB(data, length, true); break;
    case cmABC: EncryptABC(data, length); break;
    default: AssertionFailed(kUnit, cipher_detail::kModeNotSupported);
  }
}

void TBlockCipher::Decrypt(void* buffer, std::size_t length) {
  HALVEX_ASSERT(kUnit, BlockSize() > 0 && BlockSize() <= kMaxBlockSize && FVector != nullptr,
                cipher_detail::kModeNotSupported);
  auto* data = static_cast<std::uint8_t*>(buffer);
  switch (Mode() & 0x7F) {
    case cmECB: CryptECB(data, length, false); break;
    case cmCBC: DecryptCBC(data, length); break;
    case cmCFB: CryptCFB(data, length, false); break;
    // OFB and CTR have no direction: XORing the same keystream twice restores the data. The vector
    // must be set back to its starting value first, because encryption has moved it on.
    case cmOFB: CryptOFB(data, length); break;
    case cmCTR: CryptCTR(data, length); break;
    case cmPCFB: CryptPCFB(data, length, false); break;
    case cmABC: DecryptABC(data, length); break;
    default: AssertionFailed(kUnit, cipher_detail::kModeNotSupported);
  }
}

// Bytes after the last whole block are left as they are: with 16-byte blocks, a length of 40
// processes 32 bytes and leaves 8 unchanged.
void TBlockCipher::CryptECB(std::uint8_t* data, std::size_t length, bool encrypt) {
  const std::size_t block = static_cast<std::size_t>(BlockSize());
  for (; length >= block; data += block, length -= block) {
    if (encrypt) {
      EncryptBlock(data);
    } else {
      DecryptBlock(data);
    }
  }
}

// Serves both directions, and uses the forward cipher even when decrypting, because both sides
// hold the same chaining values after the last whole block. It replaces V1, so a call with a
// partial block has to be the last of a message; whole-block calls can be chained freely.
void TBlockCipher::CryptTail(std::uint8_t* data, std::size_t length, bool with_v2) {
  if (length == 0) return;
  const std::size_t block = static_cast<std::size_t>(BlockSize());
  if (with_v2) XorInto(FVector, FVector + block, block);
  EncryptBlock(FVector);
  XorInto(data, FVector, length);
}

void TBlockCipher::EncryptCBC(std::uint8_t* data, std::size_t length) {
  const std::size_t block = static_cast<std::size_t>(BlockSize());
  for (; length >= block; data += block, length -= block) {
    // The XOR and the encryption happen inside V1, which then already holds the ciphertext that
    // chains into the next block.
    XorInto(FVector, data, block);
    EncryptBlock(FVector);
    std::memcpy(data, FVector, block);
  }
  CryptTail(data, length, false);
}

void TBlockCipher::DecryptCBC(std::uint8_t* data, std::size_t length) {
  const std::size_t block = static_cast<std::size_t>(BlockSize());
  TScratchBlock saved;
  for (; length >= block; data += block, length -= block) {
    // Decryption overwrites the ciphertext in place, yet the next block needs it as its chaining
    // value, so it is saved first.
    std::memcpy(saved.Bytes, data, block);
    DecryptBlock(data);
    XorInto(data, FVector, block);
    std::memcpy(FVector, saved.Bytes, block);
  }
  CryptTail(data, length, false);
}

// The shift register is V1. At the start of a segment the keystream
// E(V1) enters the last s bytes of the register (after a left shift by s);
// each ciphertext byte then replaces the keystream byte it used, so an
// incomplete segment continues in the next call.
void TBlockCipher::CryptCFB(std::uint8_t* data, std::size_t length, bool encrypt) {
  const std::size_t block = static_cast<std::size_t>(BlockSize());
  const std::size_t segment = SegmentSize();
  TScratchBlock keystream;
  while (length > 0) {
    if (FPosition == 0) {
      if (segment == block) {
        EncryptBlock(FVector);
      } else {
        // With 16-byte blocks and a 4-byte segment, register bytes 4..15 move to 0..11 and the
        // first 4 keystream bytes land in 12..15, where reg starts. The cipher has to read the
        // register before the shift, hence the separate block.
        EncryptBlockTo(keystream.Bytes, FVector);
        std::memmove(FVector, FVector + segment, block - segment);
        std::memcpy(FVector + block - segment, keystream.Bytes, segment);
      }
    }
    std::uint8_t* reg = FVector + block - segment + static_cast<std::size_t>(FPosition);
    const std::size_t n = std::min(length, segment - static_cast<std::size_t>(FPosition));
    for (std::size_t i = 0; i < n; ++i) {
      // The input byte is kept because data[i] is overwritten before the register takes its
      // ciphertext, which is the output when encrypting and the input when decrypting.
      const std::uint8_t in = data[i];
      data[i] = in ^ reg[i];
      reg[i] = encrypt ? data[i] : in;
    }
    // The position stays within 0..segment-1. With a segment of 8, position 5 and 3 more bytes
    // give 0, which makes the next byte start a new segment.
    FPosition = static_cast<std::int32_t>((FPosition + n) % segment);
    data += n;
    length -= n;
  }
}

void TBlockCipher::CryptOFB(std::uint8_t* data, std::size_t length) {
  const std::size_t segment = SegmentSize();
  while (length > 0) {
    // The whole block is fed back even when the segment is shorter; the segment size only limits
    // how many leading bytes are used before V1 is encrypted again.
    if (FPosition == 0) EncryptBlock(FVector);
    const std::size_t n = std::min(length, segment - static_cast<std::size_t>(FPosition));
    XorInto(data, FVector + FPosition, n);
    FPosition = static_cast<std::int32_t>((FPosition + n) % segment);
    data += n;
    length -= n;
  }
}

// V1 is the counter, V2 the keystream block of the current segment.
void TBlockCipher::CryptCTR(std::uint8_t* data, std::size_t length) {
  const std::size_t block = static_cast<std::size_t>(BlockSize());
  const std::size_t segment = SegmentSize();
  std::uint8_t* keystream = FVector + block;
  while (length > 0) {
    if (FPosition == 0) {
      // The counter is raised before it is encrypted, so the first keystream block is E(V1 + 1),
      // not E(V1). A peer that encrypts the initial counter first must start from a value one
      // higher.
      IncrementBigEndian(FVector, block);
      EncryptBlockTo(keystream, FVector);
    }
    const std::size_t n = std::min(length, segment - static_cast<std::size_t>(FPosition));
    XorInto(data, keystream + FPosition, n);
    FPosition = static_cast<std::int32_t>((FPosition + n) % segment);
    data += n;
    length -= n;
  }
}

// Each segment (a final short one included) is XORed with the first bytes
// of V1 = E(V1); then V1 shifts left by the segment and takes the
// ciphertext at its end.
void TBlockCipher::CryptPCFB(std::uint8_t* data, std::size_t length, bool encrypt) {
  const std::size_t block = static_cast<std::size_t>(BlockSize());
  const std::size_t segment = SegmentSize();
  TScratchBlock cipher_text;
  while (length > 0) {
    // No position is kept, so how the data is split into calls matters. With a segment of 8, one
    // call of 20 bytes makes segments of 8, 8 and 4, and the next call starts with a fresh
    // encryption of V1.
    const std::size_t n = std::min(length, segment);
    EncryptBlock(FVector);
    // The register takes ciphertext in both directions: it is captured before the XOR when
    // decrypting and after it when encrypting.
    if (!encrypt) std::memcpy(cipher_text.Bytes, data, n);
    XorInto(data, FVector, n);
    if (encrypt) std::memcpy(cipher_text.Bytes, data, n);
    std::memmove(FVector, FVector + n, block - n);
    std::memcpy(FVector + block - n, cipher_text.Bytes, n);
    data += n;
    length -= n;
  }
}

// State (H, C) = (V1, V2): H_i = H_{i-1} ^ P_i, C_i = E(H_i ^ C_{i-1}) ^ H_{i-1}.
void TBlockCipher::EncryptABC(std::uint8_t* data, std::size_t length) {
  const std::size_t block = static_cast<std::size_t>(BlockSize());
  std::uint8_t* h = FVector;
  std::uint8_t* c = FVector + block;
  TScratchBlock previous_h;
  for (; length >= block; data += block, length -= block) {
    // H_{i-1} is still needed after the cipher has run, but h is about to become H_i.
    std::memcpy(previous_h.Bytes, h, block);
    XorInto(h, data, block);
    XorInto(c, h, block);
    EncryptBlock(c);
    XorInto(c, previous_h.Bytes, block);
    std::memcpy(data, c, block);
  }
  CryptTail(data, length, true);
}

// H_i = D(H_{i-1} ^ C_i) ^ C_{i-1}, P_i = H_i ^ H_{i-1}.
void TBlockCipher::DecryptABC(std::uint8_t* data, std::size_t length) {
  const std::size_t block = static_cast<std::size_t>(BlockSize());
  std::uint8_t* h = FVector;
  std::uint8_t* c = FVector + block;
  TScratchBlock work;
  // The order matters: c must still hold C_{i-1} when H_i is formed, and h must still hold H_{i-1}
  // when the plaintext is written. Each is replaced only after its last use.
  for (; length >= block; data += block, length -= block) {
    std::memcpy(work.Bytes, h, block);
    XorInto(work.Bytes, data, block);
    DecryptBlock(work.Bytes);
    XorInto(work.Bytes, c, block);  // H_i
    std::memcpy(c, data, block);    // C_i chains into the next block
    for (std::size_t i = 0; i < block; ++i) data[i] = work.Bytes[i] ^ h[i];
    std::memcpy(h, work.Bytes, block);
  }
  CryptTail(data, length, true);
}

// ---------------------------------------------------------------------------
// Key and vector set-up.

void TBlockCipher::KeyOnConstruction(const void* key, int key_length, int vector_blocks) {
  // Locking comes before any key material is written to the object. SetUp runs inside a
  // constructor, so virtual calls reach no further than the class under construction; that class
  // must already have bound its vector area.
  LockInstance();
  SetUp(key, key_length, vector_blocks);
}

void TBlockCipher::SetUp(const void* key, int key_length, int vector_blocks) {
  if (vector_blocks == 0) {
    SetKey(key, key_length);
  } else if (vector_blocks > 0) {
    SetUpWithVector(static_cast<const std::uint8_t*>(key), key_length, vector_blocks);
  } else {
    SetUpFromPassphrase(key, key_length, vector_blocks);
  }
  FPosition = 0;
}

void TBlockCipher::SetUpWithVector(const std::uint8_t* key, int key_length, int vector_blocks) {
  const std::string name = ClassName();
  if (vector_blocks != VectorBlocks()) {
    Fail(cipher_detail::kVectorBlocksMismatch,
         {name, std::to_string(VectorBlocks()), std::to_string(vector_blocks)});
  }
  const long long vector_bytes = static_cast<long long>(BlockSize()) * vector_blocks;
  // With 16-byte blocks, one vector block and a minimum key of 16, 16 bytes fail here, 20 fail the
  // next check for being under 32, and 48 give a 16-byte vector and a 32-byte key.
  if (vector_bytes >= key_length) {
    Fail(cipher_detail::kVectorLongerThanKey,
         {name, std::to_string(BlockSize()), std::to_string(key_length),
          std::to_string(vector_blocks)});
  }
  const long long minimum = vector_bytes + MinKeySize();
  if (key_length < minimum) {
    Fail(cipher_detail::kKeyAndVectorTooShort, {name, std::to_string(minimum)});
  }
  const auto n = static_cast<std::size_t>(vector_bytes);
  SetKey(key + n, key_length - static_cast<int>(n));
  // Written after SetKey, so the caller's vector is what remains in the area.
  std::memcpy(FVector, key, n);
}

// Key and vector from a passphrase: SHA-1 chained over the passphrase keys
// a temporary cipher of the same class, which then encrypts a counter
// block by block from the end of the output towards its start.
void TBlockCipher::SetUpFromPassphrase(const void* passphrase, int length, int vector_blocks) {
  const TCipherClass& cipher_class = ClassType();
  const int max_key = MaxKeySize();
  const int min_key = MinKeySize();
  const int block = BlockSize();
  HALVEX_ASSERT(kUnit, max_key > 0 && min_key > 0 && block > 0 && block <= kMaxBlockSize,
                cipher_detail::kModeNotSupported);

  // 1. K: SHA-1 digests filled in from the end.
  const std::size_t k_size = static_cast<std::size_t>((max_key + 19) / 20 * 20);
  std::vector<std::uint8_t> k(k_size);
  std::uint8_t t[20] = {};
  // The first digest hashes 20 zero bytes and the passphrase, each later one the previous digest
  // and the passphrase. For a 32-byte maximum key, k has 40 bytes: the first digest fills 20..39,
  // the second 0..19, and the key is bytes 0..31.
  for (std::size_t filled = 0; filled < k_size; filled += 20) {
    TSHA1 sha;
    sha.Update(t, 20);
    sha.Update(passphrase, length > 0 ? length : 0);
    sha.Finish(t);
    std::memcpy(k.data() + k_size - filled - 20, t, 20);
  }
  // 2. The temporary cipher.
  std::unique_ptr<TCipher> temporary;
  try {
    // A vector_blocks of 0 passes k as a plain key, so this does not come back into the passphrase
    // path.
    temporary = cipher_class.Create(k.data(), max_key, 0);
  } catch (...) {
    WipeBytes(k);
    WipeMemory(t, sizeof t);
    throw;
  }
  WipeBytes(k);
  WipeMemory(t, sizeof t);
  auto& temp = static_cast<TBlockCipher&>(*temporary);

  // 3. Output size and whether it carries a vector.
  const long long wanted = -static_cast<long long>(vector_blocks);
  const long long vector_bytes = static_cast<long long>(VectorBlocks()) * block;
  long long n;
  bool with_vector = true;
  // With 16-byte blocks, one vector block and keys of 16 to 32 bytes, -1 yields 32 bytes (vector
  // and 16-byte key), -24 a 24-byte key alone, and -5 yields 48 (vector and 32-byte key).
  if (vector_blocks == -1) {
    n = vector_bytes + min_key;
  } else if (wanted >= min_key && wanted <= max_key) {
    n = wanted;
    with_vector = false;
  } else {
    n = vector_bytes + max_key;
  }
  n = std::max<long long>(n, block);

  // 4. Counter blocks from the end; the first block may overlap the second.
  // The block function of the class may be wider than its block size (the
  // key wrap has 8-byte blocks over the 16-byte AES block), so the output
  // has room for one more block behind it.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(n) + kMaxBlockSize);
  std::uint8_t counter = 1;
  long long p = n;
  do {
    // For n = 40 and 16-byte blocks, p runs 24, 8, 0. The last step sets byte 0 to 3 and encrypts
    // bytes 0..15, so bytes 8..15, already encrypted once, go through the cipher again. Changing
    // the order changes every derived key.
    p = std::max<long long>(p - block, 0);
    out[static_cast<std::size_t>(p)] = counter++;
    temp.EncryptBlock(out.data() + p);
  } while (p > 0);
  temporary.reset();

  // 5. Key and vector.
  try {
    if (with_vector) {
      const auto v = static_cast<std::size_t>(vector_bytes);
      // The vector is the front of the output and the key the rest, the same layout
      // SetUpWithVector reads.
      SetKey(out.data() + v, static_cast<int>(n) - static_cast<int>(v));
      if (v > 0) std::memcpy(FVector, out.data(), v);
    } else {
      SetKey(out.data(), static_cast<int>(n));
    }
  } catch (...) {
    WipeBytes(out);
    throw;
  }
  WipeBytes(out);
}

}  // namespace halvex
