// TYarrow: the Yarrow generator as a whole. Its pools (TEntropy, or
// TBlockingEntropy when created blocking) reseed its output generator
// (TGenerator, AES-128 in counter mode), and each completed reseed
// rewrites the first 32 bytes of the seed file, when one is open, with
// fresh output.
//
//   TYarrow yarrow(false);
//   yarrow.SetSeedFilePath("Yarrow.rnd");    // reseeds from it when it holds 32 bytes
//   yarrow.Entropy().ForceReseed(nullptr, 0, 1000);
//   ...                                      // once that reseed has completed:
//   yarrow.Generator().GetRandom(buffer, 64);
//
// Output requests fail with "Yarrow has not been reseeded" until the
// first reseed has completed. The seed file is not written at
// destruction.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "toolkit/random/yarrow_entropy.h"
#include "toolkit/random/yarrow_generator.h"
#include "toolkit/random/yarrow_seed_file.h"

namespace halvex {

class TYarrow;
using TYarrowReseedEvent = std::function<void(TYarrow& Sender, bool Slow)>;

class TYarrow : public TReseedTarget {
 public:
  explicit TYarrow(bool blocking, TYarrowSystem& system = SystemYarrowSystem());
  TYarrow(const TYarrow&) = delete;
  TYarrow& operator=(const TYarrow&) = delete;
  ~TYarrow() override;

  TEntropy& Entropy() noexcept { return *FEntropy; }
  TGenerator& Generator() noexcept { return FGenerator; }

  // Closes any open seed file and opens the one at path (none for an
  // empty path): created empty when missing, otherwise opened exclusively
  // and, when it holds at least 32 bytes, its first 32 bytes force a slow
  // reseed with a reseed time of 1000 ms. A file that cannot be created or
  // opened raises the file-system error, and no seed file stays open.
  void SetSeedFilePath(const std::string& path);
  std::string SeedFilePath();
  bool SeedFileOpen();

  TYarrowReseedEvent OnReseeding;
  TYarrowReseedEvent OnReseeded;

  void ApplyReseed(TReseedBlock& block) override;

 private:
  TGenerator FGenerator;
  std::mutex FSeedFileLock;  // guards FSeedFile and FSeedFilePath
  std::unique_ptr<TSeedFile> FSeedFile;
  std::string FSeedFilePath;
  std::unique_ptr<TEntropy> FEntropy;  // last: its reseeds use the rest
};

}  // namespace halvex
