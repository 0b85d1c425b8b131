// The text form of a certificate for "halvex cert show": its fields and
// the extensions the certificate readers decode, laid out the way
// `openssl x509 -text` lays them out; extensions the readers do not decode
// as their OID, criticality and value in hexadecimal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/wrappers/key_usage.h"
#include "toolkit/util/date_time.h"
#include "toolkit/x509/cert/cert_algorithms.h"
#include "toolkit/x509/cert/cert_general_names.h"

namespace halvex::cli {

// The whole text, ending in a newline. Fields that do not read are shown
// as "(unreadable)".
std::string CertificateText(TASN1Struct* cert);

// "C = DE, O = Example, CN = Example CA": every attribute of a Name in its
// order, with the short labels openssl uses.
std::string NameText(TASN1Struct* name);

// Octets as colon-separated lower-case hexadecimal pairs.
std::string ColonHex(std::string_view octets);

// The pieces the text of revocation lists shares with certificates.
// Hexadecimal lines of 15 octets under an indent; n blanks.
std::string HexBlock(std::string_view octets, int indent);
std::string Indent(int n);
// A signature algorithm's name (and PSS parameters below it, indented).
std::string AlgorithmText(const TX509AlgorithmIdentifier& alg, int indent);
// "2024-01-01 00:00:00 UTC", "(unreadable)".
std::string TimeText(TDateTime t);
// "DNS:...", "URI:...", "DirName:C = DE, ...".
std::string GeneralNameText(const TX509GeneralName& name);
// Every entry of a GeneralNames node, joined by separator.
std::string GeneralNamesText(TASN1Struct* node, const std::string& separator);
// Key usages as "Digital Signature, Certificate Sign", "(none)".
std::string KeyUsageText(TKeyUsage usage);
// ReasonFlags as "Key Compromise, CA Compromise".
std::string ReasonsText(std::uint16_t reasons);

}  // namespace halvex::cli
