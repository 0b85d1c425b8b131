// Name constraints (RFC 5280 4.2.1.10): whether the names of a certificate
// lie within the subtrees a CA's nameConstraints extension permits and
// outside those it excludes.
//
// The names are the subject (a directoryName, unless it is empty), the
// emailAddress attributes of the subject (as rfc822Names) and every entry
// of the subjectAltName. For each name form that permitted subtrees
// constrain, every name of that form must lie within at least one of them;
// no name may lie within an excluded subtree of its form. Forms:
//   dNSName, uniformResourceIdentifier (its host, after any user
//     information and before any port), rfc822Name: the base matches the
//     name itself or a name below it at a label boundary ("example.org"
//     matches "mail.example.org"; an "@" too for e-mail; a base starting
//     with "." only names below it; a base with "@" is one mailbox);
//   iPAddress: the address lies in the base's address and mask (IPv4 and
//     IPv6);
//   directoryName: the base's RDNs equal the name's leading RDNs, attribute
//     values compared with blanks trimmed and collapsed, ignoring case;
//   x400Address: every field the base sets is in the name.
// Names of the forms that cannot be compared (otherName, ediPartyName,
// registeredID) are refused under a permitted or excluded subtree of their
// form, and names that do not read are refused under any constraint.
//
//   if (!NameConstraintsPermit(nc, subject, alt)) ... // crcConstraintFault
#pragma once

#include <vector>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex {

// constraints: the NameConstraints value (SEQUENCE { [0] permitted, [1]
// excluded }); subject: the certificate's subject Name node;
// subjectAltName: the GeneralNames of its subjectAltName, or nullptr. False
// also for constraints that do not read.
bool NameConstraintsPermit(const TASN1Struct* constraints, TASN1Struct* subject,
                           const TASN1Struct* subjectAltName);

// The base GeneralName of every subtree of a NameConstraints value: 0, or
// -1 (nothing filled in) when the value is malformed.
int ReadNameConstraintBases(const TASN1Struct* constraints, std::vector<ASN1Ref>& permitted,
                            std::vector<ASN1Ref>& excluded);

}  // namespace halvex
