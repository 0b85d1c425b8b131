// The signature entry points: round trips in every scheme, representation
// and encoding; what verification accepts; errors; OIDs; external keys.
#include "tests/mp/if/if_test_support.h"

namespace halvex::if_test {
namespace {

// Signs with keys built from fixture components and feeds the results back to verification, either
// intact, altered, padded or made by RawSignature from a chosen block. The tests keep three kinds
// of failure apart: an unacceptable signature or unsuitable key gives false, signing with an
// encoding the key or hash does not allow raises an assertion, and an unknown hash throws an
// Exception. Several tests compare the number of pool slots in use before and after a call, so
// that temporaries left behind on a refusal or error show up. ExternalKey counts its callbacks to
// reveal which of them signing tries, and in what order.
constexpr THashAlgorithm kAllHashes[] = {haSHA1,   haMD5,    haRipeMD160, haSHA256,
                                         haSHA384, haSHA512, haMD2,       haSHA224};
// krExternal is left out because PrivateKey fills in no integers for it; ExternalKeys covers that
// path.
constexpr TIFKeyRepresentation kRepresentations[] = {krModExp, krCRT, krPrimes};

struct SchemeFixture {
  // Name of the component file. Two entries may share one: rsa2048.txt is used under ifRSA1 and
  // again under ifRSA2.
  const char* components;
  TIFScheme scheme;
};

// The encodings that suit a scheme and hash, on a key of ModulusBits bits.
bool Applies(TIFScheme scheme, TIFEncoding encoding, THashAlgorithm hash, std::uint32_t bits) {
  // The encoded block has one bit less than the modulus, which keeps its value below N.
  const std::uint32_t em_bits = bits - 1;
  const std::uint32_t hlen = std::uint32_t(HashClassOf(hash)->DigestSize());
  switch (encoding) {
    // True only when the modulus length is a multiple of 8: 2048 gives 2047 % 8 = 7, while 1025
    // gives 1024 % 8 = 0 and is left out.
    case ieEMSA2: return IsX931Hash(hash) && em_bits % 8 == 7;
    case ieEMSA3: return scheme == ifRSA1;
    case ieEMSA3MD5SHA1:
      return scheme == ifRSA1 && hash == haSHA1;  // the hash is not used: once is enough
    // Hash and equally long salt take 16 * hlen bits, and the rest depends on the trailer, which
    // is a byte longer for the X9.31 hashes. SHA-1 needs 16 * 20 + 17 = 337 bits. SHA-512 needs at
    // least 16 * 64 + 9 = 1033, so it does not fit the 1024 bits of a 1025-bit key.
    case ieEMSA4: return em_bits >= 16 * hlen + (IsX931Hash(hash) ? 17 : 9);
  }
  return false;
}

TEST(IFSSA, RoundTripsInEverySchemeRepresentationEncodingAndHash) {
  SeededRandom random(11);
  const SchemeFixture fixtures[] = {{"rsa2048.txt", ifRSA1},
                                    {"rsa1025.txt", ifRSA1},
                                    {"rsa2048.txt", ifRSA2},
                                    {"rw1024.txt", ifRW}};
  const Bytes message = ToBytes("The quick brown fox jumps over the lazy dog");
  int checked = 0;
  for (const SchemeFixture& fx : fixtures) {
    const Components c = ReadComponents(fx.components);
    TIFPublicKey pub = PublicKey(c, fx.scheme);
    const std::uint32_t bits = MPMSB(pub.N);
    for (TIFEncoding encoding : {ieEMSA2, ieEMSA3, ieEMSA4, ieEMSA3MD5SHA1}) {
      for (THashAlgorithm hash : kAllHashes) {
        if (!Applies(fx.scheme, encoding, hash, bits)) continue;
        // The signature made with the first representation, which the later ones must reproduce;
        // empty means none has been made yet.
        Bytes first;
        for (TIFKeyRepresentation rep : kRepresentations) {
          SCOPED_TRACE(testing::Message()
                       << fx.components << " scheme " << int(fx.scheme) << " encoding "
                       << int(encoding) << " hash " << int(hash) << " representation " << int(rep));
          TIFPrivateKey key = PrivateKey(c, fx.scheme, rep);
          const Bytes sig = Sign(key, message, encoding, hash, hash);
          // Only an upper bound, because leading zero bytes are dropped: a 2048-bit key gives at
          // most 256 bytes, occasionally fewer.
          EXPECT_LE(sig.size(), (bits + 7) / 8);
          EXPECT_NE(sig.front(), 0) << "minimal length";
          EXPECT_TRUE(Verify(pub, message, sig, encoding, hash, hash));
          Bytes other = message;
          // Byte 3 is the space after "The", so the flip turns 0x20 into 0x00 and leaves the
          // length alone.
          other[3] ^= 0x20;
          EXPECT_FALSE(Verify(pub, other, sig, encoding, hash, hash));
          Bytes broken = sig;
          broken[broken.size() / 2] ^= 0x01;
          EXPECT_FALSE(Verify(pub, message, broken, encoding, hash, hash));
          EXPECT_TRUE(Verify(pub, {}, Sign(key, {}, encoding, hash, hash), encoding, hash, hash))
              << "empty message";
          // The deterministic encodings give one signature whatever the
          // representation.
          if (encoding != ieEMSA4) {
            if (first.empty()) first = sig;
            EXPECT_EQ(ToHex(sig), ToHex(first));
          }
          ++checked;
        }
      }
    }
  }
  // Guards against Applies filtering out so much that the loops prove little; each representation
  // counts separately.
  EXPECT_GT(checked, 100);
}

// The digest is the same in all three calls; only the flag telling that the message was empty
// changes. The X9.31 encoding carries that flag, so signer and verifier must agree on it.
TEST(IFSSA, X931SignaturesOfEmptyAndNonEmptyMessagesDiffer) {
  const Components c = ReadComponents("rsa2048.txt");
  TIFPrivateKey key = PrivateKey(c, ifRSA2, krCRT);
  TIFPublicKey pub = PublicKey(c, ifRSA2);
  const Bytes digest = ToBytes(DigestOf(haSHA1, ""));
  Bytes sig(256);
  // The call is evaluated before resize runs, so it still sees the full 256 bytes and its result
  // then trims the vector.
  sig.resize(IFSSASignDigest(key, digest.data(), digest.size(), true, sig.size(), sig.data(),
                             ieEMSA2, haSHA1, haSHA1));
  EXPECT_TRUE(IFSSAVerifyDigest(pub, digest.data(), digest.size(), true, ieEMSA2, haSHA1, haSHA1,
                                sig.size(), sig.data()));
  EXPECT_FALSE(IFSSAVerifyDigest(pub, digest.data(), digest.size(), false, ieEMSA2, haSHA1, haSHA1,
                                 sig.size(), sig.data()));
}

// Each test gets a fresh key pair and message. PKCS #1 v1.5 with SHA-256 involves no salt, so
// Signed needs no random source and returns the same bytes each time.
class SignatureLength : public testing::Test {
 protected:
  // Stays ahead of key and pub, whose initialisers read it; members are initialised in declaration
  // order.
  Components c = ReadComponents("rsa2048.txt");
  TIFPrivateKey key = PrivateKey(c, ifRSA1, krCRT);
  TIFPublicKey pub = PublicKey(c, ifRSA1);
  Bytes message = ToBytes("length");
  Bytes Signed() { return Sign(key, message, ieEMSA3, haSHA256, haSHA256); }
  bool Check(const Bytes& sig) { return Verify(pub, message, sig, ieEMSA3, haSHA256, haSHA256); }
};

TEST_F(SignatureLength, LeadingZerosUpToTheModulusLengthOnly) {
  const Bytes sig = Signed();
  Bytes padded = sig;
  while (padded.size() < 256) padded.insert(padded.begin(), 0x00);
  EXPECT_TRUE(Check(padded)) << "padded to the modulus length";
  // Now 257 bytes with an unchanged value: zeros are tolerated up to the modulus length and no
  // further.
  padded.insert(padded.begin(), 0x00);
  EXPECT_FALSE(Check(padded)) << "one byte longer than the modulus";
  EXPECT_FALSE(Check({})) << "empty";
  EXPECT_FALSE(Check(Bytes(300, 0x00))) << "zero";
  Bytes huge(100000, 0x00);
  // Placed at the low end, so the number still equals the valid signature and its length alone has
  // to cause the refusal.
  std::copy(sig.begin(), sig.end(), huge.end() - sig.size());
  // Taken before the oversized inputs; the comparison at the end shows that refusing them keeps no
  // integer allocated.
  const std::uint32_t before = TMPPoolInspector::SlotsInUse(GlobalMPPool());
  EXPECT_FALSE(Check(huge)) << "far longer than the pool";
  // With a nonzero top byte the value itself is now huge, so skipping leading zeros would not
  // shorten it.
  huge[0] = 0x01;
  EXPECT_FALSE(Check(huge)) << "far longer than the modulus";
  Bytes longer(257, 0xFF);
  EXPECT_FALSE(Check(longer)) << "one byte longer than the modulus";
  EXPECT_EQ(TMPPoolInspector::SlotsInUse(GlobalMPPool()), before);
}

TEST_F(SignatureLength, ShortBufferIsAnErrorWithBothLengths) {
  const Bytes sig = Signed();
  // One byte short, the closest failing size.
  Bytes buffer(sig.size() - 1);
  const std::uint32_t before = TMPPoolInspector::SlotsInUse(GlobalMPPool());
  try {
    IFSSASignatureGeneration(key, message.data(), message.size(), buffer.size(), buffer.data(),
                             ieEMSA3, haSHA256, haSHA256);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    // The needed length comes first, then the one offered, such as 256 - 255 for a full-length
    // signature.
    EXPECT_EQ(std::string(e.what()), "Insufficient buffer: " + std::to_string(sig.size()) + " - " +
                                         std::to_string(sig.size() - 1));
  }
  EXPECT_EQ(TMPPoolInspector::SlotsInUse(GlobalMPPool()), before)
      << "integers released on the error path";
  // Exactly the needed size is enough; no spare byte is required.
  buffer.resize(sig.size());
  EXPECT_EQ(IFSSASignatureGeneration(key, message.data(), message.size(), buffer.size(),
                                     buffer.data(), ieEMSA3, haSHA256, haSHA256),
            sig.size());
}

// The private operation on a chosen representative gives a signature of
// any block, valid or not.
Bytes RawSignature(const TIFPrivateKey& key, const Bytes& block) {
  MPInt f, s;
  // The block is read as one big number without any padding check, so the caller must keep it
  // below N.
  OctetsToMPInt(f.ref(), block.data(), block.size());
  IFPrivateOperation(key, f, s.ref());
  // Rounds the bit length up to whole bytes, giving the minimal length that Sign also produces:
  // 2041 bits still need 256 bytes, 2040 need 255.
  Bytes out((MPMSB(s) + 7) / 8);
  MPIntToOctets(s, out.data(), out.size());
  return out;
}

TEST_F(SignatureLength, PKCS1BlockWithAnExtraTopByteIsRejected) {
  const Bytes digest = ToBytes(DigestOf(haSHA256, "length"));
  MPInt f;
  // 2047 is the modulus length less one. The block starts with 01 FF and its leading zero byte is
  // not stored, hence 255 bytes below.
  EMSA3(digest.data(), digest.size(), haSHA256, 2047, f.ref());
  Bytes block(255);
  MPIntToOctets(f, block.data(), block.size());
  // The control case: a block built this way verifies, so the refusal that follows is due to the
  // added byte.
  EXPECT_TRUE(Check(RawSignature(key, block)));
  block.insert(block.begin(), 0x2A);  // 2A 01 FF ..: fits under N, not in 255 bytes
  EXPECT_FALSE(Check(RawSignature(key, block)));
}

TEST_F(SignatureLength, UnsuitableKeysAndEncodingsGiveFalseWhenVerifying) {
  SeededRandom random(12);
  const Components small = ReadComponents("rsa1025.txt");
  const Components rw = ReadComponents("rw1024.txt");
  const Bytes sig = Signed();
  // A PSS encoding whose 01 byte sits early hides a message part.
  MPInt f;
  const Bytes digest = ToBytes(DigestOf(haSHA256, "length"));
  const Bytes m1 = ToBytes("hidden");
  // Embeds the six bytes of "hidden" in the block, which moves the 01 separator forward by as
  // much. Salt length and digest are otherwise what ieEMSA4 uses with SHA-256.
  EMSR3(m1.data(), m1.size(), digest.data(), digest.size(), 2047, 32, false, haSHA256, haSHA256,
        f.ref());
  Bytes block(256);
  MPIntToOctets(f, block.data(), block.size());
  // A genuine private operation, so the public one recovers exactly this block and it is the
  // encoding check that must refuse it.
  const Bytes early = RawSignature(key, block);
  struct Case {
    const char* what;
    TIFPublicKey key;
    TIFEncoding encoding;
    THashAlgorithm hash;
    Bytes signature;
  };
  // Left without modulus or exponent, to show that verification copes with an empty key.
  TIFPublicKey none;
  Case cases[] = {
      {"X9.31 on a 1025-bit key", PublicKey(small, ifRSA1), ieEMSA2, haSHA1, sig},
      {"X9.31 with SHA-256", PublicKey(c, ifRSA1), ieEMSA2, haSHA256, sig},
      {"PKCS #1 on a RW key", PublicKey(rw, ifRW), ieEMSA3, haSHA256, sig},
      {"PKCS #1 on a RSA2 key", PublicKey(c, ifRSA2), ieEMSA3MD5SHA1, haSHA1, sig},
      {"PSS with an early 01 byte", PublicKey(c, ifRSA1), ieEMSA4, haSHA256, early},
      {"PSS signature checked as PKCS #1", PublicKey(c, ifRSA1), ieEMSA3, haSHA256, early},
      {"PSS with SHA-512 on a 1025-bit key", PublicKey(small, ifRSA1), ieEMSA4, haSHA512, sig},
      {"key without integers", std::move(none), ieEMSA3, haSHA256, sig},
  };
  for (Case& k : cases) {
    const std::uint32_t before = TMPPoolInspector::SlotsInUse(GlobalMPPool());
    // Starts as true so that a call that throws before assigning also fails the next expectation.
    bool valid = true;
    EXPECT_NO_THROW(valid = Verify(k.key, message, k.signature, k.encoding, k.hash, k.hash))
        << k.what;
    EXPECT_FALSE(valid) << k.what;
    EXPECT_EQ(TMPPoolInspector::SlotsInUse(GlobalMPPool()), before) << k.what;
  }
}

TEST(IFSSA, SigningPreconditionsAndUnsupportedHashes) {
  const Components c = ReadComponents("rw1024.txt");
  TIFPrivateKey rw = PrivateKey(c, ifRW, krCRT);
  TIFPrivateKey rsa = PrivateKey(ReadComponents("rsa2048.txt"), ifRSA1, krCRT);
  TIFPublicKey pub = PublicKey(c, ifRW);
  const Bytes message = ToBytes("m");
  // Signing asserts on combinations for which verification only returns false, as the previous
  // test shows: choosing the encoding is up to the signer, while a verifier may be handed
  // anything.
  EXPECT_IF_ASSERTION(Sign(rw, message, ieEMSA3, haSHA256, haSHA256), "Assertion failure");
  EXPECT_IF_ASSERTION(Sign(rw, message, ieEMSA3MD5SHA1, haSHA1, haSHA1), "Assertion failure");
  EXPECT_IF_ASSERTION(Sign(rsa, message, ieEMSA2, haSHA256, haSHA256), "Assertion failure");
  const THashAlgorithm none = THashAlgorithm(8);
  try {
    Sign(rsa, message, ieEMSA3, none, none);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "IFSSASignatureGeneration: Unsupported hash algorithm");
  }
  try {
    // An unsupported hash throws even when verifying, unlike the unsuitable keys and encodings
    // above. The one-byte signature is merely a placeholder.
    Verify(pub, message, {1}, ieEMSA4, none, none);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "IFSSASignatureVerification: Unsupported hash algorithm");
  }
  // Only the low seven bits of the identifier count.
  const Bytes sig = Sign(rsa, message, ieEMSA3, THashAlgorithm(0x83), haSHA256);
  EXPECT_TRUE(Verify(PublicKey(ReadComponents("rsa2048.txt"), ifRSA1), message, sig, ieEMSA3,
                     haSHA256, haSHA256));
}

TEST(IFSSA, SignatureOIDs) {
  struct Case {
    THashAlgorithm hash;
    const char* oid;
  };
  const Case cases[] = {
      {haSHA1, "1.2.840.113549.1.1.5"},    {haMD5, "1.2.840.113549.1.1.4"},
      {haSHA256, "1.2.840.113549.1.1.11"}, {haSHA384, "1.2.840.113549.1.1.12"},
      {haSHA512, "1.2.840.113549.1.1.13"}, {haMD2, "1.2.840.113549.1.1.2"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(RSASignatureOID(k.hash), k.oid);
    // Preset to a hash that is absent from the table, so a lookup that reports success without
    // storing a result is noticed.
    THashAlgorithm back = haSHA224;
    EXPECT_TRUE(RSASignatureOIDToHash(k.oid, back));
    EXPECT_EQ(back, k.hash);
  }
  // These are checked from OID to hash only, since RSASignatureOID returns the identifiers of the
  // first table for the same hashes.
  const Case aliases[] = {
      {haMD2, "1.3.14.3.2.24"}, {haMD5, "1.3.14.3.2.25"}, {haSHA1, "1.3.14.3.2.29"}};
  for (const Case& k : aliases) {
    THashAlgorithm back = haSHA224;
    EXPECT_TRUE(RSASignatureOIDToHash(k.oid, back));
    EXPECT_EQ(back, k.hash);
  }
  // The last entry is a known OID with a trailing space, so matching has to be exact. A failed
  // lookup must also leave the output as it was.
  for (const char* unknown : {"1.2.840.113549.1.1.14", "1.2.840.113549.1.1.1", "", "1.3.14.3.2.26",
                              "1.2.840.113549.1.1.5 "}) {
    THashAlgorithm back = haSHA224;
    EXPECT_FALSE(RSASignatureOIDToHash(unknown, back)) << unknown;
    EXPECT_EQ(back, haSHA224);
  }
  // SHA-224 is missing in both directions: its standard OID, ending in 1.1.14, is among the
  // unknown ones above.
  for (THashAlgorithm hash : {haRipeMD160, haSHA224, THashAlgorithm(9)}) {
    try {
      RSASignatureOID(hash);
      ADD_FAILURE() << "no error for " << int(hash);
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Algorithm not supported");
    }
  }
}

// An external key over a CRT key; it may take whole requests.
class ExternalKey : public TExternalPrivateKey {
 public:
  ExternalKey(TIFPrivateKey key, bool handles) : FKey(std::move(key)), FHandles(handles) {}
  // The outer key holds no integers, so the modulus size has to come from the wrapped one.
  std::uint32_t ModulusBits() override { return IFModulusBits(FKey); }
  bool PrivateOperation(PMPInteger input, PMPInteger& output) override {
    ++operations;
    IFPrivateOperation(FKey, input, output);
    return true;
  }
  // Returning false means the request was not taken, and signing goes on to the next, lower-level
  // callback.
  bool SignMessage(const void*, std::size_t, std::size_t& length, void* signature, std::uint8_t,
                   THashAlgorithm, THashAlgorithm) override {
    ++messages;
    return Handle(length, signature);
  }
  bool SignDigest(const void*, std::size_t, std::size_t& length, void* signature, bool,
                  std::uint8_t, THashAlgorithm, THashAlgorithm) override {
    ++digests;
    return Handle(length, signature);
  }
  int operations = 0, messages = 0, digests = 0;

 private:
  // When handling, writes the single byte 42 in place of a signature, which the test can
  // recognise. When not, it touches neither buffer nor length.
  bool Handle(std::size_t& length, void* signature) {
    if (!FHandles) return false;
    static_cast<std::uint8_t*>(signature)[0] = 0x42;
    length = 1;
    return true;
  }
  TIFPrivateKey FKey;
  bool FHandles;
};

TEST(IFSSA, ExternalKeys) {
  const Components c = ReadComponents("rsa2048.txt");
  TIFPublicKey pub = PublicKey(c, ifRSA1);
  const Bytes message = ToBytes("external");
  for (bool handles : {false, true}) {
    // Shared, so the test can still read the counters after the key has used the object.
    auto external = std::make_shared<ExternalKey>(PrivateKey(c, ifRSA1, krCRT), handles);
    TIFPrivateKey key;
    key.Representation = krExternal;
    key.External = external;
    const Bytes sig = Sign(key, message, ieEMSA3, haSHA256, haSHA256);
    const Bytes both = Sign(key, message, ieEMSA3MD5SHA1, haSHA1, haSHA1);
    if (handles) {
      EXPECT_EQ(ToHex(sig), "42");
      // The SHA-256 request was settled by SignMessage, so the one SignDigest call comes from the
      // combined digest, and the private operation was never reached.
      EXPECT_EQ(external->messages, 1) << "MD5 || SHA-1 goes to SignDigest only";
      EXPECT_EQ(external->digests, 1);
      EXPECT_EQ(external->operations, 0);
    } else {
      EXPECT_TRUE(Verify(pub, message, sig, ieEMSA3, haSHA256, haSHA256));
      EXPECT_TRUE(Verify(pub, message, both, ieEMSA3MD5SHA1, haSHA1, haSHA1));
      // Everything is declined here. The SHA-256 request passes through SignMessage, SignDigest
      // and PrivateOperation, the combined one through the last two: one message, two digests, two
      // operations.
      EXPECT_EQ(external->messages, 1);
      EXPECT_EQ(external->digests, 2);
      EXPECT_EQ(external->operations, 2);
    }
  }
}

}  // namespace
}  // namespace halvex::if_test
