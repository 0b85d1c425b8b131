// Files through the operating system's own calls: what the file stream and
// the generator's seed file need, so neither holds a system header. Paths
// are UTF-8.
//
// An exclusive file is held against every other holder while it is open:
// an advisory whole-file lock on POSIX systems, a lock on a byte past any
// file's end on Windows; plain opens still read and write it. A private file is the seed file's
// kind: only a regular file of this user with a single name is taken, a symbolic link is never
// followed, and its access is set to the owner alone (mode 0600, or a protected DACL granting the
// owner only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/util/exception.h"

namespace halvex::os {

// An open that failed. what() is the reason alone ("It is a symbolic
// link.", the system's message); InUse() tells that another process holds
// an exclusive file.
class EFileOpenFailed : public Exception {
 public:
  EFileOpenFailed(const std::string& reason, bool in_use) : Exception(reason), in_use_(in_use) {}
  bool InUse() const noexcept { return in_use_; }

 private:
  bool in_use_;
};

enum class FileCreation {
  OpenExisting,      // fails when missing
  CreateOrTruncate,  // a new or emptied file
  OpenOrCreate,      // kept as it is when it exists
};

struct FileOptions {
  bool write = false;
  FileCreation creation = FileCreation::OpenExisting;
  // The mode of a created file; without group and other bits the file is
  // made private to its owner on Windows too (an owner-only DACL).
  unsigned permissions = 0644;
  bool exclusive = false;
  // Held against writers (for reading): a shared advisory lock on POSIX
  // systems, which fails while another process holds the file exclusively
  // and keeps exclusive lockers out while it is open; a handle that shares
  // reading only on Windows.
  bool deny_write = false;
  bool private_file = false;
};

enum class FileOrigin { Begin, Current, End };

class OsFile {
 public:
  // Raises EFileOpenFailed.
  OsFile(const std::string& path, const FileOptions& options);
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;
  ~OsFile();

  // At the current position: as many bytes as can be moved (fewer at the
  // end of the file or on an error).
  std::size_t Read(void* buffer, std::size_t count) noexcept;
  std::size_t Write(const void* buffer, std::size_t count) noexcept;
  // At an offset (the position is left unspecified): false unless all
  // count bytes moved.
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count) noexcept;
  bool WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) noexcept;
  // The new position, or -1 (LastErrorText says why).
  std::int64_t Seek(std::int64_t offset, FileOrigin origin) noexcept;
  // The file's size, or -1.
  std::int64_t Size() noexcept;
  // Cuts or extends the file; false on failure.
  bool SetSize(std::int64_t size) noexcept;
  void Flush() noexcept;

 private:
  std::intptr_t handle_ = -1;
};

// The system's message for the last failed call of this thread.
std::string LastErrorText();

// Standard input and output carry bytes as they are (Windows would
// otherwise turn line ends into CR LF and stop reading at ^Z).
void UseBinaryStandardStreams() noexcept;

}  // namespace halvex::os
