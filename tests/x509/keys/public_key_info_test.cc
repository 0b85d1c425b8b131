// SubjectPublicKeyInfo as certificates carry it: the keys of the committed
// certificates (RSA, DSA, EC) load into the integers OpenSSL finds in the
// same certificates; malformed structures give their reason.
#include "toolkit/x509/keys/public_key_info.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/files.h"
#include "tests/common/hex.h"
#include "tests/common/key_oracle.h"
#include "toolkit/mp/ec/ec_arith.h"

namespace halvex {
namespace {

using test::Bytes;
using test::OpenSslParameter;

std::string Certificate(const std::string& name) {
  return test::ReadFile(test::FixturePath("asn1/module/" + name));
}

TEST(PublicKeyInfo, CertificateKeysLoadWhatOpenSslReads) {
  for (const char* name : {"leaf_rsa.der", "leaf_dsa.der", "leaf_ec.der"}) {
    SCOPED_TRACE(name);
    const std::string cert = Certificate(name);
    const TPublicKeyInfo info = ReadPublicKeyInfo(test::OpenSslCertificateSpki(cert));
    const test::Pkey theirs = test::OpenSslCertificateKey(cert);
    ASSERT_TRUE(theirs);
    if (info.AlgorithmOID == kOidRsaEncryption) {
      TIFPublicKey key;
      LoadIFPublicKey(info, key);
      EXPECT_EQ(Bytes(key.N), OpenSslParameter(theirs.get(), "n"));
      EXPECT_EQ(Bytes(key.E), OpenSslParameter(theirs.get(), "e"));
    } else if (info.AlgorithmOID == kOidDsa) {
      TDLPublicKey key;
      LoadDLPublicKey(info, key);
      EXPECT_EQ(Bytes(key.Params.P), OpenSslParameter(theirs.get(), "p"));
      EXPECT_EQ(Bytes(key.Params.Q), OpenSslParameter(theirs.get(), "q"));
      EXPECT_EQ(Bytes(key.Params.G), OpenSslParameter(theirs.get(), "g"));
      EXPECT_EQ(Bytes(key.Y), OpenSslParameter(theirs.get(), "pub"));
    } else {
      ASSERT_EQ(info.AlgorithmOID, kOidEcPublicKey);
      TECPublicKey key;
      LoadECPublicKey(info, key);
      ECToAffine(key.W, key.Curve);
      EXPECT_EQ(Bytes(key.W.X), OpenSslParameter(theirs.get(), "qx"));
      EXPECT_EQ(Bytes(key.W.Y), OpenSslParameter(theirs.get(), "qy"));
      EXPECT_EQ(Bytes(key.Curve.N), OpenSslParameter(theirs.get(), "order"));
    }
  }
}

TEST(PublicKeyInfo, MalformedStructuresAndOtherAlgorithmsAreRefused) {
  const std::string spki = test::OpenSslCertificateSpki(Certificate("leaf_ec.der"));
  // The BIT STRING's unused-bits octet sits right after its header, 2 + 19
  // octets into the SEQUENCE of a P-256 key.
  std::string unused_bits = spki;
  unused_bits[2 + 21 + 2] = 1;
  const std::string rsa_spki = test::OpenSslCertificateSpki(Certificate("leaf_rsa.der"));
  const std::string pss_spki = test::OpenSslCertificateSpki(Certificate("leaf_pss.der"));
  const struct {
    std::string der;
    char loader;  // 'e' EC, 'r' RSA, 'd' DSA
    const char* message;
  } cases[] = {
      {unused_bits, 'e', "key file: public key BIT STRING has unused bits"},
      {spki + '\0', 'e', "key file: trailing bytes after the key"},
      {std::string("\x30\x00", 2), 'e', "key file: malformed SubjectPublicKeyInfo"},
      {std::string("\x04\x01\x00", 3), 'e', "key file: malformed SubjectPublicKeyInfo"},
      {"", 'e', "key file: malformed DER ("},
      {rsa_spki, 'e', "key file: not an EC key (algorithm 1.2.840.113549.1.1.1)"},
      {spki, 'r', "key file: not an RSA key (algorithm 1.2.840.10045.2.1)"},
      // An RSASSA-PSS key is an RSAPublicKey too, but not rsaEncryption.
      {pss_spki, 'r', "key file: not an RSA key (algorithm 1.2.840.113549.1.1.10)"},
      // id-dsa with P = 4, Q = 3, G = 2 and Y = 1: an even P.
      {test::HexToBytes("301c301406072a8648ce3804013009020104020103020102030400020101"), 'd',
       "key file: the DSA parameters are out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::string error = "(no error)";
    try {
      const TPublicKeyInfo info = ReadPublicKeyInfo(c.der);
      TECPublicKey ec;
      TIFPublicKey rsa;
      TDLPublicKey dsa;
      if (c.loader == 'e') LoadECPublicKey(info, ec);
      if (c.loader == 'r') LoadIFPublicKey(info, rsa);
      if (c.loader == 'd') LoadDLPublicKey(info, dsa);
    } catch (const EKeyFormat& e) {
      error = e.what();
    }
    EXPECT_EQ(error.substr(0, std::string(c.message).size()), c.message) << error;
  }
}

// The structure readers take the key of an RSASSA-PSS certificate, whose
// OID the rsaEncryption loader refuses.
TEST(PublicKeyInfo, StructureReadersIgnoreTheAlgorithm) {
  const std::string cert = Certificate("leaf_pss.der");
  const TPublicKeyInfo info = ReadPublicKeyInfo(test::OpenSslCertificateSpki(cert));
  EXPECT_EQ(info.AlgorithmOID, "1.2.840.113549.1.1.10");
  TIFPublicKey key;
  ReadRSAPublicKey(info.PublicKey, key);
  const test::Pkey theirs = test::OpenSslCertificateKey(cert);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(Bytes(key.N), OpenSslParameter(theirs.get(), "n"));
  EXPECT_EQ(Bytes(key.E), OpenSslParameter(theirs.get(), "e"));

  const TPublicKeyInfo dsa =
      ReadPublicKeyInfo(test::OpenSslCertificateSpki(Certificate("leaf_dsa.der")));
  TDLDomainParameters params;
  ReadDssParameters(dsa.ParametersDer, params);
  EXPECT_EQ(Bytes(params.Q),
            OpenSslParameter(test::OpenSslCertificateKey(Certificate("leaf_dsa.der")).get(), "q"));
}

}  // namespace
}  // namespace halvex
