// Key files as openssl writes them (tests/fixtures/x509/keys/make_keys.sh):
// every container and algorithm reads, and loads into the same integers
// OpenSSL finds in the same file; the forms the reader refuses give their
// reason.
#include "toolkit/x509/keys/key_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "tests/common/der_builder.h"
#include "tests/common/files.h"
#include "tests/common/hex.h"
#include "tests/common/key_oracle.h"
#include "toolkit/mp/ec/ec_arith.h"
#include "toolkit/util/pem.h"

namespace halvex {
namespace {

using test::Bytes;
using test::OpenSslParameter;

std::string KeyFile(const std::string& name) {
  return test::ReadFile(test::FixturePath("x509/keys/" + name));
}

// Which integers of each algorithm are compared, ours against OpenSSL's.
void ExpectRsa(const TKeyFile& file, EVP_PKEY* theirs) {
  // Filled only as the by-product of loading a private key; for a public file it stays untouched,
  // and the loop at the end must not look at it.
  TIFPublicKey pub;
  if (file.IsPrivate()) {
    TIFPrivateKey key;
    LoadIFPrivateKey(file, key, &pub);
    EXPECT_EQ(key.Representation, krCRT);
    EXPECT_EQ(Bytes(key.N), OpenSslParameter(theirs, "n"));
    // The CRT values follow the PKCS #1 order: OpenSSL's factor1 is P and factor2 is Q, and
    // coefficient1 is the inverse of Q modulo P. Swapping P and Q on one side would break five of
    // the comparisons below while N and D still agreed.
    EXPECT_EQ(Bytes(key.D), OpenSslParameter(theirs, "d"));
    EXPECT_EQ(Bytes(key.P), OpenSslParameter(theirs, "rsa-factor1"));
    EXPECT_EQ(Bytes(key.Q), OpenSslParameter(theirs, "rsa-factor2"));
    EXPECT_EQ(Bytes(key.DP), OpenSslParameter(theirs, "rsa-exponent1"));
    EXPECT_EQ(Bytes(key.DQ), OpenSslParameter(theirs, "rsa-exponent2"));
    EXPECT_EQ(Bytes(key.QInv), OpenSslParameter(theirs, "rsa-coefficient1"));
  }
  TIFPublicKey alone;
  // The public loader takes private files as well, so a private file yields its public key by two
  // routes: here, and through the last argument of LoadIFPrivateKey.
  LoadIFPublicKey(file, alone);
  // For a private file both routes are compared with OpenSSL. For a public file both list elements
  // are &alone, so the same key is merely checked twice and the empty pub is never read.
  for (const TIFPublicKey* k : {&alone, file.IsPrivate() ? &pub : &alone}) {
    EXPECT_EQ(Bytes(k->N), OpenSslParameter(theirs, "n"));
    EXPECT_EQ(Bytes(k->E), OpenSslParameter(theirs, "e"));
  }
}

// Either branch fills pub, so the four comparisons at the end serve private and public files
// alike. A PKCS #8 DSA key holds X but no Y, so for those files the Y compared here has to be
// worked out as G^X mod P.
void ExpectDsa(const TKeyFile& file, EVP_PKEY* theirs) {
  TDLPublicKey pub;
  if (file.IsPrivate()) {
    TDLPrivateKey key;
    LoadDLPrivateKey(file, key, &pub);
    EXPECT_EQ(Bytes(key.X), OpenSslParameter(theirs, "priv"));
    // The private key has its own Params besides those of pub, so its Q is checked separately.
    EXPECT_EQ(Bytes(key.Params.Q), OpenSslParameter(theirs, "q"));
  } else {
    LoadDLPublicKey(file, pub);
  }
  EXPECT_EQ(Bytes(pub.Params.P), OpenSslParameter(theirs, "p"));
  EXPECT_EQ(Bytes(pub.Params.Q), OpenSslParameter(theirs, "q"));
  EXPECT_EQ(Bytes(pub.Params.G), OpenSslParameter(theirs, "g"));
  EXPECT_EQ(Bytes(pub.Y), OpenSslParameter(theirs, "pub"));
}

// Works like ExpectDsa: pub comes from whichever loader fits the file. Where a SEC1 file leaves
// out the optional public key, the point compared below can only come from multiplying the base
// point by S.
void ExpectEc(const TKeyFile& file, EVP_PKEY* theirs) {
  TECPublicKey pub;
  if (file.IsPrivate()) {
    TECPrivateKey key;
    LoadECPrivateKey(file, key, &pub);
    EXPECT_EQ(Bytes(key.S), OpenSslParameter(theirs, "priv"));
    EXPECT_EQ(Bytes(key.Curve.N), OpenSslParameter(theirs, "order"));
  } else {
    LoadECPublicKey(file, pub);
  }
  EXPECT_EQ(Bytes(pub.Curve.N), OpenSslParameter(theirs, "order"));
  // The explicit-parameter P-384 files pass through here too, so a curve spelled out in full must
  // end up with the same kind of reduction routine as one given by its OID.
  EXPECT_NE(pub.Curve.Reduce, nullptr) << "a named curve's reduction";
  // OpenSSL's qx and qy are affine coordinates, so W is converted in place first; X and Y of a
  // point in another representation would not be comparable.
  ECToAffine(pub.W, pub.Curve);
  EXPECT_EQ(Bytes(pub.W.X), OpenSslParameter(theirs, "qx"));
  EXPECT_EQ(Bytes(pub.W.Y), OpenSslParameter(theirs, "qy"));
}

TEST(KeyFile, EveryContainerLoadsWhatOpenSslReads) {
  // What ReadKeyFile must report about each file before any integers are loaded. The label is
  // empty for the DER files, which have no PEM armour to take one from.
  const struct {
    const char* file;
    TKeyContainer container;
    const char* label;
    const char* algorithm;
  } cases[] = {
      {"rsa_2048_pkcs1.pem", TKeyContainer::kTraditional, "RSA PRIVATE KEY", kOidRsaEncryption},
      {"rsa_2048_pkcs1.der", TKeyContainer::kTraditional, "", kOidRsaEncryption},
      {"rsa_2048_pkcs8.pem", TKeyContainer::kPkcs8, "PRIVATE KEY", kOidRsaEncryption},
      {"rsa_2048_pkcs8.der", TKeyContainer::kPkcs8, "", kOidRsaEncryption},
      {"rsa_2048_pub.pem", TKeyContainer::kSubjectPublicKeyInfo, "PUBLIC KEY", kOidRsaEncryption},
      {"rsa_2048_pub.der", TKeyContainer::kSubjectPublicKeyInfo, "", kOidRsaEncryption},
      {"dsa_2048_256_pkcs8.pem", TKeyContainer::kPkcs8, "PRIVATE KEY", kOidDsa},
      {"dsa_2048_256_pkcs8.der", TKeyContainer::kPkcs8, "", kOidDsa},
      {"dsa_2048_256_trad.pem", TKeyContainer::kTraditional, "DSA PRIVATE KEY", kOidDsa},
      {"dsa_2048_256_pub.pem", TKeyContainer::kSubjectPublicKeyInfo, "PUBLIC KEY", kOidDsa},
      {"dsa_2048_256_pub.der", TKeyContainer::kSubjectPublicKeyInfo, "", kOidDsa},
      {"ec_p256_sec1.pem", TKeyContainer::kTraditional, "EC PRIVATE KEY", kOidEcPublicKey},
      {"ec_p256_sec1_no_public.pem", TKeyContainer::kTraditional, "EC PRIVATE KEY",
       kOidEcPublicKey},
      {"ec_p256_with_parameters.pem", TKeyContainer::kTraditional, "EC PRIVATE KEY",
       kOidEcPublicKey},
      {"ec_p256_pkcs8.pem", TKeyContainer::kPkcs8, "PRIVATE KEY", kOidEcPublicKey},
      {"ec_p256_pkcs8.der", TKeyContainer::kPkcs8, "", kOidEcPublicKey},
      {"ec_p256_pub.pem", TKeyContainer::kSubjectPublicKeyInfo, "PUBLIC KEY", kOidEcPublicKey},
      {"ec_p256_pub_compressed.der", TKeyContainer::kSubjectPublicKeyInfo, "", kOidEcPublicKey},
      {"ec_p384_explicit.pem", TKeyContainer::kTraditional, "EC PRIVATE KEY", kOidEcPublicKey},
      {"ec_p384_explicit_pub.der", TKeyContainer::kSubjectPublicKeyInfo, "", kOidEcPublicKey},
      {"ec_p521_pkcs8.pem", TKeyContainer::kPkcs8, "PRIVATE KEY", kOidEcPublicKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = KeyFile(c.file);
    const TKeyFile file = ReadKeyFile(bytes);
    EXPECT_EQ(file.Container, c.container);
    EXPECT_EQ(file.PemLabel, c.label);
    EXPECT_EQ(file.AlgorithmOID, c.algorithm);
    // OpenSSL parses the very same bytes, so the expected integers are not written down anywhere
    // in the test and the fixtures can be regenerated without editing it.
    const test::Pkey theirs = test::OpenSslKeyFile(bytes);
    // The helpers below use the pointer, so a file OpenSSL cannot read ends the whole test here,
    // including the cases after it.
    ASSERT_TRUE(theirs);
    // A std::string makes the comparisons below go by text; two plain character pointers would be
    // compared by address.
    const std::string algorithm = c.algorithm;
    if (algorithm == kOidRsaEncryption) ExpectRsa(file, theirs.get());
    if (algorithm == kOidDsa) ExpectDsa(file, theirs.get());
    if (algorithm == kOidEcPublicKey) ExpectEc(file, theirs.get());
  }
}

// Runs f and turns its outcome into text that can be compared. Only EKeyFormat is caught: an
// exception of another type passes through and fails the test. The "(no error)" result matches
// none of the refusal messages, and the tests also use it as the expected value where a load must
// succeed.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKeyFormat& e) {
    return e.what();
  }
  return "(no error)";
}

// Byte surgery on a committed file.
std::string Changed(std::string bytes, std::size_t from_end, char value) {
  // from_end counts from 1, so 1 is the last octet; it must lie between 1 and the size. The string
  // was passed by value, so the caller's copy keeps its octets.
  bytes[bytes.size() - from_end] = value;
  return bytes;
}

TEST(KeyFile, RefusedFormsGiveTheirReason) {
  // Both loaders take the raw bytes, so a case passes whether ReadKeyFile or the load after it
  // refuses them. The key itself is thrown away.
  const auto load_rsa = [](const std::string& bytes) {
    TIFPrivateKey key;
    LoadIFPrivateKey(ReadKeyFile(bytes), key);
  };
  const auto load_public = [](const std::string& bytes) {
    const TKeyFile file = ReadKeyFile(bytes);
    TECPublicKey ec;
    TIFPublicKey rsa;
    // Whatever is not rsaEncryption goes to the EC loader, so a DSA file in this table would be
    // reported as not being an EC key.
    file.AlgorithmOID == kOidRsaEncryption ? LoadIFPublicKey(file, rsa) : LoadECPublicKey(file, ec);
  };
  const std::string rsa_pkcs1 = KeyFile("rsa_2048_pkcs1.pem");
  std::string damaged = rsa_pkcs1;
  damaged[damaged.find('\n', damaged.find('\n') + 1) + 5] = '*';  // line 3, column 5
  const std::string der = KeyFile("rsa_2048_pkcs1.der");
  const struct {
    std::string bytes;
    std::function<void(const std::string&)> load;
    std::string message;
  } cases[] = {
      {KeyFile("rsa_2048_pkcs1_encrypted.pem"), load_rsa,
       "key file: encrypted keys are not supported (write the key without a passphrase)"},
      {KeyFile("rsa_2048_pkcs8_encrypted.pem"), load_rsa,
       "key file: encrypted keys are not supported (write the key without a passphrase)"},
      {KeyFile("rsa_2048_three_primes.pem"), load_rsa,
       "key file: only two-prime RSA keys are supported"},
      {KeyFile("rsa_2048_pub.pem"), load_rsa,
       "key file: an RSA private key is needed, this is a public key"},
      {KeyFile("ec_p256_sec1.pem"), load_rsa,
       "key file: not an RSA key (algorithm 1.2.840.10045.2.1)"},
      {KeyFile("ec_secp256k1_pub.pem"), load_public,
       "key file: unsupported named curve 1.3.132.0.10"},
      {damaged, load_rsa, "key file: PEM: line 3, column 5: invalid Base64 character '*'"},
      {KeyFile("ec_p256_with_parameters.pem").substr(0, 80), load_public,
       "key file: no key block, only 'EC PARAMETERS'"},
      {"-----BEGIN CERTIFICATE-----\nMAA=\n-----END CERTIFICATE-----\n", load_rsa,
       "key file: unsupported PEM block 'CERTIFICATE'"},
      {"-----BEGIN PUBLIC KEY-----\nMAA=\n-----END PUBLIC KEY-----\n", load_public,
       "key file: malformed PUBLIC KEY"},
      {der + '\0', load_rsa, "key file: trailing bytes after the key"},
      {der.substr(0, der.size() - 1), load_rsa, "key file: malformed DER ("},
      {std::string("\x30\x03\x02\x01\x05", 5), load_rsa,
       "key file: not a key structure this program reads"},
      // The last octet of the point's y coordinate: no longer on the curve.
      {Changed(KeyFile("ec_p384_explicit_pub.der"), 1, 0), load_public,
       "key file: the public point is not on the curve"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string error = ErrorOf([&] { c.load(c.bytes); });
    // Only the start is compared, because "malformed DER (" is followed by detail that the table
    // leaves open. The full text is printed when a case fails.
    EXPECT_EQ(error.substr(0, c.message.size()), c.message) << error;
  }
}

TEST(KeyFile, PrimesThatDoNotMakeTheModulusAreRefused) {
  // RSAPrivateKey: SEQUENCE { version, n, e, d, p, q, ... }; change one
  // octet in the middle of n.
  std::string der = KeyFile("rsa_2048_pkcs1.der");
  // With a 2048-bit modulus the SEQUENCE header and n's header take 4 octets each (tag, 82, two
  // length octets), and n starts with a 00 because its top bit is set. That makes 12, so the octet
  // changed below is number 112 of the file, well inside n's 256.
  const std::size_t n_at = 4 + 3 + 4 + 1;  // SEQUENCE header, version, n's header, n's 00
  // Flipping one bit is certain to change the octet and leaves every length as it was, so the DER
  // still parses and the refusal has to come from comparing P times Q with N.
  der[n_at + 100] = static_cast<char>(der[n_at + 100] ^ 1);
  TIFPrivateKey key;
  EXPECT_EQ(ErrorOf([&] { LoadIFPrivateKey(ReadKeyFile(der), key); }),
            "key file: the primes do not multiply to the modulus");
}

// make_broken_rsa_keys.sh: keys whose CRT values disagree would sign values
// that give a prime away; each is refused with what is wrong, the private
// and the public loader alike.
TEST(KeyFile, InconsistentRsaKeysAreRefused) {
  const struct {
    const char* file;
    const char* problem;
  } cases[] = {
      {"rsa_broken_qinv_zero.pem", "QInv is not between 0 and P"},
      {"rsa_broken_dq_plus_one.pem", "DQ is not D mod (Q - 1)"},
      {"rsa_broken_d_zero.pem", "DP is not between 0 and P - 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Read outside ErrorOf on purpose of the check: the container itself must be accepted, and the
    // refusal must come from each loader.
    const TKeyFile file = ReadKeyFile(KeyFile(c.file));
    const std::string expected =
        std::string("key file: the RSA private key is inconsistent: ") + c.problem;
    TIFPrivateKey key;
    EXPECT_EQ(ErrorOf([&] { LoadIFPrivateKey(file, key); }), expected);
    TIFPublicKey pub;
    // N and E could be taken from the file without looking at the CRT values, so this holds the
    // public loader to the same consistency check.
    EXPECT_EQ(ErrorOf([&] { LoadIFPublicKey(file, pub); }), expected);
  }
  // A sound key keeps its public exponent, which checks its signatures.
  TIFPrivateKey key;
  TIFPublicKey pub;
  LoadIFPrivateKey(ReadKeyFile(KeyFile("rsa_2048_pkcs1.pem")), key, &pub);
  ASSERT_TRUE(key.E);
  EXPECT_EQ(Bytes(key.E), Bytes(pub.E));
}

// A DER INTEGER of unsigned big-endian octets.
std::string DerInteger(std::string octets) {
  // A leading 00 keeps the number from being read as negative: 80 becomes 02 02 00 80, while 7F
  // needs none. An empty string becomes 02 01 00, which is how the tests below write zero.
  if (octets.empty() || (static_cast<unsigned char>(octets[0]) & 0x80)) octets.insert(0, 1, '\0');
  return test::Tlv(0x02, octets);
}

// Adds one to a big-endian number, carrying from the last octet towards the first. An octet that
// wraps to 0 passes the carry on: 01 FF becomes 02 00.
std::string PlusOne(std::string octets) {
  for (std::size_t i = octets.size(); i-- > 0;) {
    if (++octets[i] != 0) return octets;
  }
  // Reached only when every octet wrapped, so the number grows by one octet: FF becomes 01 00.
  return "\x01" + octets;
}

// The DSA and EC private values at the edges of their ranges: X = 0, X = Q
// in a traditional "DSA PRIVATE KEY", S = N in a SEC1 key.
TEST(KeyFile, PrivateValuesOutsideTheirRangeAreRefused) {
  const test::Pkey dsa = test::OpenSslKeyFile(KeyFile("dsa_2048_256_trad.pem"));
  ASSERT_TRUE(dsa);
  // Builds the traditional structure: version 0, P, Q, G, Y, X. All but X come from a key OpenSSL
  // has read, and Y stays that key's own whatever x is, so the range of X is what decides these
  // cases.
  const auto dsa_key = [&](const std::string& x) {
    return PemEncode(test::Seq({DerInteger(""), DerInteger(OpenSslParameter(dsa.get(), "p")),
                                DerInteger(OpenSslParameter(dsa.get(), "q")),
                                DerInteger(OpenSslParameter(dsa.get(), "g")),
                                DerInteger(OpenSslParameter(dsa.get(), "pub")), DerInteger(x)}),
                     "DSA PRIVATE KEY");
  };
  const std::string q = OpenSslParameter(dsa.get(), "q");
  const std::string n_p256 =
      test::HexToBytes("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
  // A SEC1 key: version 1, S, and the curve's OID under [0], without the optional public key. S is
  // an OCTET STRING, not an INTEGER, so it goes in at its full 32 octets with no sign octet, and
  // n_p256 must be the order of the curve named here.
  const auto ec_key = [&](const std::string& s) {
    return PemEncode(test::Seq({DerInteger("\x01"), test::Octets(s),
                                test::Tlv(0xA0, test::Oid("1.2.840.10045.3.1.7"))}),
                     "EC PRIVATE KEY");
  };
  const auto load_dsa = [](const std::string& bytes) {
    TDLPrivateKey key;
    LoadDLPrivateKey(ReadKeyFile(bytes), key);
  };
  const auto load_ec = [](const std::string& bytes) {
    TECPrivateKey key;
    LoadECPrivateKey(ReadKeyFile(bytes), key);
  };
  // Both ends of each range are tried. Q + 1 stands beside Q so that a check for equality with the
  // bound alone would not pass.
  const struct {
    std::string bytes;
    std::function<void(const std::string&)> load;
    const char* message;
  } cases[] = {
      {dsa_key(""), load_dsa, "key file: the private value X is out of range (0 < X < Q)"},
      {dsa_key(q), load_dsa, "key file: the private value X is out of range (0 < X < Q)"},
      {dsa_key(PlusOne(q)), load_dsa, "key file: the private value X is out of range (0 < X < Q)"},
      {ec_key(std::string(32, '\0')), load_ec,
       "key file: the private scalar is out of range (0 < S < N)"},
      {ec_key(n_p256), load_ec, "key file: the private scalar is out of range (0 < S < N)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ErrorOf([&] { c.load(c.bytes); }), c.message);
  }
  // One below the bound loads.
  std::string below = n_p256;
  // The last octet goes from 51 to 50, so there is no borrow to carry into the octets before it.
  below.back() = static_cast<char>(below.back() - 1);
  EXPECT_EQ(ErrorOf([&] { load_ec(ec_key(below)); }), "(no error)");
  // X = 1 is the smallest value the range allows, the counterpart of N - 1 for the EC key above.
  EXPECT_EQ(ErrorOf([&] { load_dsa(dsa_key("\x01")); }), "(no error)");
}

TEST(KeyFile, PublicKeyInfoOfAFileIsWhatTheSpkiReaderReads) {
  for (const char* name :
       {"rsa_2048_pub.der", "dsa_2048_256_pub.der", "ec_p384_explicit_pub.der"}) {
    SCOPED_TRACE(name);
    const std::string der = KeyFile(name);
    // The same octets take two routes, through container detection and straight into the SPKI
    // reader, and must give the same three fields; one file stands for each algorithm.
    const TPublicKeyInfo from_file = ReadKeyFile(der).PublicKeyInfo();
    const TPublicKeyInfo direct = ReadPublicKeyInfo(der);
    EXPECT_EQ(from_file.AlgorithmOID, direct.AlgorithmOID);
    EXPECT_EQ(from_file.ParametersDer, direct.ParametersDer);
    EXPECT_EQ(from_file.PublicKey, direct.PublicKey);
  }
  // PublicKeyInfo does not derive a public key from a private file, unlike the public loaders,
  // which accept one.
  EXPECT_EQ(ErrorOf([] { (void)ReadKeyFile(KeyFile("ec_p256_sec1.pem")).PublicKeyInfo(); }),
            "key file: a public key is needed, this is a private key");
}

// "RSA PUBLIC KEY" (openssl rsa -RSAPublicKey_out, PEM and DER) is the
// SubjectPublicKeyInfo's inner RSAPublicKey: the same public key, and a
// public key only.
TEST(KeyFile, RsaPublicKeyReadsAsTheSameKeyAsItsSpki) {
  const TPublicKeyInfo spki = ReadKeyFile(KeyFile("rsa_2048_pub.der")).PublicKeyInfo();
  for (const auto& [name, label] : {std::pair{"rsa_2048_pkcs1_pub.pem", "RSA PUBLIC KEY"},
                                    std::pair{"rsa_2048_pkcs1_pub.der", ""}}) {
    SCOPED_TRACE(name);
    const TKeyFile file = ReadKeyFile(KeyFile(name));
    EXPECT_EQ(file.Container, TKeyContainer::kRSAPublicKey);
    EXPECT_EQ(file.PemLabel, label);
    EXPECT_FALSE(file.IsPrivate());
    const TPublicKeyInfo info = file.PublicKeyInfo();
    // A bare RSAPublicKey holds only N and E, so the algorithm OID and the encoded parameters have
    // to be supplied by the reader, exactly as the SPKI file spells them.
    EXPECT_EQ(info.AlgorithmOID, spki.AlgorithmOID);
    EXPECT_EQ(info.ParametersDer, spki.ParametersDer);
    EXPECT_EQ(info.PublicKey, spki.PublicKey);
    TIFPublicKey key;
    LoadIFPublicKey(file, key);
    // The expected integers come from the SPKI file of the same key pair, not from the file under
    // test.
    const test::Pkey theirs = test::OpenSslKeyFile(KeyFile("rsa_2048_pub.pem"));
    EXPECT_EQ(Bytes(key.N), OpenSslParameter(theirs.get(), "n"));
    EXPECT_EQ(Bytes(key.E), OpenSslParameter(theirs.get(), "e"));
    TIFPrivateKey private_key;
    EXPECT_EQ(ErrorOf([&] { LoadIFPrivateKey(file, private_key); }),
              "key file: an RSA private key is needed, this is a public key");
  }
  // The label promises the bare structure: an SPKI under it is refused.
  const std::string spki_in_rsa_armour = PemEncode(KeyFile("rsa_2048_pub.der"), "RSA PUBLIC KEY");
  EXPECT_EQ(ErrorOf([&] { (void)ReadKeyFile(spki_in_rsa_armour); }),
            "key file: malformed RSA PUBLIC KEY");
}

}  // namespace
}  // namespace halvex
