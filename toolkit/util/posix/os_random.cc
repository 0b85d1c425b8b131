/*
 * Fills a buffer from the kernel's random generator, asking again after short results, and throws
 * if the source fails.
 */
#include "toolkit/util/os_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "toolkit/util/exception.h"

namespace halvex::os {

void RandomBytes(void* buffer, std::size_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    ssize_t got = ::getrandom(p, count, 0);
    // A signal that interrupts the call is no failure, so it is repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      throw Exception(std::string("Operating system random source failed: ") +
                      std::strerror(errno));
    }
    p += got;
    count -= static_cast<std::size_t>(got);
  }
}

}  // namespace halvex::os
