// Switches for the tests and benchmarks of the integer arithmetic: they
// choose what the library otherwise chooses itself (the Montgomery
// engine's limb kernel and vector path, the window width of an
// exponentiation) and look into a pool's occupancy. Not part of the
// published interface; only tests/ and bench/ include this header.
//
//   const TMontKernel previous = MontSetDefaultKernel(TMontKernel::mkPortable32);
//   MPMontExpModWindow(b, e, m, r.ref(), 3);        // width 3 on 32-bit limbs
//   MontSetDefaultKernel(previous);
#pragma once

#include <cstdint>

#include "toolkit/mp/int/internal/mp_montgomery.h"
#include "toolkit/mp/int/mp_integer.h"
#include "toolkit/mp/int/mp_pool.h"

namespace halvex {

// Replace the default kernel or vector path (the kernel, the general
// products and the divisions follow it); return the previous choice. A
// choice the CPU cannot run is ignored.
TMontKernel MontSetDefaultKernel(TMontKernel Kernel) noexcept;
TMontVector MontSetDefaultVector(TMontVector Vector) noexcept;

// MPMontExpMod with a chosen kernel, window width (0 = by the exponent)
// and workspace. Modulus must be odd and positive (assertion "Assertion
// failure", unit MpArith).
void MontExpMod(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R,
                TMontKernel Kernel, unsigned WindowWidth, TMontWorkspace& Workspace);
// The same with a vector path, which takes the moduli it serves (the
// kernel the others). The path must be available.
void MontExpMod(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R,
                TMontKernel Kernel, TMontVector Vector, unsigned WindowWidth,
                TMontWorkspace& Workspace);

// MPExpMod and MPMontExpMod with an explicit window width 1..8 (0 = by the
// exponent), so tests reach every width with short exponents.
void MPExpModWindow(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R,
                    unsigned WindowWidth);
void MPMontExpModWindow(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R,
                        unsigned WindowWidth);

// MPDualExpMod on a chosen kernel (which must be available) with explicit
// window widths 1..8 for the two exponents (0 = by the exponent's bit
// length, as MPExpWindowWidth), so tests reach every kernel and width.
void MPDualExpModWith(PMPInteger A, PMPInteger E, PMPInteger B, PMPInteger F, PMPInteger Modulus,
                      PMPInteger& R, TMontKernel Kernel, unsigned WidthE, unsigned WidthF);

// A pool's occupancy, for tests and load measurements.
class TMPPoolInspector {
 public:
  static std::uint32_t Hint(const TMPPool& Pool);
  static std::uint32_t SlotsInUse(const TMPPool& Pool);
  // Highest SlotsInUse seen since construction or the last ResetPeak.
  static std::uint32_t PeakSlotsInUse(const TMPPool& Pool);
  static void ResetPeak(TMPPool& Pool);
  static const std::uint32_t* SlotArea(const TMPPool& Pool) noexcept { return Pool.FBase; }
  static bool IsLocked(const TMPPool& Pool) noexcept { return Pool.FLocked; }
};

}  // namespace halvex
