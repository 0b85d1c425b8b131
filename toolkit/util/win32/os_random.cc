/*
 * Fills a buffer from the system's preferred random generator, and throws with the status code
 * when that fails.
 */
#include "toolkit/util/os_random.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <string>

#include "toolkit/util/exception.h"

namespace halvex::os {

// After a throw the buffer may be partly filled.
void RandomBytes(void* buffer, std::size_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    // The length parameter is a ULONG, so larger requests are split into pieces of at most 1 GiB.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(count, 1u << 30));
    const NTSTATUS status = ::BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
      throw Exception(std::string("Operating system random source failed: BCryptGenRandom ") +
                      code);
    }
    p += chunk;
    count -= chunk;
  }
}

}  // namespace halvex::os
