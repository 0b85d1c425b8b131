/*
 * Opens files under a set of options and moves bytes through the descriptor. The constructor opens
 * first, then runs the private-file checks on the open descriptor, then takes the lock; a failure
 * after the open closes the descriptor before EFileOpenFailed is thrown. Read, Write, ReadAt and
 * WriteAt share Whole, which carries on after short transfers. Seek, Size and SetSize report
 * failure through their result and leave errno for LastErrorText.
 */
#include "toolkit/util/os_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halvex::os {

namespace {

int OpenFlags(const FileOptions& options) {
  // O_CLOEXEC keeps the descriptor from being inherited by a program started with exec.
  int flags = O_CLOEXEC | (options.write ? O_RDWR : O_RDONLY);
  switch (options.creation) {
    case FileCreation::OpenExisting: break;
    case FileCreation::CreateOrTruncate: flags |= O_CREAT | O_TRUNC; break;
    case FileCreation::OpenOrCreate: flags |= O_CREAT; break;
  }
  // A link planted under a private file's name is refused, not followed.
  if (options.private_file) flags |= O_NOFOLLOW | O_NOCTTY;
  return flags;
}

// Empty when fd is a file the private rules accept (its mode then set).
std::string PrivateFileProblem(int fd, unsigned permissions) {
  // fstat looks at the open descriptor and not at the path, so the file checked is the file used
  // even if the name is pointed elsewhere meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "It is not a regular file.";
  if (st.st_uid != ::geteuid()) return "It belongs to another user.";
  if (st.st_nlink != 1) return "It has another name (a hard link).";
  // open applies permissions only to a file it creates, less the umask. An existing file with mode
  // 0644 where 0600 is wanted is therefore corrected here.
  if ((st.st_mode & 07777) != permissions && ::fchmod(fd, permissions) != 0) {
    return std::strerror(errno);
  }
  return {};
}

// Moves count bytes with transfer(pointer offset, bytes left), a read or a
// write; the bytes moved.
template <class Transfer>
std::size_t Whole(std::size_t count, Transfer transfer) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = transfer(done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of file on a read. It ends the loop as an error does, so the caller sees a short
    // count: 100 asked, 60 read, then 0, returns 60.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

OsFile::OsFile(const std::string& path, const FileOptions& options) {
  int fd = ::open(path.c_str(), OpenFlags(options), options.permissions);
  if (fd < 0) {
    if (options.private_file && errno == ELOOP) {
      throw EFileOpenFailed("It is a symbolic link.", false);
    }
    throw EFileOpenFailed(std::strerror(errno), false);
  }
  std::string problem = options.private_file ? PrivateFileProblem(fd, options.permissions) : "";
  bool in_use = false;
  // exclusive wins over deny_write. Shared locks can coexist with each other but not with an
  // exclusive one, and flock binds only programs that also call it.
  const int lock = options.exclusive ? LOCK_EX : options.deny_write ? LOCK_SH : 0;
  if (problem.empty() && lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK, which tells "in use" from other
    // lock errors.
    in_use = errno == EWOULDBLOCK;
    problem = std::strerror(errno);
  }
  if (!problem.empty()) {
    ::close(fd);
    throw EFileOpenFailed(problem, in_use);
  }
  // Set last: a throwing constructor runs no destructor, so until here fd has to be closed by
  // hand.
  handle_ = fd;
}

OsFile::~OsFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::size_t OsFile::Read(void* buffer, std::size_t count) noexcept {
  const int fd = static_cast<int>(handle_);
  return Whole(count, [&](std::size_t done, std::size_t left) {
    return ::read(fd, static_cast<char*>(buffer) + done, left);
  });
}

std::size_t OsFile::Write(const void* buffer, std::size_t count) noexcept {
  const int fd = static_cast<int>(handle_);
  return Whole(count, [&](std::size_t done, std::size_t left) {
    return ::write(fd, static_cast<const char*>(buffer) + done, left);
  });
}

bool OsFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) noexcept {
  const int fd = static_cast<int>(handle_);
  // pread leaves the file position alone, and a partial read counts as failure.
  return Whole(count, [&](std::size_t done, std::size_t left) {
           return ::pread(fd, static_cast<char*>(buffer) + done, left,
                          static_cast<off_t>(offset + done));
         }) == count;
}

bool OsFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) noexcept {
  const int fd = static_cast<int>(handle_);
  return Whole(count, [&](std::size_t done, std::size_t left) {
           return ::pwrite(fd, static_cast<const char*>(buffer) + done, left,
                           static_cast<off_t>(offset + done));
         }) == count;
}

std::int64_t OsFile::Seek(std::int64_t offset, FileOrigin origin) noexcept {
  int whence = origin == FileOrigin::Begin     ? SEEK_SET
               : origin == FileOrigin::Current ? SEEK_CUR
                                               : SEEK_END;
  return static_cast<std::int64_t>(
      ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence));
}

std::int64_t OsFile::Size() noexcept {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool OsFile::SetSize(std::int64_t size) noexcept {
  return ::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) == 0;
}

void OsFile::Flush() noexcept { ::fsync(static_cast<int>(handle_)); }

std::string LastErrorText() { return std::strerror(errno); }

void UseBinaryStandardStreams() noexcept {}

}  // namespace halvex::os
