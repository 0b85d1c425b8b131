// The scope of a revocation list: its issuing distribution point
// (issuingDistributionPoint, 2.5.29.28), comparing two scopes, and the
// scopes a certificate's distribution points ask for.
//
// ReasonFlags are the 16 bits of cert_distribution_points.h: keyCompromise
// 0x40 ... privilegeWithdrawn 0x01 in the low byte, aACompromise 0x8000 in
// the high byte. kAllReasons (0xFFFE) marks "all reasons" in the records;
// every test and comparison reads a mask through ReasonMask, which turns
// the marker into the reasons themselves (0x807F) and drops bits that name
// no reason.
//
//   TX509issuingDistributionPoint scope;
//   ExtractIssuingDistributionPoint(crl, scope);      // defaults when absent
//   if (CompareDistributionPointScope(scope, wanted) == 0) ...   // same scope
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/x509/cert/cert_distribution_points.h"

namespace halvex {

// The bits that name reasons.
constexpr std::uint16_t kValidReasons = 0x807F;

// The reasons of a mask: 0x807F for the marker kAllReasons, else the mask
// without the bits that name no reason.
constexpr std::uint16_t ReasonMask(std::uint16_t flags) noexcept {
  return flags == kAllReasons ? kValidReasons : std::uint16_t(flags & kValidReasons);
}

// The ReasonFlags bit of a CRLReason code (RFC 5280 5.3.1): 1 keyCompromise
// 0x40 ... 6 certificateHold 0x02, 9 privilegeWithdrawn 0x01, 10
// aACompromise 0x8000; 8 removeFromCRL gives 0xFE; any other code 0 (every
// distribution point qualifies).
std::uint16_t ReasonFlagsOfCode(std::int32_t reason) noexcept;

struct TX509issuingDistributionPoint {
  TX509DistributionPointName distributionPoint;  // Tag 255: none
  bool onlyContainsUserCerts = false;
  bool onlyContainsCACerts = false;
  std::uint16_t onlySomeReasons = kAllReasons;
  bool indirectCRL = false;
};
using TX509issuingDistributionPoints = std::vector<TX509issuingDistributionPoint>;

// Reads the CRL's issuingDistributionPoint into scope (which starts with
// the defaults above): 0, or the flags of the distribution point name read
// (8: entries skipped); -1 when the value is no SEQUENCE or a field is
// malformed or unknown (the other fields are still read); the lookup's
// code (8 or 1; -1 for a malformed extension) when the CRL has none.
int ExtractIssuingDistributionPoint(const TASN1Struct* crl, TX509issuingDistributionPoint& scope);

// 0 when A and B are the same scope; 1 when they differ only in that A's
// reasons are a strict subset of B's (A is narrower); -1 otherwise: other
// distribution point names, another indirectCRL flag, other "only" flags,
// or reasons of A that B lacks.
int CompareDistributionPointScope(const TX509issuingDistributionPoint& A,
                                  const TX509issuingDistributionPoint& B);

// The scopes a revocation for these reasons goes into: one for every
// distribution point of the certificate whose reasons hold every bit of
// reasons (its name and reasons; "only" flags and indirectCRL clear).
// None when the certificate's distribution points do not read cleanly.
// Returns the count.
std::int32_t ExtractIssuingDistributionPoints(const TASN1Struct* cert, std::uint16_t reasons,
                                              TX509issuingDistributionPoints& scopes);

}  // namespace halvex
