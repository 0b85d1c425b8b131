#include "tests/mp/mp_test_support.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "toolkit/mp/internal/mp_magnitude.h"

namespace halvex::test {

std::string HexToBytes(const std::string& hex) {
  std::string h = hex.size() % 2 ? "0" + hex : hex;
  std::string out;
  for (std::size_t i = 0; i < h.size(); i += 2) {
    out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  }
  return out;
}

std::string BytesToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

MPInt MPFromHex(const std::string& hex) {
  const std::string bytes = HexToBytes(hex);
  const std::size_t limbs = (bytes.size() + 3) / 4;
  std::vector<std::uint32_t> le(limbs + 1, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    le[i / 4] |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[bytes.size() - 1 - i]))
                 << (8 * (i % 4));
  }
  MPInt x;
  mp_internal::StoreMagnitude(x.ref(), le.data(), le.size(), 1, 1);
  return x;
}

std::string MPToHex(PMPInteger X) {
  const std::uint32_t n = mp_internal::Significant(X);
  if (n == 0) return "0";
  std::string bytes;
  for (std::uint32_t i = n; i-- > 0;) {
    const std::uint32_t v = X->Low(i);
    for (int k = 3; k >= 0; --k) bytes += static_cast<char>(v >> (8 * k));
  }
  std::string hex = BytesToHex(bytes);
  const auto first = hex.find_first_not_of('0');
  return hex.substr(first);
}

BN ToBN(PMPInteger X) {
  BIGNUM* b = nullptr;
  BN_hex2bn(&b, MPToHex(X).c_str());
  if (X != nullptr && X->Sign < 0) BN_set_negative(b, 1);
  return BN(b);
}

MPInt FromBN(const BIGNUM* b) {
  char* hex = BN_bn2hex(b);
  std::string h(hex);
  OPENSSL_free(hex);
  bool negative = !h.empty() && h[0] == '-';
  if (negative) h = h.substr(1);
  MPInt x = MPFromHex(h == "0" ? "00" : h);
  if (negative && x->Sign != 0) x->Sign = -1;
  return x;
}

SeededRandom::SeededRandom(std::uint64_t seed) : FEngine(seed) {
  FPrevious = SetMPRandomSource(this);
}

SeededRandom::~SeededRandom() { SetMPRandomSource(FPrevious); }

void SeededRandom::RandomMPInt(PMPInteger& X, std::uint32_t HighBit) {
  const std::uint32_t limbs = (HighBit + 31) / 32;
  std::vector<std::uint32_t> le(limbs);
  for (auto& l : le) l = static_cast<std::uint32_t>(FEngine());
  if (HighBit % 32 != 0) le[limbs - 1] &= (1u << (HighBit % 32)) - 1;
  mp_internal::StoreMagnitude(X, le.data(), le.size(), 1, limbs);
  if (X->Sign == 0) X->Sign = 1;
}

std::string FixturePath(const std::string& name) {
  return std::string(VELLMARK_SOURCE_DIR) + "/tests/fixtures/mp/dl/" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace halvex::test
