#include "toolkit/random/yarrow.h"

#include "toolkit/util/wipe.h"

namespace halvex {

namespace {

constexpr std::uint32_t kSeedFileReseedTime = 1000;

// The generator's first key. It only enters the first reseed (each new
// key mixes in the old one), so its value carries no secret.
constexpr std::uint8_t kInitialKey[16] = {0x59, 0x61, 0x72, 0x72, 0x6f, 0x77, 0x2d, 0x48,
                                          0x61, 0x6c, 0x76, 0x65, 0x78, 0x2d, 0x30, 0x31};

}  // namespace

TYarrow::TYarrow(bool blocking, TYarrowSystem& system) {
  if (blocking) {
    FEntropy = std::make_unique<TBlockingEntropy>(*this, system);
  } else {
    FEntropy = std::make_unique<TEntropy>(*this, system);
  }
  FEntropy->SetOnReseeding([this](TEntropy&, bool slow) {
    if (OnReseeding) OnReseeding(*this, slow);
  });
  FEntropy->SetOnReseeded([this](TEntropy&, bool slow) {
    if (OnReseeded) OnReseeded(*this, slow);
  });
  FGenerator.SetKey(kInitialKey, sizeof kInitialKey);
}

TYarrow::~TYarrow() {
  // Stop the reseeds before anything they touch goes.
  FEntropy.reset();
}

void TYarrow::SetSeedFilePath(const std::string& path) {
  std::uint8_t seed[kSeedFileBytes];
  bool haveSeed = false;
  {
    std::lock_guard<std::mutex> lock(FSeedFileLock);
    FSeedFilePath = path;
    FSeedFile.reset();
    if (path.empty()) return;
    auto file = std::make_unique<TSeedFile>(path);
    haveSeed = file->ReadSeed(seed);
    FSeedFile = std::move(file);
  }
  if (haveSeed) {
    // Outside the lock: a blocking reseed completes here and writes the file.
    try {
      FEntropy->ForceReseed(seed, sizeof seed, kSeedFileReseedTime);
    } catch (...) {
      WipeMemory(seed, sizeof seed);
      throw;
    }
    WipeMemory(seed, sizeof seed);
  }
}

std::string TYarrow::SeedFilePath() {
  std::lock_guard<std::mutex> lock(FSeedFileLock);
  return FSeedFilePath;
}

bool TYarrow::SeedFileOpen() {
  std::lock_guard<std::mutex> lock(FSeedFileLock);
  return FSeedFile != nullptr;
}

void TYarrow::ApplyReseed(TReseedBlock& block) {
  TSHA1 digest(block.Bytes, kReseedBlockSize);
  FGenerator.Reseed(digest, block.Bytes);
  std::lock_guard<std::mutex> lock(FSeedFileLock);
  if (FSeedFile) {
    std::uint8_t fresh[kSeedFileBytes];
    FGenerator.GetRandomFreshCounter(fresh, sizeof fresh);
    try {
      FSeedFile->WriteSeed(fresh);
    } catch (...) {
      WipeMemory(fresh, sizeof fresh);
      throw;
    }
    WipeMemory(fresh, sizeof fresh);
  }
}

}  // namespace halvex
