// The row primitives of the Wide64Adx kernel policy (mp_kernel_policies.h)
// for x86-64 CPUs with BMI2 and ADX: a multiply-accumulate row and the
// doubling-plus-squares pass of a square, each with two carry chains
// (adcx on CF, adox on OF) around mulx. Internal to the integer unit; the
// policy picks them only where the CPU has both extensions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvex::mp_kernels {

// r[0..n) += a[0..n) * w with two carry chains (CF for the product halves,
// OF for the accumulator), four limbs a round after the n mod 4 odd ones;
// n >= 1. Needs BMI2 and ADX. Only lea, mov and jrcxz run between the
// additions, so neither flag is disturbed.
inline std::uint64_t AddMulAdx(std::uint64_t* r, const std::uint64_t* a, std::size_t n,
                               std::uint64_t w) noexcept {
  std::uint64_t lo, hi, prev;
  std::size_t count = n & 3, groups = n >> 2;
  // volatile: the row is written to memory, so a caller that drops the
  // carry must not lose the addition with it. The in-out operands are
  // early-clobbered: they change before groups is read, so groups must not
  // share a register with any of them (the compiler may otherwise give equal
  // values one register).
  asm volatile(
      "xor %k[prev], %k[prev]\n\t"
      "jrcxz 3f\n\t"
      "1:\n\t"
      "mulx (%[a]), %[lo], %[hi]\n\t"
      "adcx %[prev], %[lo]\n\t"
      "adox (%[r]), %[lo]\n\t"
      "mov %[lo], (%[r])\n\t"
      "mov %[hi], %[prev]\n\t"
      "lea 8(%[a]), %[a]\n\t"
      "lea 8(%[r]), %[r]\n\t"
      "lea -1(%[count]), %[count]\n\t"
      "jrcxz 3f\n\t"
      "jmp 1b\n\t"
      "3:\n\t"
      "mov %[groups], %[count]\n\t"
      "jrcxz 5f\n\t"
      "4:\n\t"
      "mulx (%[a]), %[lo], %[hi]\n\t"
      "adcx %[prev], %[lo]\n\t"
      "adox (%[r]), %[lo]\n\t"
      "mov %[lo], (%[r])\n\t"
      "mulx 8(%[a]), %[lo], %[prev]\n\t"
      "adcx %[hi], %[lo]\n\t"
      "adox 8(%[r]), %[lo]\n\t"
      "mov %[lo], 8(%[r])\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[prev], %[lo]\n\t"
      "adox 16(%[r]), %[lo]\n\t"
      "mov %[lo], 16(%[r])\n\t"
      "mulx 24(%[a]), %[lo], %[prev]\n\t"
      "adcx %[hi], %[lo]\n\t"
      "adox 24(%[r]), %[lo]\n\t"
      "mov %[lo], 24(%[r])\n\t"
      "lea 32(%[a]), %[a]\n\t"
      "lea 32(%[r]), %[r]\n\t"
      "lea -1(%[count]), %[count]\n\t"
      "jrcxz 5f\n\t"
      "jmp 4b\n\t"
      "5:\n\t"
      "mov $0, %k[lo]\n\t"
      "adcx %[lo], %[prev]\n\t"
      "adox %[lo], %[prev]\n\t"
      : [a] "+&r"(a), [r] "+&r"(r), [count] "+&c"(count), [lo] "=&r"(lo), [hi] "=&r"(hi),
        [prev] "=&r"(prev)
      : "d"(w), [groups] "r"(groups)
      : "cc", "memory");
  return prev;
}

// DoubleAddSquares in one pass: adcx t, t doubles each limb with the
// shifted-out bit in CF, adox adds the square's halves with OF. The result
// a^2 fits in 2n limbs, so both chains end clear. n >= 1; BMI2 and ADX.
inline void DoubleAddSquaresAdx(std::uint64_t* r, const std::uint64_t* a, std::size_t n) noexcept {
  std::uint64_t lo, hi, t0, t1;
  std::size_t count = n;
  // volatile: the result is in memory only, so nothing else keeps the block.
  asm volatile(
      "xor %k[lo], %k[lo]\n\t"  // clears CF and OF
      "1:\n\t"
      "mov (%[a]), %%rdx\n\t"
      "mulx %%rdx, %[lo], %[hi]\n\t"
      "mov (%[r]), %[t0]\n\t"
      "mov 8(%[r]), %[t1]\n\t"
      "adcx %[t0], %[t0]\n\t"
      "adcx %[t1], %[t1]\n\t"
      "adox %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "mov %[t0], (%[r])\n\t"
      "mov %[t1], 8(%[r])\n\t"
      "lea 8(%[a]), %[a]\n\t"
      "lea 16(%[r]), %[r]\n\t"
      "lea -1(%[count]), %[count]\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      : [a] "+r"(a), [r] "+r"(r), [count] "+c"(count), [lo] "=&r"(lo), [hi] "=&r"(hi),
        [t0] "=&r"(t0), [t1] "=&r"(t1)
      :
      : "rdx", "cc", "memory");
}

}  // namespace halvex::mp_kernels
