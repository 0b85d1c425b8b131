// The pool under load: how many pool slots one 4096-bit exponentiation
// holds at its peak (so how many fit in the pool at once), and 16 threads
// exponentiating at the same time without exhausting it.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

#include "tests/mp/int/mp_oracle.h"

namespace {

using namespace halvex;
using namespace mp_test;

// Measures the pool slots one 4096-bit exponentiation holds, then has 16 threads share the global
// pool. MakeJob prepares the operands and OpenSSL's answer up front, so the measured and threaded
// parts do nothing but exponentiate and compare.
struct Job {
  MPInt base, exponent, modulus;
  std::string want;
};

Job MakeJob(std::uint64_t seed, bool fullExponent) {
  Operands ops(seed);
  Ctx ctx(BN_CTX_new());
  Bn m = ops.Make(Shape::kRandom, 128), b = ops.Make(Shape::kRandom, 128);
  BN_set_bit(m.get(), 0);
  // Bit 0 makes the modulus odd, as MPMontExpMod requires, and bit 4095 fixes its length at
  // exactly 4096 bits.
  BN_set_bit(m.get(), 4095);
  Bn e = fullExponent ? ops.Make(Shape::kRandom, 128) : NewBn();
  if (!fullExponent) BN_set_word(e.get(), 65537);
  Bn r = NewBn();
  BN_mod_exp(r.get(), b.get(), e.get(), m.get(), ctx.get());
  return {MPInt(FromBn(b.get())), MPInt(FromBn(e.get())), MPInt(FromBn(m.get())), Hex(r.get())};
}

TEST(MpLoad, PeakSlotsOfOne4096BitExponentiation) {
  TMPPool& pool = GlobalMPPool();
  for (bool montgomery : {true, false}) {
    Job job = MakeJob(montgomery ? 1 : 2, true);
    // Read after the job is built, so slots its operands occupy are subtracted; the peak must be
    // reset before the exponentiation starts.
    const std::uint32_t before = TMPPoolInspector::SlotsInUse(pool);
    TMPPoolInspector::ResetPeak(pool);
    MPInt r;
    if (montgomery)
      MPMontExpMod(job.base, job.exponent, job.modulus, r.ref());
    else
      MPExpMod(job.base, job.exponent, job.modulus, r.ref());
    ASSERT_EQ(Hex(r), job.want);
    const std::uint32_t peak = TMPPoolInspector::PeakSlotsInUse(pool) - before;
    // The result itself stays allocated: 130 words, five slots.
    EXPECT_EQ(TMPPoolInspector::SlotsInUse(pool) - before, 5u);
    EXPECT_LE(peak, 64u) << "one exponentiation should hold a small share of the pool";
    // The division rounds down, giving whole exponentiations that fit together.
    std::cout << (montgomery ? "MPMontExpMod" : "MPExpMod") << " 4096-bit peak slots " << peak
              << ": " << pool.SlotCount() / peak << " at once fit in " << pool.SlotCount()
              << " slots\n";
  }
}

TEST(MpLoad, SixteenThreadsVerifyingAndSigningAtOnce) {
  constexpr int kThreads = 16;
  std::vector<Job> jobs;
  // The parity of t picks the exponent and t % 4 picks the engine, so four neighbouring threads
  // cover each pairing: t = 1 is Montgomery with 65537, t = 2 is MPExpMod with a full exponent.
  for (int t = 0; t < kThreads; ++t) jobs.push_back(MakeJob(100 + t, t % 2 == 0));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; jobs and failures are shared by reference
    // and outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      // An exception leaving a thread function would end the whole process, so a pool failure is
      // turned into a test failure here.
      try {
        for (int i = 0; i < 2; ++i) {
          MPInt r;
          if (t % 4 < 2)
            MPMontExpMod(jobs[t].base, jobs[t].exponent, jobs[t].modulus, r.ref());
          else
            MPExpMod(jobs[t].base, jobs[t].exponent, jobs[t].modulus, r.ref());
          if (Hex(r) != jobs[t].want) ++failures;
        }
      } catch (const Exception& e) {
        ADD_FAILURE() << e.what();
        ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
