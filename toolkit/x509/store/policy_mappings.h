// The policy state a chain check carries upwards: the policy mappings met
// so far and the policies still valid for the chain.
//
// Mappings come from the CAs' policyMappings (2.5.29.33): each pair says
// that a policy of the certificates below the CA (subjectDomainPolicy)
// stands for one of the CA's own domain (issuerDomainPolicy). Following a
// policy through them stops at the first policy met twice, so mapping
// cycles (P1 to P1, or P1 to P2 to P1) end.
//
//   TPolicyMappings mappings;
//   mappings.Set("1.2.3.1", "1.2.3.9");
//   mappings.Follow("1.2.3.1", [](const std::string& p) { return p == "1.2.3.9"; });
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvex {

inline constexpr std::string_view kAnyPolicy = "2.5.29.32.0";

class TPolicyMappings {
 public:
  using TEntry = std::pair<std::string, std::string>;  // subject domain, issuer domain

  // The issuer-domain policy a subject-domain policy maps to, or nullptr.
  const std::string* Find(std::string_view subjectPolicy) const noexcept;
  // Mappings[subjectPolicy] := issuerPolicy (an earlier value is replaced).
  void Set(std::string subjectPolicy, std::string issuerPolicy);
  std::size_t Count() const noexcept { return FEntries.size(); }
  const std::vector<TEntry>& Entries() const noexcept { return FEntries; }
  // The text form of the list, one "subject=issuer" line per mapping.
  std::vector<std::string> Lines() const;

  // Calls accepts for policy, then for what it maps to, and so on, until
  // accepts returns true (the policy it was given is returned) or the
  // chain of mappings ends or meets a policy twice (empty).
  std::string Follow(const std::string& policy,
                     const std::function<bool(const std::string&)>& accepts) const;

 private:
  std::vector<TEntry> FEntries;
};

// The policies still valid for a chain: "2.5.29.32.0" alone means any.
using TValidPolicies = std::vector<std::string>;
inline bool IsAnyPolicyOnly(const TValidPolicies& policies) noexcept {
  return policies.size() == 1 && policies.front() == kAnyPolicy;
}

}  // namespace halvex
