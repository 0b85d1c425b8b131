// The Montgomery exponentiation engine and its limb-product kernels.
//
// The stored form of an integer has 32-bit limbs, most significant first;
// the engine works on TLittleEndianInteger copies (least significant limb
// first). Three kernels give identical results:
//   mkPortable32  32-bit limbs, the unrolled 4/6/8/12/16/17-limb products
//                 and Karatsuba from 24 limbs (always available);
//   mkWide64      64-bit limbs with 128-bit products;
//   mkWide64Adx   the 64-bit kernel built for BMI2/ADX CPUs.
// MPMontExpMod picks the fastest the CPU has; HALVEX_PORTABLE=1 forces
// mkPortable32. Beside the kernels, a vector path may run the whole
// exponentiation for the moduli it serves (TMontVector below). Every
// working array lives in a TMontWorkspace, which the engine zeroes before
// it returns (and which wipes itself on destruction).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/mp/int/mp_integer.h"

namespace halvex {

enum class TMontKernel { mkPortable32, mkWide64, mkWide64Adx };

// True when the kernel can run on this CPU.
bool MontKernelAvailable(TMontKernel Kernel) noexcept;
// The kernel MPMontExpMod, the general products and the divisions use
// (tests and benchmarks change it through mp_test_switches.h).
TMontKernel MontDefaultKernel() noexcept;

// The vector path of the exponentiation:
//   mvNone    the kernel runs the whole exponentiation;
//   mvIfma52  moduli of 16, 24, 32, 48 or 64 64-bit limbs (1024, 1536,
//             2048, 3072 and 4096 bits, down to 63 bits less) run in radix
//             2^52 on AVX-512 IFMA (AVX512F, AVX512VL and AVX512IFMA);
//             other moduli stay on the kernel.
// MPMontExpMod takes the default path unless the default kernel is
// mkPortable32; mvIfma52 is the default where the CPU has it.
enum class TMontVector { mvNone, mvIfma52 };

bool MontVectorAvailable(TMontVector Vector) noexcept;
TMontVector MontDefaultVector() noexcept;
// True when the path runs moduli of n32 significant 32-bit limbs.
bool MontVectorServes(TMontVector Vector, std::uint32_t n32) noexcept;

// Working length in 32-bit limbs for an n-limb modulus: 17 for n = 17,
// else the smallest of 4, 6, 8, 12, 16, 24, 32, 48, 64, ... that is >= n.
std::uint32_t MontWorkingLength(std::uint32_t n) noexcept;

// Growable array of 64-bit words that is wiped when it shrinks, grows
// (before the old storage is released) or goes away.
class TMontWorkspace {
 public:
  TMontWorkspace() = default;
  TMontWorkspace(const TMontWorkspace&) = delete;
  TMontWorkspace& operator=(const TMontWorkspace&) = delete;
  ~TMontWorkspace();
  // At least Words words, all zero (previous contents wiped).
  std::uint64_t* Reserve(std::size_t Words);
  void Wipe() noexcept;  // zeroes every word
  const std::uint64_t* Data() const noexcept { return FWords.data(); }
  std::size_t Words() const noexcept { return FWords.size(); }
  bool AllZero() const noexcept;

 private:
  std::vector<std::uint64_t> FWords;
};

}  // namespace halvex
