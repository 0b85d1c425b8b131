// Run-time CPU feature detection for the optimised code paths.
//
// Code that has a faster path for an instruction set extension asks
// CpuHas(feature) once and keeps a portable path beside it. Setting the
// environment variable HALVEX_PORTABLE=1 (before the first query) makes
// every query answer false, so tests can exercise the portable paths on any
// machine.
#pragma once

namespace halvex {

enum class CpuFeature {
  SSE2,
  SSSE3,
  SSE41,
  AVX,
  AVX2,
  BMI2,
  ADX,
  AESNI,
  PCLMUL,
  SHA,
  // AVX-512 (each also needs the OS to save the opmask and zmm state).
  AVX512F,
  AVX512VL,
  AVX512BW,
  AVX512IFMA,
  VAES,   // AES on 256- and 512-bit registers (needs AVX for the OS state)
  kCount  // number of features, not a feature
};

bool CpuHas(CpuFeature feature) noexcept;

// True when HALVEX_PORTABLE=1 forced the portable paths.
bool CpuPortableForced() noexcept;

}  // namespace halvex
