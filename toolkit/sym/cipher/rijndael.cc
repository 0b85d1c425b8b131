/*
 * Puts the AES block functions behind the cipher classes: a key becomes round-key schedules stored
 * in the object, and each mode splits its buffer into whole blocks, run by one multi-block call,
 * and a remainder. The ECB class owns the schedules, the vector area and their wiping, and the
 * other modes inherit them. Data can be processed only once a key is set; FRounds of 0 marks its
 * absence and RequireKey tests for it. V1 carries the chaining value and FPosition the place
 * within a block, so CFB, OFB and CTR can take a message in successive calls, in order.
 */
#include "toolkit/sym/cipher/rijndael.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "toolkit/sym/cipher/internal/cipher_message.h"
#include "toolkit/sym/cipher/internal/rijndael_core.h"
#include "toolkit/util/wipe.h"

namespace halvex {
namespace {

// Serves both as the upper limit in CheckKeyLength and as the size of ExpandKey's padding buffer,
// so a length that passed the check fits the copy.
constexpr int kMaxKeyBytes = 32;

// Fills in what the five modes share. CheckKeyLength does not consult MinKeySize: it accepts 1 to
// 32 bytes, and ExpandKey brings a short key up to a real AES size.
constexpr TCipherClass::Traits RijndaelTraits(const char* name, TCipherMode mode, int vector_blocks,
                                              TCipherOIDs oids, TCipherOIDs oids_with_vector) {
  return {.ClassName = name,
          .Mode = mode,
          .BlockSize = 16,
          .VectorBlocks = vector_blocks,
          .Algorithm = kCipherAlgorithmRijndael,
          .AlgorithmName = "Rijndael",
          .MinKeySize = 16,
          .MaxKeySize = 32,
          .IsBlockCipher = true,
          .OIDs = oids,
          .OIDsWithVector = oids_with_vector};
}

// In the standard AES arc the identifiers ending in 1, 21 and 41 are ECB with 128, 192 and 256-bit
// keys, so the order within the list is by key size. The vector block count is 0 because ECB
// chains nothing between blocks.
constexpr TCipherClass kECB = MakeCipherClass<TRijndael_ECB>(RijndaelTraits(
    "TRijndael_ECB", cmECB, 0,
    {"2.16.840.1.101.3.4.1.1", "2.16.840.1.101.3.4.1.21", "2.16.840.1.101.3.4.1.41"}, {}));
constexpr TCipherClass kCBC = MakeCipherClass<TRijndael_CBC>(
    RijndaelTraits("TRijndael_CBC", cmCBC, 1,
                   {"2.16.840.1.101.3.4.1.2", "2.16.840.1.101.3.4.1.22", "2.16.840.1.101.3.4.1.42"},
                   {"1.3.6.1.4.1.48213.1.16", "1.3.6.1.4.1.48213.1.17", "1.3.6.1.4.1.48213.1.18"}));
constexpr TCipherClass kOFB = MakeCipherClass<TRijndael_OFB>(
    RijndaelTraits("TRijndael_OFB", cmOFB, 1,
                   {"2.16.840.1.101.3.4.1.3", "2.16.840.1.101.3.4.1.23", "2.16.840.1.101.3.4.1.43"},
                   {"1.3.6.1.4.1.48213.1.19", "1.3.6.1.4.1.48213.1.20", "1.3.6.1.4.1.48213.1.21"}));
constexpr TCipherClass kCFB = MakeCipherClass<TRijndael_CFB>(
    RijndaelTraits("TRijndael_CFB", cmCFB, 1,
                   {"2.16.840.1.101.3.4.1.4", "2.16.840.1.101.3.4.1.24", "2.16.840.1.101.3.4.1.44"},
                   {"1.3.6.1.4.1.48213.1.22", "1.3.6.1.4.1.48213.1.23", "1.3.6.1.4.1.48213.1.24"}));
constexpr TCipherClass kCTR = MakeCipherClass<TRijndael_CTR>(
    RijndaelTraits("TRijndael_CTR", cmCTR, 1, {},
                   {"1.3.6.1.4.1.48213.1.1", "1.3.6.1.4.1.48213.1.2", "1.3.6.1.4.1.48213.1.3"}));

}  // namespace

const TCipherClass& TRijndael_ECB::Class() noexcept { return kECB; }
const TCipherClass& TRijndael_CBC::Class() noexcept { return kCBC; }
const TCipherClass& TRijndael_OFB::Class() noexcept { return kOFB; }
const TCipherClass& TRijndael_CFB::Class() noexcept { return kCFB; }
const TCipherClass& TRijndael_CTR::Class() noexcept { return kCTR; }

// --- TRijndael_ECB ----------------------------------------------------------

TRijndael_ECB::TRijndael_ECB(TCipherUnkeyed) noexcept { BindVector(FVectorArea); }

// Delegating first completes the object, with its vector area bound and its schedules zeroed,
// before a key is expanded into it. If keying then throws, the destructor still runs, because the
// delegated constructor has finished.
TRijndael_ECB::TRijndael_ECB(const void* key, int key_length, int vector_blocks)
    : TRijndael_ECB(TCipherUnkeyed{}) {
  KeyOnConstruction(key, key_length, vector_blocks);
}

// The vector area is part of the object, so the copy binds its own and then copies the bytes; the
// two ciphers chain independently from there. FDecryptKeyReady is copied with the schedules, so an
// inverse schedule that source had not built yet is built in the copy on first need.
TRijndael_ECB::TRijndael_ECB(const TRijndael_ECB& source)
    : TBlockCipher(source),
      FRounds(source.FRounds),
      FDecryptKeyReady(source.FDecryptKeyReady),
      FKeystreamHeld(source.FKeystreamHeld) {
  BindVector(FVectorArea);
  std::memcpy(FVectorArea, source.FVectorArea, sizeof FVectorArea);
  std::memcpy(FEncryptKey, source.FEncryptKey, sizeof FEncryptKey);
  std::memcpy(FDecryptKey, source.FDecryptKey, sizeof FDecryptKey);
  LockInstance();
}

TRijndael_ECB::~TRijndael_ECB() { WipeKeyMaterial(); }

// Only the words a schedule of FRounds rounds occupies were ever written.
void TRijndael_ECB::WipeKeyMaterial() noexcept {
  // FRounds gives the size, so it is read before it is cleared below: 10 rounds make 44 words or
  // 176 bytes, 14 rounds 60 words or 240 bytes.
  if (FRounds > 0) {
    const std::ptrdiff_t bytes = 4 * rijndael::ScheduleWords(FRounds);
    WipeMemory(FEncryptKey, bytes);
    if (FDecryptKeyReady) WipeMemory(FDecryptKey, bytes);
  }
  WipeMemory(FVectorArea, sizeof FVectorArea);
  FRounds = 0;
  FDecryptKeyReady = false;
  FKeystreamHeld = false;
  FPosition = 0;
}

void TRijndael_ECB::Wipe() noexcept { WipeKeyMaterial(); }

// Wiping before raising means that a caller who catches the error is not left with the old key:
// after a failed Rekey FRounds is 0 and RequireKey stops the next use.
void TRijndael_ECB::CheckKeyLength(int key_length) {
  if (key_length < 1 || key_length > kMaxKeyBytes) {
    Wipe();
    cipher_detail::Fail(cipher_detail::kInvalidRijndaelKeySize, {std::to_string(key_length)});
  }
}

// Decides when the inverse schedule is built, not whether it can be: after a false here
// DecryptKeys still builds it on demand. A mode not listed falls to true, which costs set-up time
// but gives no wrong result.
bool TRijndael_ECB::ModeRunsInverseCipher() const noexcept {
  switch (Mode() & 0x7F) {
    case cmCFB:
    case cmOFB:
    case cmCTR:
    case cmPCFB:
    case cmPipedPCFB: return false;
    default: return true;
  }
}

void TRijndael_ECB::BuildDecryptKey() noexcept {
  rijndael::MakeDecryptKey(FEncryptKey, FRounds, FDecryptKey);
  FDecryptKeyReady = true;
}

// A key of exactly 16, 24 or 32 bytes expands in place; a shorter one is
// padded with zeros in a copy that is wiped afterwards.
void TRijndael_ECB::ExpandKey(const void* key, int key_length) {
  // Rounds up to the next AES key size: 16 stays 16, 17 becomes 24, 25 becomes 32. A 20-byte key
  // thus gets 4 zero bytes, 12 rounds and 52 schedule words.
  const int size = key_length <= 16 ? 16 : key_length <= 24 ? 24 : 32;
  if (key_length == size) {
    FRounds = rijndael::ExpandEncryptKey(static_cast<const std::uint8_t*>(key), size, FEncryptKey);
  } else {
    std::uint8_t padded[kMaxKeyBytes] = {};
    std::memcpy(padded, key, static_cast<std::size_t>(key_length));
    FRounds = rijndael::ExpandEncryptKey(padded, size, FEncryptKey);
    WipeMemory(padded, size);
  }
  // The inverse schedule is derived from FEncryptKey, so the one of the previous key is out of
  // date from here on. Clearing the flag makes DecryptKeys rebuild it in the modes that skip the
  // build below.
  FDecryptKeyReady = false;
  if (ModeRunsInverseCipher()) BuildDecryptKey();
}

// Wipes before it reads the key, so key must not point into this object. The vector area is
// cleared as well, so a vector has to be set after this call.
void TRijndael_ECB::SetKey(const void* key, int key_length) {
  Wipe();
  CheckKeyLength(key_length);
  ExpandKey(key, key_length);
  FPosition = 0;
}

void TRijndael_ECB::Rekey(const void* key, int key_length) {
  CheckKeyLength(key_length);
  // Taken before ExpandKey replaces FRounds, as the old size is needed for both wipes below.
  const int old_words = FRounds > 0 ? rijndael::ScheduleWords(FRounds) : 0;
  // Must come before ExpandKey, which clears the flag and in the encrypt-only modes builds nothing
  // over the old words; they would then stay in memory and WipeKeyMaterial would pass them by.
  if (FDecryptKeyReady) WipeMemory(FDecryptKey, 4 * old_words);
  ExpandKey(key, key_length);
  const int new_words = rijndael::ScheduleWords(FRounds);
  // Going from a 32-byte to a 16-byte key leaves words 44 to 59, 64 bytes, of the old schedule.
  // Erasing them keeps the rule WipeKeyMaterial relies on, that no key words lie beyond the
  // current schedule.
  if (old_words > new_words) WipeMemory(FEncryptKey + new_words, 4 * (old_words - new_words));
  // The scratch block is wiped by the code that uses it; behind the vector
  // blocks only counter mode's keystream of a partly used block stays.
  if (FKeystreamHeld) {
    // With a 16-byte vector this keeps V1 and wipes the 32 bytes behind it, V2 included. The min
    // stops the subtraction below from wrapping around.
    const std::size_t kept = std::min(VectorSize(), sizeof FVectorArea);
    WipeMemory(FVectorArea + kept, static_cast<std::ptrdiff_t>(sizeof FVectorArea - kept));
    FKeystreamHeld = false;
  }
  FPosition = 0;
}

void TRijndael_ECB::EncryptBlock(void* block) {
  RequireKey();
  auto* b = static_cast<std::uint8_t*>(block);
  rijndael::EncryptBlocks(FEncryptKey, FRounds, b, b, 1);
}

void TRijndael_ECB::DecryptBlock(void* block) {
  RequireKey();
  auto* b = static_cast<std::uint8_t*>(block);
  // RequireKey has to run before DecryptKeys, which with 0 rounds would still call the builder and
  // mark the result ready.
  rijndael::DecryptBlocks(DecryptKeys(), FRounds, b, b, 1);
}

void TRijndael_ECB::Encrypt(void* buffer, std::size_t length) {
  const std::size_t blocks = length / rijndael::kBlock;
  // Fewer than 16 bytes is a no-op that returns before the key test, so it raises nothing even on
  // a wiped cipher.
  if (blocks == 0) return;
  RequireKey();
  auto* data = static_cast<std::uint8_t*>(buffer);
  rijndael::EncryptBlocks(FEncryptKey, FRounds, data, data, blocks);
}

void TRijndael_ECB::Decrypt(void* buffer, std::size_t length) {
  const std::size_t blocks = length / rijndael::kBlock;
  if (blocks == 0) return;
  RequireKey();
  auto* data = static_cast<std::uint8_t*>(buffer);
  rijndael::DecryptBlocks(DecryptKeys(), FRounds, data, data, blocks);
}

// --- CFB and OFB: the generic engine ----------------------------------------

TRijndael_CFB::TRijndael_CFB(TCipherUnkeyed tag) noexcept : TRijndael_ECB(tag) {}

TRijndael_CFB::TRijndael_CFB(const void* key, int key_length, int vector_blocks)
    : TRijndael_ECB(TCipherUnkeyed{}) {
  // The unkeyed base constructor is used so that keying happens here, after the base is complete
  // and the segment size is set; virtual calls made inside a base constructor would still stop at
  // the base class.
  FFeedbackSize = BlockSize();
  KeyOnConstruction(key, key_length, vector_blocks);
}

TRijndael_CFB::TRijndael_CFB(const TRijndael_CFB& source) : TRijndael_ECB(source) {
  LockInstance();
}

void TRijndael_CFB::Encrypt(void* buffer, std::size_t length) { Stream(buffer, length, true); }

void TRijndael_CFB::Decrypt(void* buffer, std::size_t length) { Stream(buffer, length, false); }

// With 16-byte segments, whole segments run at block speed; the rest of a
// segment a call began, a trailing partial one and other segment sizes go
// through the generic engine, which keeps the position between calls.
void TRijndael_CFB::Stream(void* buffer, std::size_t length, bool encrypt) {
  // The qualified names matter: a plain Encrypt or Decrypt would dispatch back to this class and
  // recurse without end.
  auto generic = [&](std::uint8_t* data, std::size_t n) {
    if (encrypt) {
      TBlockCipher::Encrypt(data, n);
    } else {
      TBlockCipher::Decrypt(data, n);
    }
  };
  auto* data = static_cast<std::uint8_t*>(buffer);
  constexpr std::size_t kBlock = rijndael::kBlock;
  if (SegmentSize() != kBlock || length < kBlock) {
    generic(data, length);
    return;
  }
  // The block functions assume a segment boundary, so the open segment is finished first. With
  // FPosition 5 and 40 bytes, 11 go here, 16 run as one block and 13 are left for the last call.
  // As length is at least 16, n always fits.
  if (FPosition > 0) {
    const std::size_t n = kBlock - static_cast<std::size_t>(FPosition);
    generic(data, n);
    data += n;
    length -= n;
  }
  const std::size_t blocks = length / kBlock;
  if (blocks > 0) {
    RequireKey();
    // OFB inherits this method, so the mode picks the function. OFB is the same in both
    // directions, and CFB decryption also runs the forward cipher, hence FEncryptKey in each
    // branch.
    if ((Mode() & 0x7F) == cmOFB) {
      rijndael::XorOFB(FEncryptKey, FRounds, V1(), data, blocks);
    } else if (encrypt) {
      rijndael::EncryptCFB(FEncryptKey, FRounds, V1(), data, blocks);
    } else {
      rijndael::DecryptCFB(FEncryptKey, FRounds, V1(), data, blocks);
    }
  }
  generic(data + blocks * kBlock, length % kBlock);
}

TRijndael_OFB::TRijndael_OFB(const void* key, int key_length, int vector_blocks)
    : TRijndael_CFB(TCipherUnkeyed{}) {
  FFeedbackSize = BlockSize();
  KeyOnConstruction(key, key_length, vector_blocks);
}

TRijndael_OFB::TRijndael_OFB(const TRijndael_OFB& source) : TRijndael_CFB(source) {
  LockInstance();
}

// --- CBC ----------------------------------------------------------------------

TRijndael_CBC::TRijndael_CBC(const void* key, int key_length, int vector_blocks)
    : TRijndael_ECB(TCipherUnkeyed{}) {
  KeyOnConstruction(key, key_length, vector_blocks);
}

TRijndael_CBC::TRijndael_CBC(const TRijndael_CBC& source) : TRijndael_ECB(source) {
  LockInstance();
}

void TRijndael_CBC::Encrypt(void* buffer, std::size_t length) {
  if (length == 0) return;
  RequireKey();
  auto* data = static_cast<std::uint8_t*>(buffer);
  const std::size_t blocks = length / rijndael::kBlock;
  // The whole blocks go first because they leave the last ciphertext block in V1, from which the
  // tail's mask is made. For 40 bytes that is 2 blocks and a tail of 8.
  rijndael::EncryptCBC(FEncryptKey, FRounds, V1(), data, blocks);
  CryptTail(data + blocks * rijndael::kBlock, length % rijndael::kBlock, false);
}

void TRijndael_CBC::Decrypt(void* buffer, std::size_t length) {
  if (length == 0) return;
  RequireKey();
  auto* data = static_cast<std::uint8_t*>(buffer);
  const std::size_t blocks = length / rijndael::kBlock;
  // DecryptCBC leaves the last ciphertext block in V1 just as encryption does, so the tail meets
  // the same V1 in both directions.
  rijndael::DecryptCBC(DecryptKeys(), FRounds, V1(), data, blocks);
  CryptTail(data + blocks * rijndael::kBlock, length % rijndael::kBlock, false);
}

// --- CTR ----------------------------------------------------------------------

TRijndael_CTR::TRijndael_CTR(const void* key, int key_length, int vector_blocks)
    : TRijndael_ECB(TCipherUnkeyed{}) {
  KeyOnConstruction(key, key_length, vector_blocks);
}

TRijndael_CTR::TRijndael_CTR(const TRijndael_CTR& source) : TRijndael_ECB(source) {
  LockInstance();
}

// V2 holds keystream only while a block is partly used: it is wiped as
// soon as the block is used up, and whole blocks leave no copy at all.
void TRijndael_CTR::Encrypt(void* buffer, std::size_t length) {
  if (length == 0) return;
  RequireKey();
  auto* data = static_cast<std::uint8_t*>(buffer);
  constexpr std::size_t kBlock = rijndael::kBlock;
  // The rest of the current keystream block.
  if (FPosition > 0) {
    // With FPosition 8 and 4 bytes, V2[8..11] are used and FPosition becomes 12; with 8 or more,
    // the block is used up and the modulo turns 16 into 0. Data is left over after this step only
    // if FPosition is 0, so the tail below never overwrites unused keystream.
    const std::size_t n = std::min(length, kBlock - static_cast<std::size_t>(FPosition));
    for (std::size_t i = 0; i < n; ++i) data[i] ^= V2()[FPosition + i];
    FPosition = static_cast<std::int32_t>((FPosition + n) % kBlock);
    if (FPosition == 0) {
      WipeMemory(V2(), kBlock);
      FKeystreamHeld = false;
    }
    data += n;
    length -= n;
  }
  const std::size_t blocks = length / kBlock;
  // With counter c in V1 and 40 bytes, this uses E(c+1) and E(c+2) and leaves V1 at c+2; the tail
  // then takes 8 bytes of E(c+3) and leaves FPosition at 8.
  rijndael::XorCTR(FEncryptKey, FRounds, V1(), data, blocks);
  data += blocks * kBlock;
  length %= kBlock;
  if (length > 0) {
    rijndael::IncrementCounter(V1());
    rijndael::EncryptBlocks(FEncryptKey, FRounds, V1(), V2(), 1);
    for (std::size_t i = 0; i < length; ++i) data[i] ^= V2()[i];
    FPosition = static_cast<std::int32_t>(length);
    // Tells Rekey that V2 holds keystream of the old key to erase.
    FKeystreamHeld = true;
  }
}

}  // namespace halvex
