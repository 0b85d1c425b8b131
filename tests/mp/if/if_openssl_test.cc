// Cross-checks with OpenSSL in both directions on 1024- to 4096-bit keys:
// PKCS #1 v1.5 (every digest OpenSSL has), PSS with salt length = digest
// length and the MD5 || SHA-1 block, and X9.31 (ifRSA2 with EMSA2, the
// min(t, N - t) signature OpenSSL's X9.31 padding makes).
//
// Combinations left out by design:
//  - MD2: not in OpenSSL's default provider.
//  - PKCS #1 v1.5 with SHA-224: the hash family gives SHA-224 no DigestInfo
//    prefix, so our block carries the bare digest where OpenSSL puts the
//    SHA-224 DigestInfo. It is checked against OpenSSL's PKCS #1 padding
//    round the bare digest instead (BareDigest).
//  - PSS with SHA-1 or RIPEMD-160: our EMSA4 ends those with the X9.31
//    two-byte trailer (33 CC / 31 CC), which OpenSSL's PSS does not make.
//  - X9.31 with RIPEMD-160: OpenSSL's X9.31 padding refuses that digest
//    ("invalid x931 digest").
//  - X9.31 of the empty message: EMSA2 starts that block with 4B, OpenSSL
//    always with 6B; the test checks that the two differ there.
//  - X9.31 on the 1025-bit key: EMSA2 needs a modulus of a multiple of 8
//    bits; X9.31 with SHA-2 digests: EMSA2 takes SHA-1 and RIPEMD-160 only.
//
// OpenSSL wants signatures of exactly the modulus length; ours are minimal
// (a top zero byte is left out), so they are padded before OpenSSL sees
// them.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

#include "tests/common/openssl_digest.h"
#include "tests/mp/if/if_test_support.h"

namespace halvex::if_test {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

Pkey LoadPem(const std::string& name) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(FixturePath(name).c_str(), "r"), std::fclose);
  if (!f) throw std::runtime_error("cannot open " + name);
  return Pkey(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
}

// BareDigest: PKCS #1 v1.5 block round the digest alone (no DigestInfo).
enum class Padding { PKCS1, PSS, X931, MD5SHA1, BareDigest };

// A context for signing or verifying a digest with the padding set up.
Ctx Context(EVP_PKEY* key, bool sign, Padding padding, THashAlgorithm hash) {
  Ctx ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx || (sign ? EVP_PKEY_sign_init(ctx.get()) : EVP_PKEY_verify_init(ctx.get())) <= 0)
    throw std::runtime_error("EVP_PKEY init");
  const EVP_MD* md = test::OpenSslDigest(hash);
  int mode = padding == Padding::PSS    ? RSA_PKCS1_PSS_PADDING
             : padding == Padding::X931 ? RSA_X931_PADDING
                                        : RSA_PKCS1_PADDING;
  // Without a digest the PKCS #1 padding goes round the raw bytes (MD5 ||
  // SHA-1, or a bare digest), with no DigestInfo. The digest must be set
  // before the X9.31 padding, which checks it.
  if ((padding != Padding::MD5SHA1 && padding != Padding::BareDigest &&
       EVP_PKEY_CTX_set_signature_md(ctx.get(), md) <= 0) ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), mode) <= 0)
    throw std::runtime_error("EVP_PKEY padding / digest");
  if (padding == Padding::PSS &&
      (EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), RSA_PSS_SALTLEN_DIGEST) <= 0 ||
       EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), md) <= 0))
    throw std::runtime_error("EVP_PKEY PSS parameters");
  return ctx;
}

Bytes DigestFor(Padding padding, THashAlgorithm hash, const Bytes& message) {
  const std::string m(message.begin(), message.end());
  if (padding == Padding::MD5SHA1) return ToBytes(DigestOf(haMD5, m) + DigestOf(haSHA1, m));
  return ToBytes(DigestOf(hash, m));
}

Bytes OpenSslSign(EVP_PKEY* key, Padding padding, THashAlgorithm hash, const Bytes& message) {
  Ctx ctx = Context(key, true, padding, hash);
  const Bytes digest = DigestFor(padding, hash, message);
  std::size_t length = 0;
  if (EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()) <= 0)
    throw std::runtime_error("EVP_PKEY_sign size");
  Bytes sig(length);
  if (EVP_PKEY_sign(ctx.get(), sig.data(), &length, digest.data(), digest.size()) <= 0)
    throw std::runtime_error("EVP_PKEY_sign");
  sig.resize(length);
  return sig;
}

bool OpenSslVerify(EVP_PKEY* key, Padding padding, THashAlgorithm hash, const Bytes& message,
                   Bytes sig) {
  const std::size_t k = std::size_t(EVP_PKEY_get_size(key));
  while (sig.size() < k) sig.insert(sig.begin(), 0x00);
  Ctx ctx = Context(key, false, padding, hash);
  const Bytes digest = DigestFor(padding, hash, message);
  return EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), digest.data(), digest.size()) == 1;
}

TIFEncoding EncodingOf(Padding padding) {
  switch (padding) {
    case Padding::PKCS1: return ieEMSA3;
    case Padding::PSS: return ieEMSA4;
    case Padding::X931: return ieEMSA2;
    case Padding::MD5SHA1: return ieEMSA3MD5SHA1;
    case Padding::BareDigest: return ieEMSA3;
  }
  return ieEMSA3;
}

struct Combination {
  Padding padding;
  THashAlgorithm hash;
};

const Combination kCombinations[] = {
    {Padding::PKCS1, haSHA1},   {Padding::PKCS1, haMD5},         {Padding::PKCS1, haRipeMD160},
    {Padding::PKCS1, haSHA256}, {Padding::PKCS1, haSHA384},      {Padding::PKCS1, haSHA512},
    {Padding::PSS, haSHA224},   {Padding::PSS, haSHA256},        {Padding::PSS, haSHA384},
    {Padding::PSS, haSHA512},   {Padding::PSS, haMD5},           {Padding::X931, haSHA1},
    {Padding::MD5SHA1, haSHA1}, {Padding::BareDigest, haSHA224},
};

bool Fits(const Combination& c, std::uint32_t bits) {
  const std::uint32_t hlen = std::uint32_t(HashClassOf(c.hash)->DigestSize());
  if (c.padding == Padding::X931) return bits % 8 == 0;
  if (c.padding == Padding::PSS) return bits - 1 >= 16 * hlen + 9;
  return true;
}

class OpenSslCross : public testing::TestWithParam<int> {};

TEST_P(OpenSslCross, SignHereVerifyThereAndBack) {
  SeededRandom random{std::uint32_t(GetParam())};
  const std::string base = "rsa" + std::to_string(GetParam());
  Pkey openssl_key = LoadPem(base + ".pkcs8.pem");
  ASSERT_TRUE(openssl_key);
  const Components c = ReadComponents(base + ".txt");
  const std::uint32_t bits = std::uint32_t(GetParam());
  for (const Combination& combo : kCombinations) {
    if (!Fits(combo, bits)) continue;
    SCOPED_TRACE(testing::Message()
                 << base << " padding " << int(combo.padding) << " hash " << int(combo.hash));
    const TIFScheme scheme = combo.padding == Padding::X931 ? ifRSA2 : ifRSA1;
    TIFPrivateKey key = PrivateKey(c, scheme, krCRT);
    TIFPublicKey pub = PublicKey(c, scheme);
    const TIFEncoding encoding = EncodingOf(combo.padding);
    for (const Bytes& message : {Bytes{}, ToBytes("abc"), Bytes(1000, 0x5A)}) {
      if (combo.padding == Padding::X931 && message.empty()) {
        const Bytes theirs = OpenSslSign(openssl_key.get(), combo.padding, combo.hash, message);
        EXPECT_FALSE(Verify(pub, message, theirs, encoding, combo.hash, combo.hash))
            << "6B header for the empty message";
        continue;
      }
      const Bytes ours = Sign(key, message, encoding, combo.hash, combo.hash);
      EXPECT_TRUE(OpenSslVerify(openssl_key.get(), combo.padding, combo.hash, message, ours));
      Bytes theirs = OpenSslSign(openssl_key.get(), combo.padding, combo.hash, message);
      EXPECT_TRUE(Verify(pub, message, theirs, encoding, combo.hash, combo.hash));
      if (combo.padding != Padding::PSS) {
        // Deterministic: the same signature but for leading zero bytes.
        while (!theirs.empty() && theirs.front() == 0) theirs.erase(theirs.begin());
        EXPECT_EQ(ToHex(ours), ToHex(theirs));
      }
      Bytes tampered = message;
      tampered.push_back(0x01);
      EXPECT_FALSE(Verify(pub, tampered, theirs, encoding, combo.hash, combo.hash));
    }
  }
}

// PKCS #1 v1.5 with SHA-1 on the 1024-bit key: a message whose signature
// has a zero top byte gives our signature one byte shorter, otherwise equal.
TEST(OpenSslCrossTopByte, SignatureWithAZeroTopByteIsOneByteShorter) {
  Pkey openssl_key = LoadPem("rsa1024.pkcs8.pem");
  ASSERT_TRUE(openssl_key);
  const Components c = ReadComponents("rsa1024.txt");
  TIFPrivateKey key = PrivateKey(c, ifRSA1, krCRT);
  TIFPublicKey pub = PublicKey(c, ifRSA1);
  int found = 0;
  for (std::uint32_t i = 0; i < 5000 && found == 0; ++i) {
    const Bytes message = ToBytes("message " + std::to_string(i));
    const Bytes theirs = OpenSslSign(openssl_key.get(), Padding::PKCS1, haSHA1, message);
    ASSERT_EQ(theirs.size(), 128u);
    if (theirs[0] != 0) continue;
    ++found;
    const Bytes ours = Sign(key, message, ieEMSA3, haSHA1, haSHA1);
    EXPECT_EQ(ours.size(), 127u);
    EXPECT_EQ(ToHex(ours), ToHex(Bytes(theirs.begin() + 1, theirs.end())));
    EXPECT_TRUE(Verify(pub, message, theirs, ieEMSA3, haSHA1, haSHA1)) << "full length";
    EXPECT_TRUE(Verify(pub, message, ours, ieEMSA3, haSHA1, haSHA1)) << "minimal length";
  }
  EXPECT_EQ(found, 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, OpenSslCross, testing::Values(1024, 1025, 2048, 3072, 4096));

}  // namespace
}  // namespace halvex::if_test
