// Signature checks of certificates and other signed structures against the
// public key of a signer's certificate, and the issuer-candidate test.
//
// A signature is checked only when its algorithm belongs to the family of
// the signer's key: PKCS #1 v1.5 and PSS with an RSA key (rsaEncryption,
// or id-RSASSA-PSS, whose parameters restrict the PSS parameters it
// accepts), DSA with an id-dsa key, Nyberg-Rueppel with an id-nr key,
// ECDSA with an id-ecPublicKey key, EC Nyberg-Rueppel with an id-ecnr key.
// Unknown algorithms, encryption-only keys (id-RSAES-OAEP), keys that do
// not read and signature BIT STRINGs with unused bits are refused. The
// message is the signed structure's first element as it was received.
//
// Certificates and revocation lists carry the RFC 8017 forms (PSS with
// the BC trailer and the salt length of its parameters); the store file,
// which this toolkit itself signs, carries the toolkit's own encodings
// (ieEMSA3, ieEMSA4).
//
//   TSignatureCheck why = CheckCertificateSignature(cert, issuer);
//   if (why != TSignatureCheck::kValid) std::puts(SignatureCheckText(why));
#pragma once

#include <string>
#include <string_view>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/mp/dl/dl_types.h"
#include "toolkit/mp/ec/ec_types.h"
#include "toolkit/mp/if/if_rsassa.h"
#include "toolkit/mp/if/if_types.h"
#include "toolkit/x509/cert/cert_algorithms.h"
#include "toolkit/x509/cert/cert_public_key.h"

namespace halvex {

// The public key of a signer, of whichever kind it is.
struct TSignerKey {
  int Kind = 0;           // PublicKeyKind: 1 RSA, 2 discrete log, 3 elliptic curve
  std::string Algorithm;  // the key's OID
  TIFPublicKey RSA;
  TDLPublicKey DL;
  TECPublicKey EC;
  // An id-RSASSA-PSS key: only PSS signatures; with parameters, only with
  // the same hashes and at least that salt length.
  bool PSSOnly = false;
  bool HasPSSRestriction = false;
  TPSSParameters PSSRestriction;
};

// The signer key of a certificate: 0; 8 for a key that checks no
// signatures (another algorithm, id-RSAES-OAEP, Diffie-Hellman, or a key
// larger than a verifier takes on: an RSA modulus above 16384 bits, one
// above 3072 bits with an exponent above 64 bits, a DSA prime above 10000
// or an order above 512 bits); 64 when
// DSA or EC parameters are missing (preset them in key.DL.Params or
// key.EC.Curve, as inherited from the issuer, and the key reads); -1
// malformed.
int ExtractSignerKey(const TASN1Struct* cert, TSignerKey& key);
int SignerKeyOf(const TX509PublicKey& publicKey, TSignerKey& key);

enum class TSignatureCheck {
  kValid,
  kAlgorithmsDisagree,  // signatureAlgorithm differs from tbsCertificate.signature
  kUnknownAlgorithm,    // an identifier (or PSS parameters) that does not read
  kKeyMismatch,         // the algorithm's family does not suit the signer's key
  kKeyUnusable,         // the signer's key does not read, or checks no signatures
  kParametersMissing,   // DSA or EC domain parameters missing (inherited)
  kKeyRestriction,      // PSS parameters outside the id-RSASSA-PSS key's restriction
  kMalformed,           // the structure or its signature BIT STRING is malformed
  kBadSignature,        // the signature does not verify
};
// ExtractSignerKey as a check result: kValid when the key reads,
// kParametersMissing (64), kKeyUnusable otherwise.
TSignatureCheck SignerKeyCheck(const TASN1Struct* signer, TSignerKey& key);
// A short English reason ("valid", "bad signature", ...).
const char* SignatureCheckText(TSignatureCheck check) noexcept;

// Which encodings an RSA signature is read in.
enum class TSignatureForm {
  kStandard,  // RFC 8017 (certificates, revocation lists)
  kToolkit,   // ieEMSA3 / ieEMSA4 of the toolkit (the store file)
};

// The signature of any signed SEQUENCE { tbs, algorithm, signature } made
// with `algorithm` (the caller took it from the signed copy where there is
// one) under key.
TSignatureCheck CheckSignature(TASN1Struct* signedStructure,
                               const TX509AlgorithmIdentifier& algorithm, const TSignerKey& key,
                               TSignatureForm form);

// A certificate's signature under issuer's key, or under a key whose
// inherited parameters the caller filled in.
TSignatureCheck CheckCertificateSignature(TASN1Struct* cert, const TASN1Struct* issuer);
TSignatureCheck CheckCertificateSignatureWithKey(TASN1Struct* cert, const TSignerKey& key);

bool VerifyCertificateSignature(TASN1Struct* cert, const TASN1Struct* issuer);
// IsIssuerCandidate, then VerifyCertificateSignature.
bool VerifyIssuedBy(TASN1Struct* cert, TASN1Struct* issuer);
// The store file's signature (toolkit encodings) under signer's key. With
// strict clear, an RSA check that raises EBitAlignment is run once more
// with the mask hash equal to the hash; with strict set the error
// propagates.
bool VerifySignedStructure(TASN1Struct* signedStructure, const TASN1Struct* signer, bool strict);
// The same over octets at hand: message (the signed element's encoding as
// received), the algorithm read from signatureAlgorithm, the signature BIT
// STRING's contents (its unused-bits octet first).
bool VerifySignedOctets(std::string_view message, const TX509AlgorithmIdentifier& algorithm,
                        std::string_view bitString, const TASN1Struct* signer, bool strict);

// Whether candidate may have issued cert: a keyUsage of candidate must
// allow keyCertSign; when cert's authorityKeyIdentifier has a keyIdentifier
// and candidate a subjectKeyIdentifier, they must be equal; and cert's
// issuer Name node must equal candidate's subject Name node.
bool IsIssuerCandidate(TASN1Struct* cert, TASN1Struct* candidate);

// The same test in two halves, each read once: what a certificate says of
// its issuer, and what a candidate says of itself (a store keeps the
// candidate half of every certificate it holds). Names are compared by
// their encodings; an empty name is one that could not be located.
struct TIssuerReference {
  std::string IssuerName;      // encoding of the issuer Name
  std::string AuthorityKeyId;  // keyIdentifier of authorityKeyIdentifier, or empty
};
struct TIssuerCandidate {
  std::string SubjectName;   // encoding of the subject Name
  std::string SubjectKeyId;  // subjectKeyIdentifier, or empty
  // No keyUsage with a data octet that lacks keyCertSign.
  bool MayIssueCertificates = false;
};
TIssuerReference IssuerReferenceOf(TASN1Struct* cert);
TIssuerCandidate IssuerCandidateOf(TASN1Struct* candidate);
bool IsIssuerCandidate(const TIssuerReference& cert, std::string_view subjectName,
                       std::string_view subjectKeyId, bool mayIssueCertificates);

}  // namespace halvex
