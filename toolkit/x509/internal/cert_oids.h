// The algorithm identifiers the X.509 readers and signers test for, as
// dotted text (shared by the units of halvex_x509).
#pragma once

#include <string_view>

namespace halvex::cert_oids {

// Key algorithms.
inline constexpr std::string_view kRSAEncryption = "1.2.840.113549.1.1.1";
inline constexpr std::string_view kRSAESOAEP = "1.2.840.113549.1.1.7";
inline constexpr std::string_view kRSASSAPSS = "1.2.840.113549.1.1.10";
inline constexpr std::string_view kRW = "1.3.6.1.4.1.48213.4.1.1";
inline constexpr std::string_view kDH = "1.2.840.10046.2.1";
inline constexpr std::string_view kDSA = "1.2.840.10040.4.1";
inline constexpr std::string_view kNR = "1.3.6.1.4.1.48213.4.1.2";
inline constexpr std::string_view kECPublicKey = "1.2.840.10045.2.1";
inline constexpr std::string_view kECNR = "1.3.6.1.4.1.48213.4.1.3";

// Parts of signature and key parameters.
inline constexpr std::string_view kSHA224WithRSA = "1.2.840.113549.1.1.14";
inline constexpr std::string_view kMGF1 = "1.2.840.113549.1.1.8";
inline constexpr std::string_view kSHA224 = "2.16.840.1.101.3.4.2.4";
inline constexpr std::string_view kPrimeField = "1.2.840.10045.1.1";

}  // namespace halvex::cert_oids
