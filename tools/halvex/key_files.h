// Reading keys as the openssl command writes them, for `halvex sig`.
//
// ReadKeyFile takes PEM (the first block that is not a parameters block,
// read by toolkit/util/pem.h) or DER and recognises
// the container: SubjectPublicKeyInfo ("PUBLIC KEY"), PKCS #8
// ("PRIVATE KEY"), and the traditional per-algorithm forms registered in
// kTraditionalForms ("EC PRIVATE KEY" of SEC1, "DSA PRIVATE KEY"). The
// result names the algorithm by OID and keeps the algorithm parameters and
// the inner key as DER, so a scheme family adds its own key types by
// adding a traditional form to the table and a loader next to LoadECKey:
//
//   TKeyFile file = ReadKeyFile(ReadInput(path));
//   if (file.AlgorithmOID == kOidEcPublicKey) LoadECPrivateKey(file, key);
//
// Encrypted keys are refused with a clear error; malformed input raises
// std::runtime_error with the reason.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/mp/dl/dl_types.h"
#include "toolkit/mp/ec/ec_types.h"
#include "toolkit/mp/if/if_types.h"

namespace halvex::cli {

inline constexpr const char* kOidEcPublicKey = "1.2.840.10045.2.1";
inline constexpr const char* kOidDsa = "1.2.840.10040.4.1";
inline constexpr const char* kOidRsaEncryption = "1.2.840.113549.1.1.1";

enum class TKeyContainer {
  kSubjectPublicKeyInfo,  // public key
  kPkcs8,                 // private key
  kTraditional,           // per-algorithm private (or public) key structure
};

struct TKeyFile {
  TKeyContainer Container = TKeyContainer::kSubjectPublicKeyInfo;
  std::string PemLabel;       // empty for DER input
  std::string AlgorithmOID;   // dotted
  std::string ParametersDer;  // AlgorithmIdentifier parameters (may be empty)
  // SPKI: the public key octets (BIT STRING contents); PKCS #8: the
  // privateKey OCTET STRING contents; traditional: the whole structure.
  std::string KeyDer;
  bool IsPrivate() const { return Container != TKeyContainer::kSubjectPublicKeyInfo; }
};

// A traditional form: its PEM label, the algorithm it implies, and whether
// its DER is recognisable when no label says so.
struct TTraditionalForm {
  const char* PemLabel;
  const char* AlgorithmOID;
  bool Private;
  bool (*LooksLike)(std::string_view der);
};

TKeyFile ReadKeyFile(std::string_view bytes);

// EC keys (id-ecPublicKey): the named curve or explicit parameters, the
// private scalar, the public point (computed from the scalar when the file
// has none). Raise std::runtime_error for another algorithm or bad data.
void LoadECPrivateKey(const TKeyFile& File, TECPrivateKey& Key, TECPublicKey* Public = nullptr);
void LoadECPublicKey(const TKeyFile& File, TECPublicKey& Key);
// The curve of ECParameters DER (namedCurve OID or explicit parameters).
void LoadECParameters(std::string_view Der, TECCurve& Curve);

// DSA keys: P, Q, G from the parameters (or the traditional structure),
// X, and Y (computed as G^X mod P when the file has none).
void LoadDLPrivateKey(const TKeyFile& File, TDLPrivateKey& Key, TDLPublicKey* Public = nullptr);
void LoadDLPublicKey(const TKeyFile& File, TDLPublicKey& Key);

// RSA keys (rsaEncryption): the PKCS #1 RSAPrivateKey (two primes), inside
// PKCS #8 or as the traditional "RSA PRIVATE KEY", loaded in the CRT
// representation (N and D are filled in as well); the RSAPublicKey inside
// SubjectPublicKeyInfo. The scheme is left to the caller.
void LoadIFPrivateKey(const TKeyFile& File, TIFPrivateKey& Key, TIFPublicKey* Public = nullptr);
void LoadIFPublicKey(const TKeyFile& File, TIFPublicKey& Key);

}  // namespace halvex::cli
