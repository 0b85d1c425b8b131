// Who issued a revocation list: the issuer test (may this certificate
// have issued the CRL?) and the check of the CRL's signature against the
// public key of an issuer certificate.
//
// The signature check follows the certificate's (cert_signature.h): the
// signed copy tbsCertList.signature must agree with signatureAlgorithm,
// the algorithm must belong to the family of the issuer's key, and RSA
// signatures are read in the RFC 8017 forms.
//
//   if (IsCRLIssuerCandidate(crl, ca) && VerifyCRLSignature(crl, ca)) ...
//   TSignatureCheck why = CheckCRLSignature(crl, ca);   // with the reason
#pragma once

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/x509/cert/cert_signature.h"

namespace halvex {

// Whether cert may have issued crl: a keyUsage of cert (with at least one
// data octet) must allow cRLSign; when the CRL's authorityKeyIdentifier
// has a keyIdentifier and cert a subjectKeyIdentifier, they must be equal;
// and the CRL's issuer must name cert's subject (NamesMatch: the fourteen
// slots read with upper-casing and separator 13, or equal encodings for
// names holding other attributes). An unreadable name gives false.
bool IsCRLIssuerCandidate(TASN1Struct* crl, TASN1Struct* cert);

// The CRL's signature under the key of issuer, or under a key whose
// inherited parameters the caller filled in (ExtractSignerKey gave 64).
TSignatureCheck CheckCRLSignature(TASN1Struct* crl, const TASN1Struct* issuer);
TSignatureCheck CheckCRLSignatureWithKey(TASN1Struct* crl, const TSignerKey& key);
bool VerifyCRLSignature(TASN1Struct* crl, const TASN1Struct* issuer);

// IsCRLIssuerCandidate, then VerifyCRLSignature.
bool VerifyCRLIssuedBy(TASN1Struct* crl, TASN1Struct* issuer);

}  // namespace halvex
