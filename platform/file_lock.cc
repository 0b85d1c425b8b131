/*
 * Takes an exclusive flock on a file it opens or creates; the lock lives as long as the
 * descriptor, and locked_ decides whether writing is allowed.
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
  // O_NOFOLLOW makes the open fail when the last part of path is a symbolic link; O_CLOEXEC keeps
  // an exec'd program from inheriting the descriptor and, with it, the lock.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    throw halvex::Exception("Cannot open lock file \"" + path + "\": " + std::strerror(errno));
  }
  int op = LOCK_EX | (wait == Wait::TryOnce ? LOCK_NB : 0);
  int rc;
  do {
    rc = ::flock(fd_, op);
  } while (rc != 0 && errno == EINTR);
  locked_ = rc == 0;
  if (!locked_ && wait == Wait::Block) {
    // Saved first, because close may overwrite errno before the message is built.
    int err = errno;
    ::close(fd_);
    fd_ = -1;
    throw halvex::Exception("Cannot lock \"" + path + "\": " + std::strerror(err));
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

void FileLock::WriteContent(const std::string& text) {
  if (fd_ < 0 || !locked_) return;
  if (::ftruncate(fd_, 0) == 0) {
    ssize_t ignored = ::pwrite(fd_, text.data(), text.size(), 0);
    (void)ignored;
  }
}

}  // namespace vellmark::platform
