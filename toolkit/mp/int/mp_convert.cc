// Text and big-endian byte conversions of PMPInteger.
#include "toolkit/mp/int/mp_convert.h"

#include <algorithm>
#include <cstring>

#include "toolkit/mp/int/internal/mp_limb_kernels.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/internal/mp_magnitude.h"
#include "toolkit/util/exception.h"

namespace halvex {

using mp_internal::LoadMagnitude;
using mp_internal::Significant;
using mp_internal::StoreMagnitude;
using mp_internal::TLimbs;
namespace k = mp_kernels;

namespace {

void CheckBase(std::uint32_t Base, std::string_view Digits) {
  if (Base >= 256 || Digits.size() < Base)
    throw Exception("Not enough digits for base conversion.");
  if (Digits.find('-') != std::string_view::npos)
    throw Exception("Minus sign \"-\" cannot be specified as a digit.");
  if (Base < 2) throw Exception("Base must be at least 2.");
}

// Largest power of Base that fits a word, and its exponent.
void WordPower(std::uint32_t Base, std::uint32_t& Power, unsigned& Digits) {
  std::uint64_t p = Base;
  Digits = 1;
  while (p * Base <= 0xFFFFFFFFu) {
    p *= Base;
    ++Digits;
  }
  Power = static_cast<std::uint32_t>(p);
}

// Keeps the low Bits bits of the magnitude in x[0..n).
void KeepLowBits(std::uint32_t* x, std::size_t n, std::uint32_t Bits) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t low = std::uint64_t{i} * 32;
    if (low >= Bits)
      x[i] = 0;
    else if (Bits - low < 32)
      x[i] &= (1u << (Bits - low)) - 1;
  }
}

// Growable little-endian accumulator for text parsing.
class TAccumulator {
 public:
  void MulAdd(std::uint32_t m, std::uint32_t a) {
    std::uint32_t carry = a;
    for (std::size_t i = 0; i < FUsed; ++i) {
      const std::uint64_t p = std::uint64_t{FLimbs[i]} * m + carry;
      FLimbs[i] = static_cast<std::uint32_t>(p);
      carry = static_cast<std::uint32_t>(p >> 32);
    }
    if (carry != 0) {
      if (FUsed == FLimbs.size()) Grow();
      FLimbs[FUsed++] = carry;
    }
  }
  void Store(PMPInteger& X, int Sign) const { StoreMagnitude(X, FLimbs.data(), FUsed, Sign, 1); }

 private:
  void Grow() {
    TLimbs bigger(std::max<std::size_t>(8, FLimbs.size() * 2));
    for (std::size_t i = 0; i < FUsed; ++i) bigger[i] = FLimbs[i];
    FLimbs = std::move(bigger);
  }
  TLimbs FLimbs;
  std::size_t FUsed = 0;
};

}  // namespace

bool BaseToMPInt(PMPInteger& X, std::uint32_t Base, std::string_view Digits,
                 std::string_view Text) {
  CheckBase(Base, Digits);
  TAccumulator acc;
  acc.Store(X, 0);
  if (Text.empty()) return false;
  std::size_t pos = 0;
  int sign = +1;
  if (Text[0] == '-') {
    sign = -1;
    if (Text.size() == 1) return false;
    pos = 1;
  }
  std::uint32_t power;
  unsigned perWord;
  WordPower(Base, power, perWord);
  // Digits are gathered into one word at a time, then folded in.
  std::uint32_t chunk = 0, chunkPower = 1;
  unsigned inChunk = 0;
  bool result = true;
  for (; pos < Text.size(); ++pos) {
    const std::size_t value = Digits.find(Text[pos]);
    if (value == std::string_view::npos) {
      result = false;
      break;
    }
    if (value >= Base) break;
    chunk = chunk * Base + static_cast<std::uint32_t>(value);
    chunkPower *= Base;
    if (++inChunk == perWord) {
      acc.MulAdd(chunkPower, chunk);
      chunk = 0;
      chunkPower = 1;
      inChunk = 0;
    }
  }
  if (inChunk > 0) acc.MulAdd(chunkPower, chunk);
  acc.Store(X, sign);
  return result;
}

bool DecToMPInt(PMPInteger& X, std::string_view Text) {
  return BaseToMPInt(X, 10, "0123456789", Text);
}

std::string MPIntToBase(PMPInteger X, std::uint32_t Base, std::string_view Digits) {
  CheckBase(Base, Digits);
  TLimbs x;
  std::size_t n = LoadMagnitude(X, x);
  if (n == 0) return std::string(1, Digits[0]);
  std::uint32_t power;
  unsigned perWord;
  WordPower(Base, power, perWord);
  std::string out;
  while (n > 0) {
    // Divide by Base^perWord; the remainder gives perWord digits.
    std::uint64_t rem = 0;
    for (std::size_t i = n; i-- > 0;) {
      const std::uint64_t cur = (rem << 32) | x[i];
      x[i] = static_cast<std::uint32_t>(cur / power);
      rem = cur % power;
    }
    while (n > 0 && x[n - 1] == 0) --n;
    for (unsigned d = 0; d < perWord && (n > 0 || rem != 0); ++d) {
      out.push_back(Digits[rem % Base]);
      rem /= Base;
    }
  }
  if (X->Sign < 0) out.push_back('-');
  std::reverse(out.begin(), out.end());
  return out;
}

std::string MPIntToDec(PMPInteger X) { return MPIntToBase(X, 10, "0123456789"); }

void Base256ToMPInt(PMPInteger& X, std::string_view Bytes, std::uint32_t BitLimit) {
  const std::size_t length = Bytes.size();
  const std::size_t limbs = (length + 3) / 4;
  TLimbs x(std::max<std::size_t>(limbs, 1) + 1);
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t bit = 8 * (length - 1 - i);
    x[bit / 32] |= std::uint32_t{static_cast<std::uint8_t>(Bytes[i])} << (bit % 32);
  }
  const bool negative = length > 0 && (static_cast<std::uint8_t>(Bytes[0]) & 0x80) != 0;
  if (negative) {
    // Magnitude = 2^(8 length) - value.
    TLimbs top(x.size());
    const std::size_t bit = 8 * length;
    top[bit / 32] = 1u << (bit % 32);
    k::SubN(x.data(), top.data(), x.data(), x.size());
  }
  if (BitLimit == 0 && length % 4 != 0) BitLimit = static_cast<std::uint32_t>(8 * length);
  if (BitLimit != 0) KeepLowBits(x.data(), x.size(), BitLimit);
  StoreMagnitude(X, x.data(), x.size(), negative ? -1 : +1,
                 static_cast<std::uint32_t>(std::max<std::size_t>(limbs, 1)));
}

void OctetsToMPInt(PMPInteger& X, const void* Data, std::size_t Length, std::uint32_t BitLimit) {
  if (Length == 0) {
    MPDealloc(X);
    return;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(Data);
  const auto limbs = static_cast<std::uint32_t>((Length + 3) / 4);
  TLimbs x(limbs);
  for (std::size_t i = 0; i < Length; ++i) {
    const std::size_t bit = 8 * (Length - 1 - i);
    x[bit / 32] |= std::uint32_t{bytes[i]} << (bit % 32);
  }
  if (BitLimit != 0) KeepLowBits(x.data(), x.size(), BitLimit);
  StoreMagnitude(X, x.data(), x.size(), +1, limbs);
  X->Sign = +1;  // even on a zero magnitude, until the next normalisation
}

std::string MPIntToBase256(PMPInteger X, std::uint32_t FixedOutputLen) {
  if (X == nullptr) return {};
  const std::uint32_t bits = MPMSB(X);
  const std::uint32_t needed = (bits + 7) / 8;
  std::size_t length;
  if (FixedOutputLen > 0) {
    if (FixedOutputLen < needed)
      throw Exception("MPIntToBase256: Integer too large for FixedOutputLen");
    length = FixedOutputLen;
  } else {
    length = needed + (bits % 8 == 0 ? 1 : 0);
  }
  std::string out(length, '\0');
  MPIntToOctets(X, out.data(), length);
  if (X->Sign < 0 && bits != 0) {
    // Two's complement over the whole length: invert and add one.
    for (char& c : out) c = static_cast<char>(~static_cast<std::uint8_t>(c));
    for (std::size_t i = length; i-- > 0;) {
      auto& c = reinterpret_cast<std::uint8_t&>(out[i]);
      if (++c != 0) break;
    }
  }
  return out;
}

void MPIntToOctets(PMPInteger X, void* Buffer, std::size_t Count) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  std::memset(out, 0, Count);
  const std::uint32_t n = Significant(X);
  for (std::size_t i = 0; i < Count && i / 4 < n; ++i)
    out[Count - 1 - i] =
        static_cast<std::uint8_t>(X->Low(static_cast<std::uint32_t>(i / 4)) >> (8 * (i % 4)));
}

}  // namespace halvex
