// The message encodings on their own: exact layouts, the strictness of the
// verifiers, MGF1 known answers, EMSR3 message recovery and the errors.
#include "tests/mp/if/if_test_support.h"

namespace halvex::if_test {
namespace {

// Exercises the message encoders and their verifiers directly on integers, with a bit length in
// place of a key. Layout tests build the expected block by hand and compare it with the encoder's
// integer written out at fixed width. Verifier tests start from a good encoding, change one thing
// and expect false. Broken size preconditions assert when encoding but give false when verifying,
// whereas an unsupported hash or a short output buffer raises an exception whose exact text is
// checked. Salted encodings draw from the installed random source, so those tests create a seeded
// one first.
MPInt FromBytes(const Bytes& bytes) {
  MPInt f;
  OctetsToMPInt(f.ref(), bytes.data(), bytes.size());
  return f;
}

// An integer does not keep leading zero bytes. Writing it at a fixed length puts them back, so the
// hex strings compare position by position.
Bytes ToFixed(PMPInteger f, std::size_t length) {
  Bytes out(length);
  MPIntToOctets(f, out.data(), length);
  return out;
}

Bytes Digest(THashAlgorithm hash, const std::string& message) {
  return ToBytes(DigestOf(hash, message));
}

// The PKCS #1 v1.5 block in L bytes: 01 FF.. 00 prefix digest.
Bytes PKCS1Block(std::size_t length, const Bytes& prefix, const Bytes& digest) {
  // Filling with FF first leaves only the other fields to write. With length 255, a 19-byte prefix
  // and a 32-byte digest, the zero byte lands at 255 - 19 - 32 - 1 = 203, the prefix at 204 and
  // the digest at 223. The length must leave room for the 01 and 00 bytes too, or the index wraps
  // around.
  Bytes block(length, 0xFF);
  block[0] = 0x01;
  block[length - prefix.size() - digest.size() - 1] = 0x00;
  std::copy(prefix.begin(), prefix.end(), block.end() - prefix.size() - digest.size());
  std::copy(digest.begin(), digest.end(), block.end() - digest.size());
  return block;
}

// Its length of 19 bytes is relied on again where the prefix is corrupted by offset.
const Bytes kSHA256Prefix = FromHex("3031300d060960864801650304020105000420");
constexpr std::uint32_t kEmBits = 2047;  // a 2048-bit modulus
// The division drops the 7 odd bits, so the block starts at the 01 byte and the zero byte that
// precedes it in a 256-byte signature block is not part of it.
constexpr std::size_t kL = kEmBits / 8;  // 255 bytes

TEST(EMSA3, LayoutOfTheBlock) {
  const Bytes digest = Digest(haSHA256, "abc");
  MPInt f;
  EMSA3(digest.data(), digest.size(), haSHA256, kEmBits, f.ref());
  EXPECT_EQ(ToHex(ToFixed(f, kL)), ToHex(PKCS1Block(kL, kSHA256Prefix, digest)));
  // SHA-224 has no prefix: the digest follows the zero byte.
  const Bytes d224 = Digest(haSHA224, "abc");
  EMSA3(d224.data(), d224.size(), haSHA224, kEmBits, f.ref());
  EXPECT_EQ(ToHex(ToFixed(f, kL)), ToHex(PKCS1Block(kL, {}, d224)));
}

TEST(EMSA3, VerifierAcceptsOnlyTheExactBlock) {
  const Bytes digest = Digest(haSHA256, "abc");
  const Bytes good = PKCS1Block(kL, kSHA256Prefix, digest);
  struct Case {
    const char* what;
    Bytes block;
    bool valid;
  };
  std::vector<Case> cases;
  cases.push_back({"the block", good, true});
  Bytes b = good;
  // The FF run covers indices 1 to 202, so this byte is well inside it.
  b[10] = 0xFE;
  cases.push_back({"non-FF padding byte", b, false});
  b = good;
  b[0] = 0x02;
  cases.push_back({"block type 2", b, false});
  b = good;
  // 255 - 32 - 19 + 5 = 209 is the sixth byte of the prefix, which starts at 204.
  b[kL - 32 - 19 + 5] ^= 0x01;
  cases.push_back({"wrong DigestInfo prefix", b, false});
  b = PKCS1Block(kL, FromHex("302f300b0609608648016503040201040020"), digest);
  cases.push_back({"DigestInfo without NULL", b, false});
  // A bare digest is right for a hash without a prefix, as with SHA-224 above, but SHA-256 has one
  // and must not be accepted without it.
  b = PKCS1Block(kL, {}, digest);
  cases.push_back({"no DigestInfo", b, false});
  b = good;
  b.back() ^= 0x80;
  cases.push_back({"wrong digest", b, false});
  // The integer does not fit the 255-byte block: its top byte would be
  // dropped, turning 2A 01 FF .. into 01 FF ...
  b = good;
  b.insert(b.begin(), 0x2A);
  cases.push_back({"extra top byte 2A", b, false});
  // FromBytes yields the same integer as for the good block, because a leading zero adds nothing
  // to the value. The verifier cannot tell them apart, so this case is valid.
  b = good;
  b.insert(b.begin(), 0x00);
  cases.push_back({"leading zero byte", b, true});
  for (const Case& c : cases) {
    MPInt f = FromBytes(c.block);
    EXPECT_EQ(EMSA3Verification(f, digest.data(), digest.size(), haSHA256, kEmBits), c.valid)
        << c.what;
  }
}

TEST(EMSA3, PreconditionsAssertWhenEncodingAndFailWhenVerifying) {
  const Bytes digest = Digest(haSHA512, "abc");
  // emBits >= 8 (19 + 64) + 80 = 744.
  MPInt f;
  EXPECT_IF_ASSERTION(EMSA3(digest.data(), digest.size(), haSHA512, 743, f.ref()),
                      "Assertion failure");
  // The size is ample here; the digest is one byte short of SHA-512's 64.
  EXPECT_IF_ASSERTION(EMSA3(digest.data(), 63, haSHA512, 2047, f.ref()), "Assertion failure");
  // 744 bits make 93 bytes: 01, eight FF bytes, 00, and 83 bytes of prefix and digest. One bit
  // less would no longer leave room for eight FF bytes.
  EMSA3(digest.data(), digest.size(), haSHA512, 744, f.ref());
  EXPECT_TRUE(EMSA3Verification(f, digest.data(), digest.size(), haSHA512, 744));
  EXPECT_FALSE(EMSA3Verification(f, digest.data(), digest.size(), haSHA512, 743));
  EXPECT_FALSE(EMSA3Verification(f, digest.data(), 63, haSHA512, 744));
  // An identifier without a digest class is verified without a prefix.
  MPInt raw = FromBytes(PKCS1Block(kL, {}, digest));
  EXPECT_TRUE(EMSA3Verification(raw, digest.data(), digest.size(), THashAlgorithm(8), kEmBits));
}

TEST(EMSA3MD5SHA1, LayoutAndChecks) {
  // The two digests are joined into 16 + 20 = 36 bytes, with no prefix in front.
  const Bytes digest = FromHex(ToHex(Digest(haMD5, "abc")) + ToHex(Digest(haSHA1, "abc")));
  MPInt f;
  EMSA3MD5SHA1(digest.data(), digest.size(), 1023, f.ref());
  EXPECT_EQ(ToHex(ToFixed(f, 127)), ToHex(PKCS1Block(127, {}, digest)));
  EXPECT_TRUE(EMSA3MD5SHA1Verification(f, digest.data(), digest.size(), 1023));
  EXPECT_FALSE(EMSA3MD5SHA1Verification(f, digest.data(), 35, 1023));
  // The least size is 8 * 36 + 80 = 368 bits, the same rule as for EMSA3 with an empty prefix, so
  // 367 is just too small.
  EXPECT_FALSE(EMSA3MD5SHA1Verification(f, digest.data(), digest.size(), 367));
  EXPECT_IF_ASSERTION(EMSA3MD5SHA1(digest.data(), 35, 1023, f.ref()), "Assertion failure");
  EXPECT_IF_ASSERTION(EMSA3MD5SHA1(digest.data(), 36, 367, f.ref()), "Assertion failure");
  EMSA3MD5SHA1(digest.data(), 36, 368, f.ref());
}

TEST(EMSA2, LayoutForBothHashesAndTheEmptyMessage) {
  struct Case {
    THashAlgorithm hash;
    bool empty;
    std::uint8_t first, trailer;
  };
  // The first byte records whether the message was empty, and the byte before the final CC
  // identifies the hash.
  const Case cases[] = {
      {haSHA1, false, 0x6B, 0x33}, {haSHA1, true, 0x4B, 0x33}, {haRipeMD160, false, 0x6B, 0x31}};
  for (const Case& c : cases) {
    const Bytes digest = Digest(c.hash, c.empty ? "" : "abc");
    MPInt f;
    EMSA2(digest.data(), digest.size(), c.hash, 1023, c.empty, f.ref());
    // 1023 bits take 128 bytes. BB padding fills what the other fields leave: BA goes to index
    // 105, the 20 digest bytes to 106 to 125, and the two trailer bytes to 126 and 127.
    Bytes expected(128, 0xBB);
    expected[0] = c.first;
    expected[128 - 23] = 0xBA;
    std::copy(digest.begin(), digest.end(), expected.end() - 22);
    expected[126] = c.trailer;
    expected[127] = 0xCC;
    EXPECT_EQ(ToHex(ToFixed(f, 128)), ToHex(expected));
    EXPECT_TRUE(EMSA2Verification(f, digest.data(), digest.size(), c.hash, 1023, c.empty));
    // The digest is unchanged, so the first byte alone must give the wrong flag away.
    EXPECT_FALSE(EMSA2Verification(f, digest.data(), digest.size(), c.hash, 1023, !c.empty));
  }
}

TEST(EMSA2, UnsuitableKeySizesAndHashesAssertWhenEncodingAndFailWhenVerifying) {
  const Bytes digest = Digest(haSHA1, "abc");
  MPInt f;
  EMSA2(digest.data(), digest.size(), haSHA1, 1023, false, f.ref());
  const Bytes d256 = Digest(haSHA256, "abc");
  struct Case {
    const Bytes* digest;
    THashAlgorithm hash;
    std::uint32_t em_bits;
  };
  // The 183 case is 7 mod 8 like a good size, but yields just 23 bytes. The first byte, BA, the
  // digest and the trailer need 1 + 1 + 20 + 2 = 24, which 191 bits would give.
  const Case cases[] = {{&digest, haSHA1, 1024},  // not 7 mod 8
                        {&digest, haSHA1, 1022},
                        {&digest, haSHA1, 183},   // not above 190
                        {&d256, haSHA256, 1023},  // not an X9.31 hash
                        {&digest, haMD5, 1023}};
  for (const Case& c : cases) {
    EXPECT_FALSE(
        EMSA2Verification(f, c.digest->data(), c.digest->size(), c.hash, c.em_bits, false));
    // The encoder writes to its own integer so that f stays a real encoding for the verifier in
    // the next pass.
    MPInt g;
    EXPECT_IF_ASSERTION(
        EMSA2(c.digest->data(), c.digest->size(), c.hash, c.em_bits, false, g.ref()),
        "Assertion failure");
  }
}

TEST(MGF1, PublishedExamples) {
  struct Case {
    const char* seed;
    THashAlgorithm hash;
    std::size_t length;
    const char* mask;
  };
  // The two "foo" rows show that a shorter mask is the start of a longer one. Fifty bytes from
  // SHA-256 take two 32-byte outputs, the second cut to 18.
  const Case cases[] = {
      {"foo", haSHA1, 3, "1ac907"},
      {"foo", haSHA1, 5, "1ac9075cd4"},
      {"bar", haSHA1, 5, "bc0c655e01"},
      {"bar", haSHA256, 50,
       "382576a7841021cc28fc4c0948753fb8312090cea942ea4c4e735d10dc724b155f9f6069f289d61daca0cb"
       "814502ef04eae1"},
  };
  for (const Case& c : cases) {
    Bytes mask(c.length);
    // The seed length is fixed at 3, so a new row needs a three-character seed.
    MGF1(c.seed, 3, c.hash, c.length, mask.data());
    EXPECT_EQ(ToHex(mask), c.mask) << c.seed;
  }
  std::uint8_t out[4];
  try {
    MGF1("x", 1, THashAlgorithm(8), 4, out);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "MGF1: Unsupported hash algorithm");
  }
}

TEST(EMSA4, TrailerAndSaltFollowTheHash) {
  SeededRandom random(1);
  struct Case {
    THashAlgorithm hash;
    const char* trailer;
  };
  const Case cases[] = {{haSHA256, "bc"}, {haSHA1, "33cc"}, {haRipeMD160, "31cc"},
                        {haSHA512, "bc"}, {haMD5, "bc"},    {haSHA224, "bc"}};
  for (const Case& c : cases) {
    const Bytes digest = Digest(c.hash, "abc");
    MPInt f;
    EMSA4(digest.data(), digest.size(), c.hash, kEmBits, c.hash, f.ref());
    const std::string hex = ToHex(ToFixed(f, 256));
    // The trailer is compared as hex text, so its length counts digits: two for BC, four for the
    // two-byte kind.
    EXPECT_EQ(hex.substr(hex.size() - std::string(c.trailer).size()), c.trailer);
    EXPECT_TRUE(EMSA4Verification(f, digest.data(), digest.size(), c.hash, kEmBits, c.hash));
    // The salt is as long as the digest: EMSR3 with that salt length and
    // nothing recovered accepts the encoding, one byte less does not.
    const std::size_t hlen = digest.size();
    // Starting from 99 makes the later check for 0 prove that the verifier set the length.
    std::size_t m1_length = 99;
    EXPECT_TRUE(EMSR3Verification(f, nullptr, 0, m1_length, digest.data(), hlen, kEmBits, hlen,
                                  IsX931Hash(c.hash), c.hash, c.hash));
    EXPECT_EQ(m1_length, 0u);
    // With the salt taken as one byte shorter, its first byte would read as a one-byte hidden
    // message, so this call is given a buffer.
    std::uint8_t m1[8];
    EXPECT_FALSE(EMSR3Verification(f, m1, sizeof m1, m1_length, digest.data(), hlen, kEmBits,
                                   hlen - 1, IsX931Hash(c.hash), c.hash, c.hash));
    // The conditional always picks a hash other than the one used for the mask: SHA-1 for SHA-256,
    // and SHA-256 for the rest.
    EXPECT_FALSE(EMSA4Verification(f, digest.data(), digest.size(), c.hash, kEmBits,
                                   c.hash == haSHA256 ? haSHA1 : haSHA256))
        << "another MGF hash";
    Bytes other = digest;
    other[0] ^= 1;
    EXPECT_FALSE(EMSA4Verification(f, other.data(), other.size(), c.hash, kEmBits, c.hash));
  }
}

TEST(EMSA4, EncodedMessageStartingWithAZeroByteVerifies) {
  SeededRandom random(7);
  const Bytes digest = Digest(haSHA256, "zero");
  int found = 0;
  // Roughly one encoding in 256 passes the filter below, so 4000 attempts should give about 15,
  // and the loop stops at two. The count is checked afterwards, so the test cannot pass without
  // having tried any.
  for (int attempt = 0; attempt < 4000 && found < 2; ++attempt) {
    MPInt f;
    EMSA4(digest.data(), digest.size(), haSHA256, kEmBits, haSHA256, f.ref());
    // Of the 2047 bits, the first of 256 bytes holds just seven. A value of at most 2039 bits
    // therefore has that byte zero.
    if (MPMSB(f) > kEmBits - 8) continue;  // the first byte is not zero
    ++found;
    EXPECT_TRUE(EMSA4Verification(f, digest.data(), digest.size(), haSHA256, kEmBits, haSHA256));
  }
  EXPECT_EQ(found, 2);
}

TEST(EMSA4, BitsAboveEmBitsAndTooSmallKeysAreRejected) {
  SeededRandom random(2);
  const Bytes digest = Digest(haSHA512, "abc");
  MPInt f;
  // The least size makes 130 bytes: 64 of salt, 64 of hash, the 01 byte and the trailer, with no
  // padding bytes to spare.
  EMSA4(digest.data(), digest.size(), haSHA512, 1033, haSHA512, f.ref());
  EXPECT_TRUE(EMSA4Verification(f, digest.data(), digest.size(), haSHA512, 1033, haSHA512));
  // 8 (64 + 64) + 9 = 1033 is the least emBits for SHA-512.
  EXPECT_FALSE(EMSA4Verification(f, digest.data(), digest.size(), haSHA512, 1032, haSHA512));
  EXPECT_IF_ASSERTION(EMSA4(digest.data(), digest.size(), haSHA512, 1032, haSHA512, f.ref()),
                      "Assertion failure");
  // A bit above emBits (the cleared leftmost bits) makes it invalid.
  MPInt high(IntToMPInt(1));
  // This sets the first bit beyond the 1033 allowed. As f lies wholly below it, the addition
  // leaves the encoding's own bits alone.
  MPShl(high, 1033);
  MPAdd(high, f);
  EXPECT_FALSE(EMSA4Verification(high, digest.data(), digest.size(), haSHA512, 1033, haSHA512));
}

TEST(EMSR3, RecoversTheHiddenPartAndEMSA4RejectsItWithoutAnError) {
  SeededRandom random(3);
  const Bytes m1 = ToBytes("recover me"), m2 = ToBytes("the rest");
  const Bytes digest = m2;  // EMSA4 treats M2 as the digest
  for (bool two_byte : {false, true}) {
    SCOPED_TRACE(two_byte ? "two-byte trailer" : "BC trailer");
    MPInt f;
    // A 20-byte salt is what EMSA4 uses with SHA-1, so in the two-byte round the hidden part is
    // all that sets this apart from an EMSA4 encoding.
    EMSR3(m1.data(), m1.size(), m2.data(), m2.size(), kEmBits, 20, two_byte, haSHA1, haSHA1,
          f.ref());
    Bytes out(64);
    std::size_t out_length = 0;
    EXPECT_TRUE(EMSR3Verification(f, out.data(), out.size(), out_length, m2.data(), m2.size(),
                                  kEmBits, 20, two_byte, haSHA1, haSHA1));
    out.resize(out_length);
    EXPECT_EQ(out, m1);
    try {
      std::size_t n = 0;
      // The encoding itself is good, but 5 bytes cannot hold the 10 of M1. That is the caller's
      // error, so it raises instead of returning false.
      EMSR3Verification(f, out.data(), 5, n, m2.data(), m2.size(), kEmBits, 20, two_byte, haSHA1,
                        haSHA1);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "EMSR3Verification: Data buffer too small");
    }
    // The 01 byte sits early (a non-empty M1): not a PSS encoding, and not
    // an error either.
    if (two_byte) {
      // SHA-1 takes the two-byte trailer in EMSA4, so only in this round does the trailer match
      // and the hidden part become the reason for refusal.
      EXPECT_FALSE(EMSA4Verification(f, digest.data(), digest.size(), haSHA1, kEmBits, haSHA1));
    }
    Bytes other = m2;
    other[0] ^= 1;
    std::size_t n = 0;
    EXPECT_FALSE(EMSR3Verification(f, out.data(), 64, n, other.data(), other.size(), kEmBits, 20,
                                   two_byte, haSHA1, haSHA1));
  }
}

TEST(EMSR3, PreconditionsAndUnsupportedHashes) {
  SeededRandom random(4);
  const Bytes m2 = ToBytes("m2");
  MPInt f;
  // 2047 bits are plenty for a 32-byte salt and hash. It is the two-byte trailer that does not go
  // with SHA-256, which is not an X9.31 hash.
  EXPECT_IF_ASSERTION(
      EMSR3(nullptr, 0, m2.data(), 2, kEmBits, 32, true, haSHA256, haSHA256, f.ref()),
      "Assertion failure");
  // 8 (10 + 5 + 20) + 9 = 289.
  const Bytes m1(5, 'a');
  EXPECT_IF_ASSERTION(EMSR3(m1.data(), 5, m2.data(), 2, 288, 10, false, haSHA1, haSHA1, f.ref()),
                      "Assertion failure");
  // 289 bits make 37 bytes: 5 of M1, 10 of salt, 20 of hash, the 01 byte and a one-byte trailer.
  EMSR3(m1.data(), 5, m2.data(), 2, 289, 10, false, haSHA1, haSHA1, f.ref());
  struct Case {
    // Calls are stored unexecuted so that each one runs inside the try block of the loop below.
    std::function<void()> call;
    const char* message;
  };
  const THashAlgorithm none = THashAlgorithm(8);
  std::size_t n = 0;
  std::uint8_t buffer[8];
  const Case cases[] = {
      {[&] { EMSR3(nullptr, 0, m2.data(), 2, kEmBits, 0, false, haSHA1, none, f.ref()); },
       "EMSR3: Unsupported hash algorithm"},
      {[&] { EMSR3Verification(f, buffer, 8, n, m2.data(), 2, kEmBits, 0, false, haSHA1, none); },
       "EMSR3Verification: Unsupported hash algorithm"},
      {[&] { EMSA4(m2.data(), 2, none, kEmBits, haSHA1, f.ref()); },
       "EMSA4: Unsupported hash algorithm"},
      {[&] { EMSA4Verification(f, m2.data(), 2, none, kEmBits, haSHA1); },
       "EMSA4Verification: Unsupported hash algorithm"},
  };
  for (const Case& c : cases) {
    // An assertion would mean that a precondition was hit before the hash was looked at. Its
    // handler comes first so that the one for Exception cannot take it.
    try {
      c.call();
      ADD_FAILURE() << "no error: " << c.message;
    } catch (const EAssertionFailed& e) {
      ADD_FAILURE() << "assertion " << e.what() << " instead of " << c.message;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(EMSR3, SaltComesFromTheInstalledSource) {
  // The old pointer is kept because the source is global to the tests. It goes back in before the
  // seeded one is created.
  TMPRandomSource* previous = SetMPRandomSource(nullptr);
  const Bytes digest = Digest(haSHA256, "abc");
  MPInt f;
  try {
    EMSA4(digest.data(), digest.size(), haSHA256, kEmBits, haSHA256, f.ref());
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Must call CreateGlobalYarrow.");
  }
  SetMPRandomSource(previous);
  // Two encodings of one digest differ (fresh salts).
  SeededRandom random(5);
  MPInt g;
  EMSA4(digest.data(), digest.size(), haSHA256, kEmBits, haSHA256, f.ref());
  EMSA4(digest.data(), digest.size(), haSHA256, kEmBits, haSHA256, g.ref());
  // Digest, size and hashes are the same in both calls, so a difference can only come from the
  // salt.
  EXPECT_NE(MPCompare(f, g), 0);
}

}  // namespace
}  // namespace halvex::if_test
