// Where the fields of a revocation list sit in its node tree.
//
// tbsCertList starts with an optional, untagged version INTEGER: it is
// there when the first child is not a SEQUENCE (a tree typed against
// CertificateList keeps an empty item in its place, which is not one
// either), and every later field then moves up by one. revokedCertificates
// is the first of children 3, 4 and 5 that is a universal constructed
// SEQUENCE; crlExtensions the first of children 3 to 6 that is a
// constructed [0], holding exactly one SEQUENCE OF Extension.
#pragma once

#include <cstdint>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/util/date_time.h"

namespace halvex::crl_layout {

// 1 when tbsCertList holds the version, else 0.
std::int32_t VersionShift(const TASN1Struct* tbs) noexcept;

// tbsCertList's field at its position without the version (0 signature,
// 1 issuer, 2 thisUpdate, 3 nextUpdate when it is a time), nullptr when
// there is none.
enum TbsListPosition : std::int32_t {
  kSignature = 0,
  kIssuer = 1,
  kThisUpdate = 2,
  kNextUpdate = 3,
};
TASN1Struct* TbsListField(const TASN1Struct* crl, std::int32_t position) noexcept;

// The revokedCertificates SEQUENCE, or nullptr.
TASN1Struct* RevokedList(const TASN1Struct* crl) noexcept;

// The SEQUENCE OF Extension: 0 and the list; 8 when the CRL has no
// crlExtensions; -1 when the block does not hold exactly one SEQUENCE.
int CRLExtensionList(const TASN1Struct* crl, TASN1Struct*& list) noexcept;

// A UTCTime or GeneralizedTime as a date-time; false for any other node
// or a time that does not decode.
bool TimeOf(const TASN1Struct* node, TDateTime& time);

}  // namespace halvex::crl_layout
