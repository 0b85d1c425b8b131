// Name constraints (nameConstraints, 2.5.29.30): reading a CA's permitted
// and excluded subtrees, and checking a certificate's names against them.
//
// A certificate's names are its subject Name, the emailAddress attributes
// in it, and every entry of its subjectAltName. For each form of name the
// permitted subtrees mention, every name of that form must lie in one of
// them; a name that lies in any excluded subtree is refused. Forms:
//   rfc822Name, dNSName, URI host   suffix match at a "." (and "@" for
//                                   e-mail); a base with "@" is one mailbox
//   iPAddress                       address and mask, IPv4 or IPv6
//   directoryName                   the base's RDNs equal the name's first
//                                   RDNs (blanks collapsed; case ignored
//                                   when either value is a PrintableString)
//   x400Address                     every field the base sets is equal
//   otherName, ediPartyName,        never match: such a name under a
//   registeredID                    permitted subtree of its form is refused
// Each CA's constraints are kept on their own and a name must pass all of
// them, so constraints along a chain only ever narrow.
//
//   TNameConstraintChain chain;
//   chain.Add(issuer);                        // each CA's nameConstraints
//   if (!chain.Permits(cert)) ... crcConstraintFault
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex {

// One CA's constraints: the base GeneralName of every subtree (minimum and
// maximum are not used by the profile and are not read).
struct TNameConstraints {
  std::vector<ASN1Ref> Permitted;
  std::vector<ASN1Ref> Excluded;
  bool Empty() const noexcept { return Permitted.empty() && Excluded.empty(); }
};

// Reads a NameConstraints value (SEQUENCE { [0] GeneralSubtrees OPTIONAL,
// [1] GeneralSubtrees OPTIONAL }): 0, or -1 when it is malformed.
int InterpretNameConstraints(const TASN1Struct* value, TNameConstraints& constraints);

// Whether every name of cert passes these constraints.
bool NamesPermitted(TASN1Struct* cert, const TNameConstraints& constraints);

// The constraints of the CAs along a chain.
class TNameConstraintChain {
 public:
  // The nameConstraints of a CA certificate, when it has them: 0, 8 when it
  // has none, -1 when they are malformed (nothing is added).
  int Add(const TASN1Struct* ca);
  void Add(TNameConstraints constraints);
  bool Empty() const noexcept { return FSets.empty(); }
  std::size_t Count() const noexcept { return FSets.size(); }
  // NamesPermitted by every CA's constraints.
  bool Permits(TASN1Struct* cert) const;

 private:
  std::vector<TNameConstraints> FSets;
};

}  // namespace halvex
