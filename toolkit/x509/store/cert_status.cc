/*
 * Turns status codes into names and meanings, and names back into codes, all from one table. The
 * numeric value of a code is its row, so the rows must keep the order of the enumeration. A new
 * status changes the enumeration, kCertStatusCount and the table together.
 */
#include "toolkit/x509/store/cert_status.h"

#include <array>

namespace halvex {

namespace {

struct TStatusText {
  const char* Name;
  const char* Meaning;
};

// Too many rows do not compile, but a missing one would leave null pointers in the last row.
constexpr std::array<TStatusText, kCertStatusCount> kTexts = {{
    {"crcOK", "accepted"},
    {"crcExpired", "outside its validity period"},
    {"crcInvalidSignature", "the signature does not verify"},
    {"crcCANotTrusted", "no trusted issuer"},
    {"crcRevoked", "revoked by a stored CRL"},
    {"crcCAExpiredOrRevoked", "an issuer in the chain is expired or revoked"},
    {"crcConstraintFault", "basic, name or policy constraints violated"},
    {"crcInvalidKeyUsage", "an issuer's key usage or certificate type does not allow it"},
    {"crcUnsupportedExtension", "an unsupported critical extension"},
    {"crcSuperseeded", "a newer CRL of the same scope is already stored"},
    {"crcSyntax", "malformed key, extension or CRL numbering"},
    {"crcBaseNotFound", "the base CRL of this delta CRL is not stored"},
    {"crcTrusted", "trusted"},
    {"crcTooSmallKey", "the key is smaller than the least key size"},
    {"crcPolicyNotAccepted", "the certificate policies are not accepted"},
    {"crcDuplicateKeyIdentifier", "another stored certificate has the same key identifier"},
}};

bool SameIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds A to Z only, so the result does not depend on the locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

const char* CertStatusName(TCertStatusCode status) noexcept {
  // The type is one unsigned octet, so a value such as 200 can arrive and must not index the
  // table.
  return status < kCertStatusCount ? kTexts[status].Name : "crc?";
}

const char* CertStatusMeaning(TCertStatusCode status) noexcept {
  return status < kCertStatusCount ? kTexts[status].Meaning : "unknown status";
}

bool CertStatusFromName(std::string_view name, TCertStatusCode& status) noexcept {
  for (int i = 0; i < kCertStatusCount; ++i) {
    const std::string_view full = kTexts[i].Name;
    // substr(3) drops "crc", so "revoked" finds crcRevoked; a name in the table must therefore
    // have at least three characters. An unknown name leaves status as it was.
    if (SameIgnoringCase(name, full) || SameIgnoringCase(name, full.substr(3))) {
      status = TCertStatusCode(i);
      return true;
    }
  }
  return false;
}

}  // namespace halvex
