// Public keys of certificates: every fixture key equal to what OpenSSL
// reads; key kinds and sizes; the shapes the readers refuse (EC points at
// infinity, off the curve or not decoding, DSA keys without parameters,
// encryption-only RSA keys) and the explicit EC parameter forms.
#include "toolkit/x509/cert/cert_public_key.h"
#include "tests/common/key_oracle.h"
#include "tests/x509/cert/cert_test_util.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/x509/cert/cert_ec_parameters.h"

namespace halvex {
namespace {

using namespace cert_test;
using test::Bytes;
using test::OpenSslParameter;

// The identifier alone says only that the key is a curve point; the curve comes from the
// parameters beside it, which is why the tests below pair it with different ones.
constexpr const char* kECPublicKey = "1.2.840.10045.2.1";
constexpr const char* kP256 = "1.2.840.10045.3.1.7";

// kind is what PublicKeyKind returns: 1 for RSA, 2 for discrete logarithm, 3 for elliptic curve, 0
// for none of these. bits is what ExtractKeyBitSize reports, which for an EC key is not the field
// size: a P-256 key gives 2611.
struct KeyCase {
  const char* name;
  int kind;
  std::uint32_t bits;
};

// Both libraries read the same DER, and the numbers are compared as byte strings, so a wrong sign
// octet or a swapped field shows up as a difference.
TEST(PublicKey, EveryFixtureKeyAsOpenSslReadsIt) {
  const KeyCase cases[] = {
      {"rsa_root", 1, 2048},    {"pss_root", 1, 2048},    {"ec256_root", 3, 2611},
      {"ec384_root", 3, 6766},  {"ec521_root", 3, 12990}, {"ec256x_root", 3, 2611},
      {"ec384x_root", 3, 6766}, {"dsa_root", 2, 2048},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string der = FixtureBytes(std::string(c.name) + ".der");
    test::Pkey theirs = test::OpenSslCertificateKey(der);
    // Stops here on a null key, since the comparisons below pass it to OpenSslParameter.
    ASSERT_TRUE(theirs);
    ASN1Ref cert = Decode(der);
    TX509PublicKey key;
    ASSERT_EQ(ExtractPublicKey(cert.get(), key), 0);
    EXPECT_EQ(PublicKeyKind(key), c.kind);
    std::uint32_t bits = 0;
    ASSERT_EQ(ExtractKeyBitSize(cert.get(), bits), 0);
    EXPECT_EQ(bits, c.bits);
    if (c.kind == 1) {
      TIFPublicKey rsa;
      // With false the reader accepts only keys fit for checking signatures. pss_root goes through
      // this branch too, so a PSS key counts as one.
      ASSERT_EQ(ExtractRSAPublicKey(cert.get(), rsa, false), 0);
      EXPECT_EQ(Bytes(rsa.N), OpenSslParameter(theirs.get(), "n"));
      EXPECT_EQ(Bytes(rsa.E), OpenSslParameter(theirs.get(), "e"));
    } else if (c.kind == 2) {
      TDLPublicKey dl;
      ASSERT_EQ(ExtractDLPublicKey(cert.get(), dl), 0);
      EXPECT_EQ(Bytes(dl.Params.P), OpenSslParameter(theirs.get(), "p"));
      EXPECT_EQ(Bytes(dl.Params.Q), OpenSslParameter(theirs.get(), "q"));
      EXPECT_EQ(Bytes(dl.Params.G), OpenSslParameter(theirs.get(), "g"));
      EXPECT_EQ(Bytes(dl.Y), OpenSslParameter(theirs.get(), "pub"));
      EXPECT_EQ(dl.Scheme, dlDSA);
      TIFPublicKey rsa;
      // The wrong family is refused with 8 even when the last argument lets encryption-only keys
      // through.
      EXPECT_EQ(ExtractRSAPublicKey(cert.get(), rsa, true), 8);
    } else {
      TECPublicKey ec;
      ASSERT_EQ(ExtractECPublicKey(cert.get(), ec), 0);
      EXPECT_EQ(Bytes(ec.W.X), OpenSslParameter(theirs.get(), "qx"));
      EXPECT_EQ(Bytes(ec.W.Y), OpenSslParameter(theirs.get(), "qy"));
      EXPECT_NE(ec.Curve.Reduce, nullptr) << "a named curve's fast reduction, explicit or not";
      // Holds for ec256x_root and ec384x_root as well: parameters written out in full are still
      // matched to the named curve they describe.
      EXPECT_FALSE(NamedCurveOfParameters(key.Algorithm.Parameters.get()).empty());
      // The certificate carries the key in a BIT STRING, but for EC it is handed out as an OCTET
      // STRING whose contents are the point itself. P256Point depends on this.
      EXPECT_EQ(key.PublicKey->Tag(), kTagOctetString);
    }
  }
}

// The last identifier is a signature algorithm, not a key algorithm, and so has kind 0 although it
// belongs to RSA.
TEST(PublicKey, KindsOfEveryAlgorithm) {
  const std::pair<const char*, int> kinds[] = {
      {"1.2.840.113549.1.1.1", 1},    {"1.2.840.113549.1.1.7", 1},
      {"1.2.840.113549.1.1.10", 1},   {"1.3.6.1.4.1.48213.4.1.1", 1},
      {"1.2.840.10046.2.1", 2},       {"1.2.840.10040.4.1", 2},
      {"1.3.6.1.4.1.48213.4.1.2", 2}, {"1.2.840.10045.2.1", 3},
      {"1.3.6.1.4.1.48213.4.1.3", 3}, {"1.3.101.112", 0},
      {"1.2.840.113549.1.1.11", 0},
  };
  for (const auto& [oid, kind] : kinds)
    EXPECT_EQ(PublicKeyKind(std::string_view(oid)), kind) << oid;
  // An unknown algorithm keeps its raw key octets.
  ASN1Ref ed25519 = Decode(CertificateWithKey(Seq({Oid("1.3.101.112")}), std::string(32, '\x42')));
  TX509PublicKey key;
  ASSERT_EQ(ExtractPublicKey(ed25519.get(), key), 0);
  // Exactly the 32 key octets, without the unused-bits octet that leads a BIT STRING.
  EXPECT_EQ(key.PublicKey->ContentView(), std::string(32, '\x42'));
  std::uint32_t bits = 0;
  // A key that ExtractPublicKey reads may still have no size, so callers must check this result
  // separately.
  EXPECT_NE(ExtractKeyBitSize(ed25519.get(), bits), 0);
}

// Two failures are kept apart: 8 for a well-formed key that may not be used this way, -1 for
// contents that do not decode as an RSA key.
TEST(PublicKey, RsaKeysForSignatureChecksAndEncryptionOnlyKeys) {
  TIFPublicKey key;
  EXPECT_EQ(ExtractRSAPublicKey(Load("fault_oaep_root").get(), key, false), 8);
  EXPECT_EQ(ExtractRSAPublicKey(Load("fault_oaep_root").get(), key, true), 0);
  EXPECT_EQ(ExtractRSAPublicKey(Load("pss_root").get(), key, false), 0) << "id-RSASSA-PSS";
  const std::string rsa = Seq({Oid("1.2.840.113549.1.1.1"), Hex("0500")});
  EXPECT_EQ(
      ExtractRSAPublicKey(Decode(CertificateWithKey(rsa, Seq({Hex("020105")}))).get(), key, false),
      -1)
      << "one INTEGER";
  // A bare INTEGER where the SEQUENCE of modulus and exponent belongs.
  EXPECT_EQ(ExtractRSAPublicKey(Decode(CertificateWithKey(rsa, Hex("020105"))).get(), key, false),
            -1);
  // 1024 bits: a modulus with its top bit set.
  const std::string n1024 =
      Tlv(0x02, Hex("00") + std::string(1, '\x80') + std::string(127, '\x01'));
  // The modulus is 00, 80, then 127 octets of 01. The leading zero only keeps the INTEGER positive
  // and is not counted, which leaves 128 octets, or 1024 bits.
  ASN1Ref small = Decode(CertificateWithKey(rsa, Seq({n1024, Hex("020103")})));
  std::uint32_t bits = 0;
  ASSERT_EQ(ExtractKeyBitSize(small.get(), bits), 0);
  EXPECT_EQ(bits, 1024u);
}

// The uncompressed point of ec256_root's key.
std::string P256Point() {
  TX509PublicKey key;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_EQ(ExtractPublicKey(Load("ec256_root").get(), key), 0);
  // Copies the octets out before key is destroyed. They are 04, then 32 octets of X and 32 of Y.
  return std::string(key.PublicKey->ContentView());
}

TEST(PublicKey, EcPointsThatAreNoKey) {
  const std::string alg = Seq({Oid(kECPublicKey), Oid(kP256)});
  std::string point = P256Point();
  std::string off_curve = point;
  // Flips the lowest bit of Y and leaves X alone, so the pair no longer satisfies the curve
  // equation.
  off_curve.back() ^= 1;
  // The compressed form is 02 for an even Y or 03 for an odd one, followed by X alone. With an odd
  // last octet, 2 + 1 gives 03.
  std::string compressed = std::string(1, char(2 + (point.back() & 1))) + point.substr(1, 32);
  std::string hybrid = point;
  // The hybrid form keeps both coordinates and also states the parity of Y: 06 for even, 07 for
  // odd.
  hybrid[0] = char(6 + (point.back() & 1));
  std::string hybrid_wrong = hybrid;
  // Swaps 06 and 07, so the stated parity contradicts a Y that is itself correct.
  hybrid_wrong[0] ^= 1;
  struct Case {
    const char* what;
    std::string key;
    int result;
  } cases[] = {
      {"uncompressed", point, 0},
      {"compressed", compressed, 0},
      {"hybrid", hybrid, 0},
      {"infinity", Hex("00"), -1},
      {"off the curve", off_curve, -1},
      {"hybrid with the wrong parity", hybrid_wrong, -1},
      {"too short", point.substr(0, 40), -1},
      {"an unknown form", Hex("05") + point.substr(1), -1},
      {"empty", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TECPublicKey ec;
    // A fresh ec for each case, because a curve left from an earlier read could stand in for
    // parameters.
    EXPECT_EQ(ExtractECPublicKey(Decode(CertificateWithKey(alg, c.key)).get(), ec), c.result);
  }
  TECPublicKey ec;
  // The same infinity from a real certificate: a BIT STRING of two octets, no unused bits and then
  // the single point octet 00.
  EXPECT_EQ(ExtractECPublicKey(Load("fault_ec_infinity").get(), ec), -1) << "03 02 00 00";
}

// ec256x_root's explicit parameters, with one field replaced.
std::string ExplicitParameters(int field, const std::string& replacement) {
  TX509PublicKey key;
  EXPECT_EQ(ExtractPublicKey(Load("ec256x_root").get(), key), 0);
  // Points into key, which must outlive the loop.
  TASN1Struct* params = key.Algorithm.Parameters.get();
  std::string out;
  for (std::int32_t i = 0; i < params->ItemCount(); ++i) {
    // Fields count from 0: version, field, curve, base point, order, cofactor. An index of -1
    // matches none and re-encodes everything as it was; an empty replacement drops the field.
    if (i == field) {
      out += replacement;
    } else {
      out += params->Items(i)->EncodeToString();
    }
  }
  return Tlv(0x30, out);
}

// The same replacement one level down, inside the curve: 0 is a, 1 is b, 2 is the seed. The result
// is a whole SEQUENCE, ready to be passed to ExplicitParameters as the replacement for field 2.
std::string CurveField(int item, const std::string& replacement) {
  TX509PublicKey key;
  EXPECT_EQ(ExtractPublicKey(Load("ec256x_root").get(), key), 0);
  TASN1Struct* curve = key.Algorithm.Parameters->Items(2);
  std::string out;
  for (std::int32_t i = 0; i < curve->ItemCount(); ++i)
    out += i == item ? replacement : curve->Items(i)->EncodeToString();
  return Tlv(0x30, out);
}

TEST(PublicKey, ExplicitCurveForms) {
  TX509PublicKey key;
  ASSERT_EQ(ExtractPublicKey(Load("ec256x_root").get(), key), 0);
  TASN1Struct* curve = key.Algorithm.Parameters->Items(2);
  ASSERT_EQ(curve->ItemCount(), 3) << "openssl writes a, b as OCTET STRINGs and the seed";
  // P-256's a begins with FF, so without the leading zero the INTEGER would be negative.
  const std::string a = Tlv(0x02, Hex("00") + std::string(curve->Items(0)->ContentView()));
  const std::string field = key.Algorithm.Parameters->Items(1)->EncodeToString();
  // Results: 0 for a curve that was read, 8 for a readable form that is refused, 64 for parameters
  // that are absent or NULL, -1 for a wrong structure. The even prime 04D2 is 1234.
  struct Case {
    const char* what;
    std::string params;
    int result;
  } cases[] = {
      {"as written", ExplicitParameters(-1, ""), 0},
      {"a as an INTEGER", ExplicitParameters(2, CurveField(0, a)), 0},
      {"without the seed", ExplicitParameters(2, CurveField(2, "")), 0},
      {"without the cofactor", ExplicitParameters(5, ""), 0},
      {"version 2", ExplicitParameters(0, Hex("020102")), 8},
      {"a characteristic-two field",
       ExplicitParameters(1, Seq({Oid("1.2.840.10045.1.2"), Hex("020103")})), 8},
      {"an even prime", ExplicitParameters(1, Seq({Oid("1.2.840.10045.1.1"), Hex("020204D2")})), 8},
      {"a seed that is no BIT STRING", ExplicitParameters(2, CurveField(2, Hex("0500"))), 8},
      {"a base point off the curve",
       ExplicitParameters(3, Octets(Hex("04") + std::string(64, '\x01'))), 8},
      {"four fields", Seq({Hex("020101"), field, Seq({}), Octets("")}), -1},
      {"absent", "", 64},
      {"implicitlyCA NULL", Hex("0500"), 64},
      {"an unsupported named curve", Oid("1.3.132.0.10"), 8},
      {"an INTEGER", Hex("020101"), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty params adds no octets, which leaves an identifier with the algorithm alone; this is
    // the "absent" case.
    const std::string alg = Seq({Oid(kECPublicKey), c.params});
    TECPublicKey ec;
    // The point is a valid P-256 point in each case, so the result depends on the parameters.
    EXPECT_EQ(ExtractECPublicKey(Decode(CertificateWithKey(alg, P256Point())).get(), ec), c.result);
  }
  // A curve the caller knows (inherited from an issuer) stands in for
  // absent parameters.
  TECPublicKey inherited;
  TECPublicKey p256;
  ASSERT_EQ(ExtractECPublicKey(Load("ec256_root").get(), p256), 0);
  // Must come before the read. With an empty curve, the same kind of certificate gave 64 above.
  ECCurveCopy(p256.Curve, inherited.Curve);
  ASN1Ref bare = Decode(CertificateWithKey(Seq({Oid(kECPublicKey)}), P256Point()));
  EXPECT_EQ(ExtractECPublicKey(bare.get(), inherited), 0);
  EXPECT_EQ(MPCompare(inherited.W.X, p256.W.X), 0);
}

TEST(PublicKey, DsaParametersMissingOrInherited) {
  TDLPublicKey key;
  // 64 means the parameters are missing, which a caller can cure by supplying them, as the next
  // lines do.
  EXPECT_EQ(ExtractDLPublicKey(Load("dsa_inter").get(), key), 64);
  TDLPublicKey root;
  ASSERT_EQ(ExtractDLPublicKey(Load("dsa_root").get(), root), 0);
  // The second read keeps the parameters it finds in key and takes only y from the certificate.
  DLDomainParametersCopy(root.Params, key.Params);
  ASSERT_EQ(ExtractDLPublicKey(Load("dsa_inter").get(), key), 0);
  EXPECT_EQ(Bytes(key.Params.Q), Bytes(root.Params.Q));
  std::uint32_t bits = 0;
  // ExtractKeyBitSize receives just the certificate, so there is no way to hand it inherited
  // parameters.
  EXPECT_NE(ExtractKeyBitSize(Load("dsa_inter").get(), bits), 0) << "no size without parameters";
  // Nyberg-Rueppel keys, Diffie-Hellman parameters in X9.42 order, a y
  // that is no INTEGER, parameters that are no INTEGERs.
  const std::string pqg = Seq({Hex("020117"), Hex("02010B"), Hex("020104")});
  ASN1Ref nr =
      Decode(CertificateWithKey(Seq({Oid("1.3.6.1.4.1.48213.4.1.2"), pqg}), Hex("020102")));
  // key still holds the parameters of dsa_root. G reads as 4 afterwards, so a certificate's own
  // parameters replace inherited ones.
  ASSERT_EQ(ExtractDLPublicKey(nr.get(), key), 0);
  EXPECT_EQ(key.Scheme, dlNR);
  EXPECT_EQ(Bytes(key.Params.G), "\x04");
  EXPECT_EQ(Bytes(key.Params.J), "\x02") << "23 div 11";
  // The same three INTEGERs read in another order: 11 becomes g and 4 becomes q. FE as a one-octet
  // INTEGER is -2.
  ASN1Ref dh = Decode(CertificateWithKey(Seq({Oid("1.2.840.10046.2.1"), pqg}), Hex("0201FE")));
  TDLPublicKey dhkey;
  ASSERT_EQ(ExtractDHPublicKey(dh.get(), dhkey), 0);
  EXPECT_EQ(Bytes(dhkey.Params.G), "\x0B") << "p, g, q";
  EXPECT_EQ(Bytes(dhkey.Params.Q), "\x04");
  EXPECT_LT(dhkey.Y->Sign, 0) << "y read signed";
  // A Diffie-Hellman key signs nothing, so the reader for signature keys refuses it although
  // ExtractDHPublicKey took it.
  EXPECT_EQ(ExtractDLPublicKey(dh.get(), key), 8);
  EXPECT_EQ(
      ExtractDLPublicKey(
          Decode(CertificateWithKey(Seq({Oid("1.2.840.10040.4.1"), pqg}), Seq({}))).get(), key),
      -1);
  // NULL in place of q. This is malformed rather than missing, so the parameters already in key do
  // not stand in for it.
  EXPECT_EQ(ExtractDLPublicKey(
                Decode(CertificateWithKey(Seq({Oid("1.2.840.10040.4.1"),
                                               Seq({Hex("020117"), Hex("0500"), Hex("020104")})}),
                                          Hex("020102")))
                    .get(),
                key),
            -1);
}

}  // namespace
}  // namespace halvex
