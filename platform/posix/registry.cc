/*
 * Keeps named values under keys in one text file, which is read and written whole. Nothing is
 * cached, so each lookup parses the file again and sees what was last saved. A write takes a lock,
 * loads the contents, changes them in memory and renames a new file into place. Readers take no
 * lock; the rename gives them either the old contents or the new.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_lock.h"
#include "platform/process.h"
#include "platform/user_dirs.h"

namespace vellmark::platform {

namespace {

// 16 shifted left by 20 is 16777216 bytes; a file of just that size is still accepted.
constexpr std::size_t kMaxFileSize = 16u << 20;

}  // namespace

Registry::Registry(std::string file_path) : path_(std::move(file_path)) {}

std::string Registry::DefaultPath() { return ConfigDirectory() + "vellmark/registry"; }

Registry Registry::ForCurrentUser() { return Registry(DefaultPath()); }

RegistryData Registry::Load() const {
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is an empty registry, which lets the first WriteValue start from nothing.
    if (errno == ENOENT) return {};
    throw ERegistryError(path_ + ": cannot read: " + std::strerror(errno));
  }
  std::string text;
  char chunk[8192];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw ERegistryError(path_ + ": cannot read: " + std::strerror(err));
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    if (text.size() > kMaxFileSize) {
      ::close(fd);
      throw ERegistryError(path_ + ": file is too large");
    }
  }
  ::close(fd);
  return ParseRegistryText(text, path_);
}

void Registry::Save(const RegistryData& data) const {
  std::string text = FormatRegistryText(data);
  // The name is fixed, so two saves at once would write into the same file; WriteValue prevents
  // that between its callers by holding the lock.
  std::string temp = path_ + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw ERegistryError(temp + ": cannot write: " + std::strerror(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      throw ERegistryError(temp + ": cannot write: " + std::strerror(err));
    }
    done += static_cast<std::size_t>(n);
  }
  // Done before the rename, or a crash could leave the registry's name on data that never reached
  // the disk.
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || ::rename(temp.c_str(), path_.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw ERegistryError(path_ + ": cannot replace: " + std::strerror(err));
  }
}

std::vector<RegistryValue> Registry::Values(std::string_view key) const {
  RegistryData data = Load();
  const RegistryKey* found = data.FindKey(key);
  return found ? found->values : std::vector<RegistryValue>{};
}

std::optional<std::u16string> Registry::Value(std::string_view key,
                                              std::u16string_view name) const {
  for (RegistryValue& v : Values(key)) {
    // The first match wins, as in WriteValue. Moving is fine because Values returned a copy made
    // for this call.
    if (v.name == name) return std::move(v.data);
  }
  return std::nullopt;
}

bool Registry::WriteValue(std::string_view key, std::u16string_view name, std::u16string_view data,
                          Overwrite overwrite) {
  // The lock file lies in this folder, so the folder has to exist first.
  MakeDirectories(FolderOf(path_), 0700);
  // Held until return. Otherwise two writers could load the same contents and the later save would
  // drop the other's value. It is a separate file because Save replaces the registry file itself.
  FileLock lock(path_ + ".lock", FileLock::Wait::Block);
  RegistryData contents = Load();  // raises for an unparseable file: never overwrite it
  RegistryKey& k = contents.OpenKey(key);
  for (RegistryValue& v : k.values) {
    if (v.name != name) continue;
    if (overwrite == Overwrite::No) return false;
    v.data = std::u16string(data);
    Save(contents);
    return true;
  }
  k.values.push_back(RegistryValue{std::u16string(name), std::u16string(data)});
  Save(contents);
  return true;
}

}  // namespace vellmark::platform
