// The Montgomery exponentiation engine over the three kernel policies.
#include "toolkit/mp/int/internal/mp_montgomery.h"

#include <algorithm>
#include <atomic>
#include <type_traits>

#include "toolkit/mp/int/internal/mp_constant_cache.h"
#include "toolkit/mp/int/internal/mp_kernel_policies.h"
#include "toolkit/mp/int/internal/mp_test_switches.h"
#include "toolkit/mp/int/internal/mp_window.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_expmod.h"
#include "toolkit/mp/int/x86/mp_mont_fused.h"
#include "toolkit/mp/int/x86/mp_mont_ifma.h"
#include "toolkit/mp/internal/mp_magnitude.h"
#include "toolkit/util/cpu.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/per_thread.h"
#include "toolkit/util/wipe.h"

namespace halvex {

using mp_internal::kUnit;
using mp_internal::Significant;
using mp_internal::StoreMagnitude;
using mp_internal::TLimbs;
namespace k = mp_kernels;

// Clears the words while the vector still owns them, before its storage is freed.
TMontWorkspace::~TMontWorkspace() { Wipe(); }

// Growing discards the contents and invalidates earlier pointers; the old words are wiped before
// their storage is freed. A buffer that is already large enough comes back as it is, so a user
// that expects zeros depends on the previous user having wiped it.
std::uint64_t* TMontWorkspace::Reserve(std::size_t Words) {
  if (FWords.size() < Words) {
    Wipe();
    std::vector<std::uint64_t>().swap(FWords);
    FWords.assign(Words, 0);
  }
  return FWords.data();
}

void TMontWorkspace::Wipe() noexcept { mp_internal::ZeroSecret(FWords.data(), FWords.size() * 8); }

bool TMontWorkspace::AllZero() const noexcept {
  return std::all_of(FWords.begin(), FWords.end(), [](std::uint64_t w) { return w == 0; });
}

// The ADX kernel has to be built in and the processor must report both instruction sets; the other
// kernels need nothing special.
bool MontKernelAvailable(TMontKernel Kernel) noexcept {
  if (Kernel != TMontKernel::mkWide64Adx) return true;
  return k::kHaveAdxKernel && CpuHas(CpuFeature::BMI2) && CpuHas(CpuFeature::ADX);
}

namespace {
// A forced portable setting wins over every processor feature; otherwise the fastest available
// wide kernel is taken.
TMontKernel InitialKernel() noexcept {
  if (CpuPortableForced()) return TMontKernel::mkPortable32;
  if (MontKernelAvailable(TMontKernel::mkWide64Adx)) return TMontKernel::mkWide64Adx;
  return TMontKernel::mkWide64;
}
// A function-local static is initialised once, on first use, even when several threads arrive
// together.
std::atomic<TMontKernel>& KernelChoice() noexcept {
  static std::atomic<TMontKernel> choice{InitialKernel()};
  return choice;
}
}  // namespace

bool MontVectorAvailable(TMontVector Vector) noexcept {
  return Vector == TMontVector::mvNone || mp_ifma::CpuReady();
}

// Answers for the modulus length only; whether the processor can run the vector path is
// MontVectorAvailable's question. mvNone serves no length.
bool MontVectorServes(TMontVector Vector, std::uint32_t n32) noexcept {
  return Vector == TMontVector::mvIfma52 && mp_ifma::Serves(n32);
}

namespace {
std::atomic<TMontVector>& VectorChoice() noexcept {
  static std::atomic<TMontVector> choice{
      MontVectorAvailable(TMontVector::mvIfma52) ? TMontVector::mvIfma52 : TMontVector::mvNone};
  return choice;
}
}  // namespace

// Relaxed order is enough because the choice is a single value that publishes no other data.
TMontVector MontDefaultVector() noexcept { return VectorChoice().load(std::memory_order_relaxed); }

// Returns the previous choice so that a caller can restore it. An unavailable path is ignored and
// the current choice is returned unchanged.
TMontVector MontSetDefaultVector(TMontVector Vector) noexcept {
  if (!MontVectorAvailable(Vector)) return MontDefaultVector();
  return VectorChoice().exchange(Vector);
}

TMontKernel MontDefaultKernel() noexcept { return KernelChoice().load(std::memory_order_relaxed); }

TMontKernel MontSetDefaultKernel(TMontKernel Kernel) noexcept {
  if (!MontKernelAvailable(Kernel)) return MontDefaultKernel();
  return KernelChoice().exchange(Kernel);
}

// Gives the smallest length of the form 2^k or 3 * 2^(k-1), from 4 up (4, 6, 8, 12, 16, 24, ...),
// that holds n limbs. For n = 20, p reaches 16, which is too short, and 16 / 2 * 3 = 24 is
// returned. 17 keeps its own length instead of being padded to 24.
std::uint32_t MontWorkingLength(std::uint32_t n) noexcept {
  if (n == 17) return 17;
  std::uint32_t p = 4;
  for (;;) {
    if (p >= n) return p;
    if (p / 2 * 3 >= n) return p / 2 * 3;
    p *= 2;
  }
}

namespace {

// Limbs of W from the stored form's magnitude, zero padded to `count`.
template <class W>
void LoadWide(W* out, std::size_t count, PMPInteger X) {
  // Must come first: the limbs are ORed into their words below, and padding words keep this zero.
  for (std::size_t i = 0; i < count; ++i) out[i] = 0;
  const std::uint32_t n = Significant(X);
  for (std::uint32_t i = 0; i < n; ++i) {
    // With 64-bit words limb 3 goes to word 1, shifted by 32; with 32-bit words the shift is
    // always 0.
    const std::size_t word = i / (sizeof(W) / 4);
    const unsigned shift = 32 * (i % (sizeof(W) / 4));
    out[word] |= static_cast<W>(static_cast<W>(X->Low(i)) << shift);
  }
}

// One exponentiation on arrays carved out of the caller's workspace. Construct it, call Run once,
// then Result. The engine owns no memory, so the workspace must outlive it and must not be grown
// or wiped meanwhile.
template <class P>
class TMontEngine {
 public:
  using W = typename P::W;

  // n: limbs of W in the modulus; L: working length (>= n). With UseCache
  // the constants come from (and go to) the per-thread cache.
  TMontEngine(PMPInteger Modulus, std::size_t n, std::size_t L, unsigned Width,
              TMontWorkspace& Workspace, bool UseCache)
      : FN(n), FL(L), FEntries(std::size_t{1} << (Width - 1)) {
    // Six arrays of FL words (modulus, two constants, base, accumulator, one), the table, the
    // double-length product with one extra word, and the Karatsuba scratch. The pointer walk below
    // must add up to the same total.
    const std::size_t words = FL * (6 + FEntries) + 2 * FL + 1 + k::Karatsuba<P>::ScratchWords(FL);
    // The workspace counts 64-bit words, so an odd number of 32-bit words rounds up.
    const std::size_t qwords = (words * sizeof(W) + 7) / 8;
    W* p = reinterpret_cast<W*>(Workspace.Reserve(qwords));
    FM = p;
    p += FL;
    FR1 = p;
    p += FL;
    FR2 = p;
    p += FL;
    FBase = p;
    p += FL;
    FAcc = p;
    p += FL;
    FOne = p;
    p += FL;
    FTable = p;
    p += FL * FEntries;
    FProd = p;
    p += 2 * FL + 1;
    FScratch = p;
    LoadWide(FM, FL, Modulus);
    // Sets only the lowest word; the others are zero because the workspace arrives zeroed. Stale
    // words here would spoil the final conversion in Run.
    FOne[0] = 1;
    // Keeps constants for different word sizes or working lengths of one modulus apart, since R
    // and the array lengths differ. 8-byte words with FL = 16 give 0x01080010.
    const std::uint32_t tag = 1u << 24 | std::uint32_t{sizeof(W)} << 16 | std::uint32_t(FL);
    if (const std::vector<std::uint64_t>* blob =
            UseCache ? mp_cache::Find(tag, Modulus) : nullptr) {
      // Layout: k first, then FL words of R mod M, then FL words of R^2 mod M, each widened to 64
      // bits. The values are copied into the workspace, so the engine keeps no pointer into the
      // cache.
      FK = static_cast<W>((*blob)[0]);
      for (std::size_t i = 0; i < FL; ++i) {
        FR1[i] = static_cast<W>((*blob)[1 + i]);
        FR2[i] = static_cast<W>((*blob)[1 + FL + i]);
      }
      return;
    }
    Constants(Modulus);
    if (!UseCache) return;
    std::vector<std::uint64_t> blob(1 + 2 * FL);
    blob[0] = FK;
    for (std::size_t i = 0; i < FL; ++i) {
      blob[1 + i] = FR1[i];
      blob[1 + FL + i] = FR2[i];
    }
    mp_cache::Store(tag, Modulus, std::move(blob));
  }

  // k, R mod M and R^2 mod M.
  void Constants(PMPInteger Modulus) {
    // k = -M^-1 mod 2^bits(W), from the 32-bit inverse (Newton step for
    // 64-bit limbs).
    const std::uint32_t k32 = MPWordInverse(static_cast<std::uint32_t>(FM[0]));
    if constexpr (sizeof(W) == 4) {
      FK = k32;
    } else {
      std::uint64_t inv = 0u - std::uint64_t{k32};  // M^-1 mod 2^32 (low half)
      // Negating in 64 bits leaves ones in the upper half; the cast keeps just the 32 bits that
      // are a correct inverse.
      inv = static_cast<std::uint32_t>(inv);
      // If M * inv = 1 + e with e a multiple of 2^32, the new product is (1 + e)(1 - e) = 1 - e^2,
      // and e^2 vanishes modulo 2^64.
      inv *= 2 - FM[0] * inv;  // M^-1 mod 2^64
      FK = 0 - inv;
    }
    // R = 2^(bits(W) n): R mod M and R^2 mod M.
    MPInt r(IntToMPInt(1)), r2;
    // R follows FN, not the padded FL, because Mul performs FN reduction steps: 5 limbs of 32 bits
    // give 2^160 even though the working length is 6.
    MPShl(r, static_cast<std::uint32_t>(k::kBits<W> * FN));
    MPMod(r, Modulus);
    MPMulMod2(r, r, Modulus, r2.ref());
    LoadWide(FR1, FL, r);
    LoadWide(FR2, FL, r2);
  }

  // out = x * y / R mod M; out may alias x or y.
  void Mul(W* out, const W* x, const W* y) noexcept {
    if constexpr (sizeof(W) == 8) {
      // The wide kernels work on exactly n limbs (FL == FN).
      if (mp_fused::Serves(FN)) {
        constexpr bool bmi2 = std::is_same_v<P, k::Wide64Adx>;
        // Tests for the same array, which is how Run asks for a squaring.
        if (x == y)
          (bmi2 ? mp_fused::MontSqrBmi2 : mp_fused::MontSqr)(out, x, FM, FK, FN, FProd);
        else
          (bmi2 ? mp_fused::MontMulBmi2 : mp_fused::MontMul)(out, x, y, FM, FK, FN, FProd);
        return;
      }
    }
    if (x == y)
      k::Karatsuba<P>::Sqr(FProd, x, FL, FScratch);
    else
      k::Karatsuba<P>::Mul(FProd, x, y, FL, FScratch);
    FProd[2 * FL] = 0;
    W hi = 0;
    for (std::size_t i = 0; i < FN; ++i) {
      // Chosen so that adding m * M clears the current low word. With 4-bit words, M = 7 and k =
      // 9, a product of 15 gives m = 135 mod 16 = 7; 15 + 49 = 64, and dropping the zero word
      // leaves 4, which is 15 / 16 mod 7.
      const W m = FProd[i] * FK;
      const W c = P::AddMul(FProd + i, FM, FN, m);
      const W s = FProd[i + FN] + c;
      // Either addition may wrap, but the two carries never sum to more than 1: two full words
      // plus a carry of 1 stay below twice the word base.
      W carry = s < c;
      const W s2 = s + hi;
      carry += s2 < hi;
      FProd[i + FN] = s2;
      hi = carry;
    }
    // The low FN words are now zero, so starting at word FN divides by R.
    W* t = FProd + FN;
    // For inputs below M the quotient is below 2M, so one subtraction suffices. It may still
    // exceed FN words, and then hi is 1 and the borrow out of the subtraction cancels it.
    if (hi != 0 || k::CmpN(t, FM, FN) >= 0)
      k::SubN(out, t, FM, FN);
    else
      for (std::size_t i = 0; i < FN; ++i) out[i] = t[i];
    // The products read all FL words, so the padding has to be zero again.
    for (std::size_t i = FN; i < FL; ++i) out[i] = 0;
    for (std::size_t i = 0; i < 2 * FL + 1; ++i) FProd[i] = 0;
  }

  // Base must already lie in [0, M); ExpModOn sees to that.
  void Run(PMPInteger Base, PMPInteger Exponent, unsigned Width) {
    LoadWide(FBase, FL, Base);
    // Base * R^2 / R = Base * R, the form in which Mul keeps products closed.
    Mul(FBase, FBase, FR2);  // into Montgomery form
    W* t0 = FTable;
    for (std::size_t i = 0; i < FL; ++i) t0[i] = FBase[i];
    if (FEntries > 1) {
      Mul(FAcc, FBase, FBase);  // s = base^2, kept in FAcc for the table
      // Entry j becomes Base^(2j + 1); width 4 gives 8 entries, up to Base^15.
      for (std::size_t j = 1; j < FEntries; ++j) Mul(FTable + j * FL, FTable + (j - 1) * FL, FAcc);
    }
    // R mod M is 1 in Montgomery form. This ends the use of FAcc as the square, so the table must
    // be complete by now. A zero exponent leaves it as is and gives 1 mod M, which is 0 when M is
    // 1.
    for (std::size_t i = 0; i < FL; ++i) FAcc[i] = FR1[i];
    mp_window::Scan(
        Exponent, Width, [&] { Mul(FAcc, FAcc, FAcc); },
        [&](std::uint32_t j) { Mul(FAcc, FAcc, FTable + std::size_t{j} * FL); });
    // Multiplying by plain 1 divides by R once and leaves the ordinary residue.
    Mul(FAcc, FAcc, FOne);  // out of Montgomery form
  }

  // The result as 32-bit limbs, least significant first.
  void Result(std::uint32_t* out, std::size_t n32) const noexcept {
    for (std::size_t i = 0; i < n32; ++i)
      out[i] =
          static_cast<std::uint32_t>(FAcc[i / (sizeof(W) / 4)] >> (32 * (i % (sizeof(W) / 4))));
  }

 private:
  // FN counts the words the reduction works on, FL the words the products work on; they differ
  // only when the portable kernel pads.
  std::size_t FN, FL, FEntries;
  W FK = 0;
  W *FM, *FR1, *FR2, *FBase, *FAcc, *FOne, *FTable, *FProd, *FScratch;
};

// Zeroes the workspace when the call ends, on every path.
class TWorkspaceWiper {
 public:
  explicit TWorkspaceWiper(TMontWorkspace& w) : FW(w) {}
  ~TWorkspaceWiper() { FW.Wipe(); }

 private:
  TMontWorkspace& FW;
};

template <class P>
void RunEngine(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R,
               unsigned Width, std::size_t n, std::size_t L, TMontWorkspace& Workspace,
               bool UseCache) {
  const std::uint32_t n32 = Significant(Modulus);
  // Declared before the engine so that it also wipes when the constructor throws, and only after
  // the result has been copied out. The wipe restores the zeroed state the next engine expects.
  TWorkspaceWiper wiper(Workspace);
  TMontEngine<P> engine(Modulus, n, L, Width, Workspace, UseCache);
  engine.Run(Base, Exponent, Width);
  TLimbs out(n32);
  engine.Result(out.data(), n32);
  // R is replaced only after every operand has been read, so it may be the variable that holds one
  // of them.
  StoreMagnitude(R, out.data(), n32, +1, Modulus->Size);
}

}  // namespace

void MontExpMod(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R,
                TMontKernel Kernel, unsigned WindowWidth, TMontWorkspace& Workspace) {
  MontExpMod(Base, Exponent, Modulus, R, Kernel, TMontVector::mvNone, WindowWidth, Workspace);
}

namespace {

// Common path of all Montgomery entry points: checks the arguments, brings the base into range,
// then picks an engine.
void ExpModOn(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R,
              TMontKernel Kernel, TMontVector Vector, unsigned WindowWidth,
              TMontWorkspace& Workspace, bool UseCache) {
  const std::uint32_t n32 = Significant(Modulus);
  // A none modulus has zero significant limbs and fails before it is dereferenced. Oddness is
  // required because an even M has no inverse modulo 2^32.
  HALVEX_ASSERT(kUnit, n32 > 0 && Modulus->Sign > 0 && (Modulus->Low(0) & 1) == 1,
                "Assertion failure");
  HALVEX_ASSERT(kUnit, Exponent == nullptr || Exponent->Sign >= 0 || MPIsZero(Exponent),
                "Assertion failure");
  HALVEX_ASSERT(kUnit, WindowWidth <= 8, "Assertion failure");
  HALVEX_ASSERT(kUnit, MontKernelAvailable(Kernel), "Assertion failure");
  HALVEX_ASSERT(kUnit, MontVectorAvailable(Vector), "Assertion failure");
  const unsigned w = WindowWidth != 0 ? WindowWidth : MPExpWindowWidth(MPMSB(Exponent));
  // The base is reduced whenever it is negative or not below M, so every
  // base gives the same result as MPExpMod.
  MPInt reduced;
  PMPInteger base = Base;
  // A base already in [0, M) is used directly, without a copy. Otherwise base refers to the
  // integer held by reduced, which is declared outside this block so that it lives until the
  // engine is done.
  if (Base == nullptr || Base->Sign < 0 || MPCompareAbs(Base, Modulus) >= 0) {
    MPInt zero;
    if (Base == nullptr) zero.reset(IntToMPInt(0));
    MPMod2(Base != nullptr ? Base : zero.get(), Modulus, reduced.ref());
    base = reduced;
  }
  // The vector path takes precedence over Kernel when it serves this length; other lengths fall
  // through to the scalar kernels.
  if (MontVectorServes(Vector, n32)) {
    TLimbs out(n32);
    mp_ifma::ExpMod(base, Exponent, Modulus, w, out.data(), n32, Workspace, UseCache);
    StoreMagnitude(R, out.data(), n32, +1, Modulus->Size);
    return;
  }
  switch (Kernel) {
    case TMontKernel::mkPortable32:
      // Only this kernel pads: 20 limbs are reduced as 20 but multiplied as 24. The wide kernels
      // take n and L equal, half of n32 rounded up.
      RunEngine<k::Portable32>(base, Exponent, Modulus, R, w, n32, MontWorkingLength(n32),
                               Workspace, UseCache);
      return;
    case TMontKernel::mkWide64:
      RunEngine<k::Wide64>(base, Exponent, Modulus, R, w, (n32 + 1) / 2, (n32 + 1) / 2, Workspace,
                           UseCache);
      return;
    case TMontKernel::mkWide64Adx:
      RunEngine<k::Wide64Adx>(base, Exponent, Modulus, R, w, (n32 + 1) / 2, (n32 + 1) / 2,
                              Workspace, UseCache);
      return;
  }
}

// The default kernel and vector path on this thread's workspace.
void DefaultExpMod(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R,
                   unsigned WindowWidth, bool UseCache) {
  // Each thread has its own workspace, so concurrent calls need no lock.
  TMontWorkspace& workspace = PerThread<TMontWorkspace>();
  // Read once, so the vector decision and the run agree even if another thread changes the default
  // in between.
  const TMontKernel kernel = MontDefaultKernel();
  // The portable kernel keeps the whole exponentiation portable.
  const TMontVector vector =
      kernel == TMontKernel::mkPortable32 ? TMontVector::mvNone : MontDefaultVector();
  ExpModOn(Base, Exponent, Modulus, R, kernel, vector, WindowWidth, workspace, UseCache);
}

}  // namespace

void MontExpMod(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R,
                TMontKernel Kernel, TMontVector Vector, unsigned WindowWidth,
                TMontWorkspace& Workspace) {
  // Runs on a caller's workspace bypass the constant cache and compute the constants afresh.
  ExpModOn(Base, Exponent, Modulus, R, Kernel, Vector, WindowWidth, Workspace, false);
}

void MPMontExpModWindow(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R,
                        unsigned WindowWidth) {
  DefaultExpMod(Base, Exponent, Modulus, R, WindowWidth, false);
}

void MPMontExpModCached(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R) {
  // Width 0 lets ExpModOn choose from the exponent's length.
  DefaultExpMod(Base, Exponent, Modulus, R, 0, true);
}

void MPMontExpMod(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R) {
  MPMontExpModWindow(Base, Exponent, Modulus, R, 0);
}

}  // namespace halvex
