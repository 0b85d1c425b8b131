/*
 * Reads and writes the per-user registry values for stores and program paths, and handles the lock
 * files. Registry access goes through Guarded or a local try block, so a standard exception ends
 * in Report and the caller gets a fallback. The lock file methods bypass this and use the platform
 * calls directly. The error sink is the only state held here, under its own mutex.
 */
#include "common/vellmark_paths.h"

#include <mutex>

#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace vellmark {

namespace {

using platform::Registry;

std::mutex sink_mutex;
std::function<void(const std::string&)> error_sink;

void Report(const std::exception& e) {
  std::lock_guard<std::mutex> lock(sink_mutex);
  // The sink runs with sink_mutex held, so it must not call SetErrorSink or anything here that
  // could report again: the thread would block on itself.
  if (error_sink) error_sink(e.what());
}

// Runs a registry access; a failure is reported and gives the fallback.
template <class F, class T>
T Guarded(F&& access, T fallback) {
  try {
    return access();
  } catch (const std::exception& e) {
    Report(e);
    return fallback;
  }
}

// A value that is absent gives an empty string silently; a failed read gives the same but is
// reported.
std::string ReadAppValue(const char16_t* name) {
  return Guarded(
      [name] {
        auto v = Registry::ForCurrentUser().Value(TCvVellmarkPaths::kAppKey, name);
        return v ? platform::Utf16ToUtf8(*v) : std::string();
      },
      std::string());
}

void WriteAppValueOnce(const char16_t* name, const std::string& path) {
  Guarded(
      [&] {
        Registry::ForCurrentUser().WriteValue(TCvVellmarkPaths::kAppKey, name,
                                              platform::Utf8ToUtf16(path), Registry::Overwrite::No);
        // The 0 is a dummy, since Guarded needs a result to return.
        return 0;
      },
      0);
}

}  // namespace

void TCvVellmarkPaths::SetErrorSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(sink_mutex);
  error_sink = std::move(sink);
}

bool TCvVellmarkPaths::OpenStoresKey() {
  return Guarded(
      [] {
        Registry::ForCurrentUser().Values(kStoresKey);
        return true;
      },
      false);
}

void TCvVellmarkPaths::GetStorePaths(std::vector<std::u16string>& list) {
  try {
    // Collected in a local first, so a failure part way leaves the caller's list as it was.
    // Folders are appended to what the list already holds.
    std::vector<std::u16string> folders;
    for (auto& v : Registry::ForCurrentUser().Values(kStoresKey)) folders.push_back(v.name);
    list.insert(list.end(), folders.begin(), folders.end());
  } catch (const std::exception& e) {
    Report(e);
  }
}

std::u16string TCvVellmarkPaths::ReadStoreName(const std::u16string& folder) {
  return Guarded([&] { return Registry::ForCurrentUser().Value(kStoresKey, folder).value_or(u""); },
                 std::u16string());
}

void TCvVellmarkPaths::GetStoreMenuList(
    std::vector<std::pair<std::u16string, std::u16string>>& list) {
  list.clear();
  try {
    for (auto& v : Registry::ForCurrentUser().Values(kStoresKey)) {
      if (v.name.empty()) continue;
      bool replaced = false;
      // Folders F1, F2 and F3 named A, B and A give (A, F3), (B, F2).
      for (auto& entry : list) {
        if (entry.first == v.data) {
          entry.second = v.name;
          replaced = true;
        }
      }
      if (!replaced) list.emplace_back(v.data, v.name);
    }
  } catch (const std::exception& e) {
    Report(e);
  }
}

std::string TCvVellmarkPaths::GetManagerPath() { return ReadAppValue(u"Vellmark"); }
std::string TCvVellmarkPaths::GetServerPath() { return ReadAppValue(u"VellmarkSrv"); }
void TCvVellmarkPaths::SetManagerPath(const std::string& path) {
  WriteAppValueOnce(u"Vellmark", path);
}
void TCvVellmarkPaths::SetServerPath(const std::string& path) {
  WriteAppValueOnce(u"VellmarkSrv", path);
}

std::string TCvVellmarkPaths::LockFileName(const std::u16string& folder) {
  // No separator is added: "/s/a/" gives "/s/a/VellmarkLock", but "/s/a" gives "/s/aVellmarkLock".
  return platform::Utf16ToUtf8(folder) + "VellmarkLock";
}

void TCvVellmarkPaths::CreateLock(const std::u16string& folder) {
  platform::CreateEmptyFile(LockFileName(folder));
}

bool TCvVellmarkPaths::LockExists(const std::u16string& folder) {
  return platform::FileExists(LockFileName(folder));
}

void TCvVellmarkPaths::DeleteLock(const std::u16string& folder) {
  platform::RemoveFile(LockFileName(folder));
}

}  // namespace vellmark
