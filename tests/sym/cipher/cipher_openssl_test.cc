// Differential tests against OpenSSL's EVP ciphers: every message length
// from 0 to 300 bytes, processed in two calls split at every point (whole
// blocks for ECB and CBC), with all three AES key sizes, both directions.
// One cipher object per case is re-used with SetVector, which must start
// every message afresh.
#include <gtest/gtest.h>
#include <openssl/provider.h>

#include <memory>

#include "tests/sym/cipher/cipher_openssl_oracle.h"
#include "toolkit/sym/cipher/arc4.h"
#include "toolkit/sym/cipher/rijndael.h"

namespace halvex {
namespace {

using cipher_test::Bytes;
using cipher_test::Evp;
using cipher_test::Pattern;

// Each test computes the expected bytes once with OpenSSL, then runs the project's cipher in place
// over a copy of the same input and compares the whole buffer. The AES length tests go through
// RunInTwoCalls, which reloads the vector and makes two calls, so state left over from the last
// message would spoil the next one. Stream modes come from a table whose rows pair a cipher class
// with a function that picks the EVP cipher. RC4 takes no vector here: its test restarts the
// stream with SetKey, and a LegacyProvider must be alive while it runs.
constexpr std::size_t kMaxLength = 300;

struct StreamMode {
  const char* name;
  const TCipherClass& (*cipher_class)();
  // Segment size in bytes for SetFeedbackSize; 0 leaves the cipher's own default in place.
  int feedback;
  // Takes the key size in bytes; the pickers below treat every value other than 16 and 24 as a
  // 256-bit key.
  const EVP_CIPHER* (*evp)(std::size_t key_size);
  // Must not exceed kMaxLength, because the messages are cut from one plaintext of that length.
  std::size_t max_length;
};

const EVP_CIPHER* EvpCfb128(std::size_t k) {
  return k == 16 ? EVP_aes_128_cfb128() : k == 24 ? EVP_aes_192_cfb128() : EVP_aes_256_cfb128();
}
const EVP_CIPHER* EvpCfb8(std::size_t k) {
  return k == 16 ? EVP_aes_128_cfb8() : k == 24 ? EVP_aes_192_cfb8() : EVP_aes_256_cfb8();
}
const EVP_CIPHER* EvpOfb(std::size_t k) {
  return k == 16 ? EVP_aes_128_ofb() : k == 24 ? EVP_aes_192_ofb() : EVP_aes_256_ofb();
}
const EVP_CIPHER* EvpCtr(std::size_t k) {
  return k == 16 ? EVP_aes_128_ctr() : k == 24 ? EVP_aes_192_ctr() : EVP_aes_256_ctr();
}
const EVP_CIPHER* EvpCbc(std::size_t k) {
  return k == 16 ? EVP_aes_128_cbc() : k == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
}

// Our counter is incremented before use: OpenSSL's initial counter is the
// vector plus one.
Bytes PlusOne(Bytes counter) {
  // Big-endian increment from the last byte: a byte that wraps to 0 passes the carry to its left
  // neighbour, the first non-zero result ends it. 0xF0 in the last byte becomes 0xF1 and nothing
  // else changes.
  for (std::size_t i = counter.size(); i-- > 0;) {
    if (++counter[i] != 0) break;
  }
  return counter;
}

// A split of 0 or of data.size() makes one of the two calls empty, so zero-length calls must leave
// the stream position alone.
void RunInTwoCalls(TCipher& cipher, const Bytes& iv, Bytes& data, std::size_t split, bool encrypt) {
  cipher.SetVector(iv.data(), iv.size());
  if (encrypt) {
    cipher.Encrypt(data.data(), split);
    cipher.Encrypt(data.data() + split, data.size() - split);
  } else {
    cipher.Decrypt(data.data(), split);
    cipher.Decrypt(data.data() + split, data.size() - split);
  }
}

TEST(CipherOpenSSL, StreamModesEveryLengthEverySplit) {
  const StreamMode modes[] = {
      {"CFB128", TRijndael_CFB::Class, 0, EvpCfb128, kMaxLength},
      // One block encryption per byte: shorter messages keep the run short.
      {"CFB8", TRijndael_CFB::Class, 1, EvpCfb8, 100},
      {"OFB", TRijndael_OFB::Class, 0, EvpOfb, kMaxLength},
      {"CTR", TRijndael_CTR::Class, 0, EvpCtr, kMaxLength},
  };
  const Bytes plain = Pattern(kMaxLength, 7);
  for (const StreamMode& mode : modes) {
    for (std::size_t key_size : {16u, 24u, 32u}) {
      const Bytes key = Pattern(key_size, static_cast<std::uint32_t>(key_size));
      // A counter near a 64-bit carry exercises the full 128-bit increment.
      Bytes iv = Pattern(16, 99);
      if (mode.cipher_class().Mode() == cmCTR) {
        // With bytes 8 to 14 at 0xFF and the last at 0xF0, block 15 uses 0xFF as its last counter
        // byte and block 16 wraps the low half and carries into byte 7. Messages longer than 240
        // bytes therefore cross the carry.
        for (int i = 8; i < 16; ++i) iv[i] = 0xFF;
        iv[15] = 0xF0;
      }
      const Bytes evp_iv = mode.cipher_class().Mode() == cmCTR ? PlusOne(iv) : iv;
      auto cipher = mode.cipher_class().Create(key.data(), static_cast<int>(key_size));
      // The cast is unchecked, so a row with a non-zero feedback must name a class derived from
      // TBlockCipher. The size is set once and has to survive every later SetVector.
      if (mode.feedback != 0) static_cast<TBlockCipher&>(*cipher).SetFeedbackSize(mode.feedback);
      for (std::size_t length = 0; length <= mode.max_length; ++length) {
        const Bytes pt(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(length));
        // The result does not depend on the split, so it is computed once per length, outside the
        // inner loop.
        const Bytes ct = Evp(mode.evp(key_size), key, evp_iv, pt, true);
        for (std::size_t split = 0; split <= length; ++split) {
          Bytes data = pt;
          RunInTwoCalls(*cipher, iv, data, split, true);
          ASSERT_EQ(data, ct) << mode.name << " key " << key_size << " length " << length
                              << " split " << split;
          // Decryption cuts at the mirrored point: for length 20 and split 3, encryption runs 3 +
          // 17 bytes and decryption 17 + 3. The two sides thus need not agree on call sizes.
          RunInTwoCalls(*cipher, iv, data, length - split, false);
          ASSERT_EQ(data, pt) << mode.name << " decrypt, key " << key_size << " length " << length
                              << " split " << split;
        }
      }
    }
  }
}

// ECB and CBC over whole blocks, split at every block boundary; a
// trailing incomplete block is left alone by ECB and XORed with E(V1) by
// CBC (computed here with OpenSSL's block function).
TEST(CipherOpenSSL, BlockModesEveryLength) {
  const Bytes plain = Pattern(kMaxLength, 8);
  for (std::size_t key_size : {16u, 24u, 32u}) {
    const Bytes key = Pattern(key_size, static_cast<std::uint32_t>(key_size) + 50);
    const Bytes iv = Pattern(16, 5);
    TRijndael_ECB ecb(key.data(), static_cast<int>(key_size));
    TRijndael_CBC cbc(key.data(), static_cast<int>(key_size));
    for (std::size_t length = 0; length <= kMaxLength; ++length) {
      // Length 37 gives 32 whole bytes and a tail of 5.
      const std::size_t whole = length / 16 * 16;
      const Bytes pt(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(length));
      const Bytes head(pt.begin(), pt.begin() + static_cast<std::ptrdiff_t>(whole));
      // OpenSSL gets the whole blocks only, since with padding off its final step fails on an
      // incomplete block.
      Bytes ecb_ct = Evp(cipher_test::AesEcb(key_size), key, {}, head, true);
      Bytes cbc_ct = Evp(EvpCbc(key_size), key, iv, head, true);
      const Bytes tail(pt.begin() + static_cast<std::ptrdiff_t>(whole), pt.end());
      ecb_ct.insert(ecb_ct.end(), tail.begin(), tail.end());
      if (!tail.empty()) {
        // The tail is masked with the encrypted last ciphertext block; a message under 16 bytes
        // has none, so the vector takes its place.
        const Bytes last = whole == 0 ? iv : Bytes(cbc_ct.end() - 16, cbc_ct.end());
        const Bytes pad = cipher_test::AesBlock(key, last);
        const Bytes x = cipher_test::Xor(tail, pad);
        cbc_ct.insert(cbc_ct.end(), x.begin(), x.end());
      }
      // Steps of 16 keep the first call on whole blocks, so the tail always falls into the second
      // one; length 37 is split at 0, 16 and 32.
      for (std::size_t split = 0; split <= whole; split += 16) {
        Bytes data = pt;
        RunInTwoCalls(ecb, {}, data, split, true);
        ASSERT_EQ(data, ecb_ct) << "ECB key " << key_size << " length " << length;
        RunInTwoCalls(ecb, {}, data, split, false);
        ASSERT_EQ(data, pt) << "ECB decrypt key " << key_size << " length " << length;
        // The ECB round trip has just been checked to restore the plaintext, so CBC starts from
        // the same buffer without a new copy.
        RunInTwoCalls(cbc, iv, data, split, true);
        ASSERT_EQ(data, cbc_ct) << "CBC key " << key_size << " length " << length;
        RunInTwoCalls(cbc, iv, data, split, false);
        ASSERT_EQ(data, pt) << "CBC decrypt key " << key_size << " length " << length;
      }
    }
  }
}

// RC4 lives in OpenSSL's legacy provider.
class LegacyProvider {
 public:
  // Loading a provider explicitly stops OpenSSL from loading the default one by itself, so it is
  // loaded here too; otherwise the AES ciphers could go missing while this object lives.
  LegacyProvider()
      : legacy_(OSSL_PROVIDER_load(nullptr, "legacy")),
        default_(OSSL_PROVIDER_load(nullptr, "default")) {}
  ~LegacyProvider() {
    if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
    if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
  }
  bool Loaded() const { return legacy_ != nullptr; }

 private:
  OSSL_PROVIDER* legacy_;
  OSSL_PROVIDER* default_;
};

Bytes EvpRc4(const Bytes& key, const Bytes& data) {
  cipher_test::EvpCtx ctx(EVP_CIPHER_CTX_new());
  // The fetch searches the loaded providers and returns an owned object, released below with
  // EVP_CIPHER_free.
  EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
  if (rc4 == nullptr) throw std::runtime_error("RC4 not available");
  // The extra byte keeps the buffer non-empty for an empty message.
  Bytes out(data.size() + 1);
  int n = 0;
  // RC4 has a variable key length, so the order matters: choose the cipher without a key, set the
  // length, then hand over the key. The && chain stops at the first step that fails.
  const bool ok =
      EVP_EncryptInit_ex(ctx.get(), rc4, nullptr, nullptr, nullptr) &&
      EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nullptr) &&
      EVP_EncryptUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size()));
  // Freed before the check, so the throwing path releases it as well.
  EVP_CIPHER_free(rc4);
  if (!ok) throw std::runtime_error("RC4 failed");
  out.resize(static_cast<std::size_t>(n));
  return out;
}

TEST(CipherOpenSSL, Arc4EveryLengthEverySplit) {
  LegacyProvider provider;
  if (!provider.Loaded()) GTEST_SKIP() << "OpenSSL legacy provider not available";
  const Bytes plain = Pattern(kMaxLength, 9);
  // Runs from the shortest to the longest key RC4 allows, 1 to 256 bytes.
  for (std::size_t key_size : {1u, 5u, 16u, 32u, 256u}) {
    const Bytes key = Pattern(key_size, static_cast<std::uint32_t>(key_size));
    TARC4 arc4(key.data(), static_cast<int>(key_size));
    for (std::size_t length = 0; length <= kMaxLength; ++length) {
      const Bytes pt(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(length));
      const Bytes ct = EvpRc4(key, pt);
      for (std::size_t split = 0; split <= length; ++split) {
        arc4.SetKey(key.data(), static_cast<int>(key_size));  // restarts the stream
        Bytes data = pt;
        arc4.Encrypt(data.data(), split);
        arc4.Encrypt(data.data() + split, length - split);
        ASSERT_EQ(data, ct) << "key " << key_size << " length " << length << " split " << split;
      }
    }
  }
}

TEST(CipherAesKat, EcbLeavesTrailingBytesUnchanged) {
  const Bytes key = cipher_test::FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  TRijndael_ECB aes(key.data(), 16);
  // One whole block and 7 trailing bytes.
  Bytes data = cipher_test::Pattern(23, 4);
  const Bytes original = data;
  aes.Encrypt(data.data(), data.size());
  EXPECT_EQ(Bytes(data.begin() + 16, data.end()), Bytes(original.begin() + 16, original.end()));
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 16),
            cipher_test::AesBlock(key, Bytes(original.begin(), original.begin() + 16)));
  aes.Decrypt(data.data(), data.size());
  EXPECT_EQ(data, original);
}

}  // namespace
}  // namespace halvex
