/*
 * Process, file and clock helpers on top of Win32 calls. Paths arrive as UTF-8, are widened for
 * the system, and come back narrowed with forward slashes. Creating a file or changing the working
 * directory throws when it fails, while the lookups answer with an empty, false or null result.
 * Memory locking, idle priority and random bytes are handed on to the toolkit.
 */
#include "platform/process.h"

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/internal/file_names.h"
#include "platform/win32/win32_support.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/os_memory.h"
#include "toolkit/util/os_random.h"
#include "toolkit/util/os_thread.h"

namespace vellmark::platform {

using win32::ForwardSlashes;
using win32::LastErrorText;
using win32::Narrow;
using win32::Owned;
using win32::Wide;

namespace {

std::string ModulePath(HMODULE module) {
  std::wstring buffer(MAX_PATH, L'\0');
  // GetModuleFileNameW cuts a path that does not fit and returns the buffer's size, so only a
  // smaller n proves the path is whole. Otherwise the buffer doubles, from 260 to 520 to 1040
  // characters, and the call is repeated.
  for (;;) {
    DWORD n = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return ForwardSlashes(Narrow(std::wstring_view(buffer.data(), n)));
    buffer.resize(buffer.size() * 2);
  }
}

// A process's creation time in 100 ns units since 1601: with the id it
// tells the process apart from a later one that reuses the id.
std::optional<std::uint64_t> StartTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  // The cast must come before the shift: a 32-bit DWORD cannot be shifted by 32. High 1 and low 5
  // give 4294967301.
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

std::string ModuleFileName(const void* address) {
  HMODULE module = nullptr;
  // An address anywhere inside a loaded module finds that module. With the unchanged-refcount flag
  // no FreeLibrary is owed for the handle.
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    return {};
  }
  return ModulePath(module);
}

std::string ExecutableFileName() { return ModulePath(nullptr); }

// Keeps the slash so that a file name can be appended directly: "C:/a/b.dll" gives "C:/a/", and a
// bare "b.dll" gives an empty string.
std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ProgramFileName(const std::string& name) { return name + ".exe"; }

bool FileExists(const std::string& path) {
  // A NUL has to be ruled out first, because c_str() would end the path there and ask about a
  // shorter one. Folders count as existing too.
  return !path.empty() && !HoldsNul(path) &&
         ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void CreateEmptyFile(const std::string& path) {
  CheckNoNul(path);
  auto file = Owned(::CreateFileW(Wide(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw halvex::Exception("Cannot create file \"" + path + "\". " + LastErrorText());
}

bool CreateFileExclusive(const std::string& path, const std::string& content) {
  CheckNoNul(path);
  // CREATE_NEW makes the look and the creation one step, so of several processes racing for the
  // same path just one gets true.
  auto file = Owned(::CreateFileW(Wide(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    // Saved at once, before another call can replace the thread's last error. A file that is
    // already there is an answer, not a failure.
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
    throw halvex::Exception("Cannot create file \"" + path + "\". " + win32::ErrorText(error));
  }
  DWORD written = 0;
  // The file exists either way; its text is for people.
  ::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  return true;
}

// Gives at most the first max_bytes bytes; a longer file is cut. An empty string means that the
// file opened but gave no bytes, nullopt that it could not be opened or read.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t max_bytes) {
  if (HoldsNul(path)) return std::nullopt;
  // A link is opened itself, not followed; its own content is none.
  auto file = Owned(::CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return std::nullopt;
  std::string text(max_bytes, '\0');
  DWORD n = 0;
  if (max_bytes > 0 &&
      !::ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr)) {
    return std::nullopt;
  }
  text.resize(n);
  return text;
}

bool RemoveFile(const std::string& path) {
  return !HoldsNul(path) && ::DeleteFileW(Wide(path).c_str()) != FALSE;
}

void SetWorkingDirectory(const std::string& path) {
  CheckNoNul(path);
  if (!::SetCurrentDirectoryW(Wide(path).c_str())) {
    throw halvex::Exception("Cannot change to directory \"" + path + "\": " + LastErrorText());
  }
}

std::string WorkingDirectory() {
  // Without a buffer the call returns the size including the closing NUL, with one the length
  // without it: "C:\ab" gives 6, then 5. A second result that does not fit means that the
  // directory changed between the calls.
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring buffer(n, L'\0');
  n = ::GetCurrentDirectoryW(n, buffer.data());
  if (n == 0 || n >= buffer.size()) return {};
  std::string path = ForwardSlashes(Narrow(std::wstring_view(buffer.data(), n)));
  return path.back() == '/' ? path : path + '/';
}

void SleepMs(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

// Milliseconds since the system started; 64 bits wide, so it does not wrap after some 49 days as
// the 32-bit count does.
std::uint64_t TickCount() { return ::GetTickCount64(); }

std::uint64_t CurrentThreadId() { return ::GetCurrentThreadId(); }

int CurrentProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

std::optional<ProcessIdentity> IdentifyProcess(int pid) {
  if (pid <= 0) return std::nullopt;
  auto process =
      Owned(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process) return std::nullopt;
  DWORD code = 0;
  // A process object lasts as long as someone holds a handle to it, so opening it does not prove
  // that the process still runs; the exit code has to be asked.
  if (!::GetExitCodeProcess(process.get(), &code) || code != STILL_ACTIVE) return std::nullopt;
  auto start = StartTime(process.get());
  if (!start) return std::nullopt;
  return ProcessIdentity{pid, *start};
}

// Windows has no descriptor limit of this kind: a process may hold about
// sixteen million handles.
std::uint64_t RaiseDescriptorLimit() { return DescriptorLimit(); }

std::uint64_t DescriptorLimit() { return 1u << 24; }

std::size_t OpenDescriptorCount() {
  DWORD count = 0;
  return ::GetProcessHandleCount(::GetCurrentProcess(), &count) ? count : 0;
}

// A write to a pipe whose reader has gone fails with ERROR_NO_DATA on
// Windows; there is no signal to ignore.
void IgnoreBrokenPipes() {}

void SetIdlePriority() { halvex::os::SetCurrentThreadIdlePriority(); }

bool LockMemory(const void* address, std::size_t size) {
  return halvex::os::LockMemory(address, size);
}

void UnlockMemory(const void* address, std::size_t size) {
  halvex::os::UnlockMemory(address, size);
}

void OsRandomBytes(void* buffer, std::size_t size) { halvex::os::RandomBytes(buffer, size); }

}  // namespace vellmark::platform
