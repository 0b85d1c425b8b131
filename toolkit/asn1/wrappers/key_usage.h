// The key usages of a certificate as a set.
//
// TKeyUsage holds member n of TKeyUsageItem at bit n, so that its low byte
// equals the first data octet of the keyUsage BIT STRING (digitalSignature
// 0x80 ... encipherOnly 0x01) and decipherOnly, the first bit of the second
// data octet, is 0x0100. The value 511 (every usage) stands for "no key
// usage restriction": what a certificate without the extension allows.
#pragma once

#include <cstdint>

namespace halvex {

enum TKeyUsageItem : std::uint8_t {
  encipherOnly,
  cRLSign,
  keyCertSign,
  keyAgreement,
  dataEncipherment,
  keyEncipherment,
  nonRepudiation,
  digitalSignature,
  decipherOnly,
};

using TKeyUsage = std::uint16_t;

constexpr TKeyUsage kUnrestrictedKeyUsage = 511;

constexpr TKeyUsage KeyUsageBit(TKeyUsageItem item) noexcept {
  return static_cast<TKeyUsage>(1u << item);
}

}  // namespace halvex
