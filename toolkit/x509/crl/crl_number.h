// CRL numbers: the cRLNumber of a revocation list and the base number of
// a delta CRL's deltaCRLIndicator.
//
// Both are non-negative INTEGERs that RFC 5280 allows up to 20 octets
// long, so they are held as unsigned big integers (their magnitude octets)
// and compared as such. An absent number compares below every present
// one, where the plain integer form used -1:
//
//   TCRLNumber n = ExtractCRLNumber(crl), b = ExtractBaseCRLNumber(crl);
//   bool delta = b.Present() && b < n;
//   TCRLNumber next = n.Next();
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvex {

class TCRLNumber {
 public:
  // Absent.
  TCRLNumber() = default;
  static TCRLNumber Of(std::uint64_t value);
  // Big-endian magnitude octets (leading zero octets allowed).
  static TCRLNumber FromMagnitude(std::string_view octets);
  // Decimal digits only; false (out untouched) for anything else.
  static bool FromDecimal(std::string_view text, TCRLNumber& out);

  bool Present() const noexcept { return FPresent; }
  // The shortest magnitude, empty for zero (and for an absent number).
  const std::string& Magnitude() const noexcept { return FMagnitude; }
  // The contents of a DER INTEGER holding the number: the magnitude with a
  // leading zero octet when its top bit is set, one zero octet for zero.
  std::string IntegerContents() const;
  // Decimal text; "absent" for an absent number; hexadecimal ("0x...")
  // for a magnitude of more than 64 octets.
  std::string Decimal() const;
  // The number plus one (an absent number gives 0, as -1 + 1 did).
  TCRLNumber Next() const;

  friend std::strong_ordering operator<=>(const TCRLNumber& a, const TCRLNumber& b) noexcept;
  friend bool operator==(const TCRLNumber& a, const TCRLNumber& b) noexcept {
    return (a <=> b) == 0;
  }

 private:
  bool FPresent = false;
  std::string FMagnitude;
};

}  // namespace halvex
