// Modular exponentiation, multiplication, division and inverses beside
// OpenSSL's BIGNUM. Rows:
//   modexpBITS        Montgomery engine (default kernel) vs BN_mod_exp_mont,
//                     full-length exponent; both sides set their Montgomery
//                     constants up on each call
//   modexpdivBITS     the division-based engine vs the same
//   modexpportBITS    Montgomery engine, portable 32-bit kernel
//   modexplimbBITS    Montgomery engine, default limb kernel with the vector
//                     (AVX-512 IFMA) path off
//   verifyBITS        exponent 65537, what RSA verification runs: our
//                     MPMontExpModCached vs BN_mod_exp_mont with the
//                     modulus's BN_MONT_CTX made once (as RSA keys keep it)
//   secretexpBITS     constant-time exponentiation (TSecretModulus, its
//                     constants made on each call) vs
//                     BN_mod_exp_mont_consttime (likewise)
//   mul / div / inv   1024 x 1024, 2048 / 1024, inverse modulo 2048 bits
// Operands come from a fixed seed.
#include <openssl/bn.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/ratio.h"
#include "toolkit/mp/int/internal/mp_test_switches.h"
#include "toolkit/mp/int/mp.h"
#include "toolkit/mp/int/mp_secret.h"

namespace {

using namespace halvex;
using vellmark::bench::Keep;
using vellmark::bench::TBody;

struct BnDeleter {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

// The bytes are big-endian: setting the top bit of bytes[0] gives the number its full length, and
// the low bit of the last byte makes it odd. For 1024 bits that is 128 bytes with bit 1023 set.
Bn RandomBn(std::mt19937_64& rng, int bits, bool odd) {
  std::vector<unsigned char> bytes((bits + 7) / 8);
  for (auto& c : bytes) c = static_cast<unsigned char>(rng());
  bytes[0] |= 0x80;
  if (odd) bytes.back() |= 1;
  return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

// Converts through a big-endian octet string. The result is a bare pointer that the caller must
// own; Operands hands each one to an MPInt.
PMPInteger ToMp(const BIGNUM* b) {
  std::vector<unsigned char> bytes(BN_num_bytes(b));
  BN_bn2bin(b, bytes.data());
  PMPInteger x = nullptr;
  OctetsToMPInt(x, bytes.data(), bytes.size());
  return x;
}

// The operands of one bit length, both libraries' forms, and OpenSSL's
// working objects.
struct Operands {
  Bn base, exponent, modulus, f65537;
  MPInt b, e, m, e65537;
  BN_CTX* ctx = BN_CTX_new();
  // Holds the Montgomery constants of modulus, filled at the end of the constructor. Only the
  // kCachedMont form passes it to OpenSSL.
  BN_MONT_CTX* mont = BN_MONT_CTX_new();
  // Result object that the OpenSSL bodies overwrite on each iteration, so allocating it is not
  // part of the loop.
  BIGNUM* r = BN_new();
  explicit Operands(int bits) {
    // The seed is the bit length itself. Each side of a pair builds its own Operands, and equal
    // seeds with the same order of draws give both the same numbers; reordering the draws below
    // changes the operands.
    std::mt19937_64 rng(static_cast<std::uint64_t>(bits));
    base = RandomBn(rng, bits - 1, false);
    exponent = RandomBn(rng, bits, false);
    // The modulus is made odd because Montgomery reduction works only with an odd modulus.
    modulus = RandomBn(rng, bits, true);
    f65537.reset(BN_new());
    BN_set_word(f65537.get(), 65537);
    b.reset(ToMp(base.get()));
    e.reset(ToMp(exponent.get()));
    m.reset(ToMp(modulus.get()));
    e65537.reset(IntToMPInt(65537));
    BN_MONT_CTX_set(mont, modulus.get(), ctx);
  }
  // Frees the raw OpenSSL objects; the Bn and MPInt members release themselves. The unique_ptr
  // members also make the struct impossible to copy, so these pointers cannot be freed twice that
  // way.
  ~Operands() {
    BN_free(r);
    BN_MONT_CTX_free(mont);
    BN_CTX_free(ctx);
  }
};

enum class Engine { kMont, kDiv, kPortable, kLimbs, kCached, kSecret };

// Operands, workspace and result are allocated here and shared with the body, so the loop reuses
// them. The workspace ws serves only the kPortable and kLimbs engines.
TBody HalvexExp(int bits, Engine engine, bool shortExponent) {
  auto o = std::make_shared<Operands>(bits);
  auto ws = std::make_shared<TMontWorkspace>();
  auto r = std::make_shared<MPInt>();
  return [o, ws, r, engine, shortExponent](std::uint64_t n) {
    // Borrowed from o, which the body keeps alive through its captured shared pointer.
    PMPInteger e = shortExponent ? o->e65537.get() : o->e.get();
    for (std::uint64_t i = 0; i < n; ++i) {
      switch (engine) {
        case Engine::kMont: MPMontExpMod(o->b, e, o->m, r->ref()); break;
        case Engine::kDiv: MPExpMod(o->b, e, o->m, r->ref()); break;
        case Engine::kPortable:
          MontExpMod(o->b, e, o->m, r->ref(), TMontKernel::mkPortable32, 0, *ws);
          break;
        case Engine::kLimbs:
          MontExpMod(o->b, e, o->m, r->ref(), MontDefaultKernel(), TMontVector::mvNone, 0, *ws);
          break;
        case Engine::kCached: MPMontExpModCached(o->b, e, o->m, r->ref()); break;
        // The TSecretModulus is a temporary, so its constants are computed again on each
        // iteration. This matches the OpenSSL side, which passes no prepared context.
        case Engine::kSecret: TSecretModulus(o->m).Exp(o->b, e, r->ref()); break;
      }
      Keep(r->get());
    }
  };
}

enum class OpenSslExp { kMont, kCachedMont, kConstTime };

// A null Montgomery context makes OpenSSL derive the constants inside each call, while o->mont
// supplies those made in the constructor. That one argument is the difference between kMont and
// kCachedMont.
TBody OpenSsl(int bits, OpenSslExp form, bool shortExponent) {
  auto o = std::make_shared<Operands>(bits);
  return [o, form, shortExponent](std::uint64_t n) {
    const BIGNUM* e = shortExponent ? o->f65537.get() : o->exponent.get();
    for (std::uint64_t i = 0; i < n; ++i) {
      switch (form) {
        case OpenSslExp::kMont:
          BN_mod_exp_mont(o->r, o->base.get(), e, o->modulus.get(), o->ctx, nullptr);
          break;
        case OpenSslExp::kCachedMont:
          BN_mod_exp_mont(o->r, o->base.get(), e, o->modulus.get(), o->ctx, o->mont);
          break;
        case OpenSslExp::kConstTime:
          BN_mod_exp_mont_consttime(o->r, o->base.get(), e, o->modulus.get(), o->ctx, nullptr);
          break;
      }
      Keep(o->r);
    }
  };
}

void RegisterExponentiations() {
  struct Exp {
    const char* op;
    Engine engine;
    OpenSslExp theirs;
    bool shortExponent;
    // Largest size registered for the row. With 2048, modexpdiv gets 1024 and 2048 bits and the
    // 4096-bit case is skipped.
    int maxBits;
  } exps[] = {
      {"modexp", Engine::kMont, OpenSslExp::kMont, false, 4096},
      {"modexpdiv", Engine::kDiv, OpenSslExp::kMont, false, 2048},
      {"modexpport", Engine::kPortable, OpenSslExp::kMont, false, 2048},
      {"modexplimb", Engine::kLimbs, OpenSslExp::kMont, false, 4096},
      {"verify", Engine::kCached, OpenSslExp::kCachedMont, true, 4096},
      {"secretexp", Engine::kSecret, OpenSslExp::kConstTime, false, 4096},
  };
  for (const Exp& x : exps) {
    for (int bits : {1024, 2048, 4096}) {
      if (bits > x.maxBits) continue;
      // The lambdas copy x, because exps is a local array that is gone once registration returns.
      // The copied op pointer remains good, as it points to a string literal.
      vellmark::bench::Pair(
          x.op + std::to_string(bits),
          [x, bits] { return HalvexExp(bits, x.engine, x.shortExponent); },
          [x, bits] { return OpenSsl(bits, x.theirs, x.shortExponent); });
    }
  }
}

void RegisterArithmetic() {
  vellmark::bench::Pair(
      "mul1024",
      [] {
        auto o = std::make_shared<Operands>(1024);
        auto r = std::make_shared<MPInt>();
        return TBody([o, r](std::uint64_t n) {
          for (std::uint64_t i = 0; i < n; ++i) {
            // Multiplies the 1024-bit base by the 1024-bit modulus, the same two numbers BN_mul
            // gets on the other side.
            MPMul2(o->b, o->m, r->ref());
            Keep(r->get());
          }
        });
      },
      [] {
        auto o = std::make_shared<Operands>(1024);
        return TBody([o](std::uint64_t n) {
          for (std::uint64_t i = 0; i < n; ++i) {
            BN_mul(o->r, o->base.get(), o->modulus.get(), o->ctx);
            Keep(o->r);
          }
        });
      });
  vellmark::bench::Pair(
      "div2048",
      [] {
        // Two operand sets are needed: the 2048-bit exponent of the first is the dividend and the
        // 1024-bit modulus of the second the divisor.
        auto big = std::make_shared<Operands>(2048);
        auto small = std::make_shared<Operands>(1024);
        auto q = std::make_shared<MPInt>();
        return TBody([big, small, q](std::uint64_t n) {
          for (std::uint64_t i = 0; i < n; ++i) {
            // LargeDiv takes the dividend by reference and x is what gets kept afterwards, so each
            // iteration starts from a fresh copy. Dividing big->e itself would change the input of
            // later iterations.
            MPInt x(MPCopy(big->e));
            LargeDiv(x.ref(), small->m, q->ref());
            Keep(x.get());
          }
        });
      },
      [] {
        auto big = std::make_shared<Operands>(2048);
        auto small = std::make_shared<Operands>(1024);
        return TBody([big, small](std::uint64_t n) {
          BIGNUM* q = BN_new();
          for (std::uint64_t i = 0; i < n; ++i) {
            BIGNUM* x = BN_dup(big->exponent.get());  // the same copy our side makes
            // The quotient goes to q and the remainder to big->r.
            BN_div(q, big->r, x, small->modulus.get(), big->ctx);
            BN_free(x);
            Keep(big->r);
          }
          BN_free(q);
        });
      });
  // Registers two rows, one for each of our inversion routines, both measured against the same
  // BN_mod_inverse.
  for (bool binary : {false, true}) {
    vellmark::bench::Pair(
        binary ? "invbinary2048" : "inv2048",
        [binary] {
          auto o = std::make_shared<Operands>(2048);
          auto r = std::make_shared<MPInt>();
          return TBody([o, r, binary](std::uint64_t n) {
            for (std::uint64_t i = 0; i < n; ++i) {
              if (binary)
                MPBinaryInvMod(o->b, o->m, r->ref());
              else
                MPInvMod(o->b, o->m, r->ref());
              Keep(r->get());
            }
          });
        },
        [] {
          auto o = std::make_shared<Operands>(2048);
          return TBody([o](std::uint64_t n) {
            for (std::uint64_t i = 0; i < n; ++i) {
              // Given a result object, BN_mod_inverse fills it instead of allocating a new one
              // that would have to be freed.
              BN_mod_inverse(o->r, o->base.get(), o->modulus.get(), o->ctx);
              Keep(o->r);
            }
          });
        });
  }
}

// The comma expression runs both registrations during static initialization; the constant exists
// just to trigger them.
const bool kRegistered = (RegisterExponentiations(), RegisterArithmetic(), true);

}  // namespace
