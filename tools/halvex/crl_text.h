// The text form of a revocation list for "halvex crl show" and of one
// entry for "halvex crl check": the fields, the CRL and entry extensions
// the readers decode (numbers, issuing distribution point, reasons,
// invalidity dates, hold instructions), laid out the way `openssl crl
// -text` lays them out; other extensions as their OID, criticality and
// value in hexadecimal.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/x509/crl/crl_entries.h"

namespace halvex::cli {

// The whole text, ending in a newline; fields that do not read show as
// "(unreadable)".
std::string CRLText(TASN1Struct* crl);

// One entry: serial number, revocation date and extensions, indented.
std::string RevokedEntryText(const TX509RevokedCertificate& entry, int indent);

// "Key Compromise" ... for a CRLReason code; the number for others.
std::string ReasonCodeText(std::int32_t reason);

// A serial number as upper-case hexadecimal without leading zero octets.
std::string SerialText(std::string_view serial);

}  // namespace halvex::cli
