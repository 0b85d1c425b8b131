/*
 * Multiplies and squares magnitudes, picking a path from the current default Montgomery kernel at
 * each call. The portable path runs schoolbook products on 32-bit limbs. The wide paths pair limbs
 * into 64-bit words inside one scratch buffer, multiply there and split the product back into
 * 32-bit limbs. Operands of equal word count go to Karatsuba, the others to a row-by-row product.
 * The integer entry point does the same for operands held in integer blocks, whose limbs run most
 * significant first.
 */
#include "toolkit/mp/int/internal/mp_multiply.h"

#include <vector>

#include "toolkit/mp/int/internal/mp_kernel_policies.h"
#include "toolkit/mp/int/internal/mp_montgomery.h"
#include "toolkit/mp/internal/mp_magnitude.h"
#include "toolkit/util/wipe.h"

namespace halvex::mp_multiply {

namespace k = mp_kernels;

namespace {

// Wiped 64-bit scratch for one product.
class TWideScratch {
 public:
  explicit TWideScratch(std::size_t words) : FWords(words, 0) {}
  ~TWideScratch() { mp_internal::ZeroSecret(FWords.data(), FWords.size() * 8); }
  std::uint64_t* data() noexcept { return FWords.data(); }

 private:
  // Never resized after construction, so pointers into it stay valid and the destructor wipes all
  // of it.
  std::vector<std::uint64_t> FWords;
};

void Pack(std::uint64_t* out, const std::uint32_t* in, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 2)
    out[i / 2] = in[i] | (i + 1 < n ? std::uint64_t{in[i + 1]} << 32 : 0);
}

void Unpack(std::uint32_t* out, std::size_t n, const std::uint64_t* in) {
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<std::uint32_t>(in[i / 2] >> (32 * (i % 2)));
}

template <class P>
void WideMultiply(std::uint32_t* r, const std::uint32_t* a, std::size_t na, const std::uint32_t* b,
                  std::size_t nb, bool square) {
  // Counts round up, so operands of 3 and 4 limbs both take 2 words and are balanced.
  const std::size_t wa = (na + 1) / 2, wb = (nb + 1) / 2;
  const std::size_t w = wa > wb ? wa : wb;
  const bool balanced = wa == wb;
  const std::size_t scratchWords = balanced ? k::Karatsuba<P>::ScratchWords(w) : 0;
  // The product area has 2 * w words for the balanced calls; the row loop fills wa + wb, which is
  // never more.
  TWideScratch buf(wa + wb + 2 * w + scratchWords);
  std::uint64_t* A = buf.data();
  std::uint64_t* B = A + wa;
  std::uint64_t* R = B + wb;
  std::uint64_t* S = R + 2 * w;
  Pack(A, a, na);
  Pack(B, b, nb);
  if (balanced && square) {
    k::Karatsuba<P>::Sqr(R, A, w, S);
  } else if (balanced) {
    k::Karatsuba<P>::Mul(R, A, B, w, S);
  } else {
    // Rows over the shorter operand.
    const std::uint64_t* longer = wa >= wb ? A : B;
    const std::uint64_t* shorter = wa >= wb ? B : A;
    const std::size_t nl = wa >= wb ? wa : wb, ns = wa >= wb ? wb : wa;
    // The first row stores instead of adding, so R needs no clearing, and each later row puts its
    // carry in a word no earlier row wrote. Reading shorter[0] needs ns >= 1.
    R[nl] = k::MulWordN(R, longer, nl, shorter[0]);
    for (std::size_t j = 1; j < ns; ++j) R[nl + j] = P::AddMul(R + j, longer, nl, shorter[j]);
  }
  // With na = 3 and nb = 5 the rows fill 2 + 3 = 5 words, or 10 limbs, but the product fits in 8,
  // so the two limbs left out are zero.
  Unpack(r, na + nb, R);
}

}  // namespace

void Multiply(std::uint32_t* r, const std::uint32_t* a, std::size_t na, const std::uint32_t* b,
              std::size_t nb) {
  switch (MontDefaultKernel()) {
    case TMontKernel::mkPortable32: k::MulSchool(r, a, na, b, nb); return;
    case TMontKernel::mkWide64: WideMultiply<k::Wide64>(r, a, na, b, nb, false); return;
    case TMontKernel::mkWide64Adx: WideMultiply<k::Wide64Adx>(r, a, na, b, nb, false); return;
  }
}

void Square(std::uint32_t* r, const std::uint32_t* a, std::size_t n) {
  switch (MontDefaultKernel()) {
    case TMontKernel::mkPortable32: k::SqrSchool(r, a, n); return;
    case TMontKernel::mkWide64: WideMultiply<k::Wide64>(r, a, n, a, n, true); return;
    case TMontKernel::mkWide64Adx: WideMultiply<k::Wide64Adx>(r, a, n, a, n, true); return;
  }
}

namespace {

template <class P>
void WideMultiplyIntegers(PMPInteger A, PMPInteger B, int Sign, std::uint32_t MinSize,
                          PMPInteger& R) {
  const std::uint32_t na = mp_internal::Significant(A), nb = mp_internal::Significant(B);
  const std::size_t wa = (na + 1) / 2, wb = (nb + 1) / 2;
  // Pointer identity selects squaring; equal values in separate blocks take the general product.
  const bool square = A == B;
  const std::size_t w = wa > wb ? wa : wb;
  const bool balanced = wa == wb;
  const std::size_t scratchWords = balanced ? k::Karatsuba<P>::ScratchWords(w) : 0;
  TWideScratch buf(wa + wb + 2 * w + scratchWords);
  std::uint64_t* X = buf.data();
  std::uint64_t* Y = X + wa;
  std::uint64_t* Z = Y + wb;
  std::uint64_t* S = Z + 2 * w;
  mp_internal::LoadWords(X, wa, A);
  mp_internal::LoadWords(Y, wb, B);
  if (balanced && square) {
    k::Karatsuba<P>::Sqr(Z, X, w, S);
  } else if (balanced) {
    k::Karatsuba<P>::Mul(Z, X, Y, w, S);
  } else {
    const std::uint64_t* longer = wa >= wb ? X : Y;
    const std::uint64_t* shorter = wa >= wb ? Y : X;
    const std::size_t nl = wa >= wb ? wa : wb, ns = wa >= wb ? wb : wa;
    Z[nl] = k::MulWordN(Z, longer, nl, shorter[0]);
    for (std::size_t j = 1; j < ns; ++j) Z[nl + j] = P::AddMul(Z + j, longer, nl, shorter[j]);
  }
  const std::size_t n32 = std::size_t{na} + nb;
  const std::uint32_t size = static_cast<std::uint32_t>(n32 > MinSize ? n32 : MinSize);
  // R may be A or B because the product is already complete in Z and nothing below reads the
  // operands.
  mp_internal::Reshape(R, size);
  R->Sign = Sign;
  std::uint32_t* last = R->Limbs() + size - 1;  // limb 0
  for (std::size_t j = 0; j < n32 / 2; ++j) {
    *(last - 2 * j) = static_cast<std::uint32_t>(Z[j]);
    *(last - 2 * j - 1) = static_cast<std::uint32_t>(Z[j] >> 32);
  }
  // For n32 = 5 the loop stores limbs 0 to 3, and limb 4 is the low half of Z[2].
  if (n32 % 2 != 0) *(last - (n32 - 1)) = static_cast<std::uint32_t>(Z[n32 / 2]);
  // Zeroes the leading limbs when MinSize exceeds the product's length.
  for (std::size_t i = n32; i < size; ++i) *(last - i) = 0;
}

}  // namespace

void MultiplyIntegers(PMPInteger A, PMPInteger B, int Sign, std::uint32_t MinSize, PMPInteger& R) {
  switch (MontDefaultKernel()) {
    case TMontKernel::mkPortable32: {
      mp_internal::TLimbs a, b;
      const std::uint32_t na = mp_internal::LoadMagnitude(A, a);
      const std::uint32_t nb = mp_internal::LoadMagnitude(B, b);
      // When A and B are the same pointer, na + nb equals the 2 * na limbs that SqrSchool fills.
      mp_internal::TLimbs r(std::size_t{na} + nb);
      if (A == B)
        k::SqrSchool(r.data(), a.data(), na);
      else
        k::MulSchool(r.data(), a.data(), na, b.data(), nb);
      mp_internal::StoreMagnitude(R, r.data(), r.size(), Sign, MinSize);
      return;
    }
    case TMontKernel::mkWide64: WideMultiplyIntegers<k::Wide64>(A, B, Sign, MinSize, R); return;
    case TMontKernel::mkWide64Adx:
      WideMultiplyIntegers<k::Wide64Adx>(A, B, Sign, MinSize, R);
      return;
  }
}

}  // namespace halvex::mp_multiply
