// Picks the operation set of ec_field_ops.h for a field at run time and
// calls a generic function with it: the P-256 prime gets its MULX/ADX set
// where the CPU has BMI2 and ADX (and HALVEX_PORTABLE=1 is not set), else
// its portable set; other fields get the set for their word count. The
// products modulo the P-256 group order are chosen the same way.
// Internal to the curve arithmetic.
#pragma once

#include "toolkit/mp/ec/internal/ec_field_ops.h"
#include "toolkit/mp/ec/x86/ec_p256_mulx_ops.h"

namespace halvex::ec_detail {

template <class Fn>
decltype(auto) WithFieldOps(const TECField& f, Fn&& fn) {
  if (f.IsP256()) {
#if defined(__x86_64__)
    if (x86::MulxAdxUsable()) return fn(TP256MulxOps(f));
#endif
    return fn(TP256Ops(f));
  }
  switch (f.Words()) {
    case 1: return fn(TFieldOps<1>(f));
    case 2: return fn(TFieldOps<2>(f));
    case 3: return fn(TFieldOps<3>(f));
    case 4: return fn(TFieldOps<4>(f));
    case 5: return fn(TFieldOps<5>(f));
    case 6: return fn(TFieldOps<6>(f));
    case 7: return fn(TFieldOps<7>(f));
    case 8: return fn(TFieldOps<8>(f));
    default: return fn(TFieldOps<9>(f));
  }
}

// Calls fn with the products modulo the P-256 group order.
template <class Fn>
decltype(auto) WithP256OrderOps(Fn&& fn) {
#if defined(__x86_64__)
  if (x86::MulxAdxUsable()) return fn(TP256OrderMulxOps());
#endif
  return fn(TP256OrderOps());
}

}  // namespace halvex::ec_detail
