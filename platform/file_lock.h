// An advisory whole-file lock held for the life of the object; it is
// released when the object goes or when the process ends (even by a
// crash), so a stale lock file never blocks anyone.
//
// Used to serialise registry writers between processes and to let only one
// server per user serve the pipe name.
#pragma once

#include <cstdint>
#include <string>

namespace vellmark::platform {

class FileLock {
 public:
  enum class Wait { Block, TryOnce };
  // Opens (creating with mode 0600) and locks path. With TryOnce the
  // object is left unlocked when another process holds the lock. Raises
  // halvex::Exception naming the file when it cannot be opened.
  FileLock(const std::string& path, Wait wait);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool Locked() const { return locked_; }
  // Replaces the file's content (the server writes its process id there).
  void WriteContent(const std::string& text);

 private:
  std::intptr_t handle_ = -1;  // the descriptor, or the Windows handle
  bool locked_ = false;
};

}  // namespace vellmark::platform
