// Constant-time arithmetic on secrets over the Montgomery kernels of
// mp_ct_mont.h, with the AVX-512 IFMA exponentiation where it serves.
#include "toolkit/mp/int/mp_secret.h"

#include <algorithm>

#include "toolkit/mp/int/internal/mp_ct_mont.h"
#include "toolkit/mp/int/internal/mp_montgomery.h"
#include "toolkit/mp/int/x86/mp_mont_ifma.h"
#include "toolkit/util/exception.h"

namespace halvex {

namespace k = mp_kernels;
using mp_ct::TSecretWords;
using mp_internal::kUnit;

namespace {

// Number of 32-bit limbs in one kernel word: 1 for a 32-bit W, 2 for a 64-bit W.
template <class W>
constexpr std::size_t kPer = sizeof(W) / 4;

// Rounds up, so 5 limbs need 3 words of 64 bits. The minimum of one word lets an operand without
// limbs take part as a zero word.
template <class W>
std::size_t WordsFor(std::uint32_t limbs) {
  return std::max<std::size_t>(1, (limbs + kPer<W> - 1) / kPer<W>);
}

// Every stored limb of X (none reads as zero) as W words.
template <class W>
void LoadAll(TSecretWords<W>& out, PMPInteger X) {
  const std::uint32_t size = X == nullptr ? 0 : X->Size;
  out.Reset(WordsFor<W>(size));
  // Limbs are ORed into place, which relies on the words starting at zero. With 64-bit words, limb
  // 3 lands in the upper half of word 1.
  for (std::uint32_t i = 0; i < size; ++i)
    out[i / kPer<W>] |= static_cast<W>(static_cast<W>(X->Low(i)) << (32 * (i % kPer<W>)));
}

// R = the value of the n words, in Size limbs, Sign +1. The words above
// Size limbs must be zero.
template <class W>
void StoreAll(PMPInteger& R, const W* words, std::size_t n, std::uint32_t size) {
  // The callers hand over their own word arrays, not R's limbs, so R may be the same integer as an
  // operand and can be reshaped here.
  mp_internal::Reshape(R, size);
  R->Sign = +1;
  // Limbs beyond the n words are written as zero. This happens when the modulus is stored with
  // leading zero limbs and size covers more than its significant words.
  for (std::uint32_t i = 0; i < size; ++i)
    R->Low(i) = i / kPer<W> < n
                    ? static_cast<std::uint32_t>(words[i / kPer<W>] >> (32 * (i % kPer<W>)))
                    : 0;
}

// The number of words up to the highest non-zero one, computed without a
// branch and then made public (the length of a key is not secret).
template <class W>
std::size_t PublicLength(const W* x, std::size_t n) {
  W length = 0;
  // The last non-zero word wins: for the words 7, 0, 3, 0 the length goes 1, 1, 3, 3. An all-zero
  // input gives 0, which MakeImpl rejects.
  for (std::size_t i = 0; i < n; ++i) {
    const W mask = mp_ct::NonZeroMask(x[i]);
    length = static_cast<W>((length & ~mask) | (static_cast<W>(i + 1) & mask));
  }
  return static_cast<std::size_t>(mp_ct::DeclassifyValue(length));
}

// top must not be zero, since the clz builtins are undefined there; MakeImpl passes the word that
// PublicLength found to be non-zero. A top of 5 gives 3.
template <class W>
unsigned BitLength(W top) {
  return sizeof(W) == 8 ? 64 - __builtin_clzll(top)
                        : 32 - __builtin_clz(static_cast<unsigned>(top));
}

}  // namespace

// Hides the kernel's word width behind virtual calls, so TSecretModulus can pick a kernel at run
// time while the code below it stays templated.
class TSecretModulus::TImpl {
 public:
  virtual ~TImpl() = default;
  virtual std::uint32_t Bits() const noexcept = 0;
  virtual void Reduce(PMPInteger X, PMPInteger& R) = 0;
  virtual void Mul(PMPInteger A, PMPInteger B, PMPInteger& R) = 0;
  virtual void AddSub(PMPInteger A, PMPInteger B, bool Subtract, PMPInteger& R) = 0;
  virtual void Exp(PMPInteger Base, PMPInteger Exponent, PMPInteger& R) = 0;
  virtual void InversePrime(PMPInteger X, PMPInteger& R) = 0;
};

namespace {

template <class P>
class TSecretModulusOf final : public TSecretModulus::TImpl {
 public:
  using W = typename P::W;

  // m: the modulus's words, n of them significant, `bits` its bit length.
  TSecretModulusOf(const TSecretWords<W>& m, std::size_t n, unsigned bits, std::uint32_t size)
      : FMont(m.data(), n, bits), FSize(size), FN(n) {}

  std::uint32_t Bits() const noexcept override { return FMont.Bits(); }

  void Reduce(PMPInteger X, PMPInteger& R) override {
    TSecretWords<W> x, r(FN);
    LoadAll(x, X);
    FMont.Reduce(r.data(), x.data(), x.size());
    StoreAll(R, r.data(), FN, FSize);
  }

  // Just one operand goes into Montgomery form. Its factor R cancels the 1/R of the product, so no
  // conversion back is needed.
  void Mul(PMPInteger A, PMPInteger B, PMPInteger& R) override {
    TSecretWords<W> a, b, am(FN), br(FN);
    LoadAll(a, A);
    LoadAll(b, B);
    FMont.ToMont(am.data(), a.data(), a.size());
    FMont.Reduce(br.data(), b.data(), b.size());
    FMont.Mul(am.data(), am.data(), br.data());  // a R b / R
    StoreAll(R, am.data(), FN, FSize);
  }

  // Both operands are reduced first, so they may be of any size. The sum then lies below 2M and
  // the difference above -M, one correction away from the range.
  void AddSub(PMPInteger A, PMPInteger B, bool Subtract, PMPInteger& R) override {
    TSecretWords<W> a, b, ar(FN), br(FN);
    LoadAll(a, A);
    LoadAll(b, B);
    FMont.Reduce(ar.data(), a.data(), a.size());
    FMont.Reduce(br.data(), b.data(), b.size());
    if (Subtract)
      FMont.SubMod(ar.data(), ar.data(), br.data());
    else
      FMont.AddMod(ar.data(), ar.data(), br.data());
    StoreAll(R, ar.data(), FN, FSize);
  }

  void Exp(PMPInteger Base, PMPInteger Exponent, PMPInteger& R) override {
    TSecretWords<W> e;
    LoadAll(e, Exponent);
    ExpWords(Base, e, R);
  }

  // Fermat's little theorem: for M = 7 and X = 3 the exponent is 5, and 3^5 = 243 = 5 mod 7, with
  // 3 * 5 = 15 = 1. M is odd and above 1, so M - 2 cannot borrow. A multiple of M gives 0, not an
  // error.
  void InversePrime(PMPInteger X, PMPInteger& R) override {
    TSecretWords<W> e(FN), two(FN);
    two[0] = 2;
    k::SubN(e.data(), FMont.Modulus(), two.data(), FN);
    ExpWords(X, e, R);
  }

 private:
  void ExpWords(PMPInteger Base, const TSecretWords<W>& e, PMPInteger& R) {
    TSecretWords<W> x, acc(FN);
    LoadAll(x, Base);
    if constexpr (sizeof(W) == 8) {
      // Serves counts 32-bit limbs, hence 2 * FN. Lengths it refuses fall through to the general
      // kernel below.
      if (MontDefaultVector() == TMontVector::mvIfma52 && mp_ifma::Serves(std::uint32_t(2 * FN))) {
        TSecretWords<W> base(FN), r2(FN);
        // The base is reduced but stays out of Montgomery form, because ExpModSecret converts it
        // with r2 in its own radix.
        FMont.Reduce(base.data(), x.data(), x.size());
        // There R is 2^(52 D) for D digits, so R^2 is 2^(104 D): 16 words use 20 digits and need
        // 2^2080 mod M.
        FMont.PowerOfTwo(r2.data(), 104 * mp_ifma::Digits(FN));
        // A negated inverse modulo 2^64 is also one modulo 2^52, so the low 52 bits serve as the
        // digit constant.
        const W k52 = FMont.K() & ((W(1) << 52) - 1);
        mp_ifma::ExpModSecret(base.data(), e.data(), e.size(), FMont.Modulus(), FN, k52, r2.data(),
                              acc.data(), FWorkspace);
        StoreAll(R, acc.data(), FN, FSize);
        return;
      }
    }
    TSecretWords<W> base(FN);
    FMont.ToMont(base.data(), x.data(), x.size());
    FMont.Exp(acc.data(), base.data(), e.data(), e.size());
    FMont.FromMont(acc.data(), acc.data());
    StoreAll(R, acc.data(), FN, FSize);
  }

  mp_ct::TCtMont<P> FMont;
  std::uint32_t FSize;
  std::size_t FN;
  // Scratch for the IFMA path, reused between calls and wiped at the end of each. The public Exp
  // and InversePrime are const yet write to it, so two threads must not run them on one object at
  // once.
  TMontWorkspace FWorkspace;
};

template <class P>
std::unique_ptr<TSecretModulus::TImpl> MakeImpl(PMPInteger Modulus) {
  using W = typename P::W;
  TSecretWords<W> m;
  LoadAll(m, Modulus);
  const std::size_t n = PublicLength(m.data(), m.size());
  HALVEX_ASSERT(kUnit, n > 0, "Assertion failure");
  // Full words below the top one plus the top word's own length: two 64-bit words with a top of 5
  // give 64 + 3 = 67.
  const unsigned bits = mp_ct::DeclassifyValue(
      static_cast<unsigned>((n - 1) * sizeof(W) * 8 + BitLength<W>(m[n - 1])));
  // Montgomery reduction needs an inverse of M modulo the word size, which exists only for odd M;
  // bits >= 2 also excludes M = 1.
  HALVEX_ASSERT(kUnit, bits >= 2 && mp_ct::DeclassifyValue<W>(m[0] & 1) == 1, "Assertion failure");
  // Passes the stored Size, not the significant length, so results keep the modulus's limb count
  // even when its top limbs are zero.
  return std::make_unique<TSecretModulusOf<P>>(m, n, bits, Modulus->Size);
}

}  // namespace

TSecretModulus::TSecretModulus(PMPInteger Modulus) {
  HALVEX_ASSERT(kUnit, Modulus != nullptr && Modulus->Sign > 0, "Assertion failure");
  // The kernel is fixed here for the object's lifetime; a later change of the default does not
  // affect it.
  switch (MontDefaultKernel()) {
    case TMontKernel::mkPortable32: FImpl = MakeImpl<k::Portable32>(Modulus); break;
    case TMontKernel::mkWide64: FImpl = MakeImpl<k::Wide64>(Modulus); break;
    case TMontKernel::mkWide64Adx: FImpl = MakeImpl<k::Wide64Adx>(Modulus); break;
  }
}

TSecretModulus::~TSecretModulus() = default;

std::uint32_t TSecretModulus::Bits() const noexcept { return FImpl->Bits(); }
void TSecretModulus::Reduce(PMPInteger X, PMPInteger& R) const { FImpl->Reduce(X, R); }
void TSecretModulus::Mul(PMPInteger A, PMPInteger B, PMPInteger& R) const { FImpl->Mul(A, B, R); }
void TSecretModulus::Add(PMPInteger A, PMPInteger B, PMPInteger& R) const {
  FImpl->AddSub(A, B, false, R);
}
void TSecretModulus::Sub(PMPInteger A, PMPInteger B, PMPInteger& R) const {
  FImpl->AddSub(A, B, true, R);
}
void TSecretModulus::Exp(PMPInteger Base, PMPInteger Exponent, PMPInteger& R) const {
  FImpl->Exp(Base, Exponent, R);
}
void TSecretModulus::InversePrime(PMPInteger X, PMPInteger& R) const { FImpl->InversePrime(X, R); }

// The full width is kept without trimming leading zeros, so the result's size depends on the
// operands' sizes and not on their values. An operand with no limbs counts as one.
void MPSecretMul(PMPInteger A, PMPInteger B, PMPInteger& R) {
  TSecretWords<std::uint32_t> a, b;
  LoadAll(a, A);
  LoadAll(b, B);
  TSecretWords<std::uint32_t> r(a.size() + b.size());
  k::MulSchool(r.data(), a.data(), a.size(), b.data(), b.size());
  StoreAll(R, r.data(), r.size(), static_cast<std::uint32_t>(r.size()));
}

void MPSecretAdd(PMPInteger A, PMPInteger B, PMPInteger& R) {
  TSecretWords<std::uint32_t> a, b;
  LoadAll(a, A);
  LoadAll(b, B);
  // The extra word takes the carry: 0xFFFFFFFF + 1 gives the words 0, 1. Both inputs are zero
  // there, so AddN cannot carry out of the top.
  const std::size_t n = std::max(a.size(), b.size()) + 1;
  TSecretWords<std::uint32_t> x(n), y(n);
  for (std::size_t i = 0; i < a.size(); ++i) x[i] = a[i];
  for (std::size_t i = 0; i < b.size(); ++i) y[i] = b[i];
  k::AddN(x.data(), x.data(), y.data(), n);
  StoreAll(R, x.data(), n, static_cast<std::uint32_t>(n));
}

// Binary long division that needs no inverse of M, which is why an even M works.
void MPSecretMod(PMPInteger X, PMPInteger M, PMPInteger& R) {
  HALVEX_ASSERT(kUnit, M != nullptr && M->Sign > 0, "Assertion failure");
  TSecretWords<std::uint32_t> x, m;
  LoadAll(x, X);
  LoadAll(m, M);
  // r < M throughout; 2r + 1 < 2M fits one more limb.
  const std::size_t n = m.size() + 1;
  TSecretWords<std::uint32_t> r(n), mm(n), tmp(n);
  for (std::size_t i = 0; i < m.size(); ++i) mm[i] = m[i];
  // Takes the bits of X from the top down. For X = 13 (1101) and M = 5, r goes 1, 3, 6 - 5 = 1, 3.
  for (std::size_t bit = 32 * x.size(); bit-- > 0;) {
    std::uint32_t in = (x[bit / 32] >> (bit % 32)) & 1;
    // Shifts r left by one across its limbs, with the next bit of X entering at the bottom.
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t v = r[i];
      r[i] = (v << 1) | in;
      in = v >> 31;
    }
    // One masked subtraction restores r < M, and it runs for every bit whether or not it is kept.
    mp_ct::CondSub(r.data(), r.data(), 0u, mm.data(), tmp.data(), n);
  }
  // r is below M, so the extra limb is zero and dropping it loses nothing.
  StoreAll(R, r.data(), n, M->Size);
}

}  // namespace halvex
