#include "toolkit/random/yarrow_generator.h"

#include <algorithm>
#include <cstring>

#include "toolkit/sym/cipher/aes_ctr_gated.h"
#include "toolkit/sym/cipher/rijndael.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/wipe.h"

namespace halvex {

namespace {

// Room for any counter block or key of the cipher classes (at most 32
// bytes each); scratch copies live on the stack and are wiped.
constexpr std::size_t kScratch = 64;

// A stack scratch buffer that is wiped when it goes.
class TWipedScratch {
 public:
  ~TWipedScratch() { WipeMemory(FBytes, sizeof FBytes); }
  std::uint8_t* data() noexcept { return FBytes; }

 private:
  std::uint8_t FBytes[kScratch] = {};
};

}  // namespace

TGenerator::TGenerator(const TCipherClass* cipherClass)
    : FCipherClass(cipherClass != nullptr ? cipherClass : &TRijndael_CTR::Class()) {
  if ((FCipherClass->Mode() & 0x7F) != cmCTR) {
    throw Exception("TGenerator.Create: Cipher mode must be cmCTR.");
  }
}

TGenerator::~TGenerator() { WipeBytes(FKey); }

void TGenerator::GetRandom(void* buffer, std::size_t count) {
  std::lock_guard<std::mutex> lock(FLock);
  Generate(static_cast<std::uint8_t*>(buffer), count);
}

void TGenerator::GetRandomFreshCounter(void* buffer, std::size_t count) {
  std::lock_guard<std::mutex> lock(FLock);
  if (FCipher) {
    TWipedScratch counter;
    const std::size_t size = FCipher->GetVector(counter.data(), kScratch);
    std::memset(counter.data(), 0, size);
    FCipher->Encrypt(counter.data(), size);
    FCipher->SetVector(counter.data(), size);
    FBlockOffset = 0;
  }
  Generate(static_cast<std::uint8_t*>(buffer), count);
}

void TGenerator::SetKey(const void* key, int length) {
  std::lock_guard<std::mutex> lock(FLock);
  SetKeyLocked(key, length);
}

void TGenerator::SetKeyLocked(const void* key, int length) {
  FBlockOffset = 0;  // a new key starts a fresh keystream block
  if (FCipher) {
    // The counter carries over: the count continues across rekeys.
    FCipher->Rekey(key, length);
  } else {
    FCipher = FCipherClass->Create(key, length, 0);
    FRijndael = dynamic_cast<const TRijndael_ECB*>(FCipher.get());
  }
  const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
  if (FKey.size() != size) {
    WipeBytes(FKey);
    FKey.resize(size);
  }
  if (size > 0) std::memcpy(FKey.data(), key, size);
}

void TGenerator::Reseed(TSHA1& digest, std::uint8_t* digest_out) {
  std::lock_guard<std::mutex> lock(FLock);
  if (!FKey.empty()) digest.Update(FKey.data(), static_cast<std::int64_t>(FKey.size()));
  digest.Finish(digest_out);
  SetKeyLocked(digest_out, 16);
  FReseeded = true;
}

std::size_t TGenerator::CipherKeySize() const {
  if (FRijndael != nullptr) return static_cast<std::size_t>(FRijndael->KeySize());
  return FKey.size();
}

// The new key (the next keystream bytes) is produced straight into FKey,
// the copy the generator keeps anyway, so no other buffer ever holds it.
void TGenerator::GateRekey() {
  const std::size_t size = std::min(CipherKeySize(), kScratch);
  if (FKey.size() != size) {
    WipeBytes(FKey);
    FKey.resize(size);
  }
  std::memset(FKey.data(), 0, size);
  FCipher->Encrypt(FKey.data(), size);
  FCipher->Rekey(FKey.data(), static_cast<int>(size));
  FBlocksSinceGate = 0;
  FBlockOffset = 0;
}

void TGenerator::EncryptZeros(std::uint8_t* buffer, std::size_t count) {
  std::memset(buffer, 0, count);
  FCipher->Encrypt(buffer, count);
  const auto block = static_cast<std::size_t>(FCipher->BlockSize());
  FBlockOffset = (FBlockOffset + count) % block;
}

// The fused kernel runs every whole gate that fits in the request, from a
// keystream block boundary: the gate's output straight into the buffer,
// the next key from the keystream after it. The cipher is then rekeyed
// once with the last key and given the counter the kernel reached, which
// leaves it (and FKey) as the gate-by-gate path would.
bool TGenerator::GenerateGates(std::uint8_t*& buffer, std::size_t& count) {
  if (FRijndael == nullptr || FCipherClass != &TRijndael_CTR::Class() || FBlockOffset != 0 ||
      !GatedCTRAvailable()) {
    return false;
  }
  const std::size_t size = CipherKeySize();  // 0 once the cipher has been wiped
  if (size == 0 || FKey.size() > size) return false;
  constexpr std::size_t kBlock = 16;
  const std::size_t first = FGateThreshold - FBlocksSinceGate;
  const std::size_t blocks = count / kBlock;
  if (blocks < first) return false;
  const std::size_t gates = 1 + (blocks - first) / FGateThreshold;

  TWipedScratch key;
  TWipedScratch counter;
  if (!FKey.empty()) std::memcpy(key.data(), FKey.data(), FKey.size());  // zero-padded
  if (FCipher->GetVector(counter.data(), kScratch) != kBlock) return false;
  GatedCTRKeystream(key.data(), static_cast<int>(size), counter.data(), buffer, first,
                    FGateThreshold, gates);
  if (FKey.size() != size) {
    WipeBytes(FKey);
    FKey.resize(size);
  }
  std::memcpy(FKey.data(), key.data(), size);
  FCipher->Rekey(FKey.data(), static_cast<int>(size));
  FCipher->SetVector(counter.data(), kBlock);
  FBlocksSinceGate = 0;
  FBlockOffset = 0;

  const std::size_t produced = kBlock * (first + (gates - 1) * std::size_t{FGateThreshold});
  buffer += produced;
  count -= produced;
  return true;
}

void TGenerator::Generate(std::uint8_t* buffer, std::size_t count) {
  if (!FReseeded) throw Exception("Yarrow has not been reseeded");
  if (count == 0) return;
  const std::size_t block = static_cast<std::size_t>(FCipher->BlockSize());
  while (count > 0) {
    // A threshold lowered to or below the count rekeys at once.
    if (FBlocksSinceGate >= FGateThreshold) GateRekey();
    const std::size_t room = block * (FGateThreshold - FBlocksSinceGate);
    if (room <= count) {
      if (GenerateGates(buffer, count)) continue;
      EncryptZeros(buffer, room);
      buffer += room;
      count -= room;
      GateRekey();
    } else {
      EncryptZeros(buffer, count);
      FBlocksSinceGate += static_cast<std::uint32_t>((count + block - 1) / block);
      count = 0;
      if (FBlocksSinceGate >= FGateThreshold) GateRekey();
    }
  }
}

std::uint32_t TGenerator::GateThreshold() {
  std::lock_guard<std::mutex> lock(FLock);
  return FGateThreshold;
}

void TGenerator::SetGateThreshold(std::uint32_t threshold) {
  if (threshold == 0) {
    throw Exception("TGenerator.SetGateThreshold: GateThreshold must be at least 1");
  }
  std::lock_guard<std::mutex> lock(FLock);
  FGateThreshold = threshold;
}

std::uint32_t TGenerator::BlocksSinceGate() {
  std::lock_guard<std::mutex> lock(FLock);
  return FBlocksSinceGate;
}

bool TGenerator::Reseeded() {
  std::lock_guard<std::mutex> lock(FLock);
  return FReseeded;
}

std::vector<std::uint8_t> TGenerator::Key() {
  std::lock_guard<std::mutex> lock(FLock);
  return FKey;
}

}  // namespace halvex
