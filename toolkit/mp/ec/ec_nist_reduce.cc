/*
 * Reduces integers modulo five fixed primes and multiplies modulo three of them. The exported
 * functions hand their constant TPrime to Reduce or MulMod. Reduce copies the magnitude into a
 * word array, runs WordSumReduce when the prime has a term table and FoldReduce when it has none,
 * then corrects for a negative sign and stores the residue back into X. MulMod builds a plain
 * product and passes it through Reduce. The only shared data are the constant tables.
 */
#include "toolkit/mp/ec/ec_nist_reduce.h"

#include <cstdint>
#include <cstring>

#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/internal/mp_magnitude.h"
#include "toolkit/util/wipe.h"

namespace halvex {

namespace {

// Twice the 17 words of P-521. FoldReduce copies this many words from its input, so the array
// passed in must have the full length.
constexpr int kMaxWords = 34;  // 32-bit words of a P-521 input (1042 bits)

// One summand of a FIPS 186-2 D.2 reduction: a coefficient and the input
// word placed in each result word, most significant first (-1: zero).
struct TTerm {
  int Coefficient;
  int Words[12];
};

struct TPrime {
  int Words;                // field size in 32-bit words
  std::uint32_t Limbs[17];  // P, least significant first
  const TTerm* Terms;
  int TermCount;
};

// In the second row, input word 6 has weight 2^192, which is 2^64 + 1 modulo P, so it is added at
// result words 0 and 2; word 7 goes to 1 and 3 likewise. Entries past the field size are 0, not
// -1, so loops must stop at Words.
constexpr TTerm kP192Terms[] = {
    {1, {5, 4, 3, 2, 1, 0}},
    {1, {-1, -1, 7, 6, 7, 6}},
    {1, {9, 8, 9, 8, -1, -1}},
    {1, {11, 10, 11, 10, 11, 10}},
};
constexpr TTerm kP224Terms[] = {
    {1, {6, 5, 4, 3, 2, 1, 0}},         {1, {10, 9, 8, 7, -1, -1, -1}},
    {1, {-1, 13, 12, 11, -1, -1, -1}},  {-1, {13, 12, 11, 10, 9, 8, 7}},
    {-1, {-1, -1, -1, -1, 13, 12, 11}},
};
constexpr TTerm kP256Terms[] = {
    {1, {7, 6, 5, 4, 3, 2, 1, 0}},         {2, {15, 14, 13, 12, 11, -1, -1, -1}},
    {2, {-1, 15, 14, 13, 12, -1, -1, -1}}, {1, {15, 14, -1, -1, -1, 10, 9, 8}},
    {1, {8, 13, 15, 14, 13, 11, 10, 9}},   {-1, {10, 8, -1, -1, -1, 13, 12, 11}},
    {-1, {11, 9, -1, -1, 15, 14, 13, 12}}, {-1, {12, -1, 10, 9, 8, 15, 14, 13}},
    {-1, {13, -1, 11, 10, 9, -1, 15, 14}},
};
constexpr TTerm kP384Terms[] = {
    {1, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
    {2, {-1, -1, -1, -1, -1, 23, 22, 21, -1, -1, -1, -1}},
    {1, {23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12}},
    {1, {20, 19, 18, 17, 16, 15, 14, 13, 12, 23, 22, 21}},
    {1, {19, 18, 17, 16, 15, 14, 13, 12, 20, -1, 23, -1}},
    {1, {-1, -1, -1, -1, 23, 22, 21, 20, -1, -1, -1, -1}},
    {1, {-1, -1, -1, -1, -1, -1, 23, 22, 21, -1, -1, 20}},
    {-1, {22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 23}},
    {-1, {-1, -1, -1, -1, -1, -1, -1, 23, 22, 21, 20, -1}},
    {-1, {-1, -1, -1, -1, -1, -1, -1, 23, 23, -1, -1, -1}},
};

constexpr TPrime kP192 = {
    6, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, kP192Terms, 4};
constexpr TPrime kP224 = {
    7, {0x00000001, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, kP224Terms, 5};
constexpr TPrime kP256 = {
    8, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 1, 0xFFFFFFFF}, kP256Terms, 9};
constexpr TPrime kP384 = {12,
                          {0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF,
                           0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
                          kP384Terms,
                          10};
constexpr TPrime kP521 = {17,
                          {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                           0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                           0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x1FF},
                          nullptr,
                          0};

int CompareToPrime(const std::uint32_t* v, const TPrime& p) {
  for (int i = p.Words - 1; i >= 0; --i) {
    if (v[i] != p.Limbs[i]) return v[i] < p.Limbs[i] ? -1 : 1;
  }
  return 0;
}

// v (Words words) + carry * 2^(32 Words) += sign * P.
void AddPrime(std::uint32_t* v, std::int64_t& carry, const TPrime& p, int sign) {
  std::int64_t c = 0;
  for (int i = 0; i < p.Words; ++i) {
    const std::int64_t s =
        static_cast<std::int64_t>(v[i]) + sign * static_cast<std::int64_t>(p.Limbs[i]) + c;
    v[i] = static_cast<std::uint32_t>(s);
    // The shift has to keep the sign: 0 - 1 gives s = -1, stores 0xFFFFFFFF and passes on c = -1
    // as the borrow.
    c = s >> 32;
  }
  carry += c;
}

// The residue of the 2 * Words input words w (least significant first).
void WordSumReduce(const std::uint32_t* w, const TPrime& p, std::uint32_t* out) {
  std::int64_t columns[12] = {};
  for (int t = 0; t < p.TermCount; ++t) {
    const TTerm& term = p.Terms[t];
    for (int j = 0; j < p.Words; ++j) {
      // The rows run from the most significant word down while columns run up, so for P-192 column
      // 0 reads entry 5.
      const int index = term.Words[p.Words - 1 - j];
      if (index >= 0) columns[j] += term.Coefficient * static_cast<std::int64_t>(w[index]);
    }
  }
  // Columns may be negative or exceed 32 bits, so a signed carry runs through them. What leaves
  // the top word stays in carry, and P is then added or subtracted until carry is 0 and out is
  // below P.
  std::int64_t carry = 0;
  for (int j = 0; j < p.Words; ++j) {
    const std::int64_t v = columns[j] + carry;
    out[j] = static_cast<std::uint32_t>(v);
    carry = v >> 32;
  }
  while (carry < 0) AddPrime(out, carry, p, 1);
  while (carry > 0 || CompareToPrime(out, p) >= 0) AddPrime(out, carry, p, -1);
}

// P-521: fold the bits above bit 521 onto the low bits until none remain.
void FoldReduce(const std::uint32_t* w, std::uint32_t* out) {
  // As 2^521 is 1 modulo P, v = h * 2^521 + l can be replaced by h + l; 2^521 itself becomes 1.
  // For 1042 bits the first pass leaves at most 2^522 - 2 and the second at most P, so the loop
  // ends quickly.
  std::uint32_t v[kMaxWords] = {};
  std::memcpy(v, w, sizeof(v));
  for (;;) {
    std::uint32_t high[kMaxWords] = {};
    bool any = false;
    for (int i = 0; i < kMaxWords - 16; ++i) {
      // bits 521 + 32 i ... of v
      const int bit = 521 + 32 * i;
      const int word = bit / 32, shift = bit % 32;
      std::uint64_t x = v[word] >> shift;
      if (word + 1 < kMaxWords) x |= static_cast<std::uint64_t>(v[word + 1]) << (32 - shift);
      high[i] = static_cast<std::uint32_t>(x);
      any = any || high[i] != 0;
    }
    if (!any) break;
    // Word 16 holds bits 512 to 527, of which only 512 to 520 belong to the low part.
    v[16] &= 0x1FF;
    for (int i = 17; i < kMaxWords; ++i) v[i] = 0;
    std::uint64_t carry = 0;
    for (int i = 0; i < kMaxWords; ++i) {
      const std::uint64_t s = static_cast<std::uint64_t>(v[i]) + high[i] + carry;
      v[i] = static_cast<std::uint32_t>(s);
      carry = s >> 32;
    }
  }
  std::int64_t carry = 0;
  // Here v is below 2^521, so it can only be P itself or less, and one subtraction is enough.
  if (CompareToPrime(v, kP521) >= 0) AddPrime(v, carry, kP521, -1);
  std::memcpy(out, v, 17 * 4);
  WipeMemory(v, sizeof(v));
}

void Reduce(PMPInteger& X, const TPrime& p) {
  const std::uint32_t n = mp_internal::Significant(X);
  // Longer inputs would overrun w or the term tables. For P-521 the 34 words could hold 1088 bits,
  // hence the extra bit test; it compares addresses, so p must be the constant itself and not a
  // copy.
  if (n > static_cast<std::uint32_t>(2 * p.Words) || (&p == &kP521 && MPMSB(X) > 1042)) {
    MPInt prime(mp_internal::NewInteger(static_cast<std::uint32_t>(p.Words)));
    prime->Sign = 1;
    for (int i = 0; i < p.Words; ++i) prime->Low(static_cast<std::uint32_t>(i)) = p.Limbs[i];
    MPMod(X, prime);
    return;
  }
  std::uint32_t w[kMaxWords] = {};
  for (std::uint32_t i = 0; i < n; ++i) w[i] = X->Low(i);
  std::uint32_t r[17] = {};
  if (p.Terms != nullptr) {
    WordSumReduce(w, p, r);
  } else {
    FoldReduce(w, r);
  }
  // Zero is left out of the negation, since P - 0 would store P instead of 0. For X = -1 the
  // residue 1 becomes P - 1.
  bool zero = true;
  for (int i = 0; i < p.Words; ++i) zero = zero && r[i] == 0;
  if (!zero && X->Sign < 0) {
    // -|x| mod P = P - (|x| mod P).
    std::int64_t borrow = 0;
    for (int i = 0; i < p.Words; ++i) {
      const std::int64_t d = static_cast<std::int64_t>(p.Limbs[i]) - r[i] - borrow;
      r[i] = static_cast<std::uint32_t>(d);
      borrow = d < 0 ? 1 : 0;
    }
  }
  mp_internal::StoreMagnitude(X, r, static_cast<std::size_t>(p.Words), 1,
                              static_cast<std::uint32_t>(p.Words));
  WipeMemory(w, sizeof(w));
  WipeMemory(r, sizeof(r));
}

void MulMod(PMPInteger A, PMPInteger B, PMPInteger& R, const TPrime& p) {
  const std::uint32_t na = mp_internal::Significant(A), nb = mp_internal::Significant(B);
  const auto words = static_cast<std::uint32_t>(p.Words);
  if (na > words || nb > words) {
    MPMul2(A, B, R);
    Reduce(R, p);
    return;
  }
  std::uint32_t product[kMaxWords] = {};
  for (std::uint32_t i = 0; i < na; ++i) {
    std::uint64_t carry = 0;
    const std::uint64_t ai = A->Low(i);
    for (std::uint32_t j = 0; j < nb; ++j) {
      // The sum cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
      const std::uint64_t s = ai * B->Low(j) + product[i + j] + carry;
      product[i + j] = static_cast<std::uint32_t>(s);
      carry = s >> 32;
    }
    // Earlier rows ended at word i + nb - 1, so this word is still unused and can be assigned.
    product[i + nb] = static_cast<std::uint32_t>(carry);
  }
  const int sign = (na == 0 || nb == 0) ? 0 : A->Sign * B->Sign;
  // A and B have been read completely by now, signs included, so on this path R may be the same
  // integer as a factor.
  mp_internal::StoreMagnitude(R, product, 2 * words, sign, 1);
  WipeMemory(product, sizeof(product));
  Reduce(R, p);
}

}  // namespace

void NISTReduceP192(PMPInteger& X) { Reduce(X, kP192); }
void NISTReduceP224(PMPInteger& X) { Reduce(X, kP224); }
void NISTReduceP256(PMPInteger& X) { Reduce(X, kP256); }
void NISTReduceP384(PMPInteger& X) { Reduce(X, kP384); }
void NISTReduceP521(PMPInteger& X) { Reduce(X, kP521); }

void NISTMulModP192(PMPInteger A, PMPInteger B, PMPInteger& R) { MulMod(A, B, R, kP192); }
void NISTMulModP224(PMPInteger A, PMPInteger B, PMPInteger& R) { MulMod(A, B, R, kP224); }
void NISTMulModP256(PMPInteger A, PMPInteger B, PMPInteger& R) { MulMod(A, B, R, kP256); }

}  // namespace halvex
