// Montgomery exponentiation in radix 2^52 on AVX-512 IFMA, for the
// Montgomery engine (see mp_montgomery.h). Internal to toolkit/mp.
//
// The modulus, the base, R^2 and every table entry are held as 52-bit
// digits in 64-bit lanes, eight to a zmm register. The product is the
// almost-Montgomery multiplication of Gueron and Krasnov: digit by digit
// of y, vpmadd52luq/vpmadd52huq add the low and high halves of x y[i] and
// of M q[i] into the lanes, the lowest lane (now a multiple of 2^52) is
// shifted out, and the carries are left in the lanes until the end of the
// product. With R = 2^(52 d) > 4M, inputs below 2M give an output below
// 2M, so nothing is reduced between products; the reduction digit q[i]
// and the lowest lane are followed in a general register, which keeps the
// vector lanes off the serial path. Only the result leaving Montgomery
// form is compared with M and reduced, so the value returned is exact.
//
// The digits are converted once per exponentiation (base, modulus, R^2 in,
// result out); the whole sliding-window scan runs on digits. The code is
// built with target attributes, so the rest of the build needs no AVX-512;
// call it only where CpuReady().
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/mp/int/mp_integer.h"

namespace halvex {
class TMontWorkspace;
}

namespace halvex::mp_ifma {

// True when this build has the kernel and the CPU has AVX512F, AVX512VL and
// AVX512IFMA (false under HALVEX_PORTABLE=1).
bool CpuReady() noexcept;

// True for the moduli the kernel serves: n32 significant 32-bit limbs
// making 16, 24, 32, 48 or 64 64-bit limbs (961..1024, 1473..1536,
// 1985..2048, 3009..3072 and 4033..4096 bits: RSA moduli and their CRT
// halves).
bool Serves(std::uint32_t n32) noexcept;

// out[0..n32) = Base^Exponent mod Modulus, least significant limb first.
// Base is below Modulus and non-negative; Modulus is odd with n32
// significant limbs, Serves(n32); Width is the window width (1..8). Every
// working array lives in Workspace and is zero again on return. With
// UseCache the modulus's constants come from (and go to) the per-thread
// cache of mp_constant_cache.h.
void ExpMod(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, unsigned Width,
            std::uint32_t* out, std::uint32_t n32, TMontWorkspace& Workspace,
            bool UseCache = false);

// The digits of the radix 2^52 form for moduli of n64 64-bit limbs
// (Serves(2 n64)): 52 d bits, at least two more than the modulus.
std::size_t Digits(std::size_t n64) noexcept;

// The constant-time form for secret exponents and moduli (mp_secret.h):
// Out = Base^Exponent mod Modulus, scanning every bit of the ExpWords
// exponent words in fixed windows, each table entry read on every look-up,
// no branch or address depending on a value. All arrays are 64-bit words,
// least significant first: Base below Modulus (n64 words), R2 = 2^(104 d)
// mod Modulus with d = Digits(n64), K0 = -Modulus^-1 mod 2^52. Serves(2
// n64) and CpuReady(). Every working array lives in Workspace and is zero
// again on return.
void ExpModSecret(const std::uint64_t* Base, const std::uint64_t* Exponent, std::size_t ExpWords,
                  const std::uint64_t* Modulus, std::size_t n64, std::uint64_t K0,
                  const std::uint64_t* R2, std::uint64_t* Out, TMontWorkspace& Workspace);

}  // namespace halvex::mp_ifma
