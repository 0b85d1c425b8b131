// Test support: OpenSSL BIGNUM as the independent oracle, conversions
// between BIGNUM and PMPInteger that do not use the code under test, and a
// seeded generator of operands in the shapes that break limb arithmetic.
#pragma once

#include <openssl/bn.h>
#include <openssl/err.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "toolkit/mp/int/internal/mp_test_switches.h"
#include "toolkit/mp/int/mp.h"
#include "toolkit/util/exception.h"

namespace mp_test {

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Ctx = std::unique_ptr<BN_CTX, CtxFree>;

inline Bn NewBn() { return Bn(BN_new()); }

// BIGNUM -> PMPInteger with `Size` limbs (0 = just enough), limb by limb.
inline halvex::PMPInteger FromBn(const BIGNUM* b, std::uint32_t Size = 0) {
  std::vector<unsigned char> bytes(BN_num_bytes(b));
  BN_bn2bin(b, bytes.data());
  std::vector<std::uint32_t> limbs((bytes.size() + 3) / 4, 0);  // LE
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t bit = 8 * (bytes.size() - 1 - i);
    limbs[bit / 32] |= std::uint32_t{bytes[i]} << (bit % 32);
  }
  if (Size == 0) Size = limbs.empty() ? 1 : static_cast<std::uint32_t>(limbs.size());
  std::vector<std::uint32_t> be(Size, 0);
  for (std::size_t i = 0; i < limbs.size() && i < Size; ++i) be[Size - 1 - i] = limbs[i];
  halvex::PMPInteger x = halvex::LimbsToMPInt(be.data(), Size - 1, BN_is_negative(b));
  if (BN_is_zero(b)) x->Sign = 0;
  return x;
}

// PMPInteger -> BIGNUM, limb by limb (none reads as zero).
inline Bn ToBn(halvex::PMPInteger x) {
  Bn b = NewBn();
  BN_zero(b.get());
  if (x == nullptr) return b;
  std::vector<unsigned char> bytes(std::size_t{x->Size} * 4);
  for (std::uint32_t i = 0; i < x->Size; ++i) {
    const std::uint32_t v = x->Limbs()[i];
    bytes[4 * i] = v >> 24;
    bytes[4 * i + 1] = v >> 16;
    bytes[4 * i + 2] = v >> 8;
    bytes[4 * i + 3] = v;
  }
  BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), b.get());
  if (x->Sign < 0) BN_set_negative(b.get(), 1);
  return b;
}

inline std::string Hex(const BIGNUM* b) {
  char* s = BN_bn2hex(b);
  std::string out(s);
  OPENSSL_free(s);
  return out;
}
inline std::string Hex(halvex::PMPInteger x) { return Hex(ToBn(x).get()); }

inline Bn BnFromHex(const char* hex) {
  BIGNUM* b = nullptr;
  BN_hex2bn(&b, hex);
  return Bn(b);
}

// Runs f once under each kernel this CPU has (the general products and
// divisions follow the chosen kernel too), with the exponentiation's
// vector path off, and once more on the widest kernel with the AVX-512
// IFMA path where the CPU has it; restores both choices after.
template <class F>
void ForEachKernel(F&& f) {
  using halvex::TMontKernel;
  using halvex::TMontVector;
  const TMontVector vector = halvex::MontSetDefaultVector(TMontVector::mvNone);
  TMontKernel widest = TMontKernel::mkPortable32;
  for (TMontKernel k :
       {TMontKernel::mkPortable32, TMontKernel::mkWide64, TMontKernel::mkWide64Adx}) {
    if (!halvex::MontKernelAvailable(k)) continue;
    const TMontKernel previous = halvex::MontSetDefaultKernel(k);
    f(k);
    halvex::MontSetDefaultKernel(previous);
    widest = k;
  }
  if (halvex::MontVectorAvailable(TMontVector::mvIfma52)) {
    halvex::MontSetDefaultVector(TMontVector::mvIfma52);
    const TMontKernel previous = halvex::MontSetDefaultKernel(widest);
    f(widest);
    halvex::MontSetDefaultKernel(previous);
  }
  halvex::MontSetDefaultVector(vector);
}

// The operand shapes of the differential tests.
enum class Shape {
  kRandom,  // random limbs
  kZero,
  kOneLimb,
  kAllOnes,       // every limb 0xFFFFFFFF
  kLeadingZeros,  // Size larger than the significant limbs
  kTopLimbOne,    // top limb 1
  kTopLimbMax,    // top limb 0xFFFFFFFF
  kPowerPlus,     // 2^(32 k) + small: just above a limb boundary
  kSparse,        // few bits set
};

inline constexpr Shape kAllShapes[] = {Shape::kRandom,     Shape::kZero,         Shape::kOneLimb,
                                       Shape::kAllOnes,    Shape::kLeadingZeros, Shape::kTopLimbOne,
                                       Shape::kTopLimbMax, Shape::kPowerPlus,    Shape::kSparse};

// Seeded source of operands; every test names its seed.
class Operands {
 public:
  explicit Operands(std::uint64_t seed) : rng_(seed) {}

  std::uint32_t Word() { return static_cast<std::uint32_t>(rng_()); }
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }

  // A BIGNUM of `limbs` 32-bit limbs in the given shape (non-negative).
  Bn Make(Shape shape, std::uint32_t limbs) {
    Bn b = NewBn();
    std::vector<unsigned char> bytes(std::size_t{limbs} * 4);
    switch (shape) {
      case Shape::kZero: break;
      case Shape::kOneLimb:
        for (int i = 0; i < 4; ++i)
          bytes[bytes.size() - 1 - i] = static_cast<unsigned char>(rng_());
        break;
      case Shape::kAllOnes: std::fill(bytes.begin(), bytes.end(), 0xFF); break;
      case Shape::kSparse:
        for (int i = 0; i < 3; ++i)
          bytes[Below(static_cast<std::uint32_t>(bytes.size()))] = 1u << Below(8);
        break;
      case Shape::kPowerPlus:
        bytes.insert(bytes.begin(), 0);
        bytes[3] = 1;  // 2^(32 limbs) ...
        bytes.back() = static_cast<unsigned char>(rng_() | 1);
        break;
      default:
        for (auto& c : bytes) c = static_cast<unsigned char>(rng_());
        if (shape == Shape::kTopLimbOne) {
          bytes[0] = bytes[1] = bytes[2] = 0;
          bytes[3] = 1;
        }
        if (shape == Shape::kTopLimbMax) bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0xFF;
        break;
    }
    BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), b.get());
    return b;
  }

  // Extra leading zero limbs for the kLeadingZeros shape.
  std::uint32_t Padding(Shape shape) { return shape == Shape::kLeadingZeros ? 1 + Below(3) : 0; }

  std::mt19937_64& rng() { return rng_; }

 private:
  std::mt19937_64 rng_;
};

// Fills bytes from a seeded generator (a deterministic random source).
class SeededBytes {
 public:
  explicit SeededBytes(std::uint64_t seed) : rng_(seed) {}
  void operator()(std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(rng_());
  }

 private:
  std::mt19937_64 rng_;
};

}  // namespace mp_test
