// CRL numbers as unsigned big integers.
#include "toolkit/x509/crl/crl_number.h"

#include <algorithm>

namespace halvex {

namespace {
// Magnitudes longer than this (RFC 5280 allows 20 octets) are shown in
// hexadecimal.
constexpr std::size_t kLongestDecimal = 64;
}  // namespace

// Takes the lowest octet first and inserts each at the front, which gives big-endian order: 0x0102
// yields 02, then 01 02. Zero runs no pass and becomes a present number with an empty magnitude.
TCRLNumber TCRLNumber::Of(std::uint64_t value) {
  std::string octets;
  for (; value != 0; value >>= 8) octets.insert(octets.begin(), char(value & 0xFF));
  return FromMagnitude(octets);
}

TCRLNumber TCRLNumber::FromMagnitude(std::string_view octets) {
  // Dropping leading zeros keeps one form per value, which the length comparison in operator<=>
  // depends on. Input that is empty or all zeros leaves the magnitude empty but present.
  const std::size_t first = octets.find_first_not_of('\0');
  TCRLNumber n;
  n.FPresent = true;
  if (first != std::string_view::npos) n.FMagnitude.assign(octets.substr(first));
  return n;
}

bool TCRLNumber::FromDecimal(std::string_view text, TCRLNumber& out) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // Magnitude := magnitude * 10 + digit, little-endian while building.
  std::string little;
  // For "256", the digits 2 and 5 leave the octet 19 (25). The 6 makes 25 * 10 + 6 = 256, so the
  // octet becomes 00 and the carry 1 is appended; reversed, that is 01 00. The carry never exceeds
  // 9, since 255 * 10 + 9 = 2559 and 2559 >> 8 = 9.
  for (char c : text) {
    unsigned carry = unsigned(c - '0');
    for (char& octet : little) {
      const unsigned v = unsigned(std::uint8_t(octet)) * 10 + carry;
      octet = char(v & 0xFF);
      carry = v >> 8;
    }
    if (carry != 0) little.push_back(char(carry));
  }
  out = FromMagnitude(std::string(little.rbegin(), little.rend()));
  return true;
}

std::string TCRLNumber::IntegerContents() const {
  if (FMagnitude.empty()) return std::string(1, '\0');
  // A DER INTEGER is signed, so 80 without the extra zero octet would read as -128.
  if (std::uint8_t(FMagnitude[0]) & 0x80) return std::string(1, '\0') + FMagnitude;
  return FMagnitude;
}

std::string TCRLNumber::Decimal() const {
  if (!FPresent) return "absent";
  if (FMagnitude.size() > kLongestDecimal) {
    // Far beyond what RFC 5280 allows: hexadecimal, in linear time.
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex = "0x";
    for (char octet : FMagnitude) {
      hex += kDigits[std::uint8_t(octet) >> 4];
      hex += kDigits[std::uint8_t(octet) & 15];
    }
    return hex;
  }
  // Repeated division by 10 of the big-endian magnitude.
  std::string digits, rest = FMagnitude;
  // Each pass yields the lowest remaining digit. For 01 00 the first pass gives quotient 25 and
  // remainder 6, the next 2 and 5, the last an empty quotient and 2; "652" is then reversed.
  while (!rest.empty()) {
    unsigned remainder = 0;
    std::string quotient;
    for (char octet : rest) {
      const unsigned v = remainder * 256 + std::uint8_t(octet);
      // Leading zero octets of the quotient are left out, so rest shrinks to empty and the loop
      // ends.
      if (!quotient.empty() || v / 10 != 0) quotient.push_back(char(v / 10));
      remainder = v % 10;
    }
    digits.push_back(char('0' + remainder));
    rest = quotient;
  }
  if (digits.empty()) digits = "0";
  return std::string(digits.rbegin(), digits.rend());
}

TCRLNumber TCRLNumber::Next() const {
  if (!FPresent) return Of(0);
  std::string octets = FMagnitude;
  std::size_t i = octets.size();
  while (i > 0 && std::uint8_t(octets[i - 1]) == 0xFF) octets[--i] = '\0';
  // Reached when the carry ran off the top, as in FF FF to 01 00 00, and for zero, whose magnitude
  // is empty.
  if (i == 0) {
    octets.insert(octets.begin(), '\1');
  } else {
    octets[i - 1] = char(std::uint8_t(octets[i - 1]) + 1);
  }
  return FromMagnitude(octets);
}

std::strong_ordering operator<=>(const TCRLNumber& a, const TCRLNumber& b) noexcept {
  if (a.FPresent != b.FPresent) return a.FPresent <=> b.FPresent;
  // Without leading zeros the longer magnitude is the larger number: FF (255) sorts below 01 00
  // (256).
  if (a.FMagnitude.size() != b.FMagnitude.size())
    return a.FMagnitude.size() <=> b.FMagnitude.size();
  const int c = a.FMagnitude.compare(b.FMagnitude);  // char_traits<char> compares as unsigned
  return c <=> 0;
}

}  // namespace halvex
