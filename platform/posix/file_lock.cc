/*
 * Holds an exclusive flock on a file, created if absent, for as long as the object lives.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "toolkit/util/exception.h"

namespace vellmark::platform {

FileLock::FileLock(const std::string& path, Wait wait) {
  // O_CLOEXEC keeps an executed program from inheriting the descriptor, and the lock with it;
  // O_NOFOLLOW refuses a symbolic link as the last path component.
  handle_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (handle_ < 0) {
    throw halvex::Exception("Cannot open lock file \"" + path + "\": " + std::strerror(errno));
  }
  int op = LOCK_EX | (wait == Wait::TryOnce ? LOCK_NB : 0);
  int rc;
  do {
    rc = ::flock(static_cast<int>(handle_), op);
  } while (rc != 0 && errno == EINTR);
  locked_ = rc == 0;
  // With TryOnce a failure does not throw: locked_ stays false.
  if (!locked_ && wait == Wait::Block) {
    int err = errno;
    ::close(static_cast<int>(handle_));
    handle_ = -1;
    throw halvex::Exception("Cannot lock \"" + path + "\": " + std::strerror(err));
  }
}

FileLock::~FileLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing releases the lock
}

void FileLock::WriteContent(const std::string& text) {
  // Without the lock nothing is written, so a failed try cannot erase the holder's text.
  if (handle_ < 0 || !locked_) return;
  if (::ftruncate(static_cast<int>(handle_), 0) == 0) {
    ssize_t ignored = ::pwrite(static_cast<int>(handle_), text.data(), text.size(), 0);
    (void)ignored;
  }
}

}  // namespace vellmark::platform
