// Published known-answer vectors: FIPS 180-4 (SHA family, with the 448-bit,
// 896-bit and million-'a' messages), RFC 1321 (MD5), RFC 1319 (MD2) and the
// RIPEMD-160 authors' list.
#include <gtest/gtest.h>

#include <string>

#include "tests/sym/hash/hash_test_support.h"
#include "toolkit/sym/hash/hash.h"

namespace halvex {
namespace {

using test::Hex;

// The 56 bytes are one too many for a single 64-byte block: 56 + 1 padding byte + 8 length bytes =
// 65, so the padding spills into a second block in the hashes that use such blocks.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// The same edge for the 128-byte blocks of SHA-384 and SHA-512: 112 + 1 + 16 length bytes = 129,
// one more than a block holds. The adjacent literals join into one string, and its length must
// stay 112 for that edge to be met.
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopq"
    "rs"
    "mnopqrstnopqrstu";
const std::string kAlpha = "abcdefghijklmnopqrstuvwxyz";
// 62 bytes: the message and its padding byte still fit a 64-byte block, but the 8 length bytes do
// not.
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::string kDigits8 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
// 1,000,000 is exactly 15,625 blocks of 64 bytes, so with such blocks the padding makes a block of
// its own. With 128-byte blocks it is 7,812 blocks and a half.
const std::string kMillionA(1000000, 'a');

// One known answer. Exactly one of message and literal is set. The table stores the addresses of
// the long strings above, so rows that share a message do not copy it, and the strings are read
// only once the tests run.
struct Vector {
  THashAlgorithm algorithm;
  const std::string* message;  // nullptr: the literal below
  // Must not be null when message is null, since a std::string is built from it. That construction
  // stops at the first zero byte, so a message containing one has to go through message instead.
  const char* literal;
  // Compared as text with the output of Hex, so the case of the letters matters. It has two
  // characters per digest byte: 40 for SHA-1, 128 for SHA-512.
  const char* digest;
};

// Both tests below walk this table, so a new row is checked in one shot and in pieces without
// further code. The longer digests are split over adjacent literals that the compiler joins; a
// comma slipped between two parts would start a new field.
const Vector kVectors[] = {
    {haSHA1, nullptr, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {haSHA1, nullptr, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {haSHA1, &k448, nullptr, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {haSHA1, &k896, nullptr, "a49b2446a02c645bf419f995b67091253a04a259"},
    {haSHA1, &kMillionA, nullptr, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},

    {haSHA224, nullptr, "", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
    {haSHA224, nullptr, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {haSHA224, &k448, nullptr, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
    {haSHA224, &k896, nullptr, "c97ca9a559850ce97a04a96def6d99a9e0e0e2ab14e6b8df265fc0b3"},
    {haSHA224, &kMillionA, nullptr, "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},

    {haSHA256, nullptr, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {haSHA256, nullptr, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {haSHA256, &k448, nullptr, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {haSHA256, &k896, nullptr, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {haSHA256, &kMillionA, nullptr,
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},

    {haSHA384, nullptr, "",
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b"
     "95b"},
    {haSHA384, nullptr, "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c82"
     "5a7"},
    {haSHA384, &k448, nullptr,
     "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c84"
     "52b"},
    {haSHA384, &k896, nullptr,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746"
     "039"},
    {haSHA384, &kMillionA, nullptr,
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8"
     "985"},

    {haSHA512, nullptr, "",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877ee"
     "c2f6"
     "3b931bd47417a81a538327af927da3e"},
    {haSHA512, nullptr, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fee"
     "bbd4"
     "54d4423643ce80e2a9ac94fa54ca49f"},
    {haSHA512, &k448, nullptr,
     "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789"
     "ca03"
     "1ad85c7a71dd70354ec631238ca3445"},
    {haSHA512, &k896, nullptr,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b54"
     "33ac"
     "7d329eeb6dd26545e96e55b874be909"},
    {haSHA512, &kMillionA, nullptr,
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c"
     "31be"
     "b009c5c2c49aa2e4eadb217ad8cc09b"},

    {haMD5, nullptr, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {haMD5, nullptr, "a", "0cc175b9c0f1b6a831c399e269772661"},
    {haMD5, nullptr, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {haMD5, nullptr, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {haMD5, &kAlpha, nullptr, "c3fcd3d76192e4007dfb496cca67e13b"},
    {haMD5, &kAlnum, nullptr, "d174ab98d277d9f5a5611c2c9f419d9f"},
    {haMD5, &kDigits8, nullptr, "57edf4a22be3c955ac49da2e2107b67a"},

    {haMD2, nullptr, "", "8350e5a3e24c153df2275c9f80692773"},
    {haMD2, nullptr, "a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
    {haMD2, nullptr, "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
    {haMD2, nullptr, "message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
    {haMD2, &kAlpha, nullptr, "4e8ddff3650292ab5a4108c3aa47940b"},
    {haMD2, &kAlnum, nullptr, "da33def2a42df13975352846c30338cd"},
    {haMD2, &kDigits8, nullptr, "d5976f79d83d3a0dc9806c3c66f3efd8"},

    {haRipeMD160, nullptr, "", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
    {haRipeMD160, nullptr, "a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
    {haRipeMD160, nullptr, "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    {haRipeMD160, nullptr, "message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
    {haRipeMD160, &kAlpha, nullptr, "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
    {haRipeMD160, &k448, nullptr, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
    {haRipeMD160, &kAlnum, nullptr, "b0e20b6e3116640286ed3a87a5713079b21f5189"},
    {haRipeMD160, &kDigits8, nullptr, "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    {haRipeMD160, &kMillionA, nullptr, "52783243c1697bdbe16d37f97f68f08325dc1528"},
};

// Returns a copy in either case, so callers need not know which of the two fields holds the
// message. An empty literal gives an empty message, which is a case of its own in the table.
std::string MessageOf(const Vector& v) { return v.message ? *v.message : std::string(v.literal); }

TEST(HashVectors, OneShotMatchesPublishedDigest) {
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row.
  for (const Vector& v : kVectors) {
    const std::string message = MessageOf(v);
    // The trace lasts for one pass of the loop and names the row by algorithm and length, because
    // printing the message itself would put a million characters in the log.
    SCOPED_TRACE(std::string(HashClassOf(v.algorithm)->Name()) + " over " +
                 std::to_string(message.size()) + " bytes");
    EXPECT_EQ(Hex(DigestOf(v.algorithm, message)), v.digest);
  }
}

// The same messages fed in pieces of 1, 7, 64 and 1000 bytes, through the
// descriptor's factory and Finish(out).
TEST(HashVectors, PiecewiseMatchesPublishedDigest) {
  for (const Vector& v : kVectors) {
    const std::string message = MessageOf(v);
    // Sizes 1 and 7 leave partly filled blocks between calls, and 7 does not divide 64 or 128. A
    // piece of 64 is one whole small block or half a large one. A piece of 1000 spans several
    // blocks and leaves a rest: 15 * 64 + 40, or 7 * 128 + 104.
    for (std::size_t piece : {1, 7, 64, 1000}) {
      // Only the million-byte message is over the limit. It still runs with pieces of 64 (15,625
      // updates) and 1000 (1,000 updates).
      if (message.size() > 100000 && piece < 64) continue;  // keep the run short
      SCOPED_TRACE(std::string(HashClassOf(v.algorithm)->Name()) + " in pieces of " +
                   std::to_string(piece));
      // A new object for each piece size, so no state is carried over from the previous pass.
      auto hash = HashClassOf(v.algorithm)->Create();
      // An empty message never enters this loop, so Finish is then called without any Update
      // before it.
      for (std::size_t at = 0; at < message.size(); at += piece) {
        // substr cuts the last piece to what is left: 26 bytes in sevens go in as 7, 7, 7 and 5.
        hash->Update(message.substr(at, piece));
      }
      // Finish gets only a pointer and no size, so the buffer must already have the full digest
      // length.
      std::string out(static_cast<std::size_t>(hash->DigestSize()), '\0');
      hash->Finish(out.data());
      EXPECT_EQ(Hex(out), v.digest);
    }
  }
}

}  // namespace
}  // namespace halvex
