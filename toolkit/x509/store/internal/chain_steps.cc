/*
 * Judges one issuer of a chain by reading its extensions check by check and handing back the first
 * fault. CheckIssuerStep drives the checks, and the caller's TChainState runs through them:
 * PolicyMappings fills the mappings and MapDepth, Policies narrows the valid policies through
 * those mappings, and PolicyConstraints measures its distance from MapDepth. Steps must therefore
 * run from the lowest issuer upwards with one state object.
 */
#include "toolkit/x509/store/internal/chain_steps.h"

#include <algorithm>
#include <string>
#include <vector>

#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex::store_detail {

using namespace x509_nodes;

namespace {

// BIT STRING bits count from the top of the octet, so bit 5 is 0x80 >> 5 = 0x04.
constexpr std::uint8_t kKeyCertSign = 0x04;

// The first data octet of a BIT STRING extension value; no data octet
// means no bits set.
std::uint8_t FirstDataOctet(const TASN1Struct* bits) {
  // contents[0] counts the unused bits and is not data: contents 02 04 give 0x04, a lone 00 gives
  // 0.
  const std::string_view contents = Contents(bits);
  return contents.size() >= 2 ? std::uint8_t(contents[1]) : 0;
}

// A non-negative INTEGER of at most four octets; false for a negative or
// empty one. Longer values count as the largest.
bool SmallUnsigned(const TASN1Struct* node, std::uint64_t& value) {
  const std::string_view contents = node->ContentView();
  if (contents.empty() || (std::uint8_t(contents[0]) & 0x80) != 0) return false;
  // Five octets still fit when the first is the zero that keeps the sign positive: 00 FF FF FF FF
  // gives 4294967295.
  if (contents.size() > 5 || (contents.size() == 5 && contents[0] != 0)) {
    value = UINT64_MAX;
    return true;
  }
  value = 0;
  for (unsigned char c : contents) value = value << 8 | c;
  return true;
}

// An issuer without basicConstraints may still sign certificates when it
// says so otherwise: a keyUsage (whose keyCertSign the key usage step
// checks), a Netscape type with a CA bit, or no extensions at all (a
// version 1 certificate). A version 3 certificate that says nothing of the
// kind is an end entity.
TCertStatusCode UnconstrainedIssuer(const TASN1Struct* issuer) {
  TX509Extension ext;
  // Presence is enough here because CheckIssuerStep calls KeyUsage later, which refuses the issuer
  // when keyCertSign is clear.
  if (FindExtension(issuer, "2.5.29.15", ext) == 0) return crcOK;
  if (FindExtension(issuer, "2.16.840.1.113730.1.1", ext) == 0 &&
      (FirstDataOctet(ext.extnValue.get()) & 0x07) != 0)
    return crcOK;
  return ExtractExtension(issuer, 0, ext) == 8 ? crcOK : crcConstraintFault;
}

TCertStatusCode BasicConstraints(const TASN1Struct* issuer, std::int32_t depth) {
  TX509Extension ext;
  const int found = FindExtension(issuer, "2.5.29.19", ext);
  if (found == 1 || found == 8) return UnconstrainedIssuer(issuer);
  if (found != 0) return crcSyntax;
  const TASN1Struct* value = ext.extnValue.get();
  if (!IsSequence(value) || Count(value) == 0) return crcConstraintFault;
  const TASN1Struct* first = Item(value, 0);
  const TASN1Struct* path_length = nullptr;
  if (IsPrimitive(first, kTagInteger)) {
    path_length = first;
  } else if (IsPrimitive(first, kTagBoolean)) {
    // Only the single octet FF counts as TRUE; a FALSE that is written out fails here too.
    if (first->ContentView() != "\xFF") return crcConstraintFault;
    const TASN1Struct* second = Item(value, 1);
    if (IsPrimitive(second, kTagInteger)) path_length = second;
  }
  // A path length of more than four octets is not compared and sets no limit.
  if (path_length == nullptr || path_length->Length() > 4) return crcOK;
  std::uint32_t limit = 0;
  for (unsigned char c : path_length->ContentView()) limit = limit << 8 | c;
  // At depth 1 a limit of 0 fails and a limit of 1 passes; at depth 0 every limit passes.
  return limit >= std::uint32_t(depth) ? crcOK : crcConstraintFault;
}

TCertStatusCode KeyUsage(const TASN1Struct* issuer) {
  TX509Extension ext;
  const int found = FindExtension(issuer, "2.5.29.15", ext);
  if (found == 1 || found == 8) return crcOK;
  if (found != 0 || !IsPrimitive(ext.extnValue.get(), kTagBitString)) return crcInvalidKeyUsage;
  return (FirstDataOctet(ext.extnValue.get()) & kKeyCertSign) ? crcOK : crcInvalidKeyUsage;
}

TCertStatusCode CertificateTypes(const TASN1Struct* cert, const TASN1Struct* issuer) {
  TX509Extension own, theirs;
  if (FindExtension(cert, "2.16.840.1.113730.1.1", own) != 0) return crcOK;
  const std::uint8_t types = FirstDataOctet(own.extnValue.get());
  if ((types & 0xF0) == 0 || FindExtension(issuer, "2.16.840.1.113730.1.1", theirs) != 0)
    return crcOK;
  const std::uint8_t ca = FirstDataOctet(theirs.extnValue.get());
  // Each use bit in the high half of types needs its CA bit: types 0xA0 (SSL client and S/MIME)
  // needs 0x04 and 0x02, so ca 0x06 fits and ca 0x04 does not.
  const bool fits = (!(types & 0xC0) || (ca & 0x04)) &&  // SSL client / server: SSL CA
                    (!(types & 0x20) || (ca & 0x02)) &&  // S/MIME: S/MIME CA
                    (!(types & 0x10) || (ca & 0x01));    // object signing: its CA
  return fits ? crcOK : crcInvalidKeyUsage;
}

TCertStatusCode PolicyMappings(const TASN1Struct* issuer, std::int32_t depth, TChainState& chain) {
  TX509Extension ext;
  const int found = FindExtension(issuer, "2.5.29.33", ext);
  if (found == 1 || found == 8) return crcOK;
  const TASN1Struct* value = ext.extnValue.get();
  if (found != 0 || !IsSequence(value)) return crcSyntax;
  for (std::int32_t i = 0; i < Count(value); ++i) {
    const TASN1Struct* mapping = Item(value, i);
    if (!IsSequence(mapping) || Count(mapping) != 2 || !IsPrimitive(Item(mapping, 0), kTagOID) ||
        !IsPrimitive(Item(mapping, 1), kTagOID))
      return crcSyntax;
    // Keyed by the second policy of the pair, the subject-domain one, because Follow walks from
    // the certificates below towards the issuer. Pairs set before a malformed one stay in the
    // list.
    chain.Mappings->Set(Item(mapping, 1)->AsOIDString(), Item(mapping, 0)->AsOIDString());
    // Set once, by the lowest issuer that maps, since that mapping lies farthest below any later
    // inhibitor.
    if (chain.MapDepth < 0) chain.MapDepth = depth;
  }
  return crcOK;
}

TCertStatusCode Policies(const TASN1Struct* issuer, TChainState& chain) {
  std::vector<std::string> own;
  const int found = CertificatePolicies(issuer, own);
  if (found == 8) return crcOK;
  if (found != 0) return crcSyntax;
  TValidPolicies& valid = *chain.ValidPolicies;
  if (IsAnyPolicyOnly(valid)) {
    valid = own;
  } else {
    // An issuer that asserts anyPolicy takes every policy below it.
    const bool any = std::find(own.begin(), own.end(), kAnyPolicy) != own.end();
    auto held = [&](const std::string& policy) {
      return any || std::find(own.begin(), own.end(), policy) != own.end();
    };
    const TPolicyMappings none;
    const TPolicyMappings& mappings = chain.Mappings != nullptr ? *chain.Mappings : none;
    // Going from the back keeps the indexes still to visit correct after an erase. With valid {A,
    // C}, a mapping from A to B and an issuer listing only B, C is erased and A becomes B.
    for (std::size_t i = valid.size(); i-- > 0;) {
      std::string mapped = mappings.Follow(valid[i], held);
      if (mapped.empty())
        valid.erase(valid.begin() + std::ptrdiff_t(i));
      else
        valid[i] = std::move(mapped);
    }
  }
  return valid.empty() ? crcPolicyNotAccepted : crcOK;
}

TCertStatusCode PolicyConstraints(const TASN1Struct* issuer, std::int32_t depth,
                                  const TChainState& chain) {
  TX509Extension ext;
  const int found = FindExtension(issuer, "2.5.29.36", ext);
  if (found == 1 || found == 8) return crcOK;
  const TASN1Struct* value = ext.extnValue.get();
  if (found != 0 || !IsSequence(value)) return ext.Critical || found != 0 ? crcSyntax : crcOK;
  const std::int32_t n = Count(value);
  const TASN1Struct* inhibit = nullptr;
  if (n == 1 && IsContext(Item(value, 0), 1))
    inhibit = Item(value, 0);
  else if (n == 2 && IsContext(Item(value, 1), 1))
    inhibit = Item(value, 1);
  else if (n == 1 && IsContext(Item(value, 0), 0))
    return crcOK;  // requireExplicitPolicy alone
  else
    return ext.Critical ? crcSyntax : crcOK;
  if (chain.MapDepth < 0) return crcOK;
  std::uint64_t skip = 0;
  if (inhibit->Constructed() || !SmallUnsigned(inhibit, skip)) return crcSyntax;
  // The lowest mapping is the strictest case, so testing it covers those above it. With MapDepth 0
  // and this issuer at depth 2, a skip of 1 is a fault and a skip of 2 passes.
  return skip >= std::uint64_t(depth - chain.MapDepth) ? crcOK : crcConstraintFault;
}

}  // namespace

// Appends to policies without clearing it, and may leave some entries there on -1. critical stays
// unwritten when the extension is absent, so callers set it beforehand.
int CertificatePolicies(const TASN1Struct* cert, std::vector<std::string>& policies,
                        bool* critical) {
  TX509Extension ext;
  const int found = FindExtension(cert, "2.5.29.32", ext);
  if (found == 1 || found == 8) return 8;
  const TASN1Struct* value = ext.extnValue.get();
  if (found != 0 || !IsSequence(value)) return -1;
  if (critical != nullptr) *critical = ext.Critical;
  for (std::int32_t i = 0; i < Count(value); ++i) {
    const TASN1Struct* information = Item(value, i);
    if (!IsSequence(information) || !IsPrimitive(Item(information, 0), kTagOID)) return -1;
    policies.push_back(Item(information, 0)->AsOIDString());
  }
  return 0;
}

TCertStatusCode CheckIssuerStep(TASN1Struct* cert, TASN1Struct* issuer, std::int32_t depth,
                                TChainState& chain) {
  TCertStatusCode status = BasicConstraints(issuer, depth);
  // Add returns 8 for an issuer without constraints, which is no fault. Names are only collected
  // here, not tested.
  if (status == crcOK && chain.Constraints != nullptr && chain.Constraints->Add(issuer) < 0)
    status = crcConstraintFault;
  if (status == crcOK) status = KeyUsage(issuer);
  if (status == crcOK) status = CertificateTypes(cert, issuer);
  // This issuer's mappings must be in place before Policies translates the policies from below
  // into its domain, and MapDepth must be current before PolicyConstraints reads it.
  if (status == crcOK && chain.Mappings != nullptr) status = PolicyMappings(issuer, depth, chain);
  if (status == crcOK && chain.ValidPolicies != nullptr) status = Policies(issuer, chain);
  if (status == crcOK && chain.Mappings != nullptr)
    status = PolicyConstraints(issuer, depth, chain);
  return status;
}

}  // namespace halvex::store_detail
