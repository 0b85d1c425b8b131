/*
 * Reports which instruction-set extensions can be used, from CPUID and, for the AVX families, from
 * the register state the operating system has enabled. Detection runs once, at the first question,
 * and the answer is kept, so changing HALVEX_PORTABLE later has no effect.
 */
#include "toolkit/util/cpu.h"

#include <cpuid.h>

#include <cstdlib>
#include <cstring>

namespace halvex {
namespace {

struct Features {
  bool forced_portable = false;
  bool has[static_cast<int>(CpuFeature::kCount)] = {};
};

unsigned long long ReadXcr0() {
  unsigned eax, edx;
  asm volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (static_cast<unsigned long long>(edx) << 32) | eax;
}

Features Detect() {
  Features f;
  const char* env = std::getenv("HALVEX_PORTABLE");
  if (env != nullptr && std::strcmp(env, "1") == 0) {
    // Returning here leaves every feature false.
    f.forced_portable = true;
    return f;
  }
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  auto set = [&f](CpuFeature x, bool v) { f.has[static_cast<int>(x)] = v; };
  set(CpuFeature::SSE2, d & (1u << 26));
  set(CpuFeature::SSSE3, c & (1u << 9));
  set(CpuFeature::SSE41, c & (1u << 19));
  set(CpuFeature::AESNI, c & (1u << 25));
  set(CpuFeature::PCLMUL, c & (1u << 1));
  bool osxsave = c & (1u << 27);
  // The order matters: xgetbv faults unless OSXSAVE is set. Mask 6 wants both SSE and AVX state,
  // so an XCR0 of 7 passes and 3 does not.
  bool avx_os = osxsave && (ReadXcr0() & 6) == 6;
  set(CpuFeature::AVX, avx_os && (c & (1u << 28)));
  // Overwrites the leaf 1 registers, so their bits must be used before this. Without leaf 7 the
  // features below stay false.
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    set(CpuFeature::AVX2, avx_os && (b & (1u << 5)));
    set(CpuFeature::BMI2, b & (1u << 8));
    set(CpuFeature::ADX, b & (1u << 19));
    set(CpuFeature::SHA, b & (1u << 29));
    // XCR0 bits 1, 2 (SSE, AVX) and 5, 6, 7 (opmask, upper zmm0-15, zmm16-31).
    const bool avx512_os = osxsave && (ReadXcr0() & 0xE6) == 0xE6;
    set(CpuFeature::AVX512F, avx512_os && (b & (1u << 16)));
    set(CpuFeature::AVX512IFMA, avx512_os && (b & (1u << 16)) && (b & (1u << 21)));
    set(CpuFeature::AVX512VL, avx512_os && (b & (1u << 16)) && (b & (1u << 31)));
    set(CpuFeature::AVX512BW, avx512_os && (b & (1u << 16)) && (b & (1u << 30)));
    set(CpuFeature::VAES, avx_os && (c & (1u << 9)));
  }
  return f;
}

const Features& Get() {
  static const Features features = Detect();
  return features;
}

}  // namespace

bool CpuHas(CpuFeature feature) noexcept { return Get().has[static_cast<int>(feature)]; }

bool CpuPortableForced() noexcept { return Get().forced_portable; }

}  // namespace halvex
