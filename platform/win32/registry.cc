/*
 * Reads and writes text values of keys under HKEY_CURRENT_USER. Each call joins path_ with the key
 * it is given, opens that key for itself and closes it on the way out, so no handle is kept
 * between calls. Reads take no lock, while writers queue on a named mutex. Values throws when an
 * existing key cannot be opened or queried; Value answers nullopt for a failed registry call.
 */
#include "platform/registry.h"

#include <vector>

#include "platform/win32/win32_support.h"

namespace vellmark::platform {

using win32::ErrorText;
using win32::Wide;

namespace {

// An open key of HKEY_CURRENT_USER, closed when it goes.
class Key {
 public:
  Key() = default;
  explicit Key(HKEY key) : key_(key) {}
  // Two owners of one HKEY would close it twice.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  HKEY get() const { return key_; }
  // For calls that hand back a key through a pointer. Use it on an empty Key only: a key already
  // held would be overwritten without being closed.
  HKEY* put() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

// The backslash goes in only between two non-empty parts: "Software" and "A" give "Software\A",
// while an empty root and "A" give "A". Two empty parts name HKEY_CURRENT_USER itself.
std::wstring FullKey(const std::string& root, std::string_view key) {
  std::string path = root;
  if (!path.empty() && !key.empty()) path += '\\';
  path += key;
  return Wide(path);
}

// wchar_t is 16 bits wide on Windows but a type apart from char16_t, so the units are copied as
// they are, without conversion.
std::wstring WideOf(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::u16string TextOf(const wchar_t* text, std::size_t n) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), n);
}

// The text of a REG_SZ value of n bytes: without its closing NUL (which a
// writer may have left out).
std::u16string StringData(const std::vector<BYTE>& data, DWORD bytes) {
  // The division drops an odd last byte. "AB" stored with its NUL is 6 bytes, so 3 characters, and
  // 2 after the trim below.
  std::size_t chars = bytes / sizeof(wchar_t);
  const auto* text = reinterpret_cast<const wchar_t*>(data.data());
  while (chars > 0 && text[chars - 1] == L'\0') --chars;
  return TextOf(text, chars);
}

}  // namespace

// On Windows the "file" is the key under HKEY_CURRENT_USER below which the
// key paths lie: empty for HKEY_CURRENT_USER itself.
Registry::Registry(std::string file_path) : path_(std::move(file_path)) {}

std::string Registry::DefaultPath() { return {}; }

Registry Registry::ForCurrentUser() { return Registry(DefaultPath()); }

std::vector<RegistryValue> Registry::Values(std::string_view key) const {
  Key open;
  LSTATUS status =
      ::RegOpenKeyExW(HKEY_CURRENT_USER, FullKey(path_, key).c_str(), 0, KEY_READ, open.put());
  // A key that does not exist reads as one without values.
  if (status == ERROR_FILE_NOT_FOUND) return {};
  if (status != ERROR_SUCCESS) {
    throw ERegistryError("HKEY_CURRENT_USER\\" + std::string(key) +
                         ": cannot read: " + ErrorText(static_cast<DWORD>(status)));
  }
  DWORD count = 0, longest_name = 0, longest_data = 0;
  status = ::RegQueryInfoKeyW(open.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              &count, &longest_name, &longest_data, nullptr, nullptr);
  if (status != ERROR_SUCCESS) {
    throw ERegistryError("HKEY_CURRENT_USER\\" + std::string(key) +
                         ": cannot read: " + ErrorText(static_cast<DWORD>(status)));
  }
  std::vector<RegistryValue> values;
  // The longest name is counted in characters without its closing NUL, hence the one more; the
  // longest data is counted in bytes.
  std::wstring name(longest_name + 1, L'\0');
  std::vector<BYTE> data(longest_data + sizeof(wchar_t));
  for (DWORD i = 0; i < count; ++i) {
    // Both sizes are capacity on the way in and length on the way out, so they are set afresh for
    // each value; otherwise a short value would shrink the room for the next one.
    DWORD name_chars = static_cast<DWORD>(name.size());
    DWORD bytes = static_cast<DWORD>(data.size());
    DWORD type = 0;
    status = ::RegEnumValueW(open.get(), i, name.data(), &name_chars, nullptr, &type, data.data(),
                             &bytes);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;  // changed meanwhile, or not text
    values.push_back(RegistryValue{TextOf(name.data(), name_chars), StringData(data, bytes)});
  }
  return values;
}

std::optional<std::u16string> Registry::Value(std::string_view key,
                                              std::u16string_view name) const {
  Key open;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, FullKey(path_, key).c_str(), 0, KEY_QUERY_VALUE,
                      open.put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::wstring value_name = WideOf(name);
  DWORD type = 0, bytes = 0;
  if (::RegQueryValueExW(open.get(), value_name.c_str(), nullptr, &type, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  // A value that outgrows this buffer between the two queries makes the second one fail, and is
  // then reported as absent.
  std::vector<BYTE> data(bytes + sizeof(wchar_t));
  bytes = static_cast<DWORD>(data.size());
  if (::RegQueryValueExW(open.get(), value_name.c_str(), nullptr, &type, data.data(), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return StringData(data, bytes);
}

bool Registry::WriteValue(std::string_view key, std::u16string_view name, std::u16string_view data,
                          Overwrite overwrite) {
  // The registry has no "create this value unless it exists": writers of
  // this user are serialised by a mutex of the session, so a look and a
  // write are one step for them.
  win32::UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, L"Local\\VellmarkRegistryWriters"));
  // The wait also ends, with the mutex owned, when the previous owner died without releasing it.
  if (mutex) ::WaitForSingleObject(mutex.get(), INFINITE);
  // Declared after the mutex handle and so destroyed before it: the mutex is released while its
  // handle is still open, on the early return and the throws as well.
  struct Release {
    HANDLE mutex;
    ~Release() {
      if (mutex != nullptr) ::ReleaseMutex(mutex);
    }
  } release{mutex.get()};

  Key open;
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, FullKey(path_, key).c_str(), 0, nullptr,
                                     REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                     nullptr, open.put(), nullptr);
  if (status != ERROR_SUCCESS) {
    throw ERegistryError("HKEY_CURRENT_USER\\" + std::string(key) +
                         ": cannot write: " + ErrorText(static_cast<DWORD>(status)));
  }
  const std::wstring value_name = WideOf(name);
  // A value of this name stops the write whatever its type; false tells the caller that nothing
  // was changed.
  if (overwrite == Overwrite::No &&
      ::RegQueryValueExW(open.get(), value_name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
          ERROR_SUCCESS) {
    return false;
  }
  const std::wstring text = WideOf(data);
  // The size is in bytes and counts the closing NUL: "abc" takes (3 + 1) * 2 = 8.
  status = ::RegSetValueExW(open.get(), value_name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) {
    throw ERegistryError("HKEY_CURRENT_USER\\" + std::string(key) +
                         ": cannot write: " + ErrorText(static_cast<DWORD>(status)));
  }
  return true;
}

}  // namespace vellmark::platform
