// The seed file of the Yarrow generator ("Yarrow.rnd" in the service).
//
// Format: the first 32 bytes are generator output; nothing else is ever
// written, and the file is never truncated. A missing file is created
// empty, readable and writable by the user only (0600). The file is held
// open with an exclusive lock, so a second process cannot open it while
// the first holds it (that open fails with the file-system error).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/util/stream.h"

namespace halvex {

constexpr std::size_t kSeedFileBytes = 32;

class TSeedFile {
 public:
  // Creates the file when missing, then opens it for reading and writing
  // with the exclusive lock; raises EFOpenError on failure.
  explicit TSeedFile(const std::string& path);

  // Reads the first 32 bytes into seed; false (seed untouched) when the
  // file holds fewer.
  bool ReadSeed(std::uint8_t* seed);
  // Writes 32 bytes at offset 0 without truncating.
  void WriteSeed(const std::uint8_t* seed);

 private:
  std::unique_ptr<FileStream> FStream;
};

}  // namespace halvex
