/*
 * Converts text between UTF-8 and wide strings, turns error codes into messages and evens out path
 * slashes.
 */
#include "platform/win32/win32_support.h"

#include <algorithm>

#include "platform/text.h"

namespace vellmark::platform::win32 {

std::wstring Wide(std::string_view utf8) {
  const std::u16string text = Utf8ToUtf16(utf8);
  return std::wstring(text.begin(), text.end());
}

std::string Narrow(std::wstring_view wide) {
  return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

std::string ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in text, which is why &text is cast;
  // LocalFree must release it. Placeholders such as %1 stay as they are, since no arguments are
  // passed.
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result;
  if (n != 0 && text != nullptr) {
    result = Narrow(std::wstring_view(text, n));
    ::LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  }
  if (result.empty()) result = "system error " + std::to_string(code);
  return result;
}

std::string ForwardSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace vellmark::platform::win32
