// The two index look-ups of a certificate list: a certificate equal to a
// given one, and the issuer of a given one.
#pragma once

#include <cstdint>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/x509/cert/cert_signature.h"
#include "toolkit/x509/store/internal/certificate_list.h"

namespace halvex::store_detail {

// The first position holding a certificate with cert's encoding, or -1.
// The index of the encodings' last octets finds the same certificates as
// the fingerprint index without digesting the whole encoding; when many
// certificates share those octets, the subject index takes over.
std::int32_t IndexOf(const TCertificateList& list, TASN1Struct* cert);

// The first position whose subject is cert's issuer Name and that passes
// the issuer-candidate test, -1 when there is none or when the first such
// candidate is cert itself.
std::int32_t IssuerOf(const TCertificateList& list, TASN1Struct* cert,
                      const TIssuerReference& reference);

// Whether a certificate of the list would be cert's issuer but for a key
// usage that does not allow it to sign certificates.
bool IssuerBarredByKeyUsage(const TCertificateList& list, const TIssuerReference& reference);

}  // namespace halvex::store_detail
