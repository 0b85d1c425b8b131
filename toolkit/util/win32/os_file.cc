/*
 * Opens, checks, reads, writes and resizes files through one Win32 handle, and supplies error
 * texts and binary standard streams. The constructor does the refusing: it converts the name,
 * opens the handle, applies the private-file rules, then takes the exclusive lock, and keeps the
 * handle only when each requested step has passed. Its failures are thrown as EFileOpenFailed,
 * while the later calls are noexcept and answer with short counts, false or -1. Sequential and
 * positioned transfers share one chunking loop.
 */
#include "toolkit/util/os_file.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace halvex::os {

namespace {

// Converts in two passes: the first call only measures and rejects malformed UTF-8, the second
// fills the buffer.
std::wstring Wide(const std::string& text) {
  // MultiByteToWideChar fails on a length of 0, so without this an empty name would be reported as
  // invalid UTF-8.
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) throw EFileOpenFailed("The file name is not valid UTF-8.", false);
  // The source length was passed explicitly, so n counts no terminator; the wstring keeps its own
  // for c_str().
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string ErrorText(DWORD code) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
  // argument, hence the cast; LocalFree must release it. IGNORE_INSERTS leaves placeholders such
  // as %1 alone, as no arguments are given.
  DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result;
  if (n != 0 && text != nullptr) {
    result.assign(text, n);
    ::LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  } else {
    // Used when the system has no message for the code. The longest result, 13 characters, ten
    // digits, a full stop and the terminator, takes 25 of the 32 bytes.
    char number[32];
    std::snprintf(number, sizeof number, "System error %lu.", static_cast<unsigned long>(code));
    result = number;
  }
  return result;
}

// CreateFileW reports failure as INVALID_HANDLE_VALUE, which unique_ptr does not treat as empty,
// so the deleter has to test for it as well as for null.
struct HandleCloser {
  void operator()(HANDLE h) const noexcept {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The security identifier of the user this process runs as.
std::vector<unsigned char> CurrentUserSid() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  UniqueHandle token(raw);
  // The first query is expected to fail; it is made for the size it reports. The second fills a
  // buffer of that size.
  DWORD size = 0;
  ::GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !::GetTokenInformation(raw, TokenUser, buffer.data(), size, &size)) return {};
  const SID* sid = static_cast<const SID*>(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  const DWORD length = ::GetLengthSid(const_cast<SID*>(sid));
  const auto* bytes = reinterpret_cast<const unsigned char*>(sid);
  // The identifier lies inside buffer, which ends with this function, so its bytes are copied out.
  return std::vector<unsigned char>(bytes, bytes + length);
}

// A DACL that grants the user full access and nobody else anything; the
// descriptor that carries it is marked protected, so nothing is inherited
// from the folder.
class OwnerOnlySecurity {
 public:
  // A non-empty acl_ is the sign of success that Valid tests: it stays empty without a user
  // identifier and is cleared when a step of the set-up fails.
  OwnerOnlySecurity() : sid_(CurrentUserSid()) {
    if (sid_.empty()) return;
    // ACCESS_ALLOWED_ACE already contains the first four bytes of the identifier, so the sum is
    // slightly generous: a 28-byte identifier gives 8 + 12 + 28 = 48 where 44 would do.
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + sid_.size());
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    if (!::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, Sid()) ||
        !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      acl_.clear();
      return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  // attributes_ points at descriptor_, which points into acl_. A member-wise copy would still
  // refer to the source object, so copying is forbidden.
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  bool Valid() const noexcept { return !acl_.empty(); }
  PSID Sid() noexcept { return reinterpret_cast<PSID>(sid_.data()); }
  ACL* Acl() noexcept { return reinterpret_cast<ACL*>(acl_.data()); }
  SECURITY_ATTRIBUTES* Attributes() noexcept { return Valid() ? &attributes_ : nullptr; }

 private:
  std::vector<unsigned char> sid_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

// Empty when the open file is one the private rules accept; its DACL is
// then the owner's alone.
std::string PrivateFileProblem(HANDLE file, OwnerOnlySecurity& security) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return ErrorText(::GetLastError());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return "It is a symbolic link.";
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || ::GetFileType(file) != FILE_TYPE_DISK) {
    return "It is not a regular file.";
  }
  if (!security.Valid()) return ErrorText(::GetLastError());
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) == ERROR_SUCCESS) {
    // owner points into descriptor, so the comparison must come before LocalFree.
    const bool mine = owner != nullptr && ::EqualSid(owner, security.Sid());
    ::LocalFree(descriptor);
    if (!mine) return "It belongs to another user.";
  }
  // Hard links are names for one file with one set of contents, so a count above 1 means the same
  // data can be reached under another name.
  if (info.nNumberOfLinks != 1) return "It has another name (a hard link).";
  // Runs last, so a file refused by an earlier check keeps its permissions. The call needs the
  // WRITE_DAC access that the constructor requests for private files, and the PROTECTED flag cuts
  // off entries inherited from the folder.
  DWORD status = ::SetSecurityInfo(file, SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, security.Acl(), nullptr);
  if (status != ERROR_SUCCESS) return ErrorText(status);
  return {};
}

DWORD Disposition(FileCreation creation) {
  switch (creation) {
    case FileCreation::CreateOrTruncate: return CREATE_ALWAYS;
    case FileCreation::OpenOrCreate: return OPEN_ALWAYS;
    case FileCreation::OpenExisting: break;
  }
  return OPEN_EXISTING;
}

HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Moves count bytes in chunks a DWORD can count, with transfer(pointer
// offset, bytes, moved) a ReadFile or a WriteFile; the bytes moved.
template <class Transfer>
std::size_t Whole(std::size_t count, Transfer transfer) {
  std::size_t done = 0;
  while (done < count) {
    // A 2.5 GiB request goes out as chunks of 1, 1 and 0.5 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
    DWORD moved = 0;
    // ReadFile succeeds with zero bytes at the end of a file, so testing the result alone would
    // loop forever there.
    if (!transfer(done, chunk, &moved) || moved == 0) break;
    done += moved;
  }
  return done;
}

OVERLAPPED At(std::uint64_t offset);

// An exclusive holder locks one byte far past the end any real file
// reaches: other holders meet the lock, while reading and writing the
// contents stay open to everyone, as with the advisory lock of POSIX
// systems. The handle's closing releases it.
bool LockHolderByte(HANDLE file) {
  // At splits this into OffsetHigh 0x7fffffff and Offset 0xfffffff0. Windows allows locking a
  // range beyond the end of the file.
  OVERLAPPED at = At(0x7fffffff'fffffff0ull);
  // FAIL_IMMEDIATELY makes a second holder get false at once instead of waiting for the first to
  // close.
  return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) !=
         FALSE;
}

// Splits a 64-bit offset into the two halves Win32 expects: 0x100000010 becomes OffsetHigh 1 and
// Offset 0x10.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

OsFile::OsFile(const std::string& path, const FileOptions& options) {
  const std::wstring name = Wide(path);
  DWORD access = GENERIC_READ | (options.write ? GENERIC_WRITE : 0);
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  OwnerOnlySecurity security;
  SECURITY_ATTRIBUTES* created_as = nullptr;
  // 0600 has no group or other bits and selects the owner-only attributes; 0644 leaves 044, so
  // created_as stays null. CreateFileW applies the descriptor only to a file it creates, not to
  // one that exists.
  if ((options.permissions & 077) == 0) created_as = security.Attributes();
  if (options.private_file) {
    // A link planted under the name is opened itself, never followed, and
    // then refused.
    access |= READ_CONTROL | WRITE_DAC;
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  }
  // A reader that denies writers shares reading (and renaming over the
  // name) only: opening fails while a writer holds the file, and writers
  // cannot open it while it is open.
  const DWORD share =
      FILE_SHARE_READ | FILE_SHARE_DELETE | (options.deny_write ? 0 : FILE_SHARE_WRITE);
  UniqueHandle file(::CreateFileW(name.c_str(), access, share, created_as,
                                  Disposition(options.creation), flags, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) throw EFileOpenFailed(ErrorText(::GetLastError()), false);
  if (options.private_file) {
    std::string problem = PrivateFileProblem(file.get(), security);
    if (!problem.empty()) throw EFileOpenFailed(problem, false);
  }
  if (options.exclusive && !LockHolderByte(file.get())) {
    // Saved first, because the calls inside ErrorText may replace the last error. The flag passed
    // on is true only when another holder's lock was the cause.
    const DWORD error = ::GetLastError();
    throw EFileOpenFailed(ErrorText(error), error == ERROR_LOCK_VIOLATION);
  }
  // Ownership passes to the object as the last step. ~OsFile does not run when the constructor
  // throws, so until here UniqueHandle has to close the file.
  handle_ = reinterpret_cast<std::intptr_t>(file.release());
}

OsFile::~OsFile() {
  if (Native(handle_) != INVALID_HANDLE_VALUE) ::CloseHandle(Native(handle_));
}

// A short count can mean the end of the file or an error; the two are not told apart here.
std::size_t OsFile::Read(void* buffer, std::size_t count) noexcept {
  return Whole(count, [&](std::size_t done, DWORD chunk, DWORD* moved) {
    return ::ReadFile(Native(handle_), static_cast<char*>(buffer) + done, chunk, moved, nullptr);
  });
}

std::size_t OsFile::Write(const void* buffer, std::size_t count) noexcept {
  return Whole(count, [&](std::size_t done, DWORD chunk, DWORD* moved) {
    return ::WriteFile(Native(handle_), static_cast<const char*>(buffer) + done, chunk, moved,
                       nullptr);
  });
}

// True only when the whole count was read, so reaching the end of the file early gives false; a
// count of 0 gives true without a system call. The offset is worked out afresh for each chunk.
bool OsFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) noexcept {
  return Whole(count, [&](std::size_t done, DWORD chunk, DWORD* moved) {
           OVERLAPPED at = At(offset + done);
           return ::ReadFile(Native(handle_), static_cast<char*>(buffer) + done, chunk, moved, &at);
         }) == count;
}

// All or nothing in its answer only: after false, earlier chunks may already be in the file.
bool OsFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) noexcept {
  return Whole(count, [&](std::size_t done, DWORD chunk, DWORD* moved) {
           OVERLAPPED at = At(offset + done);
           return ::WriteFile(Native(handle_), static_cast<const char*>(buffer) + done, chunk,
                              moved, &at);
         }) == count;
}

std::int64_t OsFile::Seek(std::int64_t offset, FileOrigin origin) noexcept {
  const DWORD method = origin == FileOrigin::Begin     ? FILE_BEGIN
                       : origin == FileOrigin::Current ? FILE_CURRENT
                                                       : FILE_END;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(Native(handle_), distance, &position, method)) return -1;
  return position.QuadPart;
}

std::int64_t OsFile::Size() noexcept {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(Native(handle_), &size)) return -1;
  return size.QuadPart;
}

bool OsFile::SetSize(std::int64_t size) noexcept {
  // SetEndOfFile cuts at the position: the position is moved there and
  // back, as ftruncate leaves it.
  const std::int64_t position = Seek(0, FileOrigin::Current);
  // If the second seek fails the position has not moved, so there is nothing to restore.
  if (position < 0 || Seek(size, FileOrigin::Begin) < 0) return false;
  const bool done = ::SetEndOfFile(Native(handle_)) != FALSE;
  // The old position may now lie past the end: cutting 100 bytes to 10 while at 50 leaves it at
  // 50.
  Seek(position, FileOrigin::Begin);
  return done;
}

void OsFile::Flush() noexcept { ::FlushFileBuffers(Native(handle_)); }

// Call this directly after the failing call, since another system call on the thread may overwrite
// the code.
std::string LastErrorText() { return ErrorText(::GetLastError()); }

// In text mode the C runtime turns each \n written into \r\n and takes Ctrl-Z as end of input,
// which would corrupt binary data.
void UseBinaryStandardStreams() noexcept {
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

}  // namespace halvex::os
