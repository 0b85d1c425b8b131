// The AES key schedules: the AES-NI and portable expansions against FIPS 197
// Appendix A and against each other, the decryption schedule that the
// encrypt-only modes build on first use, and Rekey, which keys anew but
// keeps the vector.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/sym/cipher/cipher_openssl_oracle.h"
#include "toolkit/sym/cipher/internal/rijndael_core.h"
#include "toolkit/sym/cipher/rijndael.h"
#include "toolkit/sym/cipher/rijndael_own_modes.h"
#include "toolkit/util/exception.h"

namespace halvex {
namespace {

using cipher_test::AesBlock;
using cipher_test::Bytes;
using cipher_test::FromHex;
using cipher_test::Pattern;
using cipher_test::ToHex;

using Schedule = std::vector<std::uint32_t>;

// FIPS 197 writes the words w[i] as big-endian numbers; the schedule
// holds them as the round-key bytes in order.
Schedule WordsFromHex(const std::string& hex) {
  const Bytes bytes = FromHex(hex);
  Schedule words(bytes.size() / 4);
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = bytes[4 * i] | (std::uint32_t{bytes[4 * i + 1]} << 8) |
               (std::uint32_t{bytes[4 * i + 2]} << 16) | (std::uint32_t{bytes[4 * i + 3]} << 24);
  }
  return words;
}

struct ExpansionCase {
  const char* key;
  int rounds;
  // The words the expansion derives first, and its last four.
  int first_derived;
  const char* first_words;
  const char* last_words;
};

const ExpansionCase kAppendixA[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", 10, 4,
     "a0fafe1788542cb123a339392a6c7605f2c295f27a96b9435935807a7359f67f",
     "d014f9a8c9ee2589e13f0cc8b6630ca6"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 12, 6,
     "fe0c91f72402f5a5ec12068e6c827f6b0e7a95b95c56fec2", "e98ba06f448c773c8ecc720401002202"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 14, 8,
     "9ba354118e6925afa51a8b5f2067fcdea8b09c1a93d194cdbe49846eb75d5b9a",
     "fe4890d1e6188d0b046df344706c631e"},
};

using ExpandFunction = int (*)(const std::uint8_t*, int, std::uint32_t*) noexcept;
using InverseFunction = void (*)(const std::uint32_t*, int, std::uint32_t*) noexcept;

struct Implementation {
  const char* name;
  ExpandFunction expand;
  InverseFunction inverse;
};

// The AES-NI expansion in one form of the SubWord/RotWord step.
template <rijndael::aesni::TKeyStep Form>
int ExpandWith(const std::uint8_t* key, int key_bytes, std::uint32_t* encrypt_keys) noexcept {
  const rijndael::aesni::TKeyStep previous = rijndael::aesni::SetKeyStep(Form);
  const int rounds = rijndael::aesni::ExpandEncryptKey(key, key_bytes, encrypt_keys);
  rijndael::aesni::SetKeyStep(previous);
  return rounds;
}

// The implementations this machine can run: the portable code first, then
// the AES-NI one in both step forms, only with the instructions present
// (and not under HALVEX_PORTABLE=1).
std::vector<Implementation> Implementations() {
  using rijndael::aesni::TKeyStep;
  std::vector<Implementation> out = {
      {"portable", rijndael::portable::ExpandEncryptKey, rijndael::portable::MakeDecryptKey}};
  if (rijndael::UsesAESNI()) {
    out.push_back({"aesni keygenassist", ExpandWith<TKeyStep::kKeygenAssist>,
                   rijndael::aesni::MakeDecryptKey});
    out.push_back({"aesni pshufb+aesenclast", ExpandWith<TKeyStep::kShuffleEnclast>,
                   rijndael::aesni::MakeDecryptKey});
  }
  return out;
}

// Canary words behind the schedule show any write past its end.
constexpr std::uint32_t kCanary = 0xC3C3C3C3;

Schedule Expand(const Implementation& impl, const Bytes& key, int* rounds) {
  Schedule ek(rijndael::kScheduleWords, kCanary);
  *rounds = impl.expand(key.data(), static_cast<int>(key.size()), ek.data());
  return ek;
}

TEST(CipherKeySchedule, ExpansionMatchesFips197AppendixA) {
  for (const Implementation& impl : Implementations()) {
    for (const ExpansionCase& c : kAppendixA) {
      SCOPED_TRACE(std::string(impl.name) + " " + c.key);
      const Bytes key = FromHex(c.key);
      int rounds = 0;
      const Schedule ek = Expand(impl, key, &rounds);
      ASSERT_EQ(rounds, c.rounds);
      const int words = rijndael::ScheduleWords(rounds);
      // The key itself, then the first derived words, then the last four.
      EXPECT_EQ(Schedule(ek.begin(), ek.begin() + c.first_derived), WordsFromHex(c.key));
      const Schedule first = WordsFromHex(c.first_words);
      EXPECT_EQ(Schedule(ek.begin() + c.first_derived,
                         ek.begin() + c.first_derived + static_cast<long>(first.size())),
                first);
      EXPECT_EQ(Schedule(ek.begin() + words - 4, ek.begin() + words), WordsFromHex(c.last_words));
      for (int i = words; i < rijndael::kScheduleWords; ++i) {
        EXPECT_EQ(ek[static_cast<std::size_t>(i)], kCanary) << "word " << i << " written";
      }
    }
  }
}

// Every word of both schedules, for many keys of every size: the AES-NI
// code in both step forms against the portable code (the portable code alone under
// HALVEX_PORTABLE=1 still meets Appendix A above and OpenSSL below).
TEST(CipherKeySchedule, AesniAndPortableSchedulesAgree) {
  const std::vector<Implementation> impls = Implementations();
  if (impls.size() < 2) GTEST_SKIP() << "AES-NI not in use";
  for (int size : {16, 24, 32}) {
    for (std::uint32_t seed = 0; seed < 64; ++seed) {
      const Bytes key =
          Pattern(static_cast<std::size_t>(size), seed * 31 + static_cast<std::uint32_t>(size));
      for (std::size_t i = 1; i < impls.size(); ++i) {
        int rounds_p = 0, rounds_a = 0;
        const Schedule ek_p = Expand(impls[0], key, &rounds_p);
        const Schedule ek_a = Expand(impls[i], key, &rounds_a);
        ASSERT_EQ(rounds_p, rounds_a);
        ASSERT_EQ(ek_p, ek_a) << impls[i].name << " encryption schedule, key " << ToHex(key);
        Schedule dk_p(rijndael::kScheduleWords, kCanary), dk_a(rijndael::kScheduleWords, kCanary);
        impls[0].inverse(ek_p.data(), rounds_p, dk_p.data());
        impls[i].inverse(ek_a.data(), rounds_a, dk_a.data());
        ASSERT_EQ(dk_p, dk_a) << impls[i].name << " decryption schedule, key " << ToHex(key);
      }
    }
  }
}

// The block functions on the schedules each implementation built, against
// OpenSSL: encryption and the equivalent inverse cipher.
TEST(CipherKeySchedule, SchedulesDriveTheCipherLikeOpenSSL) {
  for (const Implementation& impl : Implementations()) {
    for (int size : {16, 24, 32}) {
      SCOPED_TRACE(std::string(impl.name) + " " + std::to_string(size));
      const Bytes key = Pattern(static_cast<std::size_t>(size), 7);
      const Bytes block = Pattern(16, 8);
      int rounds = 0;
      const Schedule ek = Expand(impl, key, &rounds);
      Schedule dk(rijndael::kScheduleWords);
      impl.inverse(ek.data(), rounds, dk.data());
      Bytes out(16);
      rijndael::EncryptBlocks(ek.data(), rounds, block.data(), out.data(), 1);
      EXPECT_EQ(out, AesBlock(key, block, true));
      rijndael::DecryptBlocks(dk.data(), rounds, block.data(), out.data(), 1);
      EXPECT_EQ(out, AesBlock(key, block, false));
    }
  }
}

// The modes that only encrypt build the decryption schedule on the first
// DecryptBlock; it must follow every SetKey, Rekey (to a shorter and a
// longer key) and clone.
TEST(CipherKeySchedule, DecryptionAfterEncryptOnlySetUpAndRekey) {
  const TCipherClass* classes[] = {&TRijndael_CTR::Class(),       &TRijndael_CFB::Class(),
                                   &TRijndael_OFB::Class(),       &TRijndael_PCFB::Class(),
                                   &TRijndael_PipedPCFB::Class(), &TRijndael_ECB::Class(),
                                   &TRijndael_CBC::Class()};
  const Bytes block = Pattern(16, 3);
  const Bytes k32 = Pattern(32, 1), k16 = Pattern(16, 2), k24 = Pattern(24, 4);
  for (const TCipherClass* cipher_class : classes) {
    SCOPED_TRACE(cipher_class->ClassName());
    auto cipher = cipher_class->Create(k32.data(), 32);
    auto& aes = static_cast<TRijndael_ECB&>(*cipher);
    auto decrypt = [&](TRijndael_ECB& c) {
      Bytes b = block;
      c.DecryptBlock(b.data());
      return b;
    };
    auto encrypt = [&](TRijndael_ECB& c) {
      Bytes b = block;
      c.EncryptBlock(b.data());
      return b;
    };
    // A clone taken before the first decryption builds its own schedule.
    auto early_clone = cipher_class->CreateClone(*cipher);
    EXPECT_EQ(decrypt(aes), AesBlock(k32, block, false));
    EXPECT_EQ(decrypt(static_cast<TRijndael_ECB&>(*early_clone)), AesBlock(k32, block, false));

    aes.Rekey(k16.data(), 16);  // 14 rounds down to 10
    EXPECT_EQ(aes.Rounds(), 10);
    EXPECT_EQ(encrypt(aes), AesBlock(k16, block, true));
    EXPECT_EQ(decrypt(aes), AesBlock(k16, block, false));
    auto late_clone = cipher_class->CreateClone(*cipher);
    EXPECT_EQ(decrypt(static_cast<TRijndael_ECB&>(*late_clone)), AesBlock(k16, block, false));

    aes.Rekey(k24.data(), 24);  // and up to 12, before any decryption
    EXPECT_EQ(encrypt(aes), AesBlock(k24, block, true));
    EXPECT_EQ(decrypt(aes), AesBlock(k24, block, false));

    aes.SetKey(k32.data(), 32);
    EXPECT_EQ(decrypt(aes), AesBlock(k32, block, false));
    aes.Wipe();
    aes.SetKey(k16.data(), 5);  // a short key, padded with zeros
    Bytes padded(16, 0);
    std::copy(k16.begin(), k16.begin() + 5, padded.begin());
    EXPECT_EQ(decrypt(aes), AesBlock(padded, block, false));
  }
}

// CBC and ECB decrypt whole buffers from the schedule built with the key;
// after a Rekey that schedule belongs to the new key.
TEST(CipherKeySchedule, BufferDecryptionFollowsRekey) {
  const Bytes k1 = Pattern(16, 11), k2 = Pattern(32, 12), iv = Pattern(16, 13);
  const Bytes plain = Pattern(160, 14);
  for (const TCipherClass* cipher_class : {&TRijndael_ECB::Class(), &TRijndael_CBC::Class()}) {
    SCOPED_TRACE(cipher_class->ClassName());
    auto cipher = cipher_class->Create(k1.data(), 16);
    Bytes data = plain;
    cipher->Decrypt(data.data(), data.size());  // under k1
    cipher->Rekey(k2.data(), 32);
    cipher->SetVector(iv.data(), iv.size());
    data = plain;
    cipher->Encrypt(data.data(), data.size());
    auto fresh = cipher_class->Create(k2.data(), 32);
    fresh->SetVector(iv.data(), iv.size());
    Bytes expected = plain;
    fresh->Encrypt(expected.data(), expected.size());
    EXPECT_EQ(data, expected);
    cipher->SetVector(iv.data(), iv.size());
    cipher->Decrypt(data.data(), data.size());
    EXPECT_EQ(data, plain);
  }
}

// Rekey is SetKey with the vector read before and written back after:
// the counter carries on mid-stream, the keystream position restarts, and
// only the vector blocks survive (the rest of the vector area is zero).
TEST(CipherKeySchedule, RekeyKeepsTheVectorLikeGetSetKeySet) {
  const Bytes k1 = Pattern(16, 21), k2 = Pattern(16, 22), vector = Pattern(32, 23);
  for (const TCipherClass* cipher_class :
       {&TRijndael_CTR::Class(), &TRijndael_OFB::Class(), &TRijndael_CFB::Class(),
        &TRijndael_CBC::Class(), &TRijndael_ABC::Class(), &TRijndael_PipedPCFB::Class()}) {
    SCOPED_TRACE(cipher_class->ClassName());
    auto rekeyed = cipher_class->Create(k1.data(), 16);
    auto reference = cipher_class->Create(k1.data(), 16);
    for (auto* c : {rekeyed.get(), reference.get()}) {
      c->SetVector(vector.data(), vector.size());
      Bytes head = Pattern(21, 24);  // stops mid-block
      c->Encrypt(head.data(), head.size());
    }
    rekeyed->Rekey(k2.data(), 16);
    const std::string saved = reference->GetVectorString();
    reference->SetKey(k2.data(), 16);
    reference->SetVectorString(saved);
    EXPECT_EQ(ToHex(rekeyed->GetVectorString()), ToHex(reference->GetVectorString()));
    Bytes a = Pattern(75, 25), b = a;
    rekeyed->Encrypt(a.data(), a.size());
    reference->Encrypt(b.data(), b.size());
    EXPECT_EQ(ToHex(a), ToHex(b));
  }
}

// Counter mode keeps keystream behind its counter only while a block is
// partly used; Rekey erases it, and whole blocks never leave a copy.
class CtrProbe : public TRijndael_CTR {
 public:
  using TRijndael_CTR::TRijndael_CTR;
  bool BehindCounterIsZero() const {
    for (int i = 16; i < 48; ++i) {
      if (FVectorArea[i] != 0) return false;
    }
    return true;
  }
};

TEST(CipherKeySchedule, CounterModeLeavesNoKeystreamBehind) {
  const Bytes k1 = Pattern(16, 41), k2 = Pattern(32, 42);
  CtrProbe ctr(k1.data(), 16);
  Bytes data(64, 0);
  ctr.Encrypt(data.data(), 48);  // whole blocks
  EXPECT_TRUE(ctr.BehindCounterIsZero());
  ctr.Encrypt(data.data(), 5);  // a block partly used
  EXPECT_FALSE(ctr.BehindCounterIsZero());
  ctr.Encrypt(data.data(), 11);  // and used up
  EXPECT_TRUE(ctr.BehindCounterIsZero());
  ctr.Encrypt(data.data(), 7);
  ctr.SetVector(data.data(), 16);  // the position restarts, the keystream stays
  ctr.Rekey(k2.data(), 32);
  EXPECT_TRUE(ctr.BehindCounterIsZero());
  // The next call starts a fresh block under the new key.
  Bytes a(16, 0);
  ctr.Encrypt(a.data(), 16);
  Bytes counter(data.begin(), data.begin() + 16);
  for (int i = 15; i >= 0 && ++counter[static_cast<std::size_t>(i)] == 0; --i) {
  }
  EXPECT_EQ(a, AesBlock(k2, counter, true));
}

TEST(CipherKeySchedule, RekeyWithAnInvalidLengthWipesAndRaises) {
  const Bytes key = Pattern(32, 31);
  for (int length : {0, -1, 33}) {
    TRijndael_CTR ctr(key.data(), 16);
    try {
      ctr.Rekey(key.data(), length);
      ADD_FAILURE() << "no error for length " << length;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "Rijndael: Invalid key size - " + std::to_string(length));
    }
    EXPECT_EQ(ctr.Rounds(), 0);
    EXPECT_EQ(ToHex(ctr.GetVectorString()), std::string(32, '0'));
  }
}

}  // namespace
}  // namespace halvex
