// WipeMemory compiled into this file, at -O2, next to code whose buffer
// dies right after the wipe. With the body in view the optimiser could
// inline it and drop every store as dead before the free; only the
// compiler barrier after each pass in WipeMemory keeps them. The check in
// wipe_elision_check.cc looks at the block as operator delete receives it.
//
// This program does not link halvex_util: it takes WipeMemory from the
// source so that it can be inlined here.
#include "toolkit/util/wipe.cc"

#include <cstring>
#include <memory>

#include "wipe_elision_probe.h"

namespace halvex::testing {

void WipeBlockBeforeRelease(std::size_t size) {
  auto block = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  std::memset(block.get(), 0x5A, size);  // stands for a secret
  WipeMemory(block.get(), static_cast<std::ptrdiff_t>(size));
}

void WipeStringBeforeRelease(std::size_t size) {
  std::string secret(size, 'S');
  WipeString(secret);
}

}  // namespace halvex::testing
