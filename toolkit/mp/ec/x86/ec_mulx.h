// Montgomery arithmetic on four 64-bit words with the BMI2 and ADX
// instructions (MULX, ADCX, ADOX): the product and square modulo the P-256
// prime and modulo its group order, and the product modulo any odd number
// below 2^256; also the P-256 sum and difference (plain x86-64). Internal
// to the curve arithmetic; call the MULX/ADX functions only where
// MulxAdxUsable() is true.
//
// Words are least significant first; every result is fully reduced. The
// P-256 products first form the eight-word a b (row by row, two carry
// chains per row: ADCX on the carry flag, ADOX on the overflow flag; a
// square adds each cross product once, doubles the sum and adds the
// diagonal), then reduce it in four Montgomery steps, each clearing the
// lowest word left. The prime p = 2^256 - 2^224 + 2^192 + 2^96 - 1 has
// -p^-1 = 1 mod 2^64, so its step digit q is the word itself and q p needs
// one product (q times the top word of p) and two shifts (q 2^32); the
// order's steps take q = word * (-n^-1) and four products. The product for
// other moduli interleaves one row and one reduction step (CIOS). No
// branch and no memory address depends on the operands.
//
// Each asm block needs at most twelve registers (words, product halves,
// rdx and the pointers), so that it also fits where the frame pointer is
// reserved and the compiler keeps a value or two live around it: b's
// pointer register becomes the top word once its last word is read, a
// reduced word's register holds that step's product, and the carries that
// need a zero take it from memory.
#pragma once

#include <cstdint>

#include "toolkit/mp/ec/internal/ec_p256_constants.h"

namespace halvex::ec_detail::x86 {

// True when the CPU has BMI2 and ADX and HALVEX_PORTABLE=1 is not set.
bool MulxAdxUsable() noexcept;

#if defined(__x86_64__)

using TWords4 = std::uint64_t[4];
static constexpr std::uint64_t kMulxZero = 0;

// Optimised builds inline the kernels into the point formulas. Sanitizer
// and unoptimised builds keep more values live around an asm statement
// than a twelve-register kernel leaves room for, so there each kernel is
// a function of its own.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HALVEX_MULX_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
#define HALVEX_MULX_SANITIZED 1
#endif
#if defined(HALVEX_MULX_SANITIZED)
#define HALVEX_MULX_INLINE __attribute__((noinline)) inline
#else
#define HALVEX_MULX_INLINE __attribute__((always_inline)) inline
#endif

// The operand words the asm reads. Optimised builds name them as memory
// inputs, so the compiler keeps everything else in registers across the
// asm; unoptimised and sanitizer builds have too few free registers to
// address them separately, pass a dummy immediate and declare a memory
// clobber instead.
#if !defined(HALVEX_MULX_SANITIZED)
#define HALVEX_MULX_READS(p) "m"(*reinterpret_cast<const TWords4*>(p))
#define HALVEX_MULX_CLOBBER "cc"
#else
#define HALVEX_MULX_READS(p) "i"(0)
#define HALVEX_MULX_CLOBBER "cc", "memory"
#endif

// clang-format off
// One product row: (T0..T4) += a * rdx, T4 fresh. The carry chain ends in
// T3, the overflow chain in T4.
#define HALVEX_MULX_ROW(T0, T1, T2, T3, T4) \
  "xorl %k[" #T4 "], %k[" #T4 "]\n\t"       \
  "mulxq 0(%[a]), %[lo], %[hi]\n\t"         \
  "adcxq %[lo], %[" #T0 "]\n\t"             \
  "adoxq %[hi], %[" #T1 "]\n\t"             \
  "mulxq 8(%[a]), %[lo], %[hi]\n\t"         \
  "adcxq %[lo], %[" #T1 "]\n\t"             \
  "adoxq %[hi], %[" #T2 "]\n\t"             \
  "mulxq 16(%[a]), %[lo], %[hi]\n\t"        \
  "adcxq %[lo], %[" #T2 "]\n\t"             \
  "adoxq %[hi], %[" #T3 "]\n\t"             \
  "mulxq 24(%[a]), %[lo], %[hi]\n\t"        \
  "adcxq %[lo], %[" #T3 "]\n\t"             \
  "adoxq %[" #T4 "], %[hi]\n\t"             \
  "adcxq %[hi], %[" #T4 "]\n\t"

// t0..t7 = the words at a times the words at t7 (b's address, read before
// row 3 clears t7).
#define HALVEX_MULX_PRODUCT                                     \
  "movq 0(%[t7]), %%rdx\n\t"                                    \
  "mulxq 0(%[a]), %[t0], %[t1]\n\t"                             \
  "mulxq 8(%[a]), %[lo], %[t2]\n\t"                             \
  "addq %[lo], %[t1]\n\t"                                       \
  "mulxq 16(%[a]), %[lo], %[t3]\n\t"                            \
  "adcq %[lo], %[t2]\n\t"                                       \
  "mulxq 24(%[a]), %[lo], %[t4]\n\t"                            \
  "adcq %[lo], %[t3]\n\t"                                       \
  "adcq $0, %[t4]\n\t"                                          \
  "movq 8(%[t7]), %%rdx\n\t" HALVEX_MULX_ROW(t1, t2, t3, t4, t5)  \
  "movq 16(%[t7]), %%rdx\n\t" HALVEX_MULX_ROW(t2, t3, t4, t5, t6) \
  "movq 24(%[t7]), %%rdx\n\t" HALVEX_MULX_ROW(t3, t4, t5, t6, t7)

// t0..t7 = a^2: the cross products a_i a_j (i < j) into t1..t6, then
// doubled on the carry chain while the overflow chain adds the squares.
#define HALVEX_MULX_SQUARE           \
  "movq 0(%[a]), %%rdx\n\t"          \
  "mulxq 8(%[a]), %[t1], %[t2]\n\t"  \
  "mulxq 16(%[a]), %[lo], %[t3]\n\t" \
  "mulxq 24(%[a]), %[hi], %[t4]\n\t" \
  "addq %[lo], %[t2]\n\t"            \
  "adcq %[hi], %[t3]\n\t"            \
  "adcq $0, %[t4]\n\t"               \
  "movq 8(%[a]), %%rdx\n\t"          \
  "xorl %k[t5], %k[t5]\n\t"          \
  "mulxq 16(%[a]), %[lo], %[hi]\n\t" \
  "adcxq %[lo], %[t3]\n\t"           \
  "adoxq %[hi], %[t4]\n\t"           \
  "mulxq 24(%[a]), %[lo], %[t5]\n\t" \
  "adcxq %[lo], %[t4]\n\t"           \
  "adoxq %[zero], %[t5]\n\t"         \
  "adcxq %[zero], %[t5]\n\t"         \
  "movq 16(%[a]), %%rdx\n\t"         \
  "mulxq 24(%[a]), %[lo], %[t6]\n\t" \
  "addq %[lo], %[t5]\n\t"            \
  "adcq $0, %[t6]\n\t"               \
  "xorl %k[t7], %k[t7]\n\t"          \
  "movq 0(%[a]), %%rdx\n\t"          \
  "mulxq %%rdx, %[t0], %[hi]\n\t"    \
  "adcxq %[t1], %[t1]\n\t"           \
  "adoxq %[hi], %[t1]\n\t"           \
  "movq 8(%[a]), %%rdx\n\t"          \
  "mulxq %%rdx, %[lo], %[hi]\n\t"    \
  "adcxq %[t2], %[t2]\n\t"           \
  "adoxq %[lo], %[t2]\n\t"           \
  "adcxq %[t3], %[t3]\n\t"           \
  "adoxq %[hi], %[t3]\n\t"           \
  "movq 16(%[a]), %%rdx\n\t"         \
  "mulxq %%rdx, %[lo], %[hi]\n\t"    \
  "adcxq %[t4], %[t4]\n\t"           \
  "adoxq %[lo], %[t4]\n\t"           \
  "adcxq %[t5], %[t5]\n\t"           \
  "adoxq %[hi], %[t5]\n\t"           \
  "movq 24(%[a]), %%rdx\n\t"         \
  "mulxq %%rdx, %[lo], %[hi]\n\t"    \
  "adcxq %[t6], %[t6]\n\t"           \
  "adoxq %[lo], %[t6]\n\t"           \
  "adcxq %[t7], %[t7]\n\t"           \
  "adoxq %[hi], %[t7]\n\t"

// A P-256 step with q = TI: t += q p 2^(64 i) adds q 2^32 at word i + 1
// and q p[3] at word i + 3 (word i cancels; TI, free once read, holds the
// low half of q p[3]); the carry goes on up to the ninth word, t0.
#define HALVEX_MULX_P256_STEP(TI, T1, T2, T3, T4) \
  "movq %[" #TI "], %%rdx\n\t"                    \
  "movq %%rdx, %[lo]\n\t"                         \
  "shlq $32, %[lo]\n\t"                           \
  "movq %%rdx, %[hi]\n\t"                         \
  "shrq $32, %[hi]\n\t"                           \
  "mulxq %[m3], %[" #TI "], %%rdx\n\t"            \
  "addq %[lo], %[" #T1 "]\n\t"                    \
  "adcq %[hi], %[" #T2 "]\n\t"                    \
  "adcq %[" #TI "], %[" #T3 "]\n\t"               \
  "adcq %%rdx, %[" #T4 "]\n\t"
#define HALVEX_MULX_CARRY(T) "adcq $0, %[" #T "]\n\t"

// The four steps; after the first, t0 (its product used) restarts at zero
// as the ninth word: a move, which leaves the carry flag alone.
#define HALVEX_MULX_P256_REDUCE                                                                \
  HALVEX_MULX_P256_STEP(t0, t1, t2, t3, t4) HALVEX_MULX_CARRY(t5) HALVEX_MULX_CARRY(t6)        \
  HALVEX_MULX_CARRY(t7) "movl $0, %k[t0]\n\t" HALVEX_MULX_CARRY(t0)                            \
  HALVEX_MULX_P256_STEP(t1, t2, t3, t4, t5) HALVEX_MULX_CARRY(t6) HALVEX_MULX_CARRY(t7)        \
  HALVEX_MULX_CARRY(t0)                                                                        \
  HALVEX_MULX_P256_STEP(t2, t3, t4, t5, t6) HALVEX_MULX_CARRY(t7) HALVEX_MULX_CARRY(t0)        \
  HALVEX_MULX_P256_STEP(t3, t4, t5, t6, t7) HALVEX_MULX_CARRY(t0)

// A step for the order with q = TI * (-n^-1): t += q n 2^(64 i) (TI
// becomes zero), both chains carried on up to the ninth word, t0.
#define HALVEX_MULX_ORDER_STEP(TI, T1, T2, T3, T4) \
  "movq %[" #TI "], %%rdx\n\t"                     \
  "imulq %[minv], %%rdx\n\t"                       \
  "xorl %k[lo], %k[lo]\n\t"                        \
  "mulxq %[m0], %[lo], %[hi]\n\t"                  \
  "adcxq %[lo], %[" #TI "]\n\t"                    \
  "adoxq %[hi], %[" #T1 "]\n\t"                    \
  "mulxq %[m1], %[lo], %[hi]\n\t"                  \
  "adcxq %[lo], %[" #T1 "]\n\t"                    \
  "adoxq %[hi], %[" #T2 "]\n\t"                    \
  "mulxq %[m2], %[lo], %[hi]\n\t"                  \
  "adcxq %[lo], %[" #T2 "]\n\t"                    \
  "adoxq %[hi], %[" #T3 "]\n\t"                    \
  "mulxq %[m3], %[lo], %[hi]\n\t"                  \
  "adcxq %[lo], %[" #T3 "]\n\t"                    \
  "adoxq %[hi], %[" #T4 "]\n\t"                    \
  "adcxq %[zero], %[" #T4 "]\n\t"
#define HALVEX_MULX_CARRY2(T) "adoxq %[zero], %[" #T "]\n\t" "adcxq %[zero], %[" #T "]\n\t"

#define HALVEX_MULX_ORDER_REDUCE                                                                \
  HALVEX_MULX_ORDER_STEP(t0, t1, t2, t3, t4) HALVEX_MULX_CARRY2(t5) HALVEX_MULX_CARRY2(t6)     \
  HALVEX_MULX_CARRY2(t7) HALVEX_MULX_CARRY2(t0)                                                \
  HALVEX_MULX_ORDER_STEP(t1, t2, t3, t4, t5) HALVEX_MULX_CARRY2(t6) HALVEX_MULX_CARRY2(t7)     \
  HALVEX_MULX_CARRY2(t0)                                                                       \
  HALVEX_MULX_ORDER_STEP(t2, t3, t4, t5, t6) HALVEX_MULX_CARRY2(t7) HALVEX_MULX_CARRY2(t0)     \
  HALVEX_MULX_ORDER_STEP(t3, t4, t5, t6, t7) HALVEX_MULX_CARRY2(t0)

// (t4..t7, t0) < 2m: subtract m (its words as the operands M0..M3) unless
// that borrows; the result is left in lo, hi, t1, t2.
#define HALVEX_MULX_SUBTRACT(M0, M1, M2, M3) \
  "movq %[t4], %[lo]\n\t"                    \
  "subq " M0 ", %[lo]\n\t"                   \
  "movq %[t5], %[hi]\n\t"                    \
  "sbbq " M1 ", %[hi]\n\t"                   \
  "movq %[t6], %[t1]\n\t"                    \
  "sbbq " M2 ", %[t1]\n\t"                   \
  "movq %[t7], %[t2]\n\t"                    \
  "sbbq " M3 ", %[t2]\n\t"                   \
  "sbbq $0, %[t0]\n\t"                       \
  "cmovcq %[t4], %[lo]\n\t"                  \
  "cmovcq %[t5], %[hi]\n\t"                  \
  "cmovcq %[t6], %[t1]\n\t"                  \
  "cmovcq %[t7], %[t2]\n\t"

#define HALVEX_MULX_P256_CONSTANTS [m1] "m"(kP256Prime[1]), [m3] "m"(kP256Prime[3])
#define HALVEX_MULX_P256_SUBTRACT HALVEX_MULX_SUBTRACT("$-1", "%[m1]", "$0", "%[m3]")
#define HALVEX_MULX_ORDER_CONSTANTS                                          \
  [m0] "m"(kP256Order[0]), [m1] "m"(kP256Order[1]), [m2] "m"(kP256Order[2]), \
      [m3] "m"(kP256Order[3]), [minv] "m"(kP256OrderInv)
#define HALVEX_MULX_ORDER_SUBTRACT HALVEX_MULX_SUBTRACT("%[m0]", "%[m1]", "%[m2]", "%[m3]")

// The body of a product or square: the asm TEXT with the eight words and
// the product halves as outputs (t7 starting as T7_INIT, b's address for
// a product), a and the CONSTANTS as inputs; r = lo, hi, t1, t2.
#define HALVEX_MULX_KERNEL(TEXT, T7_INIT, CONSTANTS, ...)                                      \
  std::uint64_t t0, t1, t2, t3, t4, t5, t6, lo, hi, d;                                        \
  std::uint64_t t7 = T7_INIT;                                                                 \
  asm(TEXT                                                                                    \
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4),       \
        [t5] "=&r"(t5), [t6] "=&r"(t6), [t7] "+&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi),       \
        "=&d"(d)                                                                              \
      : [a] "r"(a), [zero] "m"(kMulxZero), CONSTANTS, __VA_ARGS__                             \
      : HALVEX_MULX_CLOBBER);                                                                 \
  r[0] = lo;                                                                                  \
  r[1] = hi;                                                                                  \
  r[2] = t1;                                                                                  \
  r[3] = t2

// clang-format on

// r = a b / 2^256 mod p for a, b < p (r may alias a or b).
HALVEX_MULX_INLINE void P256MulMulx(std::uint64_t* r, const std::uint64_t* a,
                                    const std::uint64_t* b) noexcept {
  HALVEX_MULX_KERNEL(HALVEX_MULX_PRODUCT HALVEX_MULX_P256_REDUCE HALVEX_MULX_P256_SUBTRACT,
                     reinterpret_cast<std::uintptr_t>(b), HALVEX_MULX_P256_CONSTANTS,
                     HALVEX_MULX_READS(a), HALVEX_MULX_READS(b));
}

// r = a^2 / 2^256 mod p for a < p (r may alias a).
HALVEX_MULX_INLINE void P256SqrMulx(std::uint64_t* r, const std::uint64_t* a) noexcept {
  HALVEX_MULX_KERNEL(HALVEX_MULX_SQUARE HALVEX_MULX_P256_REDUCE HALVEX_MULX_P256_SUBTRACT, 0,
                     HALVEX_MULX_P256_CONSTANTS, HALVEX_MULX_READS(a));
}

// r = a b / 2^256 mod n, the P-256 group order, for a, b < n (r may
// alias a or b).
HALVEX_MULX_INLINE void P256OrderMulMulx(std::uint64_t* r, const std::uint64_t* a,
                                         const std::uint64_t* b) noexcept {
  HALVEX_MULX_KERNEL(HALVEX_MULX_PRODUCT HALVEX_MULX_ORDER_REDUCE HALVEX_MULX_ORDER_SUBTRACT,
                     reinterpret_cast<std::uintptr_t>(b), HALVEX_MULX_ORDER_CONSTANTS,
                     HALVEX_MULX_READS(a), HALVEX_MULX_READS(b));
}

// r = a^2 / 2^256 mod n for a < n (r may alias a).
HALVEX_MULX_INLINE void P256OrderSqrMulx(std::uint64_t* r, const std::uint64_t* a) noexcept {
  HALVEX_MULX_KERNEL(HALVEX_MULX_SQUARE HALVEX_MULX_ORDER_REDUCE HALVEX_MULX_ORDER_SUBTRACT, 0,
                     HALVEX_MULX_ORDER_CONSTANTS, HALVEX_MULX_READS(a));
}

// clang-format off
// One CIOS row: (T0..T5) += a * rdx, with T5 zero on entry. The carry
// chains end in T4 (carry flag) and T5 (both); the sum fits six words.
#define HALVEX_MULX_CIOS_ROW(T0, T1, T2, T3, T4, T5) \
  "xorl %k[lo], %k[lo]\n\t"                          \
  "mulxq 0(%[a]), %[lo], %[hi]\n\t"                  \
  "adcxq %[lo], %[" #T0 "]\n\t"                      \
  "adoxq %[hi], %[" #T1 "]\n\t"                      \
  "mulxq 8(%[a]), %[lo], %[hi]\n\t"                  \
  "adcxq %[lo], %[" #T1 "]\n\t"                      \
  "adoxq %[hi], %[" #T2 "]\n\t"                      \
  "mulxq 16(%[a]), %[lo], %[hi]\n\t"                 \
  "adcxq %[lo], %[" #T2 "]\n\t"                      \
  "adoxq %[hi], %[" #T3 "]\n\t"                      \
  "mulxq 24(%[a]), %[lo], %[hi]\n\t"                 \
  "adcxq %[lo], %[" #T3 "]\n\t"                      \
  "adoxq %[hi], %[" #T4 "]\n\t"                      \
  "adcxq %[zero], %[" #T4 "]\n\t"                    \
  "adoxq %[zero], %[" #T5 "]\n\t"                    \
  "adcxq %[zero], %[" #T5 "]\n\t"

// One CIOS reduction step: q = T0 k, T += q m (T0 becomes zero).
#define HALVEX_MULX_CIOS_STEP(T0, T1, T2, T3, T4, T5) \
  "movq %[" #T0 "], %%rdx\n\t"                        \
  "imulq %[k], %%rdx\n\t"                             \
  "xorl %k[lo], %k[lo]\n\t"                           \
  "mulxq 0(%[m]), %[lo], %[hi]\n\t"                   \
  "adcxq %[lo], %[" #T0 "]\n\t"                       \
  "adoxq %[hi], %[" #T1 "]\n\t"                       \
  "mulxq 8(%[m]), %[lo], %[hi]\n\t"                   \
  "adcxq %[lo], %[" #T1 "]\n\t"                       \
  "adoxq %[hi], %[" #T2 "]\n\t"                       \
  "mulxq 16(%[m]), %[lo], %[hi]\n\t"                  \
  "adcxq %[lo], %[" #T2 "]\n\t"                       \
  "adoxq %[hi], %[" #T3 "]\n\t"                       \
  "mulxq 24(%[m]), %[lo], %[hi]\n\t"                  \
  "adcxq %[lo], %[" #T3 "]\n\t"                       \
  "adoxq %[hi], %[" #T4 "]\n\t"                       \
  "adcxq %[zero], %[" #T4 "]\n\t"                     \
  "adoxq %[zero], %[" #T5 "]\n\t"                     \
  "adcxq %[zero], %[" #T5 "]\n\t"
// clang-format on

// r = a b / 2^256 mod m for an odd m < 2^256, k = -m^-1 mod 2^64, a < m
// and b < m (r may alias a or b; m aliases nothing written).
HALVEX_MULX_INLINE void Mont4MulMulx(std::uint64_t* r, const std::uint64_t* a,
                                     const std::uint64_t* b, const std::uint64_t* m,
                                     std::uint64_t k) noexcept {
  std::uint64_t t0, t1, t2, t3, t4, t5, lo, hi, d;
  // clang-format off
  asm("xorl %k[t0], %k[t0]\n\t"
      "xorl %k[t1], %k[t1]\n\t"
      "xorl %k[t2], %k[t2]\n\t"
      "xorl %k[t3], %k[t3]\n\t"
      "xorl %k[t4], %k[t4]\n\t"
      "xorl %k[t5], %k[t5]\n\t"
      "movq 0(%[b]), %%rdx\n\t" HALVEX_MULX_CIOS_ROW(t0, t1, t2, t3, t4, t5)
      HALVEX_MULX_CIOS_STEP(t0, t1, t2, t3, t4, t5)
      "movq 8(%[b]), %%rdx\n\t" HALVEX_MULX_CIOS_ROW(t1, t2, t3, t4, t5, t0)
      HALVEX_MULX_CIOS_STEP(t1, t2, t3, t4, t5, t0)
      "movq 16(%[b]), %%rdx\n\t" HALVEX_MULX_CIOS_ROW(t2, t3, t4, t5, t0, t1)
      HALVEX_MULX_CIOS_STEP(t2, t3, t4, t5, t0, t1)
      "movq 24(%[b]), %%rdx\n\t" HALVEX_MULX_CIOS_ROW(t3, t4, t5, t0, t1, t2)
      HALVEX_MULX_CIOS_STEP(t3, t4, t5, t0, t1, t2)
      // (t4, t5, t0, t1, t2) < 2m: subtract m unless that borrows; t3 is
      // free for the third word.
      "movq %[t4], %[lo]\n\t"
      "subq 0(%[m]), %[lo]\n\t"
      "movq %[t5], %[hi]\n\t"
      "sbbq 8(%[m]), %[hi]\n\t"
      "movq %[t0], %[t3]\n\t"
      "sbbq 16(%[m]), %[t3]\n\t"
      "movq %[t1], %%rdx\n\t"
      "sbbq 24(%[m]), %%rdx\n\t"
      "sbbq $0, %[t2]\n\t"
      "cmovcq %[t4], %[lo]\n\t"
      "cmovcq %[t5], %[hi]\n\t"
      "cmovcq %[t0], %[t3]\n\t"
      "cmovcq %[t1], %%rdx\n\t"
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4),
        [t5] "=&r"(t5), [lo] "=&r"(lo), [hi] "=&r"(hi), "=&d"(d)
      : [a] "r"(a), [b] "r"(b), [m] "r"(m), [k] "m"(k), [zero] "m"(kMulxZero),
        HALVEX_MULX_READS(a), HALVEX_MULX_READS(b), HALVEX_MULX_READS(m)
      : HALVEX_MULX_CLOBBER);
  // clang-format on
  r[0] = lo;
  r[1] = hi;
  r[2] = t3;
  r[3] = d;
}

// r = a + b mod p for a, b < p (no BMI2 or ADX needed).
HALVEX_MULX_INLINE void P256AddAsm(std::uint64_t* r, const std::uint64_t* a,
                                   const std::uint64_t* b) noexcept {
  std::uint64_t t0, t1, t2, t3, u0, u1, u2, u3, c;
  asm("movq 0(%[a]), %[t0]\n\t"
      "movq 8(%[a]), %[t1]\n\t"
      "movq 16(%[a]), %[t2]\n\t"
      "movq 24(%[a]), %[t3]\n\t"
      "xorl %k[c], %k[c]\n\t"
      "addq 0(%[b]), %[t0]\n\t"
      "adcq 8(%[b]), %[t1]\n\t"
      "adcq 16(%[b]), %[t2]\n\t"
      "adcq 24(%[b]), %[t3]\n\t"
      "adcq $0, %[c]\n\t"
      // (t, c) < 2p: subtract p unless that borrows.
      "movq %[t0], %[u0]\n\t"
      "subq $-1, %[u0]\n\t"
      "movq %[t1], %[u1]\n\t"
      "sbbq %[p1], %[u1]\n\t"
      "movq %[t2], %[u2]\n\t"
      "sbbq $0, %[u2]\n\t"
      "movq %[t3], %[u3]\n\t"
      "sbbq %[p3], %[u3]\n\t"
      "sbbq $0, %[c]\n\t"
      "cmovcq %[t0], %[u0]\n\t"
      "cmovcq %[t1], %[u1]\n\t"
      "cmovcq %[t2], %[u2]\n\t"
      "cmovcq %[t3], %[u3]\n\t"
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [u0] "=&r"(u0),
        [u1] "=&r"(u1), [u2] "=&r"(u2), [u3] "=&r"(u3), [c] "=&r"(c)
      : [a] "r"(a), [b] "r"(b), [p1] "m"(kP256Prime[1]), [p3] "m"(kP256Prime[3]),
        HALVEX_MULX_READS(a), HALVEX_MULX_READS(b)
      : HALVEX_MULX_CLOBBER);
  r[0] = u0;
  r[1] = u1;
  r[2] = u2;
  r[3] = u3;
}

// r = a - b mod p for a, b < p (no BMI2 or ADX needed).
HALVEX_MULX_INLINE void P256SubAsm(std::uint64_t* r, const std::uint64_t* a,
                                   const std::uint64_t* b) noexcept {
  std::uint64_t t0, t1, t2, t3, m, m1, m3;
  asm("movq 0(%[a]), %[t0]\n\t"
      "movq 8(%[a]), %[t1]\n\t"
      "movq 16(%[a]), %[t2]\n\t"
      "movq 24(%[a]), %[t3]\n\t"
      "subq 0(%[b]), %[t0]\n\t"
      "sbbq 8(%[b]), %[t1]\n\t"
      "sbbq 16(%[b]), %[t2]\n\t"
      "sbbq 24(%[b]), %[t3]\n\t"
      // On a borrow add p back: its words masked by the borrow.
      "sbbq %[m], %[m]\n\t"
      "movq %[m], %[m1]\n\t"
      "shrq $32, %[m1]\n\t"
      "movq %[m], %[m3]\n\t"
      "andq %[p3], %[m3]\n\t"
      "addq %[m], %[t0]\n\t"
      "adcq %[m1], %[t1]\n\t"
      "adcq $0, %[t2]\n\t"
      "adcq %[m3], %[t3]\n\t"
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [m] "=&r"(m),
        [m1] "=&r"(m1), [m3] "=&r"(m3)
      : [a] "r"(a), [b] "r"(b), [p3] "m"(kP256Prime[3]), HALVEX_MULX_READS(a), HALVEX_MULX_READS(b)
      : HALVEX_MULX_CLOBBER);
  r[0] = t0;
  r[1] = t1;
  r[2] = t2;
  r[3] = t3;
}

#undef HALVEX_MULX_READS
#undef HALVEX_MULX_INLINE
#undef HALVEX_MULX_SANITIZED
#undef HALVEX_MULX_CLOBBER
#undef HALVEX_MULX_ROW
#undef HALVEX_MULX_PRODUCT
#undef HALVEX_MULX_SQUARE
#undef HALVEX_MULX_P256_STEP
#undef HALVEX_MULX_CARRY
#undef HALVEX_MULX_P256_REDUCE
#undef HALVEX_MULX_ORDER_STEP
#undef HALVEX_MULX_CARRY2
#undef HALVEX_MULX_ORDER_REDUCE
#undef HALVEX_MULX_SUBTRACT
#undef HALVEX_MULX_P256_CONSTANTS
#undef HALVEX_MULX_P256_SUBTRACT
#undef HALVEX_MULX_ORDER_CONSTANTS
#undef HALVEX_MULX_ORDER_SUBTRACT
#undef HALVEX_MULX_KERNEL
#undef HALVEX_MULX_CIOS_ROW
#undef HALVEX_MULX_CIOS_STEP

#endif  // __x86_64__

}  // namespace halvex::ec_detail::x86
