// What a certificate's key may be used for: key usage, basic constraints,
// and the subject and authority key identifiers.
//
// TKeyUsage (toolkit/asn1/wrappers/key_usage.h) is a set of TKeyUsageItem
// held in 16 bits, member n at bit n, so that its low byte equals the
// first data octet of the keyUsage BIT STRING (digitalSignature 0x80 ...
// encipherOnly 0x01) and decipherOnly, the first bit of the second octet,
// is 0x0100. 511 means "no key usage restriction".
//
//   if (ExtractKeyUsage(cert) & KeyUsageBit(keyCertSign)) ...
//   int path = ExtractBasicConstraints(cert);   // >= 0: a CA
//
// These readers raise EX509SyntaxError on malformed certificates, with
// the texts given below.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/wrappers/key_usage.h"
#include "toolkit/util/exception.h"

namespace halvex {

class EX509SyntaxError : public Exception {
 public:
  using Exception::Exception;
};

// The set of a keyUsage BIT STRING's contents (unused-bits octet first):
// empty for fewer than two octets.
TKeyUsage KeyUsageOfBitString(std::string_view contents) noexcept;

// keyUsage (2.5.29.15) as read, even when empty; without it the old
// keyUsageRestriction (2.5.29.4), and 511 when that gives no bits.
// "ExtractKeyUsage: Syntax error" when keyUsage is not a primitive BIT
// STRING or the extensions cannot be located.
TKeyUsage ExtractKeyUsage(const TASN1Struct* cert);

// -1 not a CA (keyUsage without keyCertSign, or cA not TRUE), -2 no
// basicConstraints, 2147483647 a CA without path length constraint, else
// the pathLenConstraint. Raises "Syntax error" (lookup failed), "Syntax
// error: End entity must not have pathLenConstraints" and "Syntax error:
// Illegal syntax for basicConstraints".
std::int32_t ExtractBasicConstraints(const TASN1Struct* cert);

// The subjectKeyIdentifier's octets; empty when absent or not version 3;
// "Syntax error: %d" with any other lookup result.
std::string ExtractSubjectKeyIdentifier(const TASN1Struct* cert);
// The keyIdentifier of authorityKeyIdentifier (2.5.29.35, else the old
// 2.5.29.1); empty when neither is present or it has none; "Syntax error"
// for a failed lookup.
std::string ExtractAuthorityKeyIdentifier(const TASN1Struct* cert);
// The keyIdentifier of an AuthorityKeyIdentifier SEQUENCE: the contents of
// a first child [0] when primitive (the standard form), or of the OCTET
// STRING inside a constructed [0]; empty otherwise. Shared with the
// revocation-list readers.
std::string KeyIdentifierOf(const TASN1Struct* authorityKeyIdentifier);

}  // namespace halvex
