// Key files as the openssl command writes them: the keys of "halvex sig".
//
// ReadKeyFile takes PEM (read by toolkit/util/pem.h: the first block that
// is not a parameters block, so the output of "openssl ecparam -genkey"
// reads too) or DER, and recognises the container: SubjectPublicKeyInfo
// ("PUBLIC KEY"), PKCS #8 ("PRIVATE KEY"), a traditional per-algorithm
// form ("RSA PRIVATE KEY" of PKCS #1, "EC PRIVATE KEY" of SEC1, "DSA
// PRIVATE KEY"), or the PKCS #1 RSAPublicKey ("RSA PUBLIC KEY", what
// openssl rsa -RSAPublicKey_out writes), which reads as the public key of
// an SPKI with rsaEncryption. The result names the algorithm by OID and keeps the
// parameters and the inner key as DER; the loaders below turn it into the
// key records of toolkit/mp:
//
//   TKeyFile file = ReadKeyFile(ReadFileBytes(path));
//   if (file.AlgorithmOID == kOidEcPublicKey) LoadECPrivateKey(file, key);
//
// A loader of public keys also takes a private key file and gives its
// public half. Encrypted keys are refused ("write the key without a
// passphrase"); every failure raises EKeyFormat with the reason. The
// private key octets a TKeyFile holds are wiped when it goes away.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/x509/keys/public_key_info.h"

namespace halvex {

enum class TKeyContainer {
  kSubjectPublicKeyInfo,  // public key
  kPkcs8,                 // private key
  kTraditional,           // per-algorithm private key structure
  kRSAPublicKey,          // the PKCS #1 RSAPublicKey alone ("RSA PUBLIC KEY")
};

struct TKeyFile {
  TKeyFile() = default;
  TKeyFile(const TKeyFile&) = default;
  TKeyFile(TKeyFile&&) noexcept = default;
  TKeyFile& operator=(const TKeyFile&) = default;
  TKeyFile& operator=(TKeyFile&&) noexcept = default;
  ~TKeyFile();

  TKeyContainer Container = TKeyContainer::kSubjectPublicKeyInfo;
  std::string PemLabel;       // empty for DER input
  std::string AlgorithmOID;   // dotted
  std::string ParametersDer;  // AlgorithmIdentifier parameters (may be empty)
  // SPKI: the public key octets (BIT STRING contents); PKCS #8: the
  // privateKey OCTET STRING contents; traditional and RSAPublicKey: the
  // whole structure.
  std::string KeyDer;

  bool IsPrivate() const {
    return Container == TKeyContainer::kPkcs8 || Container == TKeyContainer::kTraditional;
  }
  // The SubjectPublicKeyInfo of a public key file.
  TPublicKeyInfo PublicKeyInfo() const;
};

TKeyFile ReadKeyFile(std::string_view bytes);

// EC keys (id-ecPublicKey): the named curve or explicit parameters, the
// private scalar (0 < S < N), the public point (computed from the scalar
// when the file has none).
void LoadECPrivateKey(const TKeyFile& File, TECPrivateKey& Key, TECPublicKey* Public = nullptr);
void LoadECPublicKey(const TKeyFile& File, TECPublicKey& Key);

// DSA keys: P, Q, G from the parameters (or the traditional structure),
// X, and Y (computed as G^X mod P when the file has none).
void LoadDLPrivateKey(const TKeyFile& File, TDLPrivateKey& Key, TDLPublicKey* Public = nullptr);
void LoadDLPublicKey(const TKeyFile& File, TDLPublicKey& Key);

// RSA keys (rsaEncryption): the PKCS #1 RSAPrivateKey (two primes, whose
// product must be the modulus), inside PKCS #8 or as the traditional "RSA
// PRIVATE KEY", loaded in the CRT representation (N, D and E filled in as
// well). A key whose values disagree (IFPrivateKeyProblem: DP, DQ or QInv
// not derived from P, Q, D and E) is refused ("key file: the RSA private
// key is inconsistent: DQ is not D mod (Q - 1)"); E stays in the record,
// so every signature of the key is checked with it. The scheme is left to
// the caller.
void LoadIFPrivateKey(const TKeyFile& File, TIFPrivateKey& Key, TIFPublicKey* Public = nullptr);
void LoadIFPublicKey(const TKeyFile& File, TIFPublicKey& Key);

}  // namespace halvex
