// Bounded random integers over a deterministic source.
#include <gtest/gtest.h>

#include <set>

#include "tests/mp/int/mp_oracle.h"

namespace {

using namespace halvex;
using namespace mp_test;

TEST(MpRandom, DrawsStayInRangeAndCoverIt) {
  TMPByteRandomSource source(SeededBytes(0x5eed0401));
  for (const char* bound : {"1", "2", "3", "FFFFFFFF", "100000000", "100000001",
                            "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"}) {
    Bn ub = BnFromHex(bound);
    MPInt u(FromBn(ub.get()));
    bool low = false, high = false;
    Bn half = NewBn();
    BN_rshift1(half.get(), ub.get());
    for (int i = 0; i < 400; ++i) {
      MPInt x;
      MPRandomBound(x.ref(), nullptr, u, source);
      Bn xb = ToBn(x);
      ASSERT_FALSE(BN_is_negative(xb.get()));
      ASSERT_LT(BN_cmp(xb.get(), ub.get()), 0) << bound;
      // The size follows the bound and not the value drawn, so small draws keep their leading zero
      // limbs.
      ASSERT_EQ(x->Size, std::max<std::uint32_t>((MPMSB(u) + 31) / 32, 1));
      (BN_cmp(xb.get(), half.get()) < 0 ? low : high) = true;
    }
    EXPECT_TRUE(high) << bound;
    // For bound 1 the half is 0 and the one possible draw, 0, is not below it, so low stays unset.
    if (!BN_is_one(ub.get())) {
      EXPECT_TRUE(low) << bound;
    }
  }
}

TEST(MpRandom, WithLowerBound) {
  TMPByteRandomSource source(SeededBytes(0x5eed0402));
  MPInt lo(IntToMPInt(-5)), hi(IntToMPInt(5));
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) {
    MPInt x;
    MPRandomBound(x.ref(), lo, hi, source);
    const int v = std::stoi(MPIntToDec(x));
    ASSERT_GE(v, -5);
    ASSERT_LT(v, 5);
    seen.insert(MPIntToDec(x));
  }
  // The range is -5 to 4, ten values, and 500 draws make a missed one practically impossible.
  EXPECT_EQ(seen.size(), 10u);
  try {
    MPInt x;
    MPRandomBound(x.ref(), hi, hi, source);
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "XMin must be less than XUBound");
  }
}

TEST(MpRandom, SourceIsInstalledProcessWideAndReproducible) {
  MPInt bound(IntToMPInt(1000000)), x, y;
  TMPRandomSource* previous = SetMPRandomSource(nullptr);
  try {
    MPRandomBound(x.ref(), nullptr, bound);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Must call CreateGlobalYarrow.");
  }
  // Equal seeds yield equal byte streams, so x and y agree when each draw reads the installed
  // source from its start.
  TMPByteRandomSource a(SeededBytes(7)), b(SeededBytes(7));
  SetMPRandomSource(&a);
  MPRandomBound(x.ref(), nullptr, bound);
  SetMPRandomSource(&b);
  MPRandomBound(y.ref(), nullptr, bound);
  EXPECT_EQ(MPIntToDec(x), MPIntToDec(y));
  // Done before a and b go out of scope, as the process-wide pointer would otherwise outlive them.
  SetMPRandomSource(previous);
  try {
    a.RandomMPInt(x.ref(), 0);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "HighBit must be non-zero.");
  }
  // 33 bits need two limbs, and the top one, Limbs()[0], holds a single bit, hence at most 1.
  a.RandomMPInt(x.ref(), 33);
  EXPECT_EQ(x->Size, 2u);
  EXPECT_LE(x->Limbs()[0], 1u);
}

}  // namespace
