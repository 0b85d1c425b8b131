/*
 * Tests for both instruction sets on the first call, then reuses the answer.
 */
#include "toolkit/mp/ec/x86/ec_mulx.h"

#include "toolkit/util/cpu.h"

namespace halvex::ec_detail::x86 {

bool MulxAdxUsable() noexcept {
  static const bool usable = CpuHas(CpuFeature::BMI2) && CpuHas(CpuFeature::ADX);
  return usable;
}

}  // namespace halvex::ec_detail::x86
