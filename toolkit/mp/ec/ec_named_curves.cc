/*
 * Holds the parameters of ten prime-field curves as limb arrays and builds, names and recognises
 * TECCurve records from them. An OID is looked up in the list of NamedCurves, and the position
 * found there selects the row of kTables, so both lists must keep the same order. LoadNamedCurve
 * turns that row into integers and attaches its reduction functions. The recognising functions
 * load each candidate into a temporary curve and compare it with the caller's through
 * ECCurveEqual; MatchNamedCurve and IdentifyNamedCurve may also change the function pointers of
 * the caller's curve, while IsNamedCurve leaves it alone.
 */
#include "toolkit/mp/ec/ec_named_curves.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>

#include "toolkit/mp/ec/ec_arith.h"
#include "toolkit/mp/ec/ec_nist_reduce.h"
#include "toolkit/mp/int/mp_arith.h"

namespace halvex {

namespace {

// Domain parameters as published in ANSI X9.62 and FIPS 186-2, as 32-bit
// limbs, most significant first (tests/fixtures/mp/ec/make_curve_tables.py
// prints them).
// prime192v1
constexpr std::uint32_t kPrime192v1P[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                          0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF};
// A is P - 3, the residue of -3: the lowest limb goes from FFFFFFFF to FFFFFFFC and the others
// stay. The positive residue matters for recognition, because ECCurveEqual compares integers and
// would not match a curve whose A is given as -3.
constexpr std::uint32_t kPrime192v1A[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                          0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFC};
constexpr std::uint32_t kPrime192v1B[] = {0x64210519, 0xE59C80E7, 0x0FA7E9AB,
                                          0x72243049, 0xFEB8DEEC, 0xC146B9B1};
// The order agrees with P in its upper half and then falls below it: the fourth limb is 99DEF836
// against FFFFFFFE. P and N are separate moduli, P for coordinates and N for scalars, and must not
// be swapped.
constexpr std::uint32_t kPrime192v1N[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                          0x99DEF836, 0x146BC9B1, 0xB4D22831};
constexpr std::uint32_t kPrime192v1Gx[] = {0x188DA80E, 0xB03090F6, 0x7CBF20EB,
                                           0x43A18800, 0xF4FF0AFD, 0x82FF1012};
constexpr std::uint32_t kPrime192v1Gy[] = {0x07192B95, 0xFFC8DA78, 0x631011ED,
                                           0x6B24CDD5, 0x73F977A1, 0x1E794811};
// prime192v2
constexpr std::uint32_t kPrime192v2P[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                          0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF};
// P and A equal those of prime192v1, so P alone does not identify a curve; B, N and the base point
// tell the three 192-bit curves apart.
constexpr std::uint32_t kPrime192v2A[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                          0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFC};
constexpr std::uint32_t kPrime192v2B[] = {0xCC22D6DF, 0xB95C6B25, 0xE49C0D63,
                                          0x64A4E598, 0x0C393AA2, 0x1668D953};
constexpr std::uint32_t kPrime192v2N[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE,
                                          0x5FB1A724, 0xDC804186, 0x48D8DD31};
constexpr std::uint32_t kPrime192v2Gx[] = {0xEEA2BAE7, 0xE1497842, 0xF2DE7769,
                                           0xCFE9C989, 0xC072AD69, 0x6F48034A};
constexpr std::uint32_t kPrime192v2Gy[] = {0x6574D11D, 0x69B6EC7A, 0x672BB82A,
                                           0x083DF2F2, 0xB0847DE9, 0x70B2DE15};
// prime192v3
constexpr std::uint32_t kPrime192v3P[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                          0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF};
constexpr std::uint32_t kPrime192v3A[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                          0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFC};
constexpr std::uint32_t kPrime192v3B[] = {0x22123DC2, 0x395A05CA, 0xA7423DAE,
                                          0xCCC94760, 0xA7D46225, 0x6BD56916};
constexpr std::uint32_t kPrime192v3N[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                          0x7A62D031, 0xC83F4294, 0xF640EC13};
constexpr std::uint32_t kPrime192v3Gx[] = {0x7D297781, 0x00C65A1D, 0xA1783716,
                                           0x588DCE2B, 0x8B4AEE8E, 0x228F1896};
constexpr std::uint32_t kPrime192v3Gy[] = {0x38A90F22, 0x63733733, 0x4B49DCB6,
                                           0x6A6DC8F9, 0x978ACA76, 0x48A943B0};
// secp224r1
constexpr std::uint32_t kP224P[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                    0x00000000, 0x00000000, 0x00000001};
// Again P - 3, but here the subtraction borrows: the lowest limb 1 becomes FFFFFFFE, the two zero
// limbs become FFFFFFFF, and the fourth limb drops to FFFFFFFE.
constexpr std::uint32_t kP224A[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE,
                                    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE};
constexpr std::uint32_t kP224B[] = {0xB4050A85, 0x0C04B3AB, 0xF5413256, 0x5044B0B7,
                                    0xD7BFD8BA, 0x270B3943, 0x2355FFB4};
constexpr std::uint32_t kP224N[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF16A2,
                                    0xE0B8F03E, 0x13DD2945, 0x5C5C2A3D};
constexpr std::uint32_t kP224Gx[] = {0xB70E0CBD, 0x6BB4BF7F, 0x321390B9, 0x4A03C1D3,
                                     0x56C21122, 0x343280D6, 0x115C1D21};
constexpr std::uint32_t kP224Gy[] = {0xBD376388, 0xB5F723FB, 0x4C22DFE6, 0xCD4375A0,
                                     0x5A074764, 0x44D58199, 0x85007E34};
// prime239v1
constexpr std::uint32_t kPrime239v1P[] = {0x00007FFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF7FFF,
                                          0xFFFFFFFF, 0x80000000, 0x00007FFF, 0xFFFFFFFF};
// A 239-bit number fills seven limbs and 15 bits of an eighth, hence the top limb 00007FFF. The
// three 239-bit curves share this A and their P, as the 192-bit ones do.
constexpr std::uint32_t kPrime239v1A[] = {0x00007FFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF7FFF,
                                          0xFFFFFFFF, 0x80000000, 0x00007FFF, 0xFFFFFFFC};
constexpr std::uint32_t kPrime239v1B[] = {0x00006B01, 0x6C3BDCF1, 0x8941D0D6, 0x54921475,
                                          0xCA71A9DB, 0x2FB27D1D, 0x37796185, 0xC2942C0A};
constexpr std::uint32_t kPrime239v1N[] = {0x00007FFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF7FFF,
                                          0xFF9E5E9A, 0x9F5D9071, 0xFBD15226, 0x88909D0B};
// The leading zeros of the top limb are part of the layout: each array of a curve has as many
// limbs as its P.
constexpr std::uint32_t kPrime239v1Gx[] = {0x00000FFA, 0x963CDCA8, 0x816CCC33, 0xB8642BED,
                                           0xF905C3D3, 0x58573D3F, 0x27FBBD3B, 0x3CB9AAAF};
constexpr std::uint32_t kPrime239v1Gy[] = {0x00007DEB, 0xE8E4E90A, 0x5DAE6E40, 0x54CA530B,
                                           0xA04654B3, 0x6818CE22, 0x6B39FCCB, 0x7B02F1AE};
// prime239v2
constexpr std::uint32_t kPrime239v2P[] = {0x00007FFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF7FFF,
                                          0xFFFFFFFF, 0x80000000, 0x00007FFF, 0xFFFFFFFF};
constexpr std::uint32_t kPrime239v2A[] = {0x00007FFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF7FFF,
                                          0xFFFFFFFF, 0x80000000, 0x00007FFF, 0xFFFFFFFC};
constexpr std::uint32_t kPrime239v2B[] = {0x0000617F, 0xAB683257, 0x6CBBFED5, 0x0D99F024,
                                          0x9C3FEE58, 0xB94BA003, 0x8C7AE84C, 0x8C832F2C};
// This order is larger than P, as the fourth limb FFFF8000 against FFFF7FFF shows. A scalar
// reduced modulo N is therefore not always below P.
constexpr std::uint32_t kPrime239v2N[] = {0x00007FFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF8000,
                                          0x00CFA7E8, 0x594377D4, 0x14C03821, 0xBC582063};
constexpr std::uint32_t kPrime239v2Gx[] = {0x000038AF, 0x09D98727, 0x705120C9, 0x21BB5E9E,
                                           0x26296A3C, 0xDCF2F357, 0x57A0EAFD, 0x87B830E7};
constexpr std::uint32_t kPrime239v2Gy[] = {0x00005B01, 0x25E4DBEA, 0x0EC7206D, 0xA0FC01D9,
                                           0xB081329F, 0xB555DE6E, 0xF460237D, 0xFF8BE4BA};
// prime239v3
constexpr std::uint32_t kPrime239v3P[] = {0x00007FFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF7FFF,
                                          0xFFFFFFFF, 0x80000000, 0x00007FFF, 0xFFFFFFFF};
constexpr std::uint32_t kPrime239v3A[] = {0x00007FFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF7FFF,
                                          0xFFFFFFFF, 0x80000000, 0x00007FFF, 0xFFFFFFFC};
constexpr std::uint32_t kPrime239v3B[] = {0x00002557, 0x05FA2A30, 0x6654B1F4, 0xCB03D6A7,
                                          0x50A30C25, 0x0102D498, 0x8717D9BA, 0x15AB6D3E};
constexpr std::uint32_t kPrime239v3N[] = {0x00007FFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF7FFF,
                                          0xFF975DEB, 0x41B3A605, 0x7C3C4321, 0x46526551};
constexpr std::uint32_t kPrime239v3Gx[] = {0x00006768, 0xAE8E18BB, 0x92CFCF00, 0x5C949AA2,
                                           0xC6D94853, 0xD0E660BB, 0xF854B1C9, 0x505FE95A};
constexpr std::uint32_t kPrime239v3Gy[] = {0x00001607, 0xE6898F39, 0x0C06BC1D, 0x552BAD22,
                                           0x6F3B6FCF, 0xE48B6E81, 0x8499AF18, 0xE3ED6CF3};
// prime256v1
constexpr std::uint32_t kP256P[] = {0xFFFFFFFF, 0x00000001, 0x00000000, 0x00000000,
                                    0x00000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
constexpr std::uint32_t kP256A[] = {0xFFFFFFFF, 0x00000001, 0x00000000, 0x00000000,
                                    0x00000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFC};
constexpr std::uint32_t kP256B[] = {0x5AC635D8, 0xAA3A93E7, 0xB3EBBD55, 0x769886BC,
                                    0x651D06B0, 0xCC53B0F6, 0x3BCE3C3E, 0x27D2604B};
constexpr std::uint32_t kP256N[] = {0xFFFFFFFF, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF,
                                    0xBCE6FAAD, 0xA7179E84, 0xF3B9CAC2, 0xFC632551};
constexpr std::uint32_t kP256Gx[] = {0x6B17D1F2, 0xE12C4247, 0xF8BCE6E5, 0x63A440F2,
                                     0x77037D81, 0x2DEB33A0, 0xF4A13945, 0xD898C296};
constexpr std::uint32_t kP256Gy[] = {0x4FE342E2, 0xFE1A7F9B, 0x8EE7EB4A, 0x7C0F9E16,
                                     0x2BCE3357, 0x6B315ECE, 0xCBB64068, 0x37BF51F5};
// secp384r1
constexpr std::uint32_t kP384P[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE,
                                    0xFFFFFFFF, 0x00000000, 0x00000000, 0xFFFFFFFF};
constexpr std::uint32_t kP384A[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE,
                                    0xFFFFFFFF, 0x00000000, 0x00000000, 0xFFFFFFFC};
constexpr std::uint32_t kP384B[] = {0xB3312FA7, 0xE23EE7E4, 0x988E056B, 0xE3F82D19,
                                    0x181D9C6E, 0xFE814112, 0x0314088F, 0x5013875A,
                                    0xC656398D, 0x8A2ED19D, 0x2A85C8ED, 0xD3EC2AEF};
constexpr std::uint32_t kP384N[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                    0xFFFFFFFF, 0xFFFFFFFF, 0xC7634D81, 0xF4372DDF,
                                    0x581A0DB2, 0x48B0A77A, 0xECEC196A, 0xCCC52973};
constexpr std::uint32_t kP384Gx[] = {0xAA87CA22, 0xBE8B0537, 0x8EB1C71E, 0xF320AD74,
                                     0x6E1D3B62, 0x8BA79B98, 0x59F741E0, 0x82542A38,
                                     0x5502F25D, 0xBF55296C, 0x3A545E38, 0x72760AB7};
constexpr std::uint32_t kP384Gy[] = {0x3617DE4A, 0x96262C6F, 0x5D9E98BF, 0x9292DC29,
                                     0xF8F41DBD, 0x289A147C, 0xE9DA3113, 0xB5F0B8C0,
                                     0x0A60B1CE, 0x1D7E819D, 0x7A431D7C, 0x90EA0E5F};
// secp521r1
constexpr std::uint32_t kP521P[] = {0x000001FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                    0xFFFFFFFF, 0xFFFFFFFF};
constexpr std::uint32_t kP521A[] = {0x000001FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                    0xFFFFFFFF, 0xFFFFFFFC};
// B is much shorter than P, yet its top limb 00000051 is written out so that the array has the
// same 17 limbs: 16 full ones and 9 bits make 521.
constexpr std::uint32_t kP521B[] = {0x00000051, 0x953EB961, 0x8E1C9A1F, 0x929A21A0, 0xB68540EE,
                                    0xA2DA725B, 0x99B315F3, 0xB8B48991, 0x8EF109E1, 0x56193951,
                                    0xEC7E937B, 0x1652C0BD, 0x3BB1BF07, 0x3573DF88, 0x3D2C34F1,
                                    0xEF451FD4, 0x6B503F00};
constexpr std::uint32_t kP521N[] = {0x000001FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFA, 0x51868783,
                                    0xBF2F966B, 0x7FCC0148, 0xF709A5D0, 0x3BB5C9B8, 0x899C47AE,
                                    0xBB6FB71E, 0x91386409};
constexpr std::uint32_t kP521Gx[] = {0x000000C6, 0x858E06B7, 0x0404E9CD, 0x9E3ECB66, 0x2395B442,
                                     0x9C648139, 0x053FB521, 0xF828AF60, 0x6B4D3DBA, 0xA14B5E77,
                                     0xEFE75928, 0xFE1DC127, 0xA2FFA8DE, 0x3348B3C1, 0x856A429B,
                                     0xF97E7E31, 0xC2E5BD66};
constexpr std::uint32_t kP521Gy[] = {0x00000118, 0x39296A78, 0x9A3BC004, 0x5C8A5FB4, 0x2C7D1BD9,
                                     0x98F54449, 0x579B4468, 0x17AFBD17, 0x273E662C, 0x97EE7299,
                                     0x5EF42640, 0xC550B901, 0x3FAD0761, 0x353C7086, 0xA272C240,
                                     0x88BE9476, 0x9FD16650};

// One row of kTables. The pointers refer to the static arrays above and carry no length, so the
// two counts must travel with them.
struct TCurveTable {
  const std::uint32_t* P;
  const std::uint32_t* A;
  const std::uint32_t* B;
  const std::uint32_t* N;
  const std::uint32_t* Gx;
  const std::uint32_t* Gy;
  std::uint32_t Limbs;   // of P, A, B, Gx, Gy
  // Counted apart from Limbs because an order can need more limbs than its P. In the rows below
  // the two counts are equal.
  std::uint32_t NLimbs;  // of N
  // Either function pointer may be null; LoadNamedCurve copies it into the curve as it is.
  TECReduce Reduce;
  TECMulMod MulMod;
};

// Pastes id into the six array names, so P224 picks kP224P, kP224A and so on. The counts are taken
// here, where the names are still arrays; std::size does not work on the pointers stored in the
// row. One count, that of P, serves five arrays, so a shorter A, B, Gx or Gy would be read past
// its end.
#define HALVEX_CURVE(id, reduce, mulmod)                                \
  TCurveTable {                                                         \
    k##id##P, k##id##A, k##id##B, k##id##N, k##id##Gx, k##id##Gy,       \
        static_cast<std::uint32_t>(std::size(k##id##P)),                \
        static_cast<std::uint32_t>(std::size(k##id##N)), reduce, mulmod \
  }

// Row i belongs to entry i of NamedCurves; nothing checks this, so a curve must be added to, moved
// in or removed from both lists together. Getting it wrong would load another curve's parameters
// under the requested OID. P384 and P521 have a Reduce function but no MulMod.
const TCurveTable kTables[] = {
    HALVEX_CURVE(Prime192v1, &NISTReduceP192, &NISTMulModP192),
    HALVEX_CURVE(Prime192v2, nullptr, nullptr),
    HALVEX_CURVE(Prime192v3, nullptr, nullptr),
    HALVEX_CURVE(P224, &NISTReduceP224, &NISTMulModP224),
    HALVEX_CURVE(Prime239v1, nullptr, nullptr),
    HALVEX_CURVE(Prime239v2, nullptr, nullptr),
    HALVEX_CURVE(Prime239v3, nullptr, nullptr),
    HALVEX_CURVE(P256, &NISTReduceP256, &NISTMulModP256),
    HALVEX_CURVE(P384, &NISTReduceP384, nullptr),
    HALVEX_CURVE(P521, &NISTReduceP521, nullptr),
};
#undef HALVEX_CURVE

// LimbsToMPInt takes the index of the last limb, not the count: the six limbs of a 192-bit value
// pass 5. The count must be at least 1, since 0 would wrap around to the largest unsigned value.
// The result belongs to the caller, which hands it to a reset.
PMPInteger Make(const std::uint32_t* limbs, std::uint32_t count) {
  return LimbsToMPInt(limbs, count - 1, false);
}

// The result indexes both NamedCurves and kTables. OIDs are compared exactly, and -1 means
// unknown, so callers test the sign before using it.
int IndexOf(std::string_view OID) {
  const auto& all = NamedCurves();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (OID == all[i].OID) return static_cast<int>(i);
  }
  return -1;
}

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has. The casts are needed since std::tolower is undefined for negative char values other than
// EOF.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// The list is built on the first call and lives until the program ends, so references to it stay
// valid. Its order is that of kTables: P-224 is entry 3 here and row 3 there. Unused alias places
// are nullptr and have to be skipped by readers.
const std::vector<TNamedCurveInfo>& NamedCurves() {
  static const std::vector<TNamedCurveInfo> curves = {
      {"1.2.840.10045.3.1.1", "prime192v1", {"P-192", "secp192r1", nullptr}},
      {"1.2.840.10045.3.1.2", "prime192v2", {nullptr, nullptr, nullptr}},
      {"1.2.840.10045.3.1.3", "prime192v3", {nullptr, nullptr, nullptr}},
      {"1.3.132.0.33", "P-224", {"secp224r1", nullptr, nullptr}},
      {"1.2.840.10045.3.1.4", "prime239v1", {nullptr, nullptr, nullptr}},
      {"1.2.840.10045.3.1.5", "prime239v2", {nullptr, nullptr, nullptr}},
      {"1.2.840.10045.3.1.6", "prime239v3", {nullptr, nullptr, nullptr}},
      {"1.2.840.10045.3.1.7", "prime256v1", {"P-256", "secp256r1", nullptr}},
      {"1.3.132.0.34", "P-384", {"secp384r1", nullptr, nullptr}},
      {"1.3.132.0.35", "P-521", {"secp521r1", nullptr, nullptr}},
  };
  return curves;
}

bool LoadNamedCurve(std::string_view OID, TECCurve& Curve) {
  const int i = IndexOf(OID);
  // An unknown OID leaves before the first write, so Curve keeps its former contents.
  if (i < 0) return false;
  const TCurveTable& t = kTables[i];
  Curve.P.reset(Make(t.P, t.Limbs));
  Curve.A.reset(Make(t.A, t.Limbs));
  Curve.B.reset(Make(t.B, t.Limbs));
  Curve.N.reset(Make(t.N, t.NLimbs));
  // These curves have cofactor 1: N counts all their points, infinity included.
  Curve.H.reset(IntToMPInt(1));
  Curve.G.X.reset(Make(t.Gx, t.Limbs));
  Curve.G.Y.reset(Make(t.Gy, t.Limbs));
  // The base point is affine. ECScalarMul relies on this, as it recognises the base point just
  // when G has no Z.
  Curve.G.Z.reset();
  // Copied even when null; otherwise a record used before for another curve would keep reduction
  // functions made for a different P.
  Curve.Reduce = t.Reduce;
  Curve.MulMod = t.MulMod;
  return true;
}

// Accepts an OID, a main name or an alias, so "p-256", "SECP256R1" and "prime256v1" all give
// 1.2.840.10045.3.1.7. Names ignore case, and text that matches nothing gives an empty string.
std::string NamedCurveOID(std::string_view NameOrOID) {
  for (const TNamedCurveInfo& c : NamedCurves()) {
    if (NameOrOID == c.OID || SameText(NameOrOID, c.Name)) return c.OID;
    for (const char* alias : c.Aliases) {
      if (alias != nullptr && SameText(NameOrOID, alias)) return c.OID;
    }
  }
  return {};
}

// Takes an OID alone, not a name, and gives the main name rather than an alias: 1.3.132.0.34 gives
// "P-384", not "secp384r1". An unknown OID gives an empty string.
std::string NamedCurveName(std::string_view OID) {
  const int i = IndexOf(OID);
  return i < 0 ? std::string() : std::string(NamedCurves()[static_cast<std::size_t>(i)].Name);
}

bool MatchNamedCurve(std::string_view OID, TECCurve& Curve) {
  TECCurve named;
  if (!LoadNamedCurve(OID, named)) return false;
  // Reduction depends on P alone, so the functions are installed as soon as P agrees, even when
  // the full comparison below then returns false. A curve with another P keeps the functions it
  // had.
  if (Curve.P && MPCompare(Curve.P, named.P) == 0) {
    Curve.Reduce = named.Reduce;
    Curve.MulMod = named.MulMod;
  }
  return ECCurveEqual(Curve, named);
}

// Works on a const curve and so compares directly instead of calling MatchNamedCurve, which may
// write to its argument. Each call builds the named curves afresh until one matches.
bool IsNamedCurve(const TECCurve& Curve) {
  if (!Curve.P) return false;
  for (const TNamedCurveInfo& c : NamedCurves()) {
    TECCurve named;
    // The result needs no test, because the OID comes from the very list that is searched.
    LoadNamedCurve(c.OID, named);
    // Comparing P first rules out curves over another field before the remaining parameters are
    // looked at.
    if (MPCompare(Curve.P, named.P) == 0 && ECCurveEqual(Curve, named)) return true;
  }
  return false;
}

// Each try may replace the function pointers of Curve. For a prime192v2 curve, the try with
// prime192v1 fails but installs that row's functions, as P is the same; the next try puts in the
// null pointers of its own row and succeeds. With no match the result is empty, and the last row
// with the same P has set the pointers.
std::string IdentifyNamedCurve(TECCurve& Curve) {
  for (const TNamedCurveInfo& c : NamedCurves()) {
    if (MatchNamedCurve(c.OID, Curve)) return c.OID;
  }
  return {};
}

}  // namespace halvex
