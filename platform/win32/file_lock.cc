#include "platform/file_lock.h"

#include "platform/win32/win32_support.h"
#include "toolkit/util/exception.h"

namespace vellmark::platform {

using win32::LastErrorText;
using win32::Wide;

FileLock::FileLock(const std::string& path, Wait wait) {
  if (path.find('\0') != std::string::npos) {
    throw halvex::Exception("Cannot open lock file \"" + path + "\": it holds a NUL character");
  }
  // Readers and writers of the file are let in; the lock is what the
  // holders meet: LockFileEx on a byte far past any end the file reaches,
  // so reading the holder's text stays open to everyone. Closing the
  // handle releases it, also when the process dies.
  HANDLE file = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw halvex::Exception("Cannot open lock file \"" + path + "\": " + LastErrorText());
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  OVERLAPPED at{};
  at.Offset = 0xfffffff0u;
  at.OffsetHigh = 0x7fffffffu;
  DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait == Wait::TryOnce ? LOCKFILE_FAIL_IMMEDIATELY : 0);
  locked_ = ::LockFileEx(file, flags, 0, 1, 0, &at) != FALSE;
  if (!locked_ && wait == Wait::Block) {
    std::string reason = LastErrorText();
    ::CloseHandle(file);
    handle_ = -1;
    throw halvex::Exception("Cannot lock \"" + path + "\": " + reason);
  }
}

FileLock::~FileLock() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void FileLock::WriteContent(const std::string& text) {
  if (handle_ == -1 || !locked_) return;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) return;
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace vellmark::platform
