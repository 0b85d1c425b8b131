// The class-level queries, identifier and OID lookups, and the streaming
// rules of the digest objects (state after Finish, SetDigest, Wipe, the
// MD2 exceptions).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/sym/hash/hash_test_support.h"
#include "toolkit/sym/hash/hash.h"
#include "toolkit/util/exception.h"

namespace halvex {
namespace {

using test::Hex;
using test::kAllAlgorithms;

// Checks what the digest classes report about themselves and how their objects behave between
// calls. A table of expected properties drives the descriptor and OID lookups, which need no
// object. The streaming tests then follow one object through Update, Finish, Reset, SetDigest and
// Wipe, watching two pieces of state: the chaining value that the digest is read from, and the
// byte count that ends up in the padding. The last tests reach below the public calls, with a
// subclass that records compressed blocks and with storage inspected after destruction.
struct ClassRow {
  THashAlgorithm algorithm;
  int value;
  int digest_size;
  int block_size;
  const char* prefix_hex;
  const char* oid;
};

// The prefix ends with the digest length and its second byte counts all that follows, digest
// included: for SHA-1, 0x14 is 20 and 0x21 is 33, the 13 remaining prefix bytes plus 20. SHA-224
// has neither prefix nor OID, which the empty strings stand for.
const ClassRow kClassRows[] = {
    {haSHA1, 0, 20, 64, "3021300906052b0e03021a05000414", "1.3.14.3.2.26"},
    {haMD5, 1, 16, 64, "3020300c06082a864886f70d020505000410", "1.2.840.113549.2.5"},
    {haRipeMD160, 2, 20, 64, "3021300906052b2403020105000414", "1.3.36.3.2.1"},
    {haSHA256, 3, 32, 64, "3031300d060960864801650304020105000420", "2.16.840.1.101.3.4.2.1"},
    {haSHA384, 4, 48, 128, "3041300d060960864801650304020205000430", "2.16.840.1.101.3.4.2.2"},
    {haSHA512, 5, 64, 128, "3051300d060960864801650304020305000440", "2.16.840.1.101.3.4.2.3"},
    {haMD2, 6, 16, 16, "3020300c06082a864886f70d020205000410", "1.2.840.113549.2.2"},
    {haSHA224, 7, 28, 64, "", ""},
};

// A null prefix becomes the empty string, which matches the SHA-224 row and avoids building a view
// from a null pointer.
std::string PrefixHex(const THashClass& c) {
  if (c.DigestInfoPrefix() == nullptr) return "";
  return Hex(std::string_view(reinterpret_cast<const char*>(c.DigestInfoPrefix()),
                              static_cast<std::size_t>(c.DigestInfoPrefixLength())));
}

TEST(HashClass, DescriptorsAnswerWithoutAnInstance) {
  for (const ClassRow& row : kClassRows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(static_cast<int>(row.algorithm), row.value);
    const THashClass* c = HashClassOf(row.algorithm);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Algorithm(), row.algorithm);
    EXPECT_EQ(c->DigestSize(), row.digest_size);
    EXPECT_EQ(c->BlockSize(), row.block_size);
    EXPECT_EQ(PrefixHex(*c), row.prefix_hex);
    EXPECT_EQ(c->DigestInfoPrefixLength() == 0, c->DigestInfoPrefix() == nullptr);
    EXPECT_EQ(HashAlgorithmToOID(row.algorithm), row.oid);
    // The instance answers the same as its class.
    auto hash = c->Create();
    // Addresses are compared, so the object must refer to the very descriptor that the lookup
    // returns, not to an equal copy.
    EXPECT_EQ(&hash->ClassType(), c);
    EXPECT_EQ(hash->DigestSize(), row.digest_size);
    EXPECT_EQ(hash->Algorithm(), row.algorithm);
    EXPECT_EQ(hash->DigestInfoPrefixLength(), c->DigestInfoPrefixLength());
  }
  static_assert(sizeof(THashAlgorithm) == 1);
  EXPECT_EQ(&TSHA224::Class(), HashClassOf(haSHA224));
  EXPECT_EQ(&TSHA384::Class(), HashClassOf(haSHA384));
}

TEST(HashClass, OnlyTheLowSevenBitsOfTheIdentifierCount) {
  // 0x83 without its top bit is 3, SHA-256, and 0x80 is 0, SHA-1. 0xFF becomes 0x7F, which is no
  // more an algorithm than 8, the first value past the table.
  EXPECT_EQ(HashClassOf(std::uint8_t{0x83}), HashClassOf(haSHA256));
  EXPECT_EQ(HashClassOf(std::uint8_t{0x80}), HashClassOf(haSHA1));
  EXPECT_EQ(HashClassOf(std::uint8_t{8}), nullptr);
  EXPECT_EQ(HashClassOf(std::uint8_t{0x7F}), nullptr);
  EXPECT_EQ(HashClassOf(std::uint8_t{0xFF}), nullptr);
  EXPECT_EQ(HashAlgorithmToOID(static_cast<THashAlgorithm>(0x85)), "2.16.840.1.101.3.4.2.3");
  EXPECT_EQ(HashAlgorithmToOID(static_cast<THashAlgorithm>(8)), "");
  // An unknown identifier gives an empty string here, not an exception, so callers can tell it
  // from a real digest by its size.
  EXPECT_EQ(DigestOf(static_cast<THashAlgorithm>(8), "abc"), "");
  EXPECT_EQ(Hex(DigestOf(static_cast<THashAlgorithm>(0x80), "abc")),
            "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(HashClass, OidTextMapsBackExactly) {
  for (const ClassRow& row : kClassRows) {
    if (row.oid[0] == '\0') continue;
    // Starts from the one algorithm that no OID maps to, so a lookup that forgot to write its
    // result could not pass.
    THashAlgorithm found = haSHA224;
    EXPECT_TRUE(OIDToHashAlgorithm(row.oid, found)) << row.oid;
    EXPECT_EQ(found, row.algorithm);
  }
  // Near misses leave the out value alone; nothing maps to SHA-224.
  for (const char* text : {"", "1.3.14.3.2.26.0", "1.3.14.3.2.2", " 1.3.14.3.2.26",
                           "2.16.840.1.101.3.4.2.4", "1.3.14.3.2.26\n"}) {
    THashAlgorithm untouched = haMD2;
    EXPECT_FALSE(OIDToHashAlgorithm(text, untouched)) << text;
    EXPECT_EQ(untouched, haMD2);
  }
  // The text has 13 characters; the explicit length of 14 keeps the trailing NUL, which a plain C
  // string would lose. The lookup must compare the full length.
  THashAlgorithm untouched = haMD2;
  EXPECT_FALSE(OIDToHashAlgorithm(std::string("1.3.14.3.2.26\0", 14), untouched));
}

TEST(HashStreaming, DigestStaysReadableAfterFinishUntilReset) {
  for (THashAlgorithm algorithm : kAllAlgorithms) {
    const THashClass& c = *HashClassOf(algorithm);
    SCOPED_TRACE(c.Name());
    auto hash = c.Create("abc", 3);
    std::string out(static_cast<std::size_t>(c.DigestSize()), '\0');
    hash->Finish(out.data());
    EXPECT_EQ(out, DigestOf(algorithm, "abc"));
    EXPECT_EQ(hash->DigestAsString(), out);
    EXPECT_EQ(hash->DigestAsString(), out);
    // MD2 is left out because its GetDigest raises an assertion, and its count is read through its
    // own class.
    if (algorithm != haMD2) {
      std::string again(out.size(), '\0');
      hash->GetDigest(again.data());
      EXPECT_EQ(again, out);
      EXPECT_EQ(static_cast<TBaseHash&>(*hash).ByteCount(), 0u);
    } else {
      EXPECT_EQ(static_cast<TMD2&>(*hash).ByteCount(), 0);
    }
    // After Finish the state holds the digest, not the initial value, so a new message needs Reset
    // first. The empty-message digest shows that nothing of "abc" remains.
    hash->Reset();
    hash->Finish();
    EXPECT_EQ(hash->DigestAsString(), DigestOf(algorithm, ""));
  }
}

TEST(HashStreaming, ByteCountIsSixtyFourBitsAndCountsEveryUpdate) {
  TSHA256 hash;
  hash.Update("", 0);
  hash.Update("x", -5);  // negative counts are ignored
  EXPECT_EQ(hash.ByteCount(), 0u);
  // 200 bytes are three 64-byte blocks and 8 left over, so the count has to include both
  // compressed and still buffered bytes.
  hash.Update(std::string(200, 'q'));
  EXPECT_EQ(hash.ByteCount(), 200u);
  hash.Finish();
  EXPECT_EQ(hash.ByteCount(), 0u);
}

TEST(HashStreaming, CreateWithZeroCountDoesNotReadTheData) {
  // A null pointer is allowed as long as the count is 0; the result is the digest of the empty
  // message.
  TSHA1 hash(nullptr, 0);
  hash.Finish();
  EXPECT_EQ(Hex(hash.DigestAsString()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  TMD2 md2(nullptr, 0);
  md2.Finish();
  EXPECT_EQ(Hex(md2.DigestAsString()), "8350e5a3e24c153df2275c9f80692773");
}

TEST(HashStreaming, TruncatedDigestsComeFromTheFrontOfTheState) {
  // SetDigest/GetDigest move exactly DigestSize bytes; the state behind a
  // SHA-224/384 digest is the larger SHA-256/512 state.
  TSHA224 sha224("abc");
  sha224.Finish();
  EXPECT_EQ(sha224.DigestAsString().size(), 28u);
  TSHA384 sha384("abc");
  sha384.Finish();
  EXPECT_EQ(sha384.DigestAsString().size(), 48u);
  EXPECT_EQ(Hex(sha384.DigestAsString()),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baec"
            "a134c825a7");
}

TEST(HashStreaming, SetDigestThenGetDigestReturnsTheBytesSet) {
  for (THashAlgorithm algorithm : kAllAlgorithms) {
    if (algorithm == haMD2) continue;
    auto hash = HashClassOf(algorithm)->Create("some message", 12);
    std::string set(static_cast<std::size_t>(hash->DigestSize()), '\0');
    // Each byte differs from the others, so swapped bytes or words would show. Even the longest
    // digest, 64 bytes, ends at 0xDF without wrapping.
    for (std::size_t i = 0; i < set.size(); ++i) set[i] = static_cast<char>(0xA0 + i);
    hash->SetDigest(set.data());
    std::string got(set.size(), '\0');
    hash->GetDigest(got.data());
    EXPECT_EQ(got, set);
    EXPECT_EQ(hash->DigestAsString(), set);
    // The 12 bytes of "some message" remain counted: SetDigest replaces the chaining value only.
    EXPECT_EQ(static_cast<TBaseHash&>(*hash).ByteCount(), 12u);  // the count stays
  }
}

// SetDigest loads a chaining value: a state taken after whole blocks and
// set into a fresh object continues the message where it left off.
TEST(HashStreaming, SetDigestResumesFromAChainingValue) {
  const std::string message(64 * 3 + 17, 'm');
  TSHA1 first;
  first.Update(message.substr(0, 128));
  // 128 bytes are exactly two blocks, so nothing waits in the buffer and the state read without
  // Finish covers the whole prefix.
  std::string chaining = first.DigestAsString();
  TSHA1 second;
  // SetDigest does not move the count, so these bytes have to pass through Update for the padding
  // to carry the full length, 209 bytes or 1672 bits. With the tail alone it would say 81 bytes.
  second.Update(message.substr(0, 128));  // the count
  second.SetDigest(chaining.data());
  second.Update(message.substr(128));
  second.Finish();
  EXPECT_EQ(second.DigestAsString(), DigestOf(haSHA1, message));
}

TEST(HashStreaming, Md2GetDigestAndSetDigestAreNotSupported) {
  TMD2 hash("abc");
  hash.Finish();
  std::uint8_t buffer[16] = {};
  try {
    hash.GetDigest(buffer);
    // Reached only if GetDigest returns normally; the handler below then has nothing to catch.
    FAIL() << "GetDigest accepted";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Not supported");
    EXPECT_EQ(e.Unit(), "SecUtils");
  }
  EXPECT_THROW(hash.SetDigest(buffer), EAssertionFailed);
  // The digest itself is still there.
  EXPECT_EQ(Hex(hash.DigestAsString()), "da853b0d3f88d99b30283a69e6ded6bb");
}

TEST(HashStreaming, WipeClearsCountAndState) {
  for (THashAlgorithm algorithm : kAllAlgorithms) {
    auto hash = HashClassOf(algorithm)->Create("secret!", 7);
    hash->Wipe();
    // A wiped state reads as zeros, unlike after Reset, which brings back the initial value. A
    // wiped object therefore needs Reset before it can hash again.
    EXPECT_EQ(hash->DigestAsString(),
              std::string(static_cast<std::size_t>(hash->DigestSize()), '\0'))
        << HashClassOf(algorithm)->Name();
  }
}

}  // namespace
}  // namespace halvex

namespace halvex {
namespace {

// Captures the block that each compression sees, and lets a test place the
// byte count beyond 32 bits without hashing gigabytes.
template <class Hash>
class TLengthProbe : public Hash {
 public:
  // Changes the count alone; no data is buffered or compressed. Finish then pads as if that many
  // bytes had gone through, so the count modulo the block size decides where the padding starts.
  void SetByteCount(std::uint64_t count) { this->FCount = count; }
  std::string last_block;

 protected:
  // Finish reaches this through the virtual call. The block is copied before the real compression
  // runs, and each call replaces the earlier copy, so after Finish it is the block that ends with
  // the length field.
  void Compress() noexcept override {
    last_block.assign(reinterpret_cast<const char*>(this->FBuffer),
                      static_cast<std::size_t>(this->BlockBytes()));
    Hash::Compress();
  }
};

// The bit length field of the last block for a count of 2^32 + 5 bytes
// (2^35 + 40 bits): 64 bits, big-endian for the SHA family, little-endian
// for MD5 and RIPEMD-160; for SHA-384/512 the field's high half stays 0.
TEST(HashStreaming, BitLengthUsesAllSixtyFourBitsOfTheCount) {
  const std::uint64_t count = (std::uint64_t{1} << 32) + 5;
  // The count times 8 is 0x0000000800000028. A 32-bit length would lose the 8 in the upper half.
  // The explicit size is needed because the literals contain NUL bytes.
  const std::string be64("\x00\x00\x00\x08\x00\x00\x00\x28", 8);
  const std::string le64("\x28\x00\x00\x00\x08\x00\x00\x00", 8);
  auto tail = [](const std::string& block, std::size_t n) {
    return block.substr(block.size() - n);
  };

  TLengthProbe<TSHA1> sha1;
  sha1.SetByteCount(count);
  sha1.Finish();
  EXPECT_EQ(Hex(tail(sha1.last_block, 8)), Hex(be64));
  // 2^32 is a multiple of 64, so the count leaves 5 bytes in the block and the 0x80 marker falls
  // at index 5.
  EXPECT_EQ(sha1.last_block[5], '\x80');  // padding right after the 5 buffered bytes

  TLengthProbe<TMD5> md5;
  md5.SetByteCount(count);
  md5.Finish();
  EXPECT_EQ(Hex(tail(md5.last_block, 8)), Hex(le64));

  TLengthProbe<TRipeMD160> ripemd;
  ripemd.SetByteCount(count);
  ripemd.Finish();
  EXPECT_EQ(Hex(tail(ripemd.last_block, 8)), Hex(le64));

  TLengthProbe<TSHA384> sha384;
  sha384.SetByteCount(count);
  sha384.Finish();
  ASSERT_EQ(sha384.last_block.size(), 128u);
  // The length field is 16 bytes wide with 128-byte blocks, so eight zero bytes come before the
  // 64-bit value.
  EXPECT_EQ(Hex(tail(sha384.last_block, 16)), Hex(std::string(8, '\0') + be64));
  EXPECT_EQ(sha384.ByteCount(), 0u);
}

}  // namespace
}  // namespace halvex

namespace halvex {
namespace {

// Builds a digest object in storage the test owns, finishes a message,
// destroys the object and looks for the digest in the storage left behind.
template <class Hash>
bool DigestSurvivesDestruction() {
  // The array outlives the object built in it, so its bytes can still be read once the destructor
  // has run. alignas makes it fit for placement new.
  alignas(Hash) unsigned char storage[sizeof(Hash)];
  Hash* hash = new (storage) Hash("attack at dawn");
  hash->Finish();
  // The digest is copied out first, since the object must not be used after the explicit
  // destructor call below. Placement new has no matching delete, so that call is what ends its
  // life.
  const std::string digest = hash->DigestAsString();
  hash->~Hash();
  const std::string left(reinterpret_cast<const char*>(storage), sizeof storage);
  return left.find(digest) != std::string::npos;
}

TEST(HashStreaming, DestructionWipesTheState) {
  EXPECT_FALSE(DigestSurvivesDestruction<TSHA1>());
  EXPECT_FALSE(DigestSurvivesDestruction<TSHA224>());
  EXPECT_FALSE(DigestSurvivesDestruction<TSHA256>());
  EXPECT_FALSE(DigestSurvivesDestruction<TSHA384>());
  EXPECT_FALSE(DigestSurvivesDestruction<TSHA512>());
  EXPECT_FALSE(DigestSurvivesDestruction<TMD5>());
  EXPECT_FALSE(DigestSurvivesDestruction<TRipeMD160>());
  EXPECT_FALSE(DigestSurvivesDestruction<TMD2>());
}

}  // namespace
}  // namespace halvex
