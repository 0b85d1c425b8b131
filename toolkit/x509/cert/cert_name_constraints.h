// Name constraints (RFC 5280 4.2.1.10): whether the names of a certificate
// lie within the subtrees a CA's nameConstraints extension permits and
// outside those it excludes.
//
// The names are the subject (a directoryName, unless it is empty), the
// emailAddress attributes of the subject (as rfc822Names) and every entry
// of the subjectAltName. For each name form that permitted subtrees
// constrain, every name of that form must lie within at least one of them;
// no name may lie within an excluded subtree of its form. Forms:
//   dNSName, uniformResourceIdentifier (its host), rfc822Name: the base
//     matches the name itself or a name below it at a label boundary
//     ("example.org" matches "mail.example.org"; an "@" too for e-mail; a
//     base starting with "." only names below it);
//   iPAddress: the address lies in the base's address and mask (IPv4 and
//     IPv6);
//   directoryName: the base's RDNs begin the name's RDNs, attribute values
//     compared with blanks trimmed and collapsed, case-insensitively when
//     either is a PrintableString.
// Names of other forms (otherName, x400Address, ediPartyName,
// registeredID) cannot be compared: under a permitted or excluded subtree
// of their form they are refused.
#pragma once

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex {

// constraints: the NameConstraints value (SEQUENCE { [0] permitted, [1]
// excluded }); subject: the certificate's subject Name node;
// subjectAltName: the GeneralNames of its subjectAltName, or nullptr. False
// also for constraints that do not read.
bool NameConstraintsPermit(const TASN1Struct* constraints, TASN1Struct* subject,
                           const TASN1Struct* subjectAltName);

}  // namespace halvex
