/*
 * Records who holds a store's login in its lock file and removes that file under two conditions:
 * its server process has gone, or the caller is the recorded owner. Text writes the record and
 * Parse reads it back. ClearStale and DeleteIfOwned share one mutex; Owner does not take it, since
 * ClearStale calls it with the mutex held.
 */
#include "common/login_lock.h"

#include <mutex>
#include <sstream>

#include "common/vellmark_paths.h"

namespace vellmark {

namespace {

// Text() needs at most 106 bytes with 32-bit process ids and 64-bit numbers, so it fits.
constexpr std::size_t kMaxLockText = 256;

// Reading a lock and deleting it are one step for the threads of this
// process, so a lock just made by one is never deleted by another that
// read its stale predecessor.
std::mutex lock_files_mutex;

std::optional<std::string> LockText(const std::u16string& folder) {
  return platform::ReadSmallFile(TCvVellmarkPaths::LockFileName(folder), kMaxLockText);
}

}  // namespace

// DeleteIfOwned compares this text exactly, so the same owner must give the same bytes each time.
std::string TLoginOwner::Text() const {
  return "VellmarkSrv pid=" + std::to_string(server.pid) +
         " start=" + std::to_string(server.start) + " client=" + std::to_string(client_pid) +
         " connection=" + std::to_string(connection) + "\n";
}

std::optional<TLoginOwner> TLoginOwner::Parse(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  if (!(in >> word) || word != "VellmarkSrv") return std::nullopt;
  TLoginOwner owner;
  int found = 0;
  while (in >> word) {
    auto equals = word.find('=');
    if (equals == std::string::npos) return std::nullopt;
    std::string key = word.substr(0, equals);
    unsigned long long value = 0;
    try {
      std::size_t used = 0;
      value = std::stoull(word.substr(equals + 1), &used);
      // Refuses trailing characters: "pid=12x" converts to 12 with two characters used, but three
      // follow the sign.
      if (used != word.size() - equals - 1) return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (key == "pid") {
      owner.server.pid = static_cast<int>(value);
    } else if (key == "start") {
      owner.server.start = value;
    } else if (key == "client") {
      owner.client_pid = static_cast<int>(value);
    } else if (key == "connection") {
      owner.connection = value;
    } else {
      // An unknown key is skipped uncounted, though its value must still be a number.
      continue;
    }
    ++found;
  }
  if (found != 4 || owner.server.pid <= 0) return std::nullopt;
  return owner;
}

TLoginOwner TLoginOwner::Here(int client_pid, std::uint64_t connection) {
  return TLoginOwner{platform::CurrentProcess(), client_pid, connection};
}

bool LoginLock::Create(const std::u16string& folder, const TLoginOwner& owner) {
  return platform::CreateFileExclusive(TCvVellmarkPaths::LockFileName(folder), owner.Text());
}

std::optional<TLoginOwner> LoginLock::Owner(const std::u16string& folder) {
  auto text = LockText(folder);
  return text ? TLoginOwner::Parse(*text) : std::nullopt;
}

bool LoginLock::ClearStale(const std::u16string& folder) {
  std::lock_guard<std::mutex> lock(lock_files_mutex);
  auto owner = Owner(folder);
  if (!owner || platform::IsRunning(owner->server)) return false;
  return platform::RemoveFile(TCvVellmarkPaths::LockFileName(folder));
}

void LoginLock::DeleteIfOwned(const std::u16string& folder, const TLoginOwner& owner) {
  std::lock_guard<std::mutex> lock(lock_files_mutex);
  // A missing lock gives nullopt, which equals no text, so nothing is deleted.
  if (LockText(folder) == owner.Text()) TCvVellmarkPaths::DeleteLock(folder);
}

}  // namespace vellmark
