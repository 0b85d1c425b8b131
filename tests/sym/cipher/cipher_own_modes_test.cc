// PCFB, PipedPCFB and ABC: each mode's defining rule recomputed here on
// OpenSSL's AES block function, over small cases with and without a final
// incomplete block, plus round trips over calls split at block boundaries.
#include <gtest/gtest.h>

#include "tests/sym/cipher/cipher_openssl_oracle.h"
#include "toolkit/sym/cipher/rijndael_own_modes.h"

namespace halvex {
namespace {

using cipher_test::AesBlock;
using cipher_test::Bytes;
using cipher_test::Pattern;
using cipher_test::ToHex;
using cipher_test::Xor;

// Three reference functions restate the modes on single AES block calls. Each takes the starting
// vector by value, walks the data and returns both the output and the chaining state it ends with.
// The rule tests run the real cipher on a copy of the same input and compare its text and its
// vector with that result, so a wrong final state fails even where the text is right. The split
// test uses no reference: it compares the cipher with itself under different call sizes.
Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(from + n));
}
Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}
// a + b as little-endian 128-bit numbers.
Bytes Add(const Bytes& a, const Bytes& b) {
  Bytes out(16);
  unsigned carry = 0;
  for (int i = 0; i < 16; ++i) {
    // The sum is at most 255 + 255 + 1, so the carry is 0 or 1. 0xF0 + 0xF0 gives 0xE0 with carry
    // 1, and the next such pair 0xE1. A carry out of byte 15 is dropped, so the addition is modulo
    // 2^128.
    carry += unsigned{a[i]} + b[i];
    out[i] = static_cast<std::uint8_t>(carry);
    carry >>= 8;
  }
  return out;
}

// The state after a reference run, to compare with the cipher's vector.
struct ReferenceRun {
  // PcfbReference fills v1 only; v2 stays empty there.
  Bytes out, v1, v2;
};

// Works in segments of s bytes. Each one encrypts the whole register and uses its first bytes as
// keystream; both directions need only the forward cipher. s must not be 0, or the loop would
// never advance.
ReferenceRun PcfbReference(const Bytes& key, Bytes v1, const Bytes& data, std::size_t s,
                           bool encrypt) {
  ReferenceRun r;
  for (std::size_t at = 0; at < data.size();) {
    // The last segment may be shorter: 5 bytes with s = 3 run as 3 and 2.
    const std::size_t n = std::min(s, data.size() - at);
    v1 = AesBlock(key, v1);
    const Bytes in = Slice(data, at, n);
    const Bytes out = Xor(in, v1);
    r.out.insert(r.out.end(), out.begin(), out.end());
    // The unused end of the encrypted register moves to the front and the ciphertext fills the
    // rest. With n = 3, bytes 3 to 15 become 0 to 12 and three ciphertext bytes follow. The
    // ciphertext is the output when encrypting and the input when decrypting.
    v1 = Concat(Slice(v1, n, 16 - n), encrypt ? out : in);
    at += n;
  }
  r.v1 = v1;
  return r;
}

// Two chained forward encryptions make the keystream of a block: q from v1 + v2, then k from v1 +
// q. Afterwards q becomes v1 and the ciphertext becomes v2, in either direction.
ReferenceRun PipedReference(const Bytes& key, Bytes v1, Bytes v2, const Bytes& data, bool encrypt) {
  ReferenceRun r;
  std::size_t at = 0;
  for (; at + 16 <= data.size(); at += 16) {
    const Bytes q = AesBlock(key, Add(v1, v2));
    const Bytes k = AesBlock(key, Add(v1, q));
    const Bytes in = Slice(data, at, 16);
    const Bytes out = Xor(in, k);
    r.out = Concat(r.out, out);
    v1 = q;
    v2 = encrypt ? out : in;
  }
  if (at < data.size()) {
    const Bytes q = AesBlock(key, Add(v1, v2));
    // For the incomplete block v1 takes the keystream block itself, not q as in the loop.
    v1 = AesBlock(key, Add(v1, q));
    r.out = Concat(r.out, Xor(Slice(data, at, data.size() - at), v1));
  }
  r.v1 = v1;
  r.v2 = v2;
  return r;
}

// h gathers the XOR of all plaintext blocks and c holds the last ciphertext block. Encryption
// outputs E(h_new ^ c) ^ h. Decryption undoes this: XOR with h, D, then XOR with c gives h_new,
// and h_new ^ h is the plaintext.
ReferenceRun AbcReference(const Bytes& key, Bytes h, Bytes c, const Bytes& data, bool encrypt) {
  ReferenceRun r;
  std::size_t at = 0;
  for (; at + 16 <= data.size(); at += 16) {
    const Bytes in = Slice(data, at, 16);
    if (encrypt) {
      const Bytes h_new = Xor(h, in);
      const Bytes out = Xor(AesBlock(key, Xor(h_new, c)), h);
      // Needs the old h, so h is replaced only after the output is formed.
      r.out = Concat(r.out, out);
      h = h_new;
      c = out;
    } else {
      const Bytes h_new = Xor(AesBlock(key, Xor(h, in), false), c);
      r.out = Concat(r.out, Xor(h_new, h));
      h = h_new;
      c = in;
    }
  }
  if (at < data.size()) {
    // The tail is masked with E(h ^ c) in both directions, so decryption uses the forward cipher
    // here too. h keeps the mask and c stays as it was.
    h = AesBlock(key, Xor(h, c));
    r.out = Concat(r.out, Xor(Slice(data, at, data.size() - at), h));
  }
  r.v1 = h;
  r.v2 = c;
  return r;
}

// Empty input, then lengths just below, at and above one and two blocks; 50 and 100 leave tails of
// 2 and 4 bytes.
const std::size_t kLengths[] = {0, 1, 5, 15, 16, 17, 31, 32, 33, 48, 50, 100};

TEST(CipherOwnModes, PcfbFollowsItsRule) {
  for (std::size_t key_size : {16u, 24u, 32u}) {
    const Bytes key = Pattern(key_size, 1), iv = Pattern(16, 2);
    for (int feedback : {1, 3, 8, 15, 16}) {
      for (std::size_t length : kLengths) {
        const Bytes plain = Pattern(length, 3);
        TRijndael_PCFB pcfb(key.data(), static_cast<int>(key_size));
        pcfb.SetFeedbackSize(feedback);
        pcfb.SetVector(iv.data(), 16);
        Bytes data = plain;
        pcfb.Encrypt(data.data(), data.size());
        // 16 is out of range for PCFB and becomes half a block.
        const auto segment = static_cast<std::size_t>(pcfb.FeedbackSize());
        EXPECT_EQ(segment, feedback == 16 ? 8u : static_cast<std::size_t>(feedback));
        const ReferenceRun ref = PcfbReference(key, iv, plain, segment, true);
        ASSERT_EQ(ToHex(data), ToHex(ref.out)) << feedback << " " << length;
        EXPECT_EQ(ToHex(pcfb.GetVectorString()), ToHex(ref.v1));
        pcfb.SetVector(iv.data(), 16);
        pcfb.Decrypt(data.data(), data.size());
        EXPECT_EQ(data, plain);
      }
    }
  }
}

TEST(CipherOwnModes, PipedPcfbFollowsItsRule) {
  for (std::size_t key_size : {16u, 24u, 32u}) {
    const Bytes key = Pattern(key_size, 4);
    // A vector whose low bytes carry when added.
    Bytes vector = Pattern(32, 5);
    // The low eight bytes of both halves are 0xF0, so their sum carries through bytes 0 to 7 and
    // on into byte 8. An addition that stopped at 64 bits would give another result.
    for (int i = 0; i < 8; ++i) vector[i] = vector[16 + i] = 0xF0;
    const Bytes v1 = Slice(vector, 0, 16), v2 = Slice(vector, 16, 16);
    for (std::size_t length : kLengths) {
      const Bytes plain = Pattern(length, 6);
      TRijndael_PipedPCFB piped(key.data(), static_cast<int>(key_size));
      piped.SetVector(vector.data(), 32);
      Bytes data = plain;
      piped.Encrypt(data.data(), data.size());
      const ReferenceRun ref = PipedReference(key, v1, v2, plain, true);
      ASSERT_EQ(ToHex(data), ToHex(ref.out)) << length;
      // A final incomplete block leaves V2 alone.
      EXPECT_EQ(ToHex(piped.GetVectorString()), ToHex(Concat(ref.v1, ref.v2))) << length;
      piped.SetVector(vector.data(), 32);
      piped.Decrypt(data.data(), data.size());
      EXPECT_EQ(data, plain) << length;
      // The encryption reference serves again, because both directions feed the ciphertext back
      // and so end in the same state.
      EXPECT_EQ(ToHex(piped.GetVectorString()), ToHex(Concat(ref.v1, ref.v2))) << length;
    }
  }
}

TEST(CipherOwnModes, AbcFollowsItsRule) {
  for (std::size_t key_size : {16u, 24u, 32u}) {
    const Bytes key = Pattern(key_size, 7), vector = Pattern(32, 8);
    const Bytes h = Slice(vector, 0, 16), c = Slice(vector, 16, 16);
    for (std::size_t length : kLengths) {
      const Bytes plain = Pattern(length, 9);
      TRijndael_ABC abc(key.data(), static_cast<int>(key_size));
      abc.SetVector(vector.data(), 32);
      Bytes data = plain;
      abc.Encrypt(data.data(), data.size());
      const ReferenceRun ref = AbcReference(key, h, c, plain, true);
      ASSERT_EQ(ToHex(data), ToHex(ref.out)) << length;
      EXPECT_EQ(ToHex(abc.GetVectorString()), ToHex(Concat(ref.v1, ref.v2))) << length;
      // Decryption follows its own rule (D, not E) and restores the text.
      abc.SetVector(vector.data(), 32);
      // Must run before Decrypt, which overwrites the ciphertext in data.
      const ReferenceRun back = AbcReference(key, h, c, data, false);
      abc.Decrypt(data.data(), data.size());
      EXPECT_EQ(data, plain) << length;
      EXPECT_EQ(back.out, plain) << length;
      EXPECT_EQ(ToHex(abc.GetVectorString()), ToHex(Concat(back.v1, back.v2))) << length;
    }
  }
}

// Splitting at block boundaries (PCFB: segment boundaries) gives the one-
// call result, and the other side may split differently.
TEST(CipherOwnModes, SplitCallsAtBoundaries) {
  const Bytes key = Pattern(16, 10), vector = Pattern(32, 11), plain = Pattern(96, 12);
  for (const TCipherClass* c :
       {&TRijndael_PCFB::Class(), &TRijndael_PipedPCFB::Class(), &TRijndael_ABC::Class()}) {
    auto one = c->Create(key.data(), 16);
    one->SetVector(vector.data(), vector.size());
    Bytes whole = plain;
    one->Encrypt(whole.data(), whole.size());
    // Splits 0 and 96 make one of the two calls empty.
    for (std::size_t split : {0u, 16u, 48u, 80u, 96u}) {
      auto cipher = c->Create(key.data(), 16);
      cipher->SetVector(vector.data(), vector.size());
      Bytes data = plain;
      cipher->Encrypt(data.data(), split);
      cipher->Encrypt(data.data() + split, data.size() - split);
      EXPECT_EQ(data, whole) << c->ClassName() << " split " << split;
      cipher->SetVector(vector.data(), vector.size());
      // Three calls of 32 bytes cover the 96 exactly; a plaintext that is not a multiple of 32
      // would be overrun.
      for (std::size_t at = 0; at < data.size(); at += 32) cipher->Decrypt(data.data() + at, 32);
      EXPECT_EQ(data, plain) << c->ClassName() << " split " << split;
    }
  }
  // PCFB with its one-byte segment splits anywhere.
  TRijndael_PCFB a(key.data(), 16), b(key.data(), 16);
  a.SetVector(vector.data(), 16);
  b.SetVector(vector.data(), 16);
  Bytes x = plain, y = plain;
  a.Encrypt(x.data(), x.size());
  // The call sizes cycle from 1 to 7, and at advances by the old n before n changes. The last step
  // starts at 94 with n = 5, and std::min cuts it to the 2 bytes left.
  for (std::size_t at = 0, n = 1; at < y.size(); at += n, n = n % 7 + 1) {
    b.Encrypt(y.data() + at, std::min(n, y.size() - at));
  }
  EXPECT_EQ(x, y);
}

}  // namespace
}  // namespace halvex
