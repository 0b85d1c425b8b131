// The per-user registry: keys holding string values, kept in one file
// (registry_file.h), by default "$XDG_CONFIG_HOME/vellmark/registry".
//
// Reads take the file as it is (a missing file is an empty registry).
// Writes are serialised between processes with a lock file beside it,
// re-read the file under the lock, and replace it atomically (a temporary
// file, then rename). A file that cannot be parsed is never overwritten:
// reads and writes both raise ERegistryError naming the file, and callers
// treat the registry as unopenable.
//
// Keys exist as soon as a value is written to them; opening a key for
// reading creates nothing on disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_file.h"

namespace vellmark::platform {

class Registry {
 public:
  explicit Registry(std::string file_path);
  // The current user's registry.
  static Registry ForCurrentUser();
  static std::string DefaultPath();

  // The values of a key in registry order (empty when the key is absent).
  std::vector<RegistryValue> Values(std::string_view key) const;
  std::optional<std::u16string> Value(std::string_view key, std::u16string_view name) const;

  enum class Overwrite { Yes, No };
  // Writes a value; with Overwrite::No an existing value is left as it is
  // and the result is false.
  bool WriteValue(std::string_view key, std::u16string_view name, std::u16string_view data,
                  Overwrite overwrite);

  const std::string& Path() const { return path_; }

 private:
  RegistryData Load() const;
  void Save(const RegistryData& data) const;

  std::string path_;
};

}  // namespace vellmark::platform
