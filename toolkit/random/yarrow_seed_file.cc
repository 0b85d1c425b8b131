#include "toolkit/random/yarrow_seed_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halvex {

namespace {

constexpr unsigned kSeedFileMode = 0600;

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw EFOpenError("Cannot open file \"" + path + "\". " + why);
}

// Moves the 32 seed bytes at offset 0 with transfer(bytes done so far),
// a pread or pwrite; false when it fails.
template <class Transfer>
bool WholeSeed(Transfer transfer) {
  std::size_t done = 0;
  while (done < kSeedFileBytes) {
    ssize_t n = transfer(done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

TSeedFile::TSeedFile(const std::string& path) {
  // O_NOFOLLOW: a link planted under the name is refused, not written
  // through. No O_TRUNC: racing a holder of the file cannot erase its seed.
  FHandle =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, kSeedFileMode);
  if (FHandle < 0) {
    Refuse(path, errno == ELOOP ? "It is a symbolic link." : std::strerror(errno));
  }
  try {
    struct stat st {};
    if (::fstat(FHandle, &st) != 0) Refuse(path, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) Refuse(path, "It is not a regular file.");
    if (st.st_uid != ::geteuid()) Refuse(path, "It belongs to another user.");
    if (st.st_nlink != 1) Refuse(path, "It has another name (a hard link).");
    if ((st.st_mode & 07777) != kSeedFileMode && ::fchmod(FHandle, kSeedFileMode) != 0) {
      Refuse(path, std::strerror(errno));
    }
    if (::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        throw ESeedFileInUse("Seed file \"" + path + "\" is in use by another process");
      }
      Refuse(path, std::strerror(errno));
    }
  } catch (...) {
    ::close(FHandle);
    throw;
  }
}

TSeedFile::~TSeedFile() {
  if (FHandle >= 0) ::close(FHandle);
}

bool TSeedFile::ReadSeed(std::uint8_t* seed) {
  struct stat st {};
  if (::fstat(FHandle, &st) != 0 || st.st_size < static_cast<off_t>(kSeedFileBytes)) return false;
  if (!WholeSeed([&](std::size_t done) {
        return ::pread(FHandle, seed + done, kSeedFileBytes - done, static_cast<off_t>(done));
      })) {
    throw EReadError();
  }
  return true;
}

void TSeedFile::WriteSeed(const std::uint8_t* seed) {
  if (!WholeSeed([&](std::size_t done) {
        return ::pwrite(FHandle, seed + done, kSeedFileBytes - done, static_cast<off_t>(done));
      })) {
    throw EWriteError();
  }
}

}  // namespace halvex
