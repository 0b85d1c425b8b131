// Building an unsigned revocation list (CertificateList version 2) for a
// CA certificate: its entries, numbers and scope. Signing fills in the
// two algorithm identifiers and the signature (crl_signing.h).
//
//   ASN1Ref crl;
//   CreateCRL(crl, ca, entries, scope, TCRLNumber::Of(7), TCRLNumber::Of(7),
//             nextUpdate, thisUpdate);                 // a full CRL, number 7
#pragma once

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/util/date_time.h"
#include "toolkit/x509/crl/crl_entries.h"
#include "toolkit/x509/crl/crl_number.h"
#include "toolkit/x509/crl/crl_scope.h"

namespace halvex {

// Replaces what crl held with SEQUENCE { tbsCertList, signatureAlgorithm,
// signature }:
// - tbsCertList: version 2, a signature AlgorithmIdentifier with an empty
//   OBJECT IDENTIFIER, the CA's subject as issuer, thisUpdate, nextUpdate
//   when it is later than thisUpdate (UTCTime for the years 1950 to 2049,
//   GeneralizedTime otherwise), the entries in order (when there are any;
//   each entry's extensions written as they are), and crlExtensions:
//   authorityKeyIdentifier { [0] keyIdentifier } when the CA has a
//   subjectKeyIdentifier; issuerAltName, a copy of the CA's
//   subjectAltName, when that names anyone; cRLNumber (number);
//   deltaCRLIndicator (baseNumber, critical) when baseNumber is below
//   number; issuingDistributionPoint (critical) when the scope is not the
//   default one (every certificate, every reason).
// - signatureAlgorithm like the inner one, signature an empty BIT STRING.
// A number below its base, an absent number, or a CA without a subject
// fail the assertion (unit X509Base); a scope named relative to the CRL
// issuer raises "Not supported".
void CreateCRL(ASN1Ref& crl, TASN1Struct* caCert, const TX509RevokedCertificates& entries,
               const TX509issuingDistributionPoint& scope, const TCRLNumber& baseNumber,
               const TCRLNumber& number, TDateTime nextUpdate, TDateTime thisUpdate);

// The issuingDistributionPoint value of a scope (a SEQUENCE, empty for the
// default scope); "Not supported" for a name relative to the CRL issuer.
void EncodeIssuingDistributionPoint(const TX509issuingDistributionPoint& scope, ASN1Ref& node);

}  // namespace halvex
