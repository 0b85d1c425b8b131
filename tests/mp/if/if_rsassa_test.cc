// RSASSA-PSS and RSASSA-PKCS1-v1_5 of RFC 8017 against OpenSSL in both
// directions: PSS with every hash (SHA-1 with the BC trailer), salt
// lengths from 0 to the largest that fits, MGF1 with another hash than the
// message's; PKCS #1 v1.5 with every hash OpenSSL has, SHA-224 with its
// standard DigestInfo. Signatures come out in exactly the modulus length,
// as OpenSSL requires. Also the wycheproof PSS vectors and what
// verification refuses.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "tests/common/openssl_digest.h"
#include "tests/common/wycheproof.h"
#include "tests/mp/if/if_test_support.h"

namespace halvex::if_test {
namespace {

// Signs the same messages with OpenSSL and with the toolkit over one RSA key and has each side
// verify what the other produced. Forms lists the parameter sets that fit a modulus size, and each
// Form then drives both sides: Context turns it into OpenSSL settings, while OurSign and OurVerify
// pick the matching RSASSA call. The OpenSSL helpers throw when setup or signing fails, so a false
// from OpenSslVerify speaks about the signature. PSS signing draws its salt from the random source
// that SeededRandom installs, so that object is created before the first signature. Further tests
// pin refusals and published vectors.
struct EvpFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};

// One signature scheme on both sides: PSS with its parameters, or PKCS #1
// v1.5 with Hash (Pss false).
struct Form {
  // When false, only Parameters.Hash reaches either implementation; MGFHash and SaltLength are
  // filled in but not passed on.
  bool Pss;
  TPSSParameters Parameters;
};

// EVP_PKEY_sign and EVP_PKEY_verify take a finished digest, whereas the toolkit's RSASSA functions
// take the message and the hash to use.
Bytes MessageDigest(const Form& form, const Bytes& message) {
  return ToBytes(DigestOf(form.Parameters.Hash, std::string(message.begin(), message.end())));
}

std::unique_ptr<EVP_PKEY_CTX, EvpFree> Context(EVP_PKEY* key, bool sign, const Form& form) {
  std::unique_ptr<EVP_PKEY_CTX, EvpFree> ctx(EVP_PKEY_CTX_new(key, nullptr));
  // The order matters: the operation is initialised first, then the padding is set, because
  // OpenSSL accepts a salt length or an MGF1 hash only on a context already in a suitable padding
  // mode. Its control calls report failure as zero or a negative number, hence the comparisons
  // with 0.
  bool ok =
      ctx && (sign ? EVP_PKEY_sign_init(ctx.get()) : EVP_PKEY_verify_init(ctx.get())) > 0 &&
      EVP_PKEY_CTX_set_signature_md(ctx.get(), test::OpenSslDigest(form.Parameters.Hash)) > 0 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(),
                                   form.Pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING) > 0;
  if (ok && form.Pss) {
    // A non-negative salt length is taken literally, so OpenSSL verifies with exactly this length;
    // negative values would select its special modes, such as recovering the length from the
    // signature.
    ok = EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), int(form.Parameters.SaltLength)) > 0 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), test::OpenSslDigest(form.Parameters.MGFHash)) > 0;
  }
  if (!ok) throw std::runtime_error("EVP_PKEY context");
  return ctx;
}

Bytes OpenSslSign(EVP_PKEY* key, const Form& form, const Bytes& message) {
  auto ctx = Context(key, true, form);
  const Bytes digest = MessageDigest(form, message);
  // In and out: the buffer's capacity before EVP_PKEY_sign, the bytes written after it.
  std::size_t length = std::size_t(EVP_PKEY_get_size(key));
  Bytes sig(length);
  if (EVP_PKEY_sign(ctx.get(), sig.data(), &length, digest.data(), digest.size()) <= 0)
    throw std::runtime_error("EVP_PKEY_sign");
  sig.resize(length);
  return sig;
}

bool OpenSslVerify(EVP_PKEY* key, const Form& form, const Bytes& message, const Bytes& sig) {
  auto ctx = Context(key, false, form);
  const Bytes digest = MessageDigest(form, message);
  // Only 1 means valid. Both 0 and the negative error codes count as a refusal.
  return EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), digest.data(), digest.size()) == 1;
}

Bytes OurSign(const TIFPrivateKey& key, const Form& form, const Bytes& message) {
  // Room for a modulus of up to 8192 bits; the returned count then cuts the vector to the real
  // signature.
  Bytes sig(1024);
  const std::size_t n = form.Pss ? RSASSAPSSSign(key, message.data(), message.size(),
                                                 form.Parameters, sig.size(), sig.data())
                                 : RSASSAPKCS1Sign(key, message.data(), message.size(),
                                                   form.Parameters.Hash, sig.size(), sig.data());
  sig.resize(n);
  return sig;
}

bool OurVerify(const TIFPublicKey& key, const Form& form, const Bytes& message, const Bytes& sig) {
  return form.Pss ? RSASSAPSSVerify(key, message.data(), message.size(), form.Parameters,
                                    sig.size(), sig.data())
                  : RSASSAPKCS1Verify(key, message.data(), message.size(), form.Parameters.Hash,
                                      sig.size(), sig.data());
}

std::unique_ptr<EVP_PKEY, EvpFree> LoadKey(const std::string& name) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(FixturePath(name).c_str(), "r"), std::fclose);
  if (!f) throw std::runtime_error("cannot open " + name);
  // A file that opens but does not parse gives a null key, which the caller has to check.
  return std::unique_ptr<EVP_PKEY, EvpFree>(
      PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
}

std::vector<Form> Forms(std::uint32_t bits) {
  std::vector<Form> forms;
  for (THashAlgorithm h : {haSHA1, haMD5, haRipeMD160, haSHA224, haSHA256, haSHA384, haSHA512})
    forms.push_back({false, {h, h, 0}});
  // The PSS block covers one bit less than the modulus, rounded up to bytes: 1024 bits give 128,
  // 2048 give 256, but 1025 give 128 although the signature takes 129.
  const std::size_t em_len = (bits - 1 + 7) / 8;
  for (THashAlgorithm h : {haSHA1, haSHA224, haSHA256, haSHA384, haSHA512}) {
    const std::size_t hlen = std::size_t(HashClassOf(h)->DigestSize());
    // Demands room for the hash, a salt as long as the hash, and two more bytes. SHA-512 needs
    // 130, so it is skipped at 128 and kept at 256. The check also keeps the unsigned subtraction
    // for the largest salt from wrapping.
    if (em_len < 2 * hlen + 2) continue;
    // With SHA-256 and a 256-byte block the largest salt is 256 - 32 - 2 = 222. For SHA-1 the
    // digest length is itself 20, so that form simply runs twice.
    for (std::size_t salt : {std::size_t{0}, std::size_t{20}, hlen, em_len - hlen - 2})
      forms.push_back({true, {h, h, salt}});
    forms.push_back({true, {h, h == haSHA1 ? haSHA256 : haSHA1, hlen}});
  }
  return forms;
}

// The parameter is the modulus size in bits; it selects the fixture files and seeds the salts.
class RsassaCross : public testing::TestWithParam<int> {};

TEST_P(RsassaCross, SignHereVerifyThereAndBack) {
  SeededRandom random{std::uint32_t(GetParam())};
  const std::string base = "rsa" + std::to_string(GetParam());
  auto openssl_key = LoadKey(base + ".pkcs8.pem");
  ASSERT_TRUE(openssl_key);
  const Components c = ReadComponents(base + ".txt");
  const TIFPrivateKey key = PrivateKey(c, ifRSA1, krCRT);
  const TIFPublicKey pub = PublicKey(c, ifRSA1);
  const std::size_t k = std::size_t(EVP_PKEY_get_size(openssl_key.get()));
  // The forms follow the bit length of N, not its byte length, since 1025 bits is where the two
  // lead to different block sizes.
  for (const Form& form : Forms(MPMSB(pub.N))) {
    SCOPED_TRACE(testing::Message()
                 << base << (form.Pss ? " PSS" : " PKCS1") << " hash " << int(form.Parameters.Hash)
                 << " mgf " << int(form.Parameters.MGFHash) << " salt "
                 << form.Parameters.SaltLength);
    for (const Bytes& message : {Bytes{}, ToBytes("tbsCertificate")}) {
      const Bytes ours = OurSign(key, form, message);
      EXPECT_EQ(ours.size(), k) << "the modulus length";
      EXPECT_TRUE(OpenSslVerify(openssl_key.get(), form, message, ours));
      const Bytes theirs = OpenSslSign(openssl_key.get(), form, message);
      EXPECT_TRUE(OurVerify(pub, form, message, theirs));
      if (!form.Pss) {
        EXPECT_EQ(ToHex(ours), ToHex(theirs)) << "deterministic";
      }
      // Appending a byte, unlike flipping one, also works for the empty message.
      Bytes tampered = message;
      tampered.push_back(0x01);
      EXPECT_FALSE(OurVerify(pub, form, tampered, theirs));
      if (form.Pss) {
        // For the largest salt the increased length no longer fits the block at all, and
        // verification must still answer false instead of throwing.
        Form other = form;
        other.Parameters.SaltLength += 1;
        EXPECT_FALSE(OurVerify(pub, other, message, theirs)) << "another salt length";
      }
    }
  }
}

// 1025 covers the modulus whose PSS block is a byte shorter than the signature; 2048 is the size
// at which SHA-512 joins the PSS forms.
INSTANTIATE_TEST_SUITE_P(Keys, RsassaCross, testing::Values(1024, 1025, 2048));

TEST(Rsassa, DiffersFromTheToolkitsOwnFormsWhereTheyDiffer) {
  SeededRandom random(5);
  const Components c = ReadComponents("rsa2048.txt");
  const TIFPrivateKey key = PrivateKey(c, ifRSA1, krCRT);
  const TIFPublicKey pub = PublicKey(c, ifRSA1);
  const Bytes message = ToBytes("forms");
  // ieEMSA4 ends SHA-1 with 33 CC, ieEMSA3 places SHA-224 bare: neither is
  // the standard form, and each side refuses the other's signature.
  const Bytes pss_sha1 = OurSign(key, {true, {haSHA1, haSHA1, 20}}, message);
  EXPECT_FALSE(Verify(pub, message, pss_sha1, ieEMSA4, haSHA1, haSHA1));
  EXPECT_FALSE(OurVerify(pub, {true, {haSHA1, haSHA1, 20}}, message,
                         Sign(key, message, ieEMSA4, haSHA1, haSHA1)));
  const Bytes pkcs1_sha224 = OurSign(key, {false, {haSHA224, haSHA224, 0}}, message);
  EXPECT_FALSE(Verify(pub, message, pkcs1_sha224, ieEMSA3, haSHA224, haSHA224));
  // With SHA-256 the two PSS forms agree (salt 32, trailer BC).
  EXPECT_TRUE(Verify(pub, message, OurSign(key, {true, {haSHA256, haSHA256, 32}}, message), ieEMSA4,
                     haSHA256, haSHA256));
}

TEST(Rsassa, DigestInfoForEveryHash) {
  const std::string digest(28, '\x11');
  // The 28 bytes of 0x11 print as 56 ones, and the prefix ends in 1c, which is 28. The SHA-256
  // case below ends its prefix in 20, which is 32.
  EXPECT_EQ(test::BytesToHex(ToBytes(PKCS1DigestInfo(haSHA224, digest))),
            "302d300d06096086480165030402040500041c" + std::string(56, '1'));
  EXPECT_EQ(test::BytesToHex(ToBytes(PKCS1DigestInfo(haSHA256, std::string(32, '\0')))),
            "3031300d060960864801650304020105000420" + std::string(64, '0'));
  // An unknown hash gives an empty string here, while RSASSAPKCS1Verify throws for the same value.
  EXPECT_EQ(PKCS1DigestInfo(THashAlgorithm(8), digest), "");
}

TEST(Rsassa, RefusesWhatIsNoPlainRsaSignature) {
  const Components c = ReadComponents("rsa2048.txt");
  const TIFPrivateKey key = PrivateKey(c, ifRSA1, krCRT);
  const Form form{false, {haSHA256, haSHA256, 0}};
  const Bytes message = ToBytes("refused");
  const Bytes sig = OurSign(key, form, message);
  TIFPublicKey rsa2 = PublicKey(c, ifRSA2);
  EXPECT_FALSE(OurVerify(rsa2, form, message, sig)) << "not an ifRSA1 key";
  TIFPublicKey pub = PublicKey(c, ifRSA1);
  Bytes longer = sig;
  // The number is unchanged by the leading zero, so only the length can be the reason for refusal.
  longer.insert(longer.begin(), 0x00);
  EXPECT_FALSE(OurVerify(pub, form, message, longer)) << "a zero octet more than the modulus";
  EXPECT_FALSE(Verify(pub, message, longer, ieEMSA3, haSHA256, haSHA256))
      << "the toolkit's own form refuses it too";
  // A signature with a zero top octet, written without it (as the
  // toolkit's minimal-length signatures are), still verifies.
  int found = 0;
  // Roughly one signature in 256, or somewhat more, starts with a zero byte, so 5000 tries are
  // ample. Messages and signatures are deterministic, so each run stops at the same one.
  for (int i = 0; i < 5000 && found == 0; ++i) {
    const Bytes m = ToBytes("top octet " + std::to_string(i));
    Bytes full = OurSign(key, form, m);
    if (full[0] != 0) continue;
    ++found;
    full.erase(full.begin());
    EXPECT_TRUE(OurVerify(pub, form, m, full)) << "one octet shorter";
  }
  // Fails if the search came up empty and the shorter form was never tried.
  EXPECT_EQ(found, 1);
  EXPECT_FALSE(OurVerify(pub, form, message, Bytes(256, 0x00))) << "zero";
  // An unknown hash is a caller's error and throws, unlike a bad signature, which gives false.
  EXPECT_THROW(RSASSAPKCS1Verify(pub, message.data(), message.size(), THashAlgorithm(8), sig.size(),
                                 sig.data()),
               Exception);
}

TEST(Rsassa, WycheproofPssSha256Salt32) {
  const test::WycheproofFile vectors("rsa_pss_2048_sha256_mgf1_32_test.json");
  int valid = 0;
  for (const test::Json& group : vectors.Groups()) {
    TIFPublicKey key;
    std::string n = group["publicKey"]["modulus"].str(),
                e = group["publicKey"]["publicExponent"].str();
    // HexInt reads with an upper case digit alphabet, so lower case digits are converted first.
    for (auto* text : {&n, &e})
      for (auto& ch : *text) ch = char(std::toupper(ch));
    key.N = HexInt(n);
    key.E = HexInt(e);
    for (const test::WycheproofCase& c : test::WycheproofCase::Of(group)) {
      SCOPED_TRACE(testing::Message() << "tcId " << c.Id() << " " << c.Comment());
      const Bytes msg = FromHex(c.Field("msg")), sig = FromHex(c.Field("sig"));
      const bool verified = OurVerify(key, {true, {haSHA256, haSHA256, 32}}, msg, sig);
      EXPECT_EQ(verified, c.Result() == "valid");
      valid += verified;
    }
  }
  // Guards against a run that read too few vectors; the ieEMSA4 test on the same file expects the
  // same count.
  EXPECT_EQ(valid, 63);
}

}  // namespace
}  // namespace halvex::if_test
