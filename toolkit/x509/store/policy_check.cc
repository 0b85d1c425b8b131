// TX509TrustedCertificates::CheckPolicies: the policies an end certificate
// must carry.
#include <algorithm>

#include "toolkit/x509/store/internal/chain_steps.h"
#include "toolkit/x509/store/trusted_certificates.h"

namespace halvex {

bool TX509TrustedCertificates::CheckPolicies(TASN1Struct* Cert, const TPolicyMappings& Mappings,
                                             const TValidPolicies& ValidPolicies) {
  std::vector<std::string> own;
  bool critical = false;
  const int found = store_detail::CertificatePolicies(Cert, own, &critical);
  // Without the extension the result depends on the required list alone, and OnCertPolicy is not
  // called.
  if (found == 8) return FRequiredPolicies.empty();
  if (found != 0) return false;
  if (!FRequiredPolicies.empty()) {
    // Some policy of the certificate, itself or through the mappings, is p.
    auto reaches = [&](const std::function<bool(const std::string&)>& accepts) {
      return std::any_of(own.begin(), own.end(), [&](const std::string& policy) {
        return !Mappings.Follow(policy, accepts).empty();
      });
    };
    // Every required policy must be reached, though different policies of the certificate may
    // reach different ones.
    for (const std::string& required : FRequiredPolicies)
      if (!reaches([&](const std::string& p) { return p == required; })) return false;
    // Beyond the required ones, some policy must also lead to one still valid for the chain,
    // unless anyPolicy alone is left.
    if (!IsAnyPolicyOnly(ValidPolicies) && !reaches([&](const std::string& p) {
          return std::find(ValidPolicies.begin(), ValidPolicies.end(), p) != ValidPolicies.end();
        }))
      return false;
  }
  // Without a handler a critical extension is refused even when all required policies were
  // reached, and a non-critical one is accepted.
  bool accept = !critical;
  if (OnCertPolicy) OnCertPolicy(*this, Cert, Mappings, accept);
  return accept;
}

}  // namespace halvex
