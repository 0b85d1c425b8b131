// Fused Montgomery product and square of 64-bit limb arrays, for the wide
// kernels of the Montgomery engine. Internal to toolkit/mp.
//
// The product runs column by column (product scanning): each column adds
// its limb products x[i] y[j] and the reduction products q[i] M[j] into a
// three-word accumulator held in registers, picks the column's reduction
// digit q so the low word cancels, and shifts one word out. Nothing is
// stored until the result limbs come out, so one pass does the work of the
// full product plus the word-by-word reduction. The square adds each
// off-diagonal pair once, doubled. The result is the same value the
// product-then-reduce path gives: x y / 2^(64 n) mod M, below M.
//
// The code is fully unrolled for moduli of 8 and 16 limbs (512 and 1024
// bits: the CRT halves of 1024- and 2048-bit RSA keys), where it beats the
// product-then-reduce path; other lengths keep that path (unrolled copies
// of 32 limbs and loops over the columns measured no faster). Each entry
// point exists in a plain build and in a BMI2 build (mulx), picked by the
// caller.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvex::mp_fused {

// True for the limb counts the fused product serves.
constexpr bool Serves(std::size_t n) noexcept { return n == 8 || n == 16; }

// out = x y / 2^(64 n) mod M for x, y < M, M odd with n limbs, k = -M^-1
// mod 2^64. q is n words of scratch (the reduction digits), zero again on
// return. out may alias x or y; M and q alias nothing. Serves(n).
void MontMul(std::uint64_t* out, const std::uint64_t* x, const std::uint64_t* y,
             const std::uint64_t* M, std::uint64_t k, std::size_t n, std::uint64_t* q) noexcept;
// out = x^2 / 2^(64 n) mod M, the same rules.
void MontSqr(std::uint64_t* out, const std::uint64_t* x, const std::uint64_t* M, std::uint64_t k,
             std::size_t n, std::uint64_t* q) noexcept;

// The same two built for BMI2 (only call where the CPU has it).
void MontMulBmi2(std::uint64_t* out, const std::uint64_t* x, const std::uint64_t* y,
                 const std::uint64_t* M, std::uint64_t k, std::size_t n, std::uint64_t* q) noexcept;
void MontSqrBmi2(std::uint64_t* out, const std::uint64_t* x, const std::uint64_t* M,
                 std::uint64_t k, std::size_t n, std::uint64_t* q) noexcept;

}  // namespace halvex::mp_fused
