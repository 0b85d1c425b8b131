// Quiet tests of a certificate's key usage and key identifier, shared by
// the issuer tests of certificates and revocation lists: malformed
// extensions give the answer that lets nothing through, never an
// exception.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex::x509_nodes {

// True when the certificate has a keyUsage BIT STRING with at least one
// data octet whose first data octet lacks bit (0x04 keyCertSign, 0x02
// cRLSign).
bool KeyUsageLacks(const TASN1Struct* cert, std::uint8_t bit);

// The subjectKeyIdentifier's octets; empty when absent or malformed.
std::string QuietSubjectKeyIdentifier(const TASN1Struct* cert);

}  // namespace halvex::x509_nodes
