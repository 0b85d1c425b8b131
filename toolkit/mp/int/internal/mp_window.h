// The left-to-right sliding-window scan shared by both exponentiation
// engines. Internal to toolkit/mp.
#pragma once

#include <cstdint>

#include "toolkit/mp/int/mp_integer.h"

namespace halvex::mp_window {

// Walks the exponent's bits from the top: Square() squares the
// accumulator, Multiply(j) multiplies it by the table entry j (the odd
// power 2j + 1 of the base). Zero bits before the first window do nothing.
template <class SquareFn, class MultiplyFn>
void Scan(PMPInteger Exponent, unsigned Width, SquareFn&& Square, MultiplyFn&& Multiply) {
  bool started = false;
  std::uint32_t e = 0;
  unsigned length = 0;
  auto apply = [&] {
    unsigned zeros = 0;
    while ((e & 1) == 0) {
      e >>= 1;
      ++zeros;
    }
    if (started)
      for (unsigned i = 0; i < length - zeros; ++i) Square();
    Multiply((e - 1) / 2);
    for (unsigned i = 0; i < zeros; ++i) Square();
    started = true;
    e = 0;
    length = 0;
  };
  if (Exponent == nullptr) return;
  for (std::uint32_t limb = 0; limb < Exponent->Size; ++limb) {
    const std::uint32_t word = Exponent->Limbs()[limb];
    for (int bit = 31; bit >= 0; --bit) {
      const std::uint32_t b = (word >> bit) & 1;
      if (length == 0 && b == 0) {
        if (started) Square();
        continue;
      }
      e = 2 * e + b;
      if (++length == Width) apply();
    }
  }
  if (length > 0) apply();
}

}  // namespace halvex::mp_window
