// Text and big-endian byte conversions of PMPInteger.
#include "toolkit/mp/int/mp_convert.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "toolkit/mp/int/internal/mp_limb_kernels.h"
#include "toolkit/mp/int/internal/mp_multiply.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_pool.h"
#include "toolkit/mp/internal/mp_magnitude.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/wipe.h"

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

// Digit values of a text, most significant first, wiped when they go.
class TDigitValues {
 public:
  ~TDigitValues() { WipeString(FValues); }
  void Add(std::uint32_t Value) { FValues.push_back(static_cast<char>(Value)); }
  // Drops leading zero digits.
  void TrimLeadingZeros() {
    const std::size_t first = FValues.find_first_not_of('\0');
    FValues.erase(0, first == std::string::npos ? FValues.size() : first);
  }
  std::size_t size() const noexcept { return FValues.size(); }
  std::uint32_t operator[](std::size_t i) const noexcept {
    return static_cast<std::uint8_t>(FValues[i]);
  }

 private:
  std::string FValues;
};

// Refuses at once a number the pool could never hold: n significant
// digits in Base are at least (n - 1) log2(Base) + 1 bits, exactly
// (n - 1) b + the first digit's bits for a base of 2^b.
void CheckFitsPool(const TDigitValues& Digits, std::uint32_t Base) {
  const std::size_t n = Digits.size();
  if (n == 0) return;
  std::uint64_t bits;
  if ((Base & (Base - 1)) == 0) {
    unsigned first = 0;
    while ((Digits[0] >> first) != 0) ++first;
    bits = std::uint64_t{n - 1} * static_cast<unsigned>(std::countr_zero(Base)) + first;
  } else {
    // log2 of such a base is irrational: the margin only absorbs rounding.
    bits =
        static_cast<std::uint64_t>(static_cast<double>(n - 1) * std::log2(Base) * (1 - 1e-12)) + 1;
  }
  const TMPPool& pool = GlobalMPPool();
  const std::uint64_t capacity = std::uint64_t{pool.SlotCount()} * pool.SlotSize() - 2;
  const std::uint64_t limbs = (bits + 31) / 32;
  if (limbs <= capacity) return;
  throw Exception(
      "BaseToMPInt: The number is too large for the integer pool: " + std::to_string(n) +
      " digits in base " + std::to_string(Base) + " need at least " + std::to_string(limbs) +
      " limbs, the pool holds " + std::to_string(capacity));
}

// A power-of-two base: each digit is a fixed number of bits.
void PackBits(const TDigitValues& Digits, unsigned BitsPerDigit, TLimbs& Out) {
  const std::size_t n = Digits.size();
  Out.Reset((n * BitsPerDigit + 31) / 32 + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t bit = (n - 1 - i) * BitsPerDigit;
    const std::uint64_t v = std::uint64_t{Digits[i]} << (bit % 32);
    Out[bit / 32] |= static_cast<std::uint32_t>(v);
    Out[bit / 32 + 1] |= static_cast<std::uint32_t>(v >> 32);
  }
}

// Other bases: digits are folded into words of Base^k (k digits each),
// and runs of words are joined by divide and conquer, high * P^L + low,
// with the powers P^(2^j) squared in advance. With the Karatsuba products
// of mp_multiply this takes O(M(n) log n) rather than n^2 limb steps.
class TWordJoiner {
 public:
  TWordJoiner(std::vector<std::uint32_t>& Words, std::uint32_t Power) : FWords(Words), FPowers(1) {
    FPowers[0].Reset(1);
    FPowers[0][0] = Power;
    FPowerSize.push_back(1);
  }

  // The value of words [Lo, Hi) (most significant first) into Out.
  std::size_t Join(std::size_t Lo, std::size_t Hi, TLimbs& Out) {
    const std::size_t n = Hi - Lo;
    if (n <= kDirectWords) return Direct(Lo, Hi, Out);
    unsigned level = 0;
    while ((std::size_t{2} << level) < n) ++level;  // 2^level < n <= 2^(level+1)
    const std::size_t low_words = std::size_t{1} << level;
    const TLimbs& power = Power(level);
    const std::size_t power_size = FPowerSize[level];
    TLimbs high, low;
    const std::size_t nh = Join(Lo, Hi - low_words, high);
    const std::size_t nl = Join(Hi - low_words, Hi, low);
    Out.Reset(nh + power_size + 1);
    if (nh > 0) mp_multiply::Multiply(Out.data(), high.data(), nh, power.data(), power_size);
    if (nl > 0) {
      const std::uint32_t carry = k::AddN(Out.data(), Out.data(), low.data(), nl);
      k::AddWordN(Out.data() + nl, Out.size() - nl, carry);
    }
    return Used(Out);
  }

 private:
  static constexpr std::size_t kDirectWords = 32;

  static std::size_t Used(const TLimbs& x) {
    std::size_t n = x.size();
    while (n > 0 && x[n - 1] == 0) --n;
    return n;
  }

  std::size_t Direct(std::size_t Lo, std::size_t Hi, TLimbs& Out) {
    Out.Reset(Hi - Lo + 1);
    std::size_t used = 0;
    const std::uint32_t power = FPowers[0][0];
    for (std::size_t i = Lo; i < Hi; ++i) {
      std::uint32_t carry = FWords[i];
      for (std::size_t j = 0; j < used; ++j) {
        const std::uint64_t p = std::uint64_t{Out[j]} * power + carry;
        Out[j] = static_cast<std::uint32_t>(p);
        carry = static_cast<std::uint32_t>(p >> 32);
      }
      if (carry != 0) Out[used++] = carry;
    }
    return used;
  }

  // P^(2^Level), squared from the level below on first use.
  const TLimbs& Power(unsigned Level) {
    while (FPowers.size() <= Level) {
      const TLimbs& below = FPowers.back();
      const std::size_t n = FPowerSize.back();
      TLimbs square(2 * n);
      mp_multiply::Square(square.data(), below.data(), n);
      FPowerSize.push_back(Used(square));
      FPowers.push_back(std::move(square));
    }
    return FPowers[Level];
  }

  std::vector<std::uint32_t>& FWords;
  std::vector<TLimbs> FPowers;
  std::vector<std::size_t> FPowerSize;
};

// The magnitude of the digit values into Out (little-endian limbs).
void DigitsToLimbs(const TDigitValues& Digits, std::uint32_t Base, TLimbs& Out) {
  const std::size_t n = Digits.size();
  if (n == 0) {
    Out.Reset(1);
    return;
  }
  if ((Base & (Base - 1)) == 0) {
    unsigned bits = 0;
    while ((1u << bits) < Base) ++bits;
    PackBits(Digits, bits, Out);
    return;
  }
  std::uint32_t power;
  unsigned per_word;
  WordPower(Base, power, per_word);
  // Words of per_word digits, the first holding what is left over.
  const std::size_t words = (n + per_word - 1) / per_word;
  std::vector<std::uint32_t> values(words, 0);
  std::size_t at = 0;
  for (std::size_t w = 0; w < words; ++w) {
    const std::size_t take = w == 0 ? n - (words - 1) * per_word : per_word;
    std::uint32_t v = 0;
    for (std::size_t d = 0; d < take; ++d) v = v * Base + Digits[at++];
    values[w] = v;
  }
  TWordJoiner(values, power).Join(0, words, Out);
  mp_internal::ZeroSecret(values.data(), values.size() * 4);
}

}  // namespace

bool BaseToMPInt(PMPInteger& X, std::uint32_t Base, std::string_view Digits,
                 std::string_view Text) {
  CheckBase(Base, Digits);
  StoreMagnitude(X, nullptr, 0, 0, 1);
  if (Text.empty()) return false;
  std::size_t pos = 0;
  int sign = +1;
  if (Text[0] == '-') {
    sign = -1;
    if (Text.size() == 1) return false;
    pos = 1;
  }
  TDigitValues values;
  bool result = true;
  for (; pos < Text.size(); ++pos) {
    const std::size_t value = Digits.find(Text[pos]);
    if (value == std::string_view::npos) {
      result = false;
      break;
    }
    if (value >= Base) break;
    values.Add(static_cast<std::uint32_t>(value));
  }
  values.TrimLeadingZeros();
  CheckFitsPool(values, Base);
  TLimbs limbs;
  DigitsToLimbs(values, Base, limbs);
  StoreMagnitude(X, limbs.data(), limbs.size(), sign, 1);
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
