// MPMontExpModCached: the kept Montgomery constants give the same results
// as OpenSSL on every kernel, across repeats, evictions and moduli stored
// with leading zero limbs.
#include <gtest/gtest.h>

#include "tests/mp/int/mp_oracle.h"

namespace {

using namespace halvex;
using namespace mp_test;

TEST(MontConstantCache, RepeatsAndEvictionsMatchOpenSsl) {
  Operands ops(2201);
  Ctx ctx(BN_CTX_new());
  ForEachKernel([&](TMontKernel kernel) {
    // Twelve moduli (more than the cache holds) of the lengths the kernels
    // and the IFMA path treat apart; the first comes back with padding.
    std::vector<Bn> moduli;
    for (std::uint32_t limbs : {64u, 32u, 17u, 5u, 1u, 128u, 64u, 32u, 16u, 8u, 3u, 48u}) {
      moduli.push_back(ops.Make(Shape::kRandom, limbs));
      BN_set_bit(moduli.back().get(), 0);
      BN_set_bit(moduli.back().get(), 32 * static_cast<int>(limbs) - 1);
    }
    Bn e = NewBn(), want = NewBn();
    BN_set_word(e.get(), 65537);
    MPInt pe(FromBn(e.get())), r;
    for (int round = 0; round < 3; ++round) {
      for (std::size_t i = 0; i < moduli.size(); ++i) {
        const BIGNUM* m = moduli[i].get();
        Bn base = ops.Make(Shape::kRandom, static_cast<std::uint32_t>(BN_num_bytes(m) / 4));
        BN_mod_exp(want.get(), base.get(), e.get(), m, ctx.get());
        const std::uint32_t padding = round == 2 && i == 0 ? 2 : 0;
        MPInt pm(FromBn(m, static_cast<std::uint32_t>(BN_num_bytes(m) / 4) + padding));
        MPInt pb(FromBn(base.get()));
        MPMontExpModCached(pb, pe, pm, r.ref());
        ASSERT_EQ(Hex(r), Hex(want.get()))
            << "kernel " << static_cast<int>(kernel) << " round " << round << " modulus " << i;
        ASSERT_EQ(r->Size, pm->Size);
      }
    }
  });
}

}  // namespace
