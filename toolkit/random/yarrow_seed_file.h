// The seed file of the Yarrow generator ("Yarrow.rnd" in the service).
//
// Format: the first 32 bytes are generator output; nothing else is ever
// written, and the file is never truncated. A missing file is created
// empty, readable and writable by the user only (mode 0600; an owner-only
// DACL on Windows); an existing one is made so. The file is held open
// exclusively, so a second process cannot open it while the first holds
// it. Since its bytes are overwritten, only a regular file of this user
// with no other name is taken: a symbolic link (followed by nobody), a
// hard link or a file of another kind or owner would make the generator
// write over someone's data (toolkit/util/os_file.h, a private file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/util/os_file.h"
#include "toolkit/util/stream.h"

namespace halvex {

constexpr std::size_t kSeedFileBytes = 32;

// The seed file is held by another process (another generator, another
// server sharing the folder).
class ESeedFileInUse : public EFOpenError {
 public:
  using EFOpenError::EFOpenError;
};

class TSeedFile {
 public:
  // Creates the file when missing, then opens it for reading and writing
  // with the exclusive lock; raises ESeedFileInUse when another process
  // holds it and EFOpenError for every other failure, naming the file.
  explicit TSeedFile(const std::string& path);
  TSeedFile(const TSeedFile&) = delete;
  TSeedFile& operator=(const TSeedFile&) = delete;
  ~TSeedFile();

  // Reads the first 32 bytes into seed; false (seed untouched) when the
  // file holds fewer.
  bool ReadSeed(std::uint8_t* seed);
  // Writes 32 bytes at offset 0 without truncating; raises EWriteError.
  void WriteSeed(const std::uint8_t* seed);

 private:
  std::unique_ptr<os::OsFile> FFile;
};

}  // namespace halvex
