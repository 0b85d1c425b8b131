// The cipher framework: class queries, key and vector set-up (with the
// passphrase derivation checked against an independent computation),
// CreateIntf, CreateClone, the generic mode engine's dispatch, and the
// error texts.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <new>

#include "tests/sym/cipher/cipher_openssl_oracle.h"
#include "toolkit/sym/cipher/aes_wrap.h"
#include "toolkit/sym/cipher/arc4.h"
#include "toolkit/sym/cipher/rijndael_own_modes.h"
#include "toolkit/util/exception.h"

namespace halvex {
namespace {

using cipher_test::Bytes;
using cipher_test::FromHex;
using cipher_test::Pattern;
using cipher_test::ToHex;

// Drives the cipher classes mostly through tables of cases, comparing each object with a reference
// built another way: by hand, by OpenSSL, by a fresh object or by a different class. Message runs
// an action and turns its outcome into a string, so that errors and successes can sit in the same
// table. Ciphers are stateful, so tests that compare two objects bring both to the same key,
// vector and position before encrypting equal buffers.
std::string Message(const std::function<void()>& action) {
  try {
    action();
  } catch (const EAssertionFailed& e) {
    // The prefix and unit name let a table tell a failed assertion from an ordinary Exception
    // carrying the same text.
    return "assert " + e.Unit() + ": " + e.what();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(CipherFramework, ClassQueries) {
  struct Case {
    const TCipherClass& c;
    const char* name;
    TCipherMode mode;
    // A value of -1 means that the class has no such size: the two base classes have neither a
    // block nor a vector size, and ARC4 has a block of 1 but no vector counted in blocks.
    int block, vector_blocks, algorithm;
    const char* algorithm_name;
    const char* oid16;
    const char* oid32;
    const char* oid_with_vector24;
  } cases[] = {
      {TCipher::Class(), "TCipher", cmECB, -1, -1, 0, "", "", "", ""},
      {TBlockCipher::Class(), "TBlockCipher", cmECB, -1, -1, 0, "", "", "", ""},
      {TRijndael_ECB::Class(), "TRijndael_ECB", cmECB, 16, 0, 1, "Rijndael",
       "2.16.840.1.101.3.4.1.1", "2.16.840.1.101.3.4.1.41", ""},
      {TRijndael_CFB::Class(), "TRijndael_CFB", cmCFB, 16, 1, 1, "Rijndael",
       "2.16.840.1.101.3.4.1.4", "2.16.840.1.101.3.4.1.44", "1.3.6.1.4.1.48213.1.23"},
      {TRijndael_OFB::Class(), "TRijndael_OFB", cmOFB, 16, 1, 1, "Rijndael",
       "2.16.840.1.101.3.4.1.3", "2.16.840.1.101.3.4.1.43", "1.3.6.1.4.1.48213.1.20"},
      {TRijndael_CBC::Class(), "TRijndael_CBC", cmCBC, 16, 1, 1, "Rijndael",
       "2.16.840.1.101.3.4.1.2", "2.16.840.1.101.3.4.1.42", "1.3.6.1.4.1.48213.1.17"},
      {TRijndael_PCFB::Class(), "TRijndael_PCFB", cmPCFB, 16, 1, 1, "Rijndael", "", "",
       "1.3.6.1.4.1.48213.1.8"},
      {TRijndael_PipedPCFB::Class(), "TRijndael_PipedPCFB", cmPipedPCFB, 16, 2, 1, "Rijndael", "",
       "", "1.3.6.1.4.1.48213.1.11"},
      {TRijndael_ABC::Class(), "TRijndael_ABC", cmABC, 16, 2, 1, "Rijndael", "", "",
       "1.3.6.1.4.1.48213.1.5"},
      {TRijndael_CTR::Class(), "TRijndael_CTR", cmCTR, 16, 1, 1, "Rijndael", "", "",
       "1.3.6.1.4.1.48213.1.2"},
      {TAES_Wrap::Class(), "TAES_Wrap", cmAESWrap, 8, 1, 1, "Rijndael", "2.16.840.1.101.3.4.1.5",
       "2.16.840.1.101.3.4.1.45", ""},
      {TARC4::Class(), "TARC4", cmOFB, 1, -1, 4, "ARC4", "1.2.840.113549.1.3.4",
       "1.2.840.113549.1.3.4", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.c.ClassName(), c.name);
    EXPECT_EQ(c.c.Mode(), c.mode);
    EXPECT_EQ(c.c.BlockSize(), c.block);
    EXPECT_EQ(c.c.VectorBlocks(), c.vector_blocks);
    EXPECT_EQ(c.c.Algorithm(), c.algorithm);
    EXPECT_EQ(c.c.AlgorithmName(), c.algorithm_name);
    EXPECT_EQ(c.c.OID(16), c.oid16);
    EXPECT_EQ(c.c.OID(32), c.oid32);
    EXPECT_EQ(c.c.OIDWithVector(24), c.oid_with_vector24);
    // 20 bytes is a usable Rijndael key length but has no identifier, so the answer is an empty
    // string rather than an error.
    EXPECT_EQ(c.c.OIDWithVector(20), "");
    // ARC4 must stay out of this branch: it returns its one OID for any key size, as the call with
    // 7 below shows, so OID(20) would not be empty.
    if (c.c.Algorithm() == kCipherAlgorithmRijndael) {
      EXPECT_EQ(c.c.OID(20), "");
      EXPECT_EQ(c.c.MinKeySize(), 16);
      EXPECT_EQ(c.c.MaxKeySize(), 32);
    }
  }
  EXPECT_EQ(TARC4::Class().OID(7), "1.2.840.113549.1.3.4");
  // Key sizes are 20 apart in the last OID component: ECB gives 1, 21 and 41 for 16, 24 and 32
  // bytes. The forms with a vector are 1 apart, so CTR gives 1 for 16 bytes and 2 for 24.
  EXPECT_EQ(TRijndael_ECB::Class().OID(24), "2.16.840.1.101.3.4.1.21");
  EXPECT_EQ(TRijndael_CTR::Class().OIDWithVector(16), "1.3.6.1.4.1.48213.1.1");
  // An instance answers through its class.
  const Bytes key(16, 1);
  TRijndael_PipedPCFB piped(key.data(), 16);
  EXPECT_EQ(piped.VectorBlocks(), 2);
  EXPECT_EQ(piped.VectorSize(), 32u);
  EXPECT_STREQ(piped.ClassName(), "TRijndael_PipedPCFB");
}

TEST(CipherFramework, ErrorTexts) {
  // 64 bytes covers the longest length passed below, so no case reads past the buffer even if the
  // length check were to let it through.
  const Bytes k(64, 7);
  const struct {
    std::function<void()> action;
    // The length counts vector and key together. CBC needs 16 + 16 = 32 and ABC 32 + 16 = 48, so
    // 20 and 40 are refused. A length of 16 is used up by the vector alone and has its own text.
    // With 64 bytes and one vector block, the key left over is 48 bytes, which is the number the
    // message reports.
    const char* text;
  } cases[] = {
      {[&] { TRijndael_CBC c(k.data(), 32, 2); },
       "The vector for TRijndael_CBC is 1 blocks. Cannot initialize with a 2 block vector."},
      {[&] { TRijndael_CBC c(k.data(), 20, 1); },
       "The minimum key and IV size for TRijndael_CBC is 32 bytes."},
      {[&] { TRijndael_CBC c(k.data(), 16, 1); },
       "The block size for TRijndael_CBC is 16 bytes and the key is 16 bytes. Cannot "
       "initialize with a 1 block vector."},
      {[&] { TRijndael_ECB c(k.data(), 32, 1); },
       "The vector for TRijndael_ECB is 0 blocks. Cannot initialize with a 1 block vector."},
      {[&] { TRijndael_ABC c(k.data(), 40, 2); },
       "The minimum key and IV size for TRijndael_ABC is 48 bytes."},
      {[&] { TRijndael_ECB c(k.data(), 0); }, "Rijndael: Invalid key size - 0"},
      {[&] { TRijndael_ECB c(k.data(), -3); }, "Rijndael: Invalid key size - -3"},
      {[&] { TRijndael_ECB c(k.data(), 33); }, "Rijndael: Invalid key size - 33"},
      {[&] { TRijndael_CBC c(k.data(), 64, 1); }, "Rijndael: Invalid key size - 48"},
      {[&] {
         // Both classes use the same algorithm and key, yet cloning across modes is refused.
         TRijndael_CTR ctr(k.data(), 16);
         TRijndael_CBC::Class().CreateClone(ctr);
       },
       "CreateClone not implemented for class TRijndael_CBC with source TRijndael_CTR"},
      {[&] { TBlockCipher::Class().Create(k.data(), 16); },
       "assert SecUtils: Cannot create an instance of the abstract class TBlockCipher"},
  };
  for (const auto& c : cases) EXPECT_EQ(Message(c.action), c.text);
}

TEST(CipherFramework, KeyWithVectorInFront) {
  const Bytes material = Pattern(48, 3);  // 16-byte vector, 32-byte key
  TRijndael_CBC with_vector(material.data(), 48, 1);
  TRijndael_CBC plain(material.data() + 16, 32);
  plain.SetVector(material.data(), 16);
  EXPECT_EQ(with_vector.GetVectorString(), plain.GetVectorString());
  // 40 bytes is two whole blocks and a tail of 8, so the handling of a short last block is
  // compared as well.
  Bytes a = Pattern(40, 1), b = a;
  with_vector.Encrypt(a.data(), a.size());
  plain.Encrypt(b.data(), b.size());
  EXPECT_EQ(a, b);
}

// The passphrase derivation, recomputed here with OpenSSL's SHA-1 and AES.
struct Derived {
  Bytes key, vector;
};

// Works in two stages: hash the passphrase into a temporary AES key, then encrypt counter blocks
// under that key to produce the vector followed by the key. The argument vb selects how much is
// produced and whether a vector is part of it.
Derived DerivePassphrase(const TCipherClass& c, const std::string& passphrase, int vb) {
  const int max_key = c.MaxKeySize(), min_key = c.MinKeySize(), block = c.BlockSize();
  // Rounds up to whole SHA-1 digests: a 32-byte maximum gives (32 + 19) / 20 * 20 = 40, that is
  // two digests.
  const int k_size = (max_key + 19) / 20 * 20;
  Bytes k(static_cast<std::size_t>(k_size));
  Bytes t(20, 0);
  for (int filled = 0; filled < k_size; filled += 20) {
    // Each digest covers the previous digest followed by the passphrase, starting from 20 zero
    // bytes. Digests are stored from the back: for 40 bytes the first lands at 20..39 and the
    // second at 0..19.
    Bytes input = t;
    input.insert(input.end(), passphrase.begin(), passphrase.end());
    SHA1(input.data(), input.size(), t.data());
    std::copy(t.begin(), t.end(), k.begin() + (k_size - filled - 20));
  }
  // Taking the front 32 of 40 bytes keeps the whole second digest and the first 12 bytes of the
  // first one.
  const Bytes temp_key(k.begin(), k.begin() + max_key);
  const int vector_bytes = c.VectorBlocks() * block;
  int n;
  bool with_vector = true;
  // For CBC, -1 gives 16 + 16 = 32 bytes and -32 gives a 32-byte key alone. A value such as -100
  // is outside the key range and falls through to the vector plus the largest key, 16 + 32 = 48.
  if (vb == -1) {
    n = vector_bytes + min_key;
  } else if (-vb >= min_key && -vb <= max_key) {
    n = -vb;
    with_vector = false;
  } else {
    n = vector_bytes + max_key;
  }
  // The spare 16 bytes are for block sizes below 16: AES works on 16 bytes at a time, so with
  // 8-byte blocks the step at n - 8 reaches 8 bytes past n.
  Bytes out(static_cast<std::size_t>(n) + 16, 0);
  int p = n;
  std::uint8_t counter = 1;
  do {
    // Blocks are made from the end to the front, with p clamped at 0. For n = 20 the first step
    // encrypts bytes 4..19 and the second bytes 0..15, whose input already holds ciphertext from
    // the first. The order therefore matters, and only bytes 16..19 survive from the first step.
    p = std::max(p - block, 0);
    out[static_cast<std::size_t>(p)] = counter++;
    const Bytes in(out.begin() + p, out.begin() + p + 16);
    const Bytes e = cipher_test::AesBlock(temp_key, in);
    std::copy(e.begin(), e.end(), out.begin() + p);
  } while (p > 0);
  out.resize(static_cast<std::size_t>(n));
  if (!with_vector) return {out, {}};
  return {Bytes(out.begin() + vector_bytes, out.end()),
          Bytes(out.begin(), out.begin() + vector_bytes)};
}

TEST(CipherFramework, PassphraseSetUp) {
  const std::string passphrase = "correct horse battery staple";
  const struct {
    const TCipherClass& c;
    int vb;
    // The expected sizes are checked on the recomputed result first, so a mistake in the test's
    // own derivation shows up before any cipher is compared.
    std::size_t key_size, vector_size;
  } cases[] = {
      {TRijndael_CBC::Class(), -1, 16, 16},  // minimum key and a vector
      {TRijndael_CBC::Class(), -32, 32, 0},  // a 32-byte key, vector kept
      {TRijndael_CBC::Class(), -20, 20, 0},  // first block overlaps the second
      {TRijndael_CBC::Class(), -100, 32, 16},     {TRijndael_ECB::Class(), -1, 16, 0},
      {TRijndael_PipedPCFB::Class(), -1, 16, 32}, {TRijndael_CTR::Class(), -24, 24, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.c.ClassName()) + " " + std::to_string(c.vb));
    const Derived expected = DerivePassphrase(c.c, passphrase, c.vb);
    ASSERT_EQ(expected.key.size(), c.key_size);
    ASSERT_EQ(expected.vector.size(), c.vector_size);
    auto cipher = c.c.Create(passphrase.data(), static_cast<int>(passphrase.size()), c.vb);
    auto reference = c.c.Create(expected.key.data(), static_cast<int>(expected.key.size()));
    // With a key alone nothing is set here, and the reference keeps the vector it got from Create.
    // The comparison below then shows that the passphrase path left that vector alone too.
    if (!expected.vector.empty())
      reference->SetVector(expected.vector.data(), expected.vector.size());
    EXPECT_EQ(ToHex(cipher->GetVectorString()), ToHex(reference->GetVectorString()));
    Bytes a = Pattern(64, 2), b = a;
    cipher->Encrypt(a.data(), a.size());
    reference->Encrypt(b.data(), b.size());
    EXPECT_EQ(a, b);
  }
  // The key wrap's 8-byte blocks over the 16-byte AES block: derivation
  // stays inside its buffers and is deterministic.
  TAES_Wrap w1(passphrase.data(), static_cast<int>(passphrase.size()), -1);
  TAES_Wrap w2(passphrase.data(), static_cast<int>(passphrase.size()), -1);
  EXPECT_EQ(w1.GetVectorString().size(), 8u);
  EXPECT_EQ(w1.GetVectorString(), w2.GetVectorString());
  // This is the default initial value of the AES key wrap standard. With -1 a vector is derived as
  // well, so finding the default here would mean that the derived one was not installed.
  EXPECT_NE(ToHex(w1.GetVectorString()), "a6a6a6a6a6a6a6a6");
}

// A key object whose OID, bytes and vector count can be set independently, so that contradictory
// combinations can be built. KeyData points into the object's own storage, so the object has to
// outlive the call that reads it.
struct TestKey : ISecretKey {
  std::string oid;
  Bytes data;
  int vector_blocks;
  TestKey(std::string o, Bytes d, int vb)
      : oid(std::move(o)), data(std::move(d)), vector_blocks(vb) {}
  std::string KeyAlgorithmOID() const override { return oid; }
  const void* KeyData() const override { return data.data(); }
  int KeyLength() const override { return static_cast<int>(data.size()); }
  int KeyVectorBlocks() const override { return vector_blocks; }
};

TEST(CipherFramework, CreateIntf) {
  const Bytes material = Pattern(32, 4);  // vector || 16-byte key
  const Bytes key16(material.begin() + 16, material.end());
  TRijndael_CBC expected(material.data(), 32, 1);
  const struct {
    TestKey key;
    // For CBC the OID ending in 4.1.2 means a bare 16-byte key, so the vector stays zero even when
    // one vector block is claimed. The one ending in 1.16 means a vector in front of a 16-byte
    // key. The one ending in 1.17 is for 24-byte keys, and 4.1.1 belongs to ECB, so both mismatch.
    // An empty OID skips that comparison, but the vector count is still checked, and 2 is refused.
    std::string result;  // vector hex, or the error
  } cases[] = {
      {TestKey("", material, 1), ToHex(expected.GetVectorString())},
      {TestKey("2.16.840.1.101.3.4.1.2", key16, 0), std::string(32, '0')},
      {TestKey("2.16.840.1.101.3.4.1.2", key16, 1), std::string(32, '0')},  // OID(16) wins
      {TestKey("1.3.6.1.4.1.48213.1.16", material, 1), ToHex(expected.GetVectorString())},
      {TestKey("1.3.6.1.4.1.48213.1.17", material, 1),
       "assert SecUtils: TCipher.CreateIntf: Algorithm mismatch"},
      {TestKey("2.16.840.1.101.3.4.1.1", key16, 0),
       "assert SecUtils: TCipher.CreateIntf: Algorithm mismatch"},
      {TestKey("", material, 2), "assert SecUtils: TBlockCipher.CreateIntf: Wrong VectorSize"},
  };
  for (const auto& c : cases) {
    std::string got;
    // On success the lambda leaves the vector in got and Message returns "(no error)". On failure
    // got stays empty and the error text is compared instead.
    const std::string error = Message([&] {
      auto cipher = TRijndael_CBC::Class().CreateIntf(c.key);
      got = ToHex(cipher->GetVectorString());
    });
    EXPECT_EQ(error == "(no error)" ? got : error, c.result) << c.key.oid;
  }
  // ARC4 takes its OID for any key size.
  auto arc4 = TARC4::Class().CreateIntf(TestKey("1.2.840.113549.1.3.4", Bytes(5, 1), 0));
  EXPECT_EQ(arc4->Algorithm(), kCipherAlgorithmARC4);
}

TEST(CipherFramework, CloneContinuesTheStream) {
  const Bytes key = Pattern(24, 5), iv = Pattern(16, 6);
  for (const TCipherClass* c : {&TRijndael_CTR::Class(), &TRijndael_CFB::Class(),
                                &TRijndael_OFB::Class(), &TRijndael_PCFB::Class()}) {
    auto original = c->Create(key.data(), 24);
    original->SetVector(iv.data(), iv.size());
    // Set on the original only, and different from the default of 16, so the size found on the
    // clone at the end must have been copied.
    if (c->Mode() == cmCFB) static_cast<TBlockCipher&>(*original).SetFeedbackSize(3);
    // 21 bytes end 5 bytes into the second block, so for CTR and OFB the clone must also carry the
    // unused part of the keystream block. For CFB with 3-byte segments, 21 is exactly seven
    // segments.
    Bytes head = Pattern(21, 7);
    original->Encrypt(head.data(), head.size());
    auto clone = c->CreateClone(*original);
    Bytes a = Pattern(40, 8), b = a;
    original->Encrypt(a.data(), a.size());
    clone->Encrypt(b.data(), b.size());
    EXPECT_EQ(a, b) << c->ClassName();
    EXPECT_EQ(static_cast<TBlockCipher&>(*clone).FeedbackSize(),
              static_cast<TBlockCipher&>(*original).FeedbackSize());
  }
}

TEST(CipherFramework, VectorSetters) {
  const Bytes key(16, 9);
  TRijndael_CBC cbc(key.data(), 16);
  const Bytes full = Pattern(20, 1);
  cbc.SetVector(full.data(), 20);  // only the first 16 bytes count
  EXPECT_EQ(ToHex(cbc.GetVectorString()), ToHex(Bytes(full.begin(), full.begin() + 16)));
  cbc.SetVectorString(std::string(10, '\x11'));  // the rest reads as zeros
  // Ten bytes of 0x11 print as twenty '1' digits, and the six filled-up zero bytes as twelve '0'
  // digits.
  EXPECT_EQ(ToHex(cbc.GetVectorString()), std::string(20, '1') + std::string(12, '0'));
  Bytes out(20, 0xEE);
  // The return value is the count actually copied: the smaller of the vector size and the room
  // offered, hence 16 for 20 and 4 for 4. The 0xEE at index 16 proves that nothing is written
  // beyond it.
  EXPECT_EQ(cbc.GetVector(out.data(), 20), 16u);
  EXPECT_EQ(out[16], 0xEE);
  EXPECT_EQ(cbc.GetVector(out.data(), 4), 4u);

  // SetKey wipes the vector (the key wrap's goes back to its default).
  cbc.SetKey(key.data(), 16);
  EXPECT_EQ(cbc.GetVectorString(), std::string(16, '\0'));
  TAES_Wrap wrap(key.data(), 16);
  wrap.SetVectorString("12345678");
  wrap.SetKey(key.data(), 16);
  EXPECT_TRUE(wrap.VectorIsDefault());
}

TEST(CipherFramework, FeedbackSize) {
  const Bytes key(16, 9);
  TRijndael_CFB cfb(key.data(), 16);
  TRijndael_PCFB pcfb(key.data(), 16);
  EXPECT_EQ(cfb.FeedbackSize(), 16);
  EXPECT_EQ(pcfb.FeedbackSize(), 1);
  const struct {
    // Sizes 1 to 15 are taken as given. Others do not fail but select a fallback, which is 16 for
    // CFB and 8 for PCFB. The PCFB fallback is not its initial value, which is 1.
    int n, cfb, pcfb;
  } cases[] = {{5, 5, 5},   {1, 1, 1},   {15, 15, 15}, {0, 16, 8},
               {16, 16, 8}, {17, 16, 8}, {-1, 16, 8}};
  for (const auto& c : cases) {
    // The return value is 16 for each n tried, accepted or not, so the size in force has to be
    // read with FeedbackSize.
    EXPECT_EQ(cfb.SetFeedbackSize(c.n), 16);
    EXPECT_EQ(pcfb.SetFeedbackSize(c.n), 16);
    EXPECT_EQ(cfb.FeedbackSize(), c.cfb) << c.n;
    EXPECT_EQ(pcfb.FeedbackSize(), c.pcfb) << c.n;
  }
}

// A stream call that stops mid-block, then a new key or vector: the next
// call must start a fresh keystream block, never XOR the rest of a wiped
// one (which would pass plaintext through).
TEST(CipherFramework, NewKeyOrVectorStartsAFreshSegment) {
  const Bytes key1 = Pattern(16, 1), key2 = Pattern(16, 2), iv = Pattern(16, 3);
  const Bytes plain = Pattern(20, 4);
  const struct {
    const char* name;
    std::function<void(TBlockCipher&)> action;
    std::function<void(TBlockCipher&)> fresh;  // the same state built from scratch
  } actions[] = {
      {"SetKey", [&](TBlockCipher& c) { c.SetKey(key2.data(), 16); },
       [&](TBlockCipher& c) { c.SetKey(key2.data(), 16); }},
      {"Wipe+SetKey",
       [&](TBlockCipher& c) {
         c.Wipe();
         c.SetKey(key2.data(), 16);
       },
       [&](TBlockCipher& c) { c.SetKey(key2.data(), 16); }},
      {"SetVector", [&](TBlockCipher& c) { c.SetVector(iv.data(), 16); },
       [&](TBlockCipher& c) { c.SetVector(iv.data(), 16); }},
      {"SetUp", [&](TBlockCipher& c) { c.SetUp(key2.data(), 16, 0); },
       [&](TBlockCipher& c) { c.SetKey(key2.data(), 16); }},
  };
  for (const TCipherClass* c :
       {&TRijndael_CTR::Class(), &TRijndael_CFB::Class(), &TRijndael_OFB::Class()}) {
    for (const auto& a : actions) {
      auto used = c->Create(key1.data(), 16);
      auto fresh = c->Create(key1.data(), 16);
      // Five bytes leave 11 bytes of the first keystream block unused, which is the remainder that
      // the actions must discard.
      Bytes head = Pattern(5, 9);
      // The fresh object does not get this vector. For the actions that install a key, equal
      // output therefore also requires that the old vector is gone.
      used->SetVector(iv.data(), 16);
      used->Encrypt(head.data(), head.size());
      a.action(static_cast<TBlockCipher&>(*used));
      a.fresh(static_cast<TBlockCipher&>(*fresh));
      Bytes x = plain, y = plain;
      used->Encrypt(x.data(), x.size());
      used->Encrypt(x.data(), 0);  // a zero-length call changes nothing
      fresh->Encrypt(y.data(), y.size());
      EXPECT_EQ(ToHex(x), ToHex(y)) << c->ClassName() << " " << a.name;
      // If the remaining 11 bytes of a zeroed block were still used, the first 11 output bytes
      // would equal the plaintext. Comparing exactly that stretch catches it directly.
      EXPECT_NE(Bytes(x.begin(), x.begin() + 11), Bytes(plain.begin(), plain.begin() + 11));
    }
  }
}

TEST(CipherFramework, WipedCipherRefusesToWork) {
  const Bytes key(16, 9);
  for (const TCipherClass* c :
       {&TRijndael_ECB::Class(), &TRijndael_CBC::Class(), &TRijndael_CTR::Class(),
        &TRijndael_CFB::Class(), &TRijndael_ABC::Class(), &TRijndael_PipedPCFB::Class(),
        &TAES_Wrap::Class()}) {
    auto cipher = c->Create(key.data(), 16);
    cipher->Wipe();
    // 32 bytes is a multiple of both the 16-byte and the 8-byte block, so the refusal cannot come
    // from the length.
    Bytes data(32, 0x5A);
    EXPECT_EQ(Message([&] { cipher->Encrypt(data.data(), data.size()); }),
              "assert SecUtils: Cipher used without a key")
        << c->ClassName();
    EXPECT_EQ(data, Bytes(32, 0x5A));
  }
  // A failed SetKey leaves the cipher wiped, not keyed with the old key.
  TRijndael_CBC cbc(key.data(), 16);
  EXPECT_THROW(cbc.SetKey(key.data(), 0), Exception);
  // Zero rounds marks a cipher without a key, even though a valid key was installed before the
  // failed call.
  EXPECT_EQ(cbc.Rounds(), 0);
  Bytes data(16, 1);
  EXPECT_THROW(cbc.Encrypt(data.data(), data.size()), EAssertionFailed);
}

// A block cipher of the test's own that reports any mode value and uses
// AES as its block function, to drive the generic engine.
class TToyCipher : public TBlockCipher {
 public:
  // The mode is cast without a range check, so values outside the enumeration, such as 9 or 0x80 |
  // cmCBC, reach the engine as they are.
  TToyCipher(std::uint8_t mode, const Bytes& key)
      : FClass(TCipherClass::Traits{
            "TToyCipher", static_cast<TCipherMode>(mode), 16, 2, 0, nullptr, 16, 32, true, {}, {}}),
        FAes(key.data(), static_cast<int>(key.size())) {
    // Gives the base class the storage for its vector. It is done in the constructor body because
    // FArea is initialised only after the base, and its zero fill would otherwise come after the
    // binding.
    BindVector(FArea);
    // Whole-block feedback, the same as TRijndael_CFB's default. Any other size would give a
    // different CFB stream from the reference.
    FFeedbackSize = 16;
  }
  const TCipherClass& ClassType() const noexcept override { return FClass; }
  // The key lives in FAes alone. The toy adds no mode logic of its own, so chaining and vector
  // handling come from the base class.
  void SetKey(const void* key, int length) override { FAes.SetKey(key, length); }
  void EncryptBlock(void* block) override { FAes.EncryptBlock(block); }
  void DecryptBlock(void* block) override { FAes.DecryptBlock(block); }

 protected:
  std::size_t InstanceSize() const noexcept override { return sizeof(*this); }

 private:
  TCipherClass FClass;
  TRijndael_ECB FAes;
  std::uint8_t FArea[48] = {};
};

TEST(CipherFramework, GenericEngineDispatch) {
  // Two vector blocks are needed for ABC. The references with a one-block vector use the first 16
  // bytes and ignore the rest.
  const Bytes key = Pattern(16, 1), iv = Pattern(32, 2);
  // 53 is three whole blocks plus 5 bytes, so each mode's handling of a short tail is compared and
  // has to be reversible.
  const Bytes plain = Pattern(53, 3);
  // The engine reproduces the Rijndael classes' own code, looking only at
  // the low seven bits of the mode.
  const struct {
    std::uint8_t mode;
    const TCipherClass& reference;
  } same[] = {{cmECB, TRijndael_ECB::Class()},        {cmCBC, TRijndael_CBC::Class()},
              {cmCTR, TRijndael_CTR::Class()},        {cmABC, TRijndael_ABC::Class()},
              {0x80 | cmCFB, TRijndael_CFB::Class()}, {0x80 | cmCBC, TRijndael_CBC::Class()}};
  for (const auto& s : same) {
    TToyCipher toy(s.mode, key);
    auto reference = s.reference.Create(key.data(), 16);
    toy.SetVector(iv.data(), iv.size());
    reference->SetVector(iv.data(), iv.size());
    Bytes a = plain, b = plain;
    toy.Encrypt(a.data(), a.size());
    reference->Encrypt(b.data(), b.size());
    EXPECT_EQ(ToHex(a), ToHex(b)) << int{s.mode};
    // Encryption has moved the chaining state on, so the starting vector must be installed again
    // before decrypting.
    toy.SetVector(iv.data(), iv.size());
    toy.Decrypt(a.data(), a.size());
    EXPECT_EQ(a, plain) << int{s.mode};
  }
  // The first two are real modes that the generic engine does not carry out. 0x88 has the high bit
  // set and 8 in the low seven bits, which shows that dropping the high bit does not make every
  // value acceptable.
  for (std::uint8_t mode : {std::uint8_t{cmPipedPCFB}, std::uint8_t{cmAESWrap}, std::uint8_t{9},
                            std::uint8_t{0x7F}, std::uint8_t{0x88}}) {
    TToyCipher toy(mode, key);
    Bytes data(16, 0);
    EXPECT_EQ(Message([&] { toy.Encrypt(data.data(), 16); }),
              "assert SecUtils: Cipher mode not supported")
        << int{mode};
    EXPECT_EQ(Message([&] { toy.Decrypt(data.data(), 16); }),
              "assert SecUtils: Cipher mode not supported")
        << int{mode};
  }
}

// Destruction wipes the key schedules and the vector area: the storage
// the object lived in holds none of them afterwards.
template <class T>
void ExpectWipedOnRelease(const Bytes& key, const Bytes& vector) {
  // Placement new into a local buffer lets the bytes be searched after the destructor has run,
  // with no allocator reusing them in between. The destructor must then be called by hand.
  alignas(T) unsigned char storage[sizeof(T)];
  T* cipher = ::new (storage) T(key.data(), static_cast<int>(key.size()));
  cipher->SetVector(vector.data(), vector.size());
  Bytes data(40, 0);
  cipher->Encrypt(data.data(), data.size());
  // Read after encrypting, because the state moves on and the vector passed in may no longer be
  // present. The copy lies outside storage, so the search cannot find it by accident.
  const std::string vector_now = cipher->GetVectorString();
  const Bytes state(vector_now.begin(), vector_now.end());
  const auto contains = [&](const Bytes& needle) {
    return std::search(storage, storage + sizeof storage, needle.begin(), needle.end()) !=
           storage + sizeof storage;
  };
  // Without this check the test could pass for the wrong reason, for example if the state were
  // held outside the object.
  ASSERT_TRUE(contains(state));  // the search sees the live state
  cipher->~T();
  EXPECT_FALSE(contains(key));
  EXPECT_FALSE(contains(state));
}

TEST(CipherFramework, KeyMaterialIsWipedOnRelease) {
  ExpectWipedOnRelease<TRijndael_CTR>(Pattern(32, 1), Pattern(16, 2));
  ExpectWipedOnRelease<TRijndael_ABC>(Pattern(16, 3), Pattern(32, 4));
  ExpectWipedOnRelease<TARC4>(Pattern(16, 5), Pattern(256, 6));
}

// Locked memory as the kernel reports it, in kB; -1 when unknown.
long LockedKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The prefix is six characters long. std::stol skips the padding after it and stops at the
    // unit, so a line with "64 kB" gives 64.
    if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(CipherFramework, CipherObjectsAreLockedInMemory) {
  // The figure covers the whole process, so only the difference from this starting value says
  // anything about the cipher.
  const long before = LockedKilobytes();
  const Bytes key(16, 1);
  auto cipher = TRijndael_CTR::Class().Create(key.data(), 16);
  const long during = LockedKilobytes();
  // An unchanged figure is treated as the system refusing the lock and not as a failure, since
  // limits on locked memory vary between machines.
  if (before < 0 || during == before) {
    GTEST_SKIP() << "memory locking not permitted here (VmLck " << before << " kB)";
  }
  EXPECT_GT(during, before);
  cipher.reset();
  // Releasing the object must also unlock its memory, bringing the figure back to exactly where it
  // started.
  EXPECT_EQ(LockedKilobytes(), before);
}

}  // namespace
}  // namespace halvex
