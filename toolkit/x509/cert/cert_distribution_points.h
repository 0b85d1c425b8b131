// The CRL distribution points of a certificate (cRLDistributionPoints,
// 2.5.29.31): where its revocation lists are, for which reasons, and who
// issues them. The revocation-list routines build their scopes on these
// records.
//
// ReasonFlags are 16 bits: the BIT STRING's first data octet in the low
// byte (keyCompromise 0x40 ... privilegeWithdrawn 0x01), the second in the
// high byte (aACompromise 0x8000); 0xFFFE marks "all reasons" (no reasons
// field).
//
//   TX509CRLDistPoints points;
//   if (ExtractCRLDistributionPoints(cert, points) >= 0) ...
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/x509/cert/cert_general_names.h"
#include "toolkit/x509/cert/cert_names.h"

namespace halvex {

constexpr std::uint16_t kAllReasons = 0xFFFE;

struct TX509DistributionPointName {
  std::uint8_t Tag = 255;  // 0 fullName, 1 nameRelativeToCRLIssuer, 255 none
  TX509GeneralNames fullName;
  TX501Name nameRelativeToCRLIssuer;
  friend bool operator==(const TX509DistributionPointName&,
                         const TX509DistributionPointName&) = default;
};

struct TX509DistributionPoint {
  TX509DistributionPointName distributionPoint;
  std::uint16_t reasons = kAllReasons;
  TX509GeneralNames cRLIssuer;
};
using TX509CRLDistPoints = std::vector<TX509DistributionPoint>;

// ReasonFlags of a BIT STRING's contents (unused-bits octet first): the
// two data octets, or the one data octet in the low byte, or 0 when there
// is no data octet.
std::uint16_t ReasonFlagsOf(std::string_view contents) noexcept;

// The DistributionPointName inside a distributionPoint [0] (fullName [0]
// GeneralNames, or nameRelativeToCRLIssuer [1] RDN read with upper-casing
// and separator 13): 0, the GeneralNames flags, or -1.
int InterpretDistributionPointName(const TASN1Struct* wrapper, TX509DistributionPointName& name);

// The certificate's distribution points: the lookup's code (8 or 1 absent,
// -1 malformed) when the extension is not found; else 0, the flags of the
// names read (8: entries skipped), or -1 when a point or one of its fields
// is malformed (the well-formed points are kept).
int ExtractCRLDistributionPoints(const TASN1Struct* cert, TX509CRLDistPoints& points);

}  // namespace halvex
