#include "toolkit/random/yarrow_seed_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halvex {

namespace {

constexpr unsigned kSeedFileMode = 0600;

// Creates an empty file unless one exists; never truncates, so racing a
// holder of the file cannot erase its seed.
void CreateIfMissing(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kSeedFileMode);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  if (errno != EEXIST) {
    throw EFOpenError("Cannot create file \"" + path + "\". " + std::strerror(errno));
  }
}

}  // namespace

TSeedFile::TSeedFile(const std::string& path) {
  CreateIfMissing(path);
  FStream = std::make_unique<FileStream>(path, FileStream::Mode::ReadWrite, kSeedFileMode, true);
}

bool TSeedFile::ReadSeed(std::uint8_t* seed) {
  if (FStream->Size() < static_cast<std::int64_t>(kSeedFileBytes)) return false;
  FStream->SetPosition(0);
  FStream->ReadBuffer(seed, kSeedFileBytes);
  return true;
}

void TSeedFile::WriteSeed(const std::uint8_t* seed) {
  FStream->SetPosition(0);
  FStream->WriteBuffer(seed, kSeedFileBytes);
}

}  // namespace halvex
