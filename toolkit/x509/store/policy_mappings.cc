/*
 * Keeps policy mappings as a plain list of pairs with one entry per subject policy, and follows a
 * policy from pair to pair until a caller's test accepts it.
 */
#include "toolkit/x509/store/policy_mappings.h"

#include <algorithm>

namespace halvex {

// The pointer leads into FEntries, so a later Set may invalidate it or change its text.
const std::string* TPolicyMappings::Find(std::string_view subjectPolicy) const noexcept {
  for (const TEntry& entry : FEntries)
    if (entry.first == subjectPolicy) return &entry.second;
  return nullptr;
}

void TPolicyMappings::Set(std::string subjectPolicy, std::string issuerPolicy) {
  for (TEntry& entry : FEntries) {
    if (entry.first == subjectPolicy) {
      entry.second = std::move(issuerPolicy);
      return;
    }
  }
  FEntries.emplace_back(std::move(subjectPolicy), std::move(issuerPolicy));
}

std::vector<std::string> TPolicyMappings::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(FEntries.size());
  for (const TEntry& entry : FEntries) lines.push_back(entry.first + "=" + entry.second);
  return lines;
}

std::string TPolicyMappings::Follow(const std::string& policy,
                                    const std::function<bool(const std::string&)>& accepts) const {
  std::vector<const std::string*> seen;
  const std::string* current = &policy;
  // Each mapping is taken at most once: more steps than mappings would
  // repeat one.
  for (std::size_t step = 0; step <= FEntries.size(); ++step) {
    if (accepts(*current)) return *current;
    // Compares text, not addresses, since the same policy can sit in several entries. With P1 to
    // P2 and P2 to P1 and nothing accepted, P1, P2 and P1 are tried, then the repeat ends the
    // walk.
    if (std::any_of(seen.begin(), seen.end(), [&](const auto* p) { return *p == *current; })) break;
    seen.push_back(current);
    current = Find(*current);
    if (current == nullptr) break;
  }
  return {};
}

}  // namespace halvex
