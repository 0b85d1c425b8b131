// REAL contents (X.690 8.5 and, for writing, the DER rules of 11.3).
#include <cmath>
#include <cstdint>

#include "toolkit/asn1/values/internal/value_access.h"
#include "toolkit/asn1/values/node_values.h"

namespace halvex {

using namespace values_detail;

namespace {

[[noreturn]] void Overflow() { throw EValueError("Overflow"); }

// Reads sign, base, scale factor and exponent length from the first octet, then the exponent and
// the mantissa. The caller guarantees at least one octet. For 80 FF 03 the exponent is -1 and the
// mantissa 3, giving 1.5.
double BinaryReal(std::string_view c) {
  const auto first = static_cast<std::uint8_t>(c[0]);
  const int base_bits[4] = {1, 3, 4, 0};  // base 2, 8, 16, reserved
  const int log2_base = base_bits[(first >> 4) & 3];
  if (log2_base == 0) CouldNotInterpret();
  const int scale = (first >> 2) & 3;
  const std::size_t exponent_octets = (first & 3) + 1u;
  // Exponents of three octets or a separate length octet are beyond the
  // binary form this toolkit reads.
  if (exponent_octets > 2) Overflow();
  // At least one mantissa octet must follow the exponent.
  if (c.size() < 1 + exponent_octets + 1) CouldNotInterpret();
  std::int32_t exponent = static_cast<std::int8_t>(c[1]);
  // Only the first octet carries the sign: FF 38 gives -1 * 256 + 56 = -200.
  if (exponent_octets == 2) exponent = exponent * 256 + static_cast<std::uint8_t>(c[2]);
  std::string_view mantissa = c.substr(1 + exponent_octets);
  if (mantissa.size() > 8) Overflow();
  std::uint64_t m = 0;
  for (char octet : mantissa) m = (m << 8) | static_cast<std::uint8_t>(octet);
  // The exponent counts powers of the base, so it is multiplied by the bits per base digit, while
  // the scale factor counts plain powers of two. A result too small for a double becomes zero or
  // subnormal without raising.
  const double value = std::ldexp(static_cast<double>(m), scale + exponent * log2_base);
  if (std::isinf(value)) Overflow();
  return (first & 0x40) ? -value : value;
}

// Two octets suffice for SetReal, whose exponents run from -1074 to 1023.
std::string MinimalSigned(std::int32_t value) {
  if (value >= -128 && value <= 127) return std::string(1, static_cast<char>(value & 0xFF));
  return std::string{static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

}  // namespace

double AsReal(const TASN1Struct& node) {
  RequirePrimitive(node, {kTagReal}, /*untyped_ok=*/true);
  std::string_view c = Octets(node);
  if (c.empty()) return 0.0;
  const auto first = static_cast<std::uint8_t>(c[0]);
  if (first & 0x80) return BinaryReal(c);
  HALVEX_ASSERT("Asn1", (first & 0x40) != 0, "Format not supported");  // decimal forms
  if (c.size() != 1) CouldNotInterpret();
  switch (first) {
    case 0x40: return HUGE_VAL;
    case 0x41: return -HUGE_VAL;
    case 0x42: return std::nan("");
    case 0x43: return -0.0;
    default: CouldNotInterpret();
  }
}

void SetReal(TASN1Struct& node, double value) {
  RequirePrimitive(node, {kTagReal}, false);
  std::string c;
  if (std::isnan(value)) {
    c = "\x42";
  } else if (std::isinf(value)) {
    c = value > 0 ? "\x40" : "\x41";
  } else if (value == 0) {
    // Negative zero also compares equal to 0, so only the sign bit tells them apart.
    if (std::signbit(value)) c = "\x43";  // +0 has empty contents
  } else {
    // value = M * 2^E with M odd (DER), base 2, no scale factor.
    int e;
    const double fraction = std::frexp(std::fabs(value), &e);
    // The fraction lies in [0.5, 1) and has at most 53 significant bits, so scaling by 2^53 gives
    // an exact nonzero integer and the loop below ends. For 1.5, 0.75 * 2^53 is 3 * 2^51 with
    // exponent -52; 51 shifts leave 3 and -1.
    auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    int exponent = e - 53;
    while ((m & 1) == 0) {
      m >>= 1;
      ++exponent;
    }
    const std::string exponent_octets = MinimalSigned(exponent);
    // The low two bits hold the exponent length less one, as BinaryReal reads them.
    c += static_cast<char>(0x80 | (value < 0 ? 0x40 : 0) | (exponent_octets.size() - 1));
    c += exponent_octets;
    std::string mantissa;
    for (; m != 0; m >>= 8) mantissa.insert(mantissa.begin(), static_cast<char>(m & 0xFF));
    c += mantissa;
  }
  WriteContents(node, c);
}

}  // namespace halvex
