/*
 * Schoolbook long division in base 2^32, after Knuth's Algorithm D. The constructor shifts the
 * divisor once so that its top bit is set. For divisors of two or more limbs, DivRem shifts the
 * dividend equally, finds quotient limbs from the top down and shifts the remainder back. The
 * scratch array FU is shared between calls, so one object cannot run two such divisions at once.
 */
#include "toolkit/mp/mp_divide.h"

#include "toolkit/mp/mp_limb_kernels.h"

namespace halvex::mp_divide {

namespace k = mp_kernels;

TDivisor::TDivisor(const std::uint32_t* v, std::size_t n) : FN(n), FV(n) {
  // The top limb must be nonzero, as __builtin_clz(0) is undefined; 0x00010000 gives a shift of
  // 15.
  FShift = static_cast<unsigned>(__builtin_clz(v[n - 1]));
  for (std::size_t i = n; i-- > 0;) {
    std::uint32_t x = FShift == 0 ? v[i] : v[i] << FShift;
    if (FShift != 0 && i > 0) x |= v[i - 1] >> (32 - FShift);
    FV[i] = x;
  }
}

void TDivisor::DivRem(const std::uint32_t* u, std::size_t m, std::uint32_t* q,
                      std::uint32_t* r) {
  const std::size_t n = FN;
  if (m < n) {
    if (q != nullptr) q[0] = 0;
    for (std::size_t i = 0; i < n; ++i) r[i] = i < m ? u[i] : 0;
    return;
  }
  if (n == 1) {
    const std::uint32_t d = FV[0] >> FShift;
    std::uint64_t rem = 0;
    for (std::size_t i = m; i-- > 0;) {
      const std::uint64_t cur = (rem << 32) | u[i];
      if (q != nullptr) q[i] = static_cast<std::uint32_t>(cur / d);
      rem = cur % d;
    }
    r[0] = static_cast<std::uint32_t>(rem);
    return;
  }
  if (FU.size() < m + 1) FU.Reset(m + 1);
  std::uint32_t* un = FU.data();
  un[m] = FShift == 0 ? 0 : u[m - 1] >> (32 - FShift);
  for (std::size_t i = m; i-- > 0;) {
    std::uint32_t x = FShift == 0 ? u[i] : u[i] << FShift;
    if (FShift != 0 && i > 0) x |= u[i - 1] >> (32 - FShift);
    un[i] = x;
  }
  const std::uint32_t* vn = FV.data();
  const std::uint64_t vtop = vn[n - 1], vnext = vn[n - 2];
  for (std::size_t j = m - n + 1; j-- > 0;) {
    const std::uint64_t num = (std::uint64_t{un[j + n]} << 32) | un[j + n - 1];
    std::uint64_t qhat = num / vtop;
    std::uint64_t rhat = num % vtop;
    // The estimate is never too small. Once rhat reaches 2^32 the second test cannot hold, and
    // rhat << 32 would overflow.
    while (qhat >> 32 != 0 || qhat * vnext > ((rhat << 32) | un[j + n - 2])) {
      --qhat;
      rhat += vtop;
      if (rhat >> 32 != 0) break;
    }
    const std::uint32_t borrow = k::SubMulN(un + j, vn, n, static_cast<std::uint32_t>(qhat));
    const std::uint32_t top = un[j + n];
    un[j + n] = top - borrow;
    // A borrow past the top limb means qhat was still one too large, so the divisor is added back
    // once.
    if (top < borrow) {
      --qhat;
      un[j + n] += k::AddN(un + j, un + j, vn, n);
    }
    if (q != nullptr) q[j] = static_cast<std::uint32_t>(qhat);
  }
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t x = FShift == 0 ? un[i] : un[i] >> FShift;
    if (FShift != 0) x |= un[i + 1] << (32 - FShift);
    r[i] = x;
  }
  for (std::size_t i = 0; i <= m; ++i) un[i] = 0;
}

}  // namespace halvex::mp_divide
