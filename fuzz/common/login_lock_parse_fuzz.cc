// Fuzzes the reader of a login lock file's owner line (anyone who may
// write to a store folder writes this file): any text either gives an
// owner whose line reads back the same, or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/login_lock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto owner = vellmark::TLoginOwner::Parse(text);
  if (!owner) return 0;
  auto again = vellmark::TLoginOwner::Parse(owner->Text());
  if (!again || !(again->server == owner->server) || again->client_pid != owner->client_pid ||
      again->connection != owner->connection) {
    std::abort();
  }
  return 0;
}
