// Modular exponentiation, multiplication, division and inverses side by
// side with OpenSSL's BIGNUM. Pairs are named "OP/halvex/BITS" and
// "OP/openssl/BITS" so the shared main prints our/OpenSSL ratios:
//   modexpBITS      Montgomery engine (default kernel) vs BN_mod_exp_mont,
//                   full-length exponent
//   modexpdivBITS   the division-based engine vs the same
//   modexpportBITS  Montgomery engine, portable 32-bit kernel
//   modexplimbBITS  Montgomery engine, default limb kernel with the vector
//                   (AVX-512 IFMA) path off: what modexpBITS was before it
//   verifyBITS      exponent 65537 (the signature-verify shape), Montgomery
//   verifydivBITS   exponent 65537, division-based engine (the one the
//                   verification primitives use)
//   mul / div / inv 1024 x 1024, 2048 / 1024, inverse modulo 2048 bits
// Operands come from a fixed seed.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <random>
#include <vector>

#include "toolkit/mp/int/internal/mp_test_switches.h"
#include "toolkit/mp/int/mp.h"

namespace {

using namespace halvex;

struct BnDeleter {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

Bn RandomBn(std::mt19937_64& rng, int bits, bool odd) {
  std::vector<unsigned char> bytes((bits + 7) / 8);
  for (auto& c : bytes) c = static_cast<unsigned char>(rng());
  bytes[0] |= 0x80;
  if (odd) bytes.back() |= 1;
  return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

PMPInteger ToMp(const BIGNUM* b) {
  std::vector<unsigned char> bytes(BN_num_bytes(b));
  BN_bn2bin(b, bytes.data());
  PMPInteger x = nullptr;
  OctetsToMPInt(x, bytes.data(), bytes.size());
  return x;
}

struct Operands {
  Bn base, exponent, modulus, f65537;
  MPInt b, e, m, e65537;
  explicit Operands(int bits) {
    std::mt19937_64 rng(static_cast<std::uint64_t>(bits));
    base = RandomBn(rng, bits - 1, false);
    exponent = RandomBn(rng, bits, false);
    modulus = RandomBn(rng, bits, true);
    f65537.reset(BN_new());
    BN_set_word(f65537.get(), 65537);
    b.reset(ToMp(base.get()));
    e.reset(ToMp(exponent.get()));
    m.reset(ToMp(modulus.get()));
    e65537.reset(IntToMPInt(65537));
  }
};

enum class Engine { kMont, kDiv, kPortable, kLimbs };

void HalvexExp(benchmark::State& state, Engine engine, bool shortExponent) {
  Operands o(static_cast<int>(state.range(0)));
  PMPInteger e = shortExponent ? o.e65537.get() : o.e.get();
  MPInt r;
  TMontWorkspace ws;
  for (auto _ : state) {
    switch (engine) {
      case Engine::kMont: MPMontExpMod(o.b, e, o.m, r.ref()); break;
      case Engine::kDiv: MPExpMod(o.b, e, o.m, r.ref()); break;
      case Engine::kPortable:
        MontExpMod(o.b, e, o.m, r.ref(), TMontKernel::mkPortable32, 0, ws);
        break;
      case Engine::kLimbs:
        MontExpMod(o.b, e, o.m, r.ref(), MontDefaultKernel(), TMontVector::mvNone, 0, ws);
        break;
    }
    benchmark::DoNotOptimize(r.get());
  }
}

void OpenSslExp(benchmark::State& state, bool shortExponent) {
  Operands o(static_cast<int>(state.range(0)));
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* r = BN_new();
  const BIGNUM* e = shortExponent ? o.f65537.get() : o.exponent.get();
  for (auto _ : state) {
    BN_mod_exp_mont(r, o.base.get(), e, o.modulus.get(), ctx, nullptr);
    benchmark::DoNotOptimize(r);
  }
  BN_free(r);
  BN_CTX_free(ctx);
}

void Register() {
  struct Exp {
    const char* op;
    Engine engine;
    bool shortExponent;
  } exps[] = {{"modexp", Engine::kMont, false},         {"modexpdiv", Engine::kDiv, false},
              {"modexpport", Engine::kPortable, false}, {"modexplimb", Engine::kLimbs, false},
              {"verify", Engine::kMont, true},          {"verifydiv", Engine::kDiv, true}};
  for (const Exp& x : exps) {
    for (int bits : {1024, 2048, 4096}) {
      if (!x.shortExponent && x.engine != Engine::kMont && x.engine != Engine::kLimbs &&
          bits == 4096)
        continue;
      const std::string suffix = std::to_string(bits);
      benchmark::RegisterBenchmark(
          (std::string(x.op) + suffix + "/halvex").c_str(),
          [x](benchmark::State& s) { HalvexExp(s, x.engine, x.shortExponent); })
          ->Arg(bits)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((std::string(x.op) + suffix + "/openssl").c_str(),
                                   [x](benchmark::State& s) { OpenSslExp(s, x.shortExponent); })
          ->Arg(bits)
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

const bool kRegistered = (Register(), true);

void BM_MulHalvex(benchmark::State& state) {
  Operands o(1024);
  MPInt r;
  for (auto _ : state) {
    MPMul2(o.b, o.m, r.ref());
    benchmark::DoNotOptimize(r.get());
  }
}
BENCHMARK(BM_MulHalvex)->Name("mul1024/halvex");

void BM_MulOpenSsl(benchmark::State& state) {
  Operands o(1024);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* r = BN_new();
  for (auto _ : state) {
    BN_mul(r, o.base.get(), o.modulus.get(), ctx);
    benchmark::DoNotOptimize(r);
  }
  BN_free(r);
  BN_CTX_free(ctx);
}
BENCHMARK(BM_MulOpenSsl)->Name("mul1024/openssl");

void BM_DivHalvex(benchmark::State& state) {
  Operands big(2048), small(1024);
  MPInt q;
  for (auto _ : state) {
    MPInt x(MPCopy(big.e));
    LargeDiv(x.ref(), small.m, q.ref());
    benchmark::DoNotOptimize(x.get());
  }
}
BENCHMARK(BM_DivHalvex)->Name("div2048/halvex");

void BM_DivOpenSsl(benchmark::State& state) {
  Operands big(2048), small(1024);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM *q = BN_new(), *r = BN_new();
  for (auto _ : state) {
    BIGNUM* x = BN_dup(big.exponent.get());  // the same copy our side makes
    BN_div(q, r, x, small.modulus.get(), ctx);
    BN_free(x);
    benchmark::DoNotOptimize(r);
  }
  BN_free(q);
  BN_free(r);
  BN_CTX_free(ctx);
}
BENCHMARK(BM_DivOpenSsl)->Name("div2048/openssl");

void BM_InvHalvex(benchmark::State& state, bool binary) {
  Operands o(2048);
  MPInt r;
  for (auto _ : state) {
    if (binary)
      MPBinaryInvMod(o.b, o.m, r.ref());
    else
      MPInvMod(o.b, o.m, r.ref());
    benchmark::DoNotOptimize(r.get());
  }
}
BENCHMARK_CAPTURE(BM_InvHalvex, euclid, false)
    ->Name("inv2048/halvex")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_InvHalvex, binary, true)
    ->Name("invbinary2048/halvex")
    ->Unit(benchmark::kMicrosecond);

void BM_InvOpenSsl(benchmark::State& state) {
  Operands o(2048);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* r = BN_new();
  for (auto _ : state) {
    BN_mod_inverse(r, o.base.get(), o.modulus.get(), ctx);
    benchmark::DoNotOptimize(r);
  }
  BN_free(r);
  BN_CTX_free(ctx);
}
BENCHMARK(BM_InvOpenSsl)->Name("inv2048/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InvOpenSsl)->Name("invbinary2048/openssl")->Unit(benchmark::kMicrosecond);

}  // namespace
