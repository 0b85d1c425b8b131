// What the Win32 side of the platform layer shares: UTF-8 text to the wide
// strings of the system's calls and back, the system's message for an
// error code, and handles that close themselves.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <memory>
#include <string>
#include <string_view>

namespace vellmark::platform::win32 {

std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view wide);
// The system's message for an error code (GetLastError's kind), one line.
std::string ErrorText(DWORD code);
inline std::string LastErrorText() { return ErrorText(::GetLastError()); }
// A path as the platform's callers write it: '\' turned into '/'.
std::string ForwardSlashes(std::string path);

struct HandleCloser {
  void operator()(HANDLE handle) const noexcept {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;
// Owns a handle a call returned; null for both of the system's failure
// values (nullptr and INVALID_HANDLE_VALUE).
inline UniqueHandle Owned(HANDLE handle) {
  return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

}  // namespace vellmark::platform::win32
