// Helpers shared by the cipher tests: hex conversion and deterministic
// test bytes (OpenSSL's side is cipher_openssl_oracle.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/hex.h"

namespace halvex::cipher_test {

using Bytes = test::ByteVector;

inline Bytes FromHex(const std::string& hex) { return test::HexToByteVector(hex); }
inline std::string ToHex(const Bytes& bytes) { return test::BytesToHex(bytes); }
inline std::string ToHex(const std::string& bytes) { return test::BytesToHex(bytes); }

// Deterministic test bytes.
inline Bytes Pattern(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return out;
}

inline Bytes Xor(const Bytes& a, const Bytes& b) {
  Bytes out(a);
  for (std::size_t i = 0; i < out.size() && i < b.size(); ++i) out[i] ^= b[i];
  return out;
}

}  // namespace halvex::cipher_test
