// SubjectPublicKeyInfo (RFC 5280 section 4.1.2.7 with the algorithms of
// RFC 3279 and RFC 5480): the public key of a certificate or of a "PUBLIC
// KEY" file, read into the key records of toolkit/mp.
//
//   TPublicKeyInfo info = ReadPublicKeyInfo(spki_der);   // the SEQUENCE's DER
//   if (info.AlgorithmOID == kOidEcPublicKey) {
//     TECPublicKey key;
//     LoadECPublicKey(info, key);  // curve from the parameters, point checked
//   }
//
// The loaders check what they load: an RSA modulus and exponent are
// non-negative INTEGERs, DSA parameters and y likewise, an EC point lies on
// its curve (named curves by OID, explicit prime-field parameters too).
// Every failure, and a key of another algorithm than the loader's, raises
// EKeyFormat (key_errors.h) with the reason.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/mp/dl/dl_types.h"
#include "toolkit/mp/ec/ec_types.h"
#include "toolkit/mp/if/if_types.h"
#include "toolkit/x509/keys/key_errors.h"

namespace halvex {

inline constexpr const char* kOidRsaEncryption = "1.2.840.113549.1.1.1";
inline constexpr const char* kOidDsa = "1.2.840.10040.4.1";
inline constexpr const char* kOidEcPublicKey = "1.2.840.10045.2.1";

struct TPublicKeyInfo {
  std::string AlgorithmOID;   // dotted
  std::string ParametersDer;  // DER of the algorithm's parameters; empty when absent
  std::string PublicKey;      // subjectPublicKey without its unused-bits octet
};

// der holds one SubjectPublicKeyInfo and nothing after it. A BIT STRING
// with unused bits is refused.
TPublicKeyInfo ReadPublicKeyInfo(std::string_view der);

// rsaEncryption: the RSAPublicKey (modulus, public exponent).
void LoadIFPublicKey(const TPublicKeyInfo& Info, TIFPublicKey& Key);
// id-dsa: P, Q, G from the Dss-Parms, Y from the INTEGER of the key bits.
void LoadDLPublicKey(const TPublicKeyInfo& Info, TDLPublicKey& Key);
// id-ecPublicKey: the curve of the ECParameters, the point (X9.62
// uncompressed, compressed or hybrid octets).
void LoadECPublicKey(const TPublicKeyInfo& Info, TECPublicKey& Key);

// The structures inside, without a look at the algorithm OID, for callers
// with algorithm rules of their own (a certificate reader that also admits
// id-RSAES-OAEP or Rabin-Williams keys, say); the point itself is read by
// ECOctetsToPoint of toolkit/mp/ec/ec_point_format.h.
//
// RSAPublicKey: modulus and public exponent.
void ReadRSAPublicKey(std::string_view Der, TIFPublicKey& Key);
// Dss-Parms: P, Q, G.
void ReadDssParameters(std::string_view Der, TDLDomainParameters& Params);
// ECParameters: a namedCurve OID or explicit prime-field parameters (whose
// curve, when it equals a named one, gets that curve's fast reduction).
void LoadECParameters(std::string_view Der, TECCurve& Curve);

}  // namespace halvex
