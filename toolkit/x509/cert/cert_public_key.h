// The subject public key of a certificate: reading SubjectPublicKeyInfo
// into a TX509PublicKey and from there into the key records of the
// signature schemes (RSA, DSA / Nyberg-Rueppel / Diffie-Hellman, EC).
//
// The key readers return
//    0  the key record is filled,
//    8  the key is of another algorithm (or an unsupported named curve),
//   -1  the key or its parameters are malformed,
//   64  the domain parameters are missing (DSA and EC keys that inherit
//       them from their issuer); a caller that knows them presets them in
//       the record (P, Q, G of a TDLPublicKey, P of a TECCurve) and the
//       reader then takes them.
// Every routine is total: any input gives a result code.
//
//   TIFPublicKey rsa;
//   if (ExtractRSAPublicKey(cert, rsa, false) == 0) ...
//
// The SPKI-level forms (InterpretPublicKeyInfo, PublicKeyToRSA, ...) read a
// SubjectPublicKeyInfo that is not inside a certificate (key files).
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/mp/dl/dl_types.h"
#include "toolkit/mp/ec/ec_types.h"
#include "toolkit/mp/if/if_types.h"
#include "toolkit/x509/cert/cert_algorithms.h"

namespace halvex {

class TX509PublicKey {
 public:
  TX509AlgorithmIdentifier Algorithm;
  // EC keys (and keys of an unknown algorithm): a primitive OCTET STRING
  // holding the subjectPublicKey's octets (the encoded point); other keys:
  // those octets parsed as DER (an RSAPublicKey SEQUENCE or an INTEGER).
  ASN1Ref PublicKey;
};

// Key kinds: 1 integer factorisation (rsaEncryption, id-RSAES-OAEP,
// id-RSASSA-PSS, id-rw), 2 discrete logarithm (dhpublicnumber, id-dsa,
// id-nr), 3 elliptic curve (id-ecPublicKey, id-ecnr), 0 anything else.
int PublicKeyKind(const TX509PublicKey& key) noexcept;
int PublicKeyKind(std::string_view algorithmOid) noexcept;

// The subjectPublicKeyInfo node (borrowed): a SEQUENCE of exactly two
// children whose first is a SEQUENCE starting with an OBJECT IDENTIFIER.
// 0, or -1 (node null).
int ExtractPublicKeyInfo(const TASN1Struct* cert, TASN1Struct*& node);
// Reads a SubjectPublicKeyInfo: 0 / -1 (a BIT STRING with unused bits or a
// key that does not parse).
int InterpretPublicKeyInfo(const TASN1Struct* spki, TX509PublicKey& key);
int ExtractPublicKey(const TASN1Struct* cert, TX509PublicKey& key);
// The key's algorithm OID: 0 / -1.
int ExtractPublicKeyAlgorithm(const TASN1Struct* cert, std::string& oid);

// rsaEncryption or id-RSASSA-PSS (whose parameters restrict the signatures
// it may check, see cert_signature.h), and id-RSAES-OAEP only with
// allowOAEP (an encryption key: never for signature checks). The modulus
// and exponent are read as unsigned INTEGERs.
int PublicKeyToRSA(const TX509PublicKey& key, TIFPublicKey& rsa, bool allowOAEP);
// dhpublicnumber: y signed; parameters p, g, q[, j] (X9.42 order), j = p
// div q when absent.
int PublicKeyToDH(const TX509PublicKey& key, TDLPublicKey& dh);
// id-dsa and id-nr: y; parameters p, q, g, j = p div q; Scheme dlNR
// exactly for id-nr.
int PublicKeyToDL(const TX509PublicKey& key, TDLPublicKey& dl);
// id-ecPublicKey and id-ecnr: the curve of the parameters (named or
// explicit) and the point, which must be a finite point of that curve.
// Scheme ecNR exactly for id-ecnr.
int PublicKeyToEC(const TX509PublicKey& key, TECPublicKey& ec);

int ExtractRSAPublicKey(const TASN1Struct* cert, TIFPublicKey& key, bool allowOAEP);
int ExtractDHPublicKey(const TASN1Struct* cert, TDLPublicKey& key);
int ExtractDLPublicKey(const TASN1Struct* cert, TDLPublicKey& key);
int ExtractECPublicKey(const TASN1Struct* cert, TECPublicKey& key);

// The key size in RSA-equivalent bits (RSA: bits of n, DH and DSA: bits of
// p, EC: a value derived from the bits of the field prime, 2611 for a
// 256-bit field): 0 and bits, or nonzero when no key kind reads.
int ExtractKeyBitSize(const TASN1Struct* cert, std::uint32_t& bits);
// The RSA-equivalent bits of an elliptic-curve key whose field prime has
// fieldBits bits (2611 for 256, 6766 for 384, 12990 for 521).
std::uint32_t ECEquivalentBits(std::uint32_t fieldBits);

}  // namespace halvex
