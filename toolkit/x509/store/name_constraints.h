// Name constraints (nameConstraints, 2.5.29.30): reading a CA's permitted
// and excluded subtrees, and checking a certificate's names against them.
//
// The names and the rules by which each form matches are those of
// NameConstraintsPermit (toolkit/x509/cert/cert_name_constraints.h).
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
// maximum are not used by the profile and are not read) and the value they
// were read from.
struct TNameConstraints {
  std::vector<ASN1Ref> Permitted;
  std::vector<ASN1Ref> Excluded;
  ASN1Ref Value;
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
