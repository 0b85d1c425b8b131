#include "toolkit/mp/int/internal/mp_limb_divisor.h"

#include "toolkit/mp/int/internal/mp_kernel_policies.h"
#include "toolkit/mp/int/internal/mp_limb_kernels.h"
#include "toolkit/mp/int/internal/mp_montgomery.h"
#include "toolkit/mp/internal/mp_magnitude.h"

namespace halvex::mp_divide {

namespace k = mp_kernels;
using mp_internal::ZeroSecret;

namespace {

template <class W>
unsigned LeadingZeros(W v) {
  if constexpr (sizeof(W) == 4)
    return static_cast<unsigned>(__builtin_clz(v));
  else
    return static_cast<unsigned>(__builtin_clzll(v));
}

// The 64-bit rows run as additions on the mulx/adx kernel where the CPU
// has it.
using Policy64 = k::Wide64Adx;
template <class W>
bool UseComplement() {
  if constexpr (sizeof(W) == 8)
    return MontDefaultKernel() == TMontKernel::mkWide64Adx;
  else
    return false;
}

// Division by an invariant normalised two-limb divisor (d1, d0) with a
// precomputed reciprocal (Moller and Granlund, "Improved division by
// invariant integers", 2011): two products replace the hardware division
// and the estimate's correction loop.
//
// v = floor((B^3 - 1) / (d1 B + d0)) - B, d1's top bit set.
template <class W>
W ReciprocalThreeByTwo(W d1, W d0) {
  using D = k::DW<W>;
  constexpr unsigned bits = k::kBits<W>;
  constexpr W ones = static_cast<W>(~W{0});
  // floor((B^2 - 1) / d1) - B
  W v = static_cast<W>(((D(static_cast<W>(~d1)) << bits) | ones) / d1);
  W p = static_cast<W>(d1 * v);
  p = static_cast<W>(p + d0);
  if (p < d0) {
    --v;
    if (p >= d1) {
      --v;
      p = static_cast<W>(p - d1);
    }
    p = static_cast<W>(p - d1);
  }
  const D t = D(v) * d0;
  const W t1 = static_cast<W>(t >> bits), t0 = static_cast<W>(t);
  p = static_cast<W>(p + t1);
  if (p < t1) {
    --v;
    if (p > d1 || (p == d1 && t0 >= d0)) --v;
  }
  return v;
}

// floor((u2 B^2 + u1 B + u0) / (d1 B + d0)) for (u2, u1) < (d1, d0).
template <class W>
inline W DivideThreeByTwo(W u2, W u1, W u0, W d1, W d0, W v) {
  using D = k::DW<W>;
  constexpr unsigned bits = k::kBits<W>;
  const D d = (D(d1) << bits) | d0;
  D q = D(v) * u2 + ((D(u2) << bits) | u1);
  W q1 = static_cast<W>(q >> bits);
  const W q0 = static_cast<W>(q);
  const W r1 = static_cast<W>(u1 - q1 * d1);
  D r = ((D(r1) << bits) | u0) - D(d0) * q1 - d;  // mod B^2
  q1 = static_cast<W>(q1 + 1);
  if (static_cast<W>(r >> bits) >= q0) {
    q1 = static_cast<W>(q1 - 1);
    r += d;
  }
  if (r >= d) q1 = static_cast<W>(q1 + 1);
  return q1;
}

template <class W>
void Grow(std::vector<W>& v, std::size_t n) {
  if (v.size() >= n) return;
  ZeroSecret(v.data(), v.size() * sizeof(W));
  std::vector<W>(n, 0).swap(v);
}

}  // namespace

template <class W>
TKnuthDivisor<W>::~TKnuthDivisor() {
  ZeroSecret(FV.data(), FV.size() * sizeof(W));
  ZeroSecret(FU.data(), FU.size() * sizeof(W));
  ZeroSecret(FVNeg.data(), FVNeg.size() * sizeof(W));
}

template <class W>
void TKnuthDivisor<W>::Prepare(const W* v, std::size_t n) {
  constexpr unsigned bits = k::kBits<W>;
  FN = n;
  FShift = LeadingZeros(v[n - 1]);
  Grow(FV, n);
  for (std::size_t i = n; i-- > 0;) {
    W x = FShift == 0 ? v[i] : static_cast<W>(v[i] << FShift);
    if (FShift != 0 && i > 0) x |= v[i - 1] >> (bits - FShift);
    FV[i] = x;
  }
  FInverse = ReciprocalThreeByTwo(FV[n - 1], FV[n - 2]);
  FComplement = UseComplement<W>();
  if (FComplement) {
    // B^n - v: the complement plus one (v is non-zero).
    Grow(FVNeg, n);
    for (std::size_t i = 0; i < n; ++i) FVNeg[i] = ~FV[i];
    k::AddWordN(FVNeg.data(), n, W{1});
  }
}

template <class W>
void TKnuthDivisor<W>::DivRem(const W* u, std::size_t m, W* q, W* r) {
  using D = k::DW<W>;
  constexpr unsigned bits = k::kBits<W>;
  const std::size_t n = FN;
  Grow(FU, m + 1);
  W* un = FU.data();
  un[m] = FShift == 0 ? 0 : u[m - 1] >> (bits - FShift);
  for (std::size_t i = m; i-- > 0;) {
    W x = FShift == 0 ? u[i] : static_cast<W>(u[i] << FShift);
    if (FShift != 0 && i > 0) x |= u[i - 1] >> (bits - FShift);
    un[i] = x;
  }
  const W* vn = FV.data();
  const W vtop = vn[n - 1], vnext = vn[n - 2];
  const bool complement = FComplement;
  for (std::size_t j = m - n + 1; j-- > 0;) {
    // The quotient limb of the top three remainder limbs by the top two
    // divisor limbs: the true limb or one more (added back below). When
    // the top two limbs equal the divisor's, the limb is B - 1.
    const W u2 = un[j + n], u1 = un[j + n - 1];
    const W qw = u2 == vtop && u1 == vnext
                     ? static_cast<W>(~W{0})
                     : DivideThreeByTwo(u2, u1, un[j + n - 2], vtop, vnext, FInverse);
    D qhat = qw;
    bool negative;
    if (complement) {
      // u - q v = u + q (B^n - v) - q B^n, so the row is an addition.
      const W carry = Policy64::AddMul(reinterpret_cast<std::uint64_t*>(un + j),
                                       reinterpret_cast<const std::uint64_t*>(FVNeg.data()), n,
                                       static_cast<std::uint64_t>(qw));
      const D top = D(un[j + n]) + carry;
      negative = top < qhat;
      un[j + n] = static_cast<W>(top - qhat);
    } else {
      const W borrow = k::SubMulN(un + j, vn, n, qw);
      const W top = un[j + n];
      un[j + n] = top - borrow;
      negative = top < borrow;
    }
    if (negative) {
      --qhat;
      un[j + n] += k::AddN(un + j, un + j, vn, n);
    }
    if (q != nullptr) q[j] = static_cast<W>(qhat);
  }
  for (std::size_t i = 0; i < n; ++i) {
    W x = FShift == 0 ? un[i] : un[i] >> FShift;
    if (FShift != 0) x |= static_cast<W>(un[i + 1] << (bits - FShift));
    r[i] = x;
  }
  ZeroSecret(un, (m + 1) * sizeof(W));
}

template class TKnuthDivisor<std::uint32_t>;
template class TKnuthDivisor<std::uint64_t>;

namespace {

void Pack(std::uint64_t* out, const std::uint32_t* in, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 2)
    out[i / 2] = in[i] | (i + 1 < n ? std::uint64_t{in[i + 1]} << 32 : 0);
}

void Unpack(std::uint32_t* out, std::size_t n, const std::uint64_t* in) {
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<std::uint32_t>(in[i / 2] >> (32 * (i % 2)));
}

}  // namespace

TDivisor::TDivisor(const std::uint32_t* v, std::size_t n)
    : FN(n), FWide(MontDefaultKernel() != TMontKernel::mkPortable32) {
  if (n == 1) {
    FWord = v[0];
    return;
  }
  if (FWide && (n + 1) / 2 >= 2) {
    std::vector<std::uint64_t> packed((n + 1) / 2);
    Pack(packed.data(), v, n);
    FWideDivisor.Prepare(packed.data(), packed.size());
    ZeroSecret(packed.data(), packed.size() * 8);
  } else {
    FWide = false;
    FNarrow.Prepare(v, n);
  }
}

TDivisor::~TDivisor() { ZeroSecret(FBuffer.data(), FBuffer.size() * 8); }

void TDivisor::DivRem(const std::uint32_t* u, std::size_t m, std::uint32_t* q, std::uint32_t* r) {
  const std::size_t n = FN;
  if (m < n) {
    if (q != nullptr) q[0] = 0;
    for (std::size_t i = 0; i < n; ++i) r[i] = i < m ? u[i] : 0;
    return;
  }
  if (n == 1) {
    std::uint64_t rem = 0;
    for (std::size_t i = m; i-- > 0;) {
      const std::uint64_t cur = (rem << 32) | u[i];
      if (q != nullptr) q[i] = static_cast<std::uint32_t>(cur / FWord);
      rem = cur % FWord;
    }
    r[0] = static_cast<std::uint32_t>(rem);
    return;
  }
  if (!FWide) {
    FNarrow.DivRem(u, m, q, r);
    return;
  }
  const std::size_t wn = (n + 1) / 2, wm = (m + 1) / 2;
  if (wm < wn) {
    if (q != nullptr) q[0] = 0;
    for (std::size_t i = 0; i < n; ++i) r[i] = i < m ? u[i] : 0;
    return;
  }
  const std::size_t wq = wm - wn + 1;
  if (FBuffer.size() < wm + wq + wn) {
    ZeroSecret(FBuffer.data(), FBuffer.size() * 8);
    std::vector<std::uint64_t>(wm + wq + wn, 0).swap(FBuffer);
  }
  std::uint64_t* U = FBuffer.data();
  std::uint64_t* Q = U + wm;
  std::uint64_t* R = Q + wq;
  Pack(U, u, m);
  FWideDivisor.DivRem(U, wm, q != nullptr ? Q : nullptr, R);
  Unpack(r, n, R);
  if (q != nullptr) {
    // The 32-bit quotient has m - n + 1 limbs; the packed one may be one
    // 32-bit limb longer, and that limb is zero.
    const std::size_t nq = m - n + 1;
    for (std::size_t i = 0; i < nq; ++i)
      q[i] = i / 2 < wq ? static_cast<std::uint32_t>(Q[i / 2] >> (32 * (i % 2))) : 0;
  }
  ZeroSecret(U, (wm + wq + wn) * 8);
}

}  // namespace halvex::mp_divide
