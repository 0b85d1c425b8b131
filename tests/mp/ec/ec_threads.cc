// Verifications on several threads at once share the curve contexts (and
// their lazily built tables) and the integer pool; every verdict must stay
// right. Runs under TSan too (label "threads").
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/mp/ec/ec_arith.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/ec_schemes.h"
#include "toolkit/mp/int/mp_random.h"

namespace halvex {
namespace {

// Distinct nonces from a shared counter (the source is called from every
// thread).
class CounterRandom : public TMPRandomSource {
 public:
  void RandomMPInt(PMPInteger& X, std::uint32_t HighBit) override {
    MPRealloc(X, (HighBit + 31) / 32);
    const auto n = static_cast<std::uint32_t>(++counter_);
    for (std::uint32_t i = 0; i < X->Size; ++i) X->Limbs()[i] = 0x9e3779b9u * n + 0x85ebca6bu * i;
    if (HighBit % 32 != 0) X->Limbs()[0] &= (1u << (HighBit % 32)) - 1;
    X->Sign = 1;
  }

 private:
  std::atomic<int> counter_{0};
};

TEST(ECThreads, ConcurrentSignAndVerify) {
  CounterRandom random;
  TMPRandomSource* previous = SetMPRandomSource(&random);
  const char* curves[] = {"1.2.840.10045.3.1.7", "1.3.132.0.34"};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      TECPrivateKey priv;
      TECPublicKey pub;
      LoadNamedCurve(curves[t % 2], priv.Curve);
      ECCurveCopy(priv.Curve, pub.Curve);
      priv.S.reset(IntToMPInt(1000 + t));
      ECScalarMul(priv.S, priv.Curve.G, priv.Curve, pub.W);
      for (int i = 0; i < 10; ++i) {
        const std::string msg = "thread " + std::to_string(t) + " " + std::to_string(i);
        std::uint8_t sig[120];
        const std::size_t n =
            ECSSASignatureGeneration(priv, msg.data(), msg.size(), sizeof sig, sig, true, haSHA256);
        if (!ECSSASignatureVerification(pub, msg.data(), msg.size(), haSHA256, true, n, sig))
          ++wrong;
        sig[n - 1] ^= 1;
        if (ECSSASignatureVerification(pub, msg.data(), msg.size(), haSHA256, true, n, sig))
          ++wrong;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  SetMPRandomSource(previous);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace halvex
