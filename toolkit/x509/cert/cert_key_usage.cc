// Key usage, basic constraints and key identifiers.
#include "toolkit/x509/cert/cert_key_usage.h"

#include <limits>

#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/cert/internal/cert_layout.h"

namespace halvex {

using namespace cert_layout;

namespace {

// Reads key usage, basic constraints and key identifiers from a certificate node into plain
// values. The Extract methods ask FindExtension for an OID, sort its result code into found (0),
// absent or error, and check the shape of the value node before they read its octets.
// ExtractBasicConstraints starts with ExtractKeyUsage, so a malformed keyUsage raises from there
// too. No state is kept between calls.
constexpr const char* kKeyUsageSyntax = "ExtractKeyUsage: Syntax error";
constexpr const char* kIllegalBasicConstraints =
    "Syntax error: Illegal syntax for basicConstraints";

// Both codes let a caller fall back to its default. Other non-zero codes must stay out of this
// test, or a failed lookup would pass for a missing extension.
bool Absent(int result) { return result == 1 || result == 8; }

// The keyUsage of the old keyUsageRestriction: its only child when that is
// a BIT STRING, else its second child.
TKeyUsage RestrictedKeyUsage(const TASN1Struct* cert) {
  TX509Extension ext;
  // A lookup error also ends as "unrestricted" here, whereas ExtractKeyUsage raises for the same
  // error on keyUsage.
  if (FindExtension(cert, "2.5.29.4", ext) != 0 || !ext.extnValue->Constructed())
    return kUnrestrictedKeyUsage;
  const TASN1Struct* value = ext.extnValue.get();
  const TASN1Struct* bits = Count(value) == 1 && IsPrimitive(Item(value, 0), kTagBitString)
                                ? Item(value, 0)
                                : Item(value, 1);
  if (!IsPrimitive(bits, kTagBitString)) return kUnrestrictedKeyUsage;
  const TKeyUsage usage = KeyUsageOfBitString(Contents(bits));
  return usage != 0 ? usage : kUnrestrictedKeyUsage;
}

// A pathLenConstraint: a non-negative INTEGER that fits 31 bits.
std::int32_t PathLength(const TASN1Struct* node) {
  const std::string_view octets = Contents(node);
  // Four octets with a clear top bit reach at most 7F FF FF FF, so the shifts below cannot
  // overflow.
  if (!IsPrimitive(node, kTagInteger) || octets.empty() || octets.size() > 4 ||
      (std::uint8_t(octets[0]) & 0x80) != 0)
    throw EX509SyntaxError(kIllegalBasicConstraints);
  std::int32_t value = 0;
  // Big-endian: octets 01 00 give 1, then 1 << 8 | 0 = 256.
  for (char c : octets) value = value << 8 | std::uint8_t(c);
  return value;
}

}  // namespace

TKeyUsage KeyUsageOfBitString(std::string_view contents) noexcept {
  if (contents.size() < 2) return 0;
  // Contents 01 06 give 0x06, keyCertSign (0x04) with cRLSign (0x02); the unused-bits count in
  // octet 0 is not applied.
  TKeyUsage usage = std::uint8_t(contents[1]);
  if (contents.size() >= 3 && (std::uint8_t(contents[2]) & 0x80) != 0)
    usage |= KeyUsageBit(decipherOnly);
  return usage;
}

TKeyUsage ExtractKeyUsage(const TASN1Struct* cert) {
  TX509Extension ext;
  const int found = FindExtension(cert, "2.5.29.15", ext);
  if (found == 0) {
    if (!IsPrimitive(ext.extnValue.get(), kTagBitString)) throw EX509SyntaxError(kKeyUsageSyntax);
    return KeyUsageOfBitString(Contents(ext.extnValue.get()));
  }
  if (Absent(found)) return RestrictedKeyUsage(cert);
  throw EX509SyntaxError(kKeyUsageSyntax);
}

std::int32_t ExtractBasicConstraints(const TASN1Struct* cert) {
  // Without any key usage extension the set is 511, which includes keyCertSign, so
  // basicConstraints then decides.
  if ((ExtractKeyUsage(cert) & KeyUsageBit(keyCertSign)) == 0) return -1;
  TX509Extension ext;
  const int found = FindExtension(cert, "2.5.29.19", ext);
  if (Absent(found)) return -2;
  if (found != 0) throw EX509SyntaxError("Syntax error");
  const TASN1Struct* value = ext.extnValue.get();
  const TASN1Struct* first = IsSequence(value) ? Item(value, 0) : nullptr;
  if (first == nullptr) return -1;  // cA FALSE by default
  // An INTEGER in first place means cA was left out, hence FALSE, while a path length is given.
  if (IsUniversal(first, kTagInteger))
    throw EX509SyntaxError("Syntax error: End entity must not have pathLenConstraints");
  if (!IsPrimitive(first, kTagBoolean)) throw EX509SyntaxError(kIllegalBasicConstraints);
  // Only the DER form of TRUE, the single octet FF, makes a CA; 01 does not.
  if (Contents(first) != std::string_view("\xFF", 1)) return -1;
  const TASN1Struct* length = Item(value, 1);
  if (length == nullptr) return std::numeric_limits<std::int32_t>::max();
  return PathLength(length);
}

std::string ExtractSubjectKeyIdentifier(const TASN1Struct* cert) {
  TX509Extension ext;
  const int found = FindExtension(cert, "2.5.29.14", ext);
  if (Absent(found)) return {};
  if (found != 0 || !IsPrimitive(ext.extnValue.get(), kTagOctetString))
    throw EX509SyntaxError(FormatMessage("Syntax error: %d", found != 0 ? found : -1));
  return std::string(Contents(ext.extnValue.get()));
}

std::string KeyIdentifierOf(const TASN1Struct* authorityKeyIdentifier) {
  if (!IsSequence(authorityKeyIdentifier)) return {};
  const TASN1Struct* first = Item(authorityKeyIdentifier, 0);
  if (!IsContext(first, 0)) return {};
  if (!first->Constructed()) return std::string(Contents(first));
  if (Count(first) == 1 && IsPrimitive(Item(first, 0), kTagOctetString))
    return std::string(Contents(Item(first, 0)));
  return {};
}

std::string ExtractAuthorityKeyIdentifier(const TASN1Struct* cert) {
  TX509Extension ext;
  int found = FindExtension(cert, "2.5.29.35", ext);
  // The old OID is tried only when the new one is absent; an error from the first lookup is kept
  // and raised below.
  if (Absent(found)) found = FindExtension(cert, "2.5.29.1", ext);
  if (Absent(found)) return {};
  if (found != 0) throw EX509SyntaxError("Syntax error");
  return KeyIdentifierOf(ext.extnValue.get());
}

}  // namespace halvex
