// The DER pieces a signing operation writes: algorithm identifiers, PSS
// parameters, authority key identifiers, and the signature identifier of a
// family and hash. Shared by the signing rules of certificates and of
// revocation lists.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/mp/if/if_rsassa.h"
#include "toolkit/x509/cert/cert_algorithms.h"

namespace halvex::signing_der {

// AlgorithmIdentifier { oid, params } (params none: absent).
std::string AlgorithmIdentifier(std::string_view oid, const TASN1Struct* params);
// RSASSA-PSS-params with the fields that differ from RFC 4055's defaults.
ASN1Ref PSSParameters(const TPSSParameters& pss);
// The PKCS #1 v1.5 identifiers, which carry NULL parameters.
bool TakesNullParameters(std::string_view oid);
// AuthorityKeyIdentifier { [0] keyIdentifier }.
ASN1Ref AuthorityKeyIdentifier(std::string_view keyIdentifier);
// The PSS parameters a value is signed with under issuer's key: the hash
// and mask function (and, of an id-RSASSA-PSS key, the salt length) of the
// key's parameters, for id-RSASSA-PSS and id-RSAES-OAEP keys only; false
// for other keys and parameters that do not read.
bool PSSParametersFromIssuer(const TASN1Struct* issuer, TPSSParameters& pss);
// The parameters a signature algorithm is written with: PKCS #1 v1.5 NULL,
// PSS those of PSSParametersFromIssuer (with pssDefaults, RFC 4055's
// defaults when the issuer's key gives none), none for the others. False
// when PSS has no parameters to take.
bool SignatureParameters(std::string_view oid, const TASN1Struct* issuer, bool pssDefaults,
                         ASN1Ref& parameters);

// What a signed value takes from its issuer: the subject Name (DER), the
// subjectAltName value (none when absent) and the subjectKeyIdentifier
// (empty when absent or unreadable). False when the subject does not read.
struct TIssuerNames {
  std::string SubjectDER;
  ASN1Ref AltName;
  std::string KeyIdentifier;
};
bool ReadIssuerNames(const TASN1Struct* issuer, TIssuerNames& names);

// The signature identifier of a family and hash ("" when there is none):
// PKCS #1 v1.5 (SHA-224 included), DSA and ECDSA (SHA-1, and RFC 5758's
// SHA-2 forms), the Nyberg-Rueppel SHA-1 identifiers.
std::string SignatureOID(TSignatureFamily family, THashAlgorithm hash);

}  // namespace halvex::signing_der

namespace halvex {
class TASNCustomWrapper;
}

namespace halvex::signing_der {

// Loads der into a field wrapper as a new value: the field's type
// information is taken from its template again first, so that an OPTIONAL
// part the old value held (and loading marked as present) may be absent
// in the new one.
void LoadField(TASNCustomWrapper& field, std::string_view der);

}  // namespace halvex::signing_der
