// Algorithm identifiers of certificates and other signed structures, and
// what a signature algorithm identifier means.
//
// A signed structure is a SEQUENCE { tbs, signatureAlgorithm, signature };
// a certificate repeats the algorithm inside tbsCertificate, and only that
// copy is covered by the signature. The two must agree: the same
// identifier, and parameters both absent or NULL (absence counts as NULL
// only for identifiers other than id-RSASSA-PSS) or both present and
// equal. Verification takes its parameters from the signed copy.
//
//   TX509AlgorithmIdentifier alg;
//   TSignatureAlgorithm sig;
//   if (ExtractSignatureAlgorithm(cert, alg) == 0 && InterpretSignatureAlgorithm(alg, sig)) ...
#pragma once

#include <cstddef>
#include <string>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/mp/if/if_rsassa.h"
#include "toolkit/mp/if/if_types.h"
#include "toolkit/sym/hash/hash.h"

namespace halvex {

class TX509AlgorithmIdentifier {
 public:
  std::string Algorithm;      // dotted OID
  std::string AlgorithmName;  // registry name
  ASN1Ref Parameters;         // an owned copy, none without a second child
};

// node must be a SEQUENCE whose first child is an OBJECT IDENTIFIER: 0,
// else -1 (algId left empty).
int InterpretAlgorithmIdentifier(const TASN1Struct* node, TX509AlgorithmIdentifier& algId);

// True when the two AlgorithmIdentifier nodes agree (see above).
bool AlgorithmIdentifiersAgree(const TASN1Struct* signedCopy, const TASN1Struct* outer);

// The certificate's signature algorithm, as tbsCertificate.signature has
// it: 0 when it agrees with signatureAlgorithm, 16 when they disagree, 255
// when either cannot be decoded.
int ExtractSignatureAlgorithm(const TASN1Struct* cert, TX509AlgorithmIdentifier& algId);
// The second child of any signed SEQUENCE (certificate, CRL, store file)
// as an AlgorithmIdentifier: 0 / -1.
int ExtractSignedAlgorithm(const TASN1Struct* signedStructure, TX509AlgorithmIdentifier& algId);

// The families of signature algorithms, each tied to one kind of key.
enum class TSignatureFamily {
  kUnknown,
  kRSAPKCS1,  // PKCS #1 v1.5, RSA key
  kRSAPSS,    // RSASSA-PSS, RSA key
  kDSA,       // id-dsa key
  kNR,        // Nyberg-Rueppel, id-nr key
  kECDSA,     // id-ecPublicKey key
  kECNR,      // EC Nyberg-Rueppel, id-ecnr key
};

struct TSignatureAlgorithm {
  TSignatureFamily Family = TSignatureFamily::kUnknown;
  THashAlgorithm Hash = haSHA1;
  TPSSParameters PSS;  // kRSAPSS only
};

// What the identifier means. PKCS #1 v1.5 with MD2, MD5, SHA-1 (also the
// OIW forms), SHA-224, SHA-256, SHA-384 and SHA-512; RSASSA-PSS with its
// parameters; DSA with SHA-1, SHA-224, SHA-256; ECDSA with SHA-1, SHA-224,
// SHA-256, SHA-384, SHA-512; the Nyberg-Rueppel SHA-1 identifiers. False
// for every other identifier and for PSS parameters that do not read.
bool InterpretSignatureAlgorithm(const TX509AlgorithmIdentifier& algId, TSignatureAlgorithm& sig);

// The RSASSA-PSS parameters (RFC 4055), each field selected by its context
// tag and defaulted when absent: [0] hash (SHA-1), [1] MGF1 with its hash
// (MGF1 with SHA-1), [2] salt length (20), [3] trailer field, which must
// be 1. Absent parameters or an empty SEQUENCE give the defaults. False
// for anything else (unknown hash or mask function, fields out of order,
// inner values that are not SEQUENCEs).
bool InterpretPSSParameters(const TASN1Struct* params, TPSSParameters& pss);

// The RSA signature identifiers: the hash, the mask hash (the hash itself
// for PKCS #1 v1.5) and the encoding (ieEMSA3 or ieEMSA4). False for
// every other identifier.
bool InterpretRSASignatureAlgorithm(const TX509AlgorithmIdentifier& algId, THashAlgorithm& hash,
                                    THashAlgorithm& maskHash, TIFEncoding& encoding);

// The hash of a digest algorithm identifier's OID: the seven of the hash
// family's table and SHA-224 (2.16.840.1.101.3.4.2.4).
bool DigestOIDToHash(std::string_view oid, THashAlgorithm& hash) noexcept;
// The inverse, SHA-224 included; empty for an identifier without an OID.
std::string HashToDigestOID(THashAlgorithm hash);

}  // namespace halvex
