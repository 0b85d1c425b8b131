// The P-256 field operations of ec_field_ops.h with the MULX/ADX product
// and square of ec_mulx.h, and its sum and difference; the products
// modulo the P-256 group order the same way. ec_dispatch.h picks
// this set where MulxAdxUsable() says the CPU has the instructions.
// Internal to the curve arithmetic.
#pragma once

#include "toolkit/mp/ec/internal/ec_field_ops.h"
#include "toolkit/mp/ec/x86/ec_mulx.h"

namespace halvex::ec_detail {

#if defined(__x86_64__)

struct TP256MulxOps : TP256Ops {
  explicit TP256MulxOps(const TECField& f) : TP256Ops(f) {}
  HALVEX_EC_INLINE void Mul(Fe& r, const Fe& a, const Fe& b) const {
    x86::P256MulMulx(r.w, a.w, b.w);
  }
  HALVEX_EC_INLINE void Sqr(Fe& r, const Fe& a) const { x86::P256SqrMulx(r.w, a.w); }
  HALVEX_EC_INLINE void Add(Fe& r, const Fe& a, const Fe& b) const {
    x86::P256AddAsm(r.w, a.w, b.w);
  }
  HALVEX_EC_INLINE void Sub(Fe& r, const Fe& a, const Fe& b) const {
    x86::P256SubAsm(r.w, a.w, b.w);
  }
};

struct TP256OrderMulxOps {
  using Fe = TFeN<4>;
  TP256OrderMulxOps() = default;
  explicit TP256OrderMulxOps(const TECField&) {}
  HALVEX_EC_INLINE void Mul(Fe& r, const Fe& a, const Fe& b) const {
    x86::P256OrderMulMulx(r.w, a.w, b.w);
  }
  HALVEX_EC_INLINE void Sqr(Fe& r, const Fe& a) const { x86::P256OrderSqrMulx(r.w, a.w); }
};

#endif

}  // namespace halvex::ec_detail
