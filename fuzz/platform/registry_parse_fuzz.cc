// Fuzzes the registry file parser: any text either parses (and its
// formatted form parses back to the same keys and values) or raises
// ERegistryError.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellmark::platform;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    RegistryData parsed = ParseRegistryText(text, "fuzz");
    RegistryData again = ParseRegistryText(FormatRegistryText(parsed), "fuzz");
    if (again.keys.size() != parsed.keys.size()) std::abort();
    for (std::size_t k = 0; k < parsed.keys.size(); ++k) {
      const auto& a = parsed.keys[k];
      const auto& b = again.keys[k];
      if (a.path != b.path || a.values.size() != b.values.size()) std::abort();
      for (std::size_t v = 0; v < a.values.size(); ++v) {
        if (a.values[v].name != b.values[v].name || a.values[v].data != b.values[v].data) {
          std::abort();
        }
      }
    }
  } catch (const ERegistryError&) {
  }
  return 0;
}
