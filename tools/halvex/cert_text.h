// The text form of a certificate for "halvex cert show": its fields and
// the extensions the certificate readers decode, laid out the way
// `openssl x509 -text` lays them out; extensions the readers do not decode
// as their OID, criticality and value in hexadecimal.
#pragma once

#include <string>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex::cli {

// The whole text, ending in a newline. Fields that do not read are shown
// as "(unreadable)".
std::string CertificateText(TASN1Struct* cert);

// "C = DE, O = Example, CN = Example CA": every attribute of a Name in its
// order, with the short labels openssl uses.
std::string NameText(TASN1Struct* name);

// Octets as colon-separated lower-case hexadecimal pairs.
std::string ColonHex(std::string_view octets);

}  // namespace halvex::cli
