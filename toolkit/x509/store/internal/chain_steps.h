// One step of a chain walk: what an issuer's extensions demand of the
// certificate below it and of the chain so far.
#pragma once

#include <cstdint>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/x509/store/cert_status.h"
#include "toolkit/x509/store/name_constraints.h"
#include "toolkit/x509/store/policy_mappings.h"

namespace halvex::store_detail {

// What the walk carries upwards; null parts are not collected.
struct TChainState {
  TPolicyMappings* Mappings = nullptr;
  TValidPolicies* ValidPolicies = nullptr;
  TNameConstraintChain* Constraints = nullptr;
  std::int32_t MapDepth = -1;  // depth of the first policy mapping met
};

// The checks of issuer over cert at depth (0: issuer is cert's direct
// issuer), in order: basic constraints and path length, name constraints
// (collected), key usage, Netscape certificate types, policy mappings,
// certificate policies, policy constraints. crcOK or the first fault.
TCertStatusCode CheckIssuerStep(TASN1Struct* cert, TASN1Struct* issuer, std::int32_t depth,
                                TChainState& chain);

// The identifiers of a certificate's certificatePolicies: 0; 8 when it has
// none (or 1); -1 when the extension is malformed. critical tells whether
// it is marked critical.
int CertificatePolicies(const TASN1Struct* cert, std::vector<std::string>& policies,
                        bool* critical = nullptr);

}  // namespace halvex::store_detail
