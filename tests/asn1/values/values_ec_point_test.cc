// Elliptic-curve points in OCTET STRING and BIT STRING contents against
// OpenSSL's X9.62 point encodings, on every named curve of the toolkit.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/objects.h>

#include <memory>

#include "tests/asn1/values/values_test_util.h"
#include "toolkit/mp/ec/ec_arith.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_convert.h"

namespace halvex {
namespace {

using test::ErrorOf;
using test::Hex;
using test::kCouldNot;
using test::Primitive;

// Compares the toolkit's reading and writing of elliptic-curve points with OpenSSL's. The first
// test takes random points on each named curve, has OpenSSL encode them, places the octets in an
// ASN.1 node, reads them with GetECPoint and writes them back with SetECPoint, expecting the same
// coordinates and the same octets. The second test feeds damaged encodings and unsuitable nodes,
// and checks that a refusal leaves the caller's point or node as it was. The two deleters let
// unique_ptr release OpenSSL's objects when an assertion leaves a test early.
struct GroupFree {
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointFree {
  void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};

// OpenSSL's encoding of a random multiple of the base point in a form.
std::string OpenSSLPoint(const EC_GROUP* group, const EC_POINT* point,
                         point_conversion_form_t form) {
  // The call with a null buffer only reports the length, which depends on the form; the second
  // call fills a string of that size.
  std::string out(EC_POINT_point2oct(group, point, form, nullptr, 0, nullptr), '\0');
  EC_POINT_point2oct(group, point, form, reinterpret_cast<unsigned char*>(out.data()), out.size(),
                     nullptr);
  return out;
}

// Decimal text is the common ground with BN_bn2dec, so the coordinates compare without regard to
// how either library stores its numbers.
std::string Dec(PMPInteger x) { return MPIntToDec(x); }

TEST(ValuesECPoint, EveryFormOnEveryNamedCurveAgreesWithOpenSSL) {
  const point_conversion_form_t openssl_forms[] = {
      POINT_CONVERSION_COMPRESSED, POINT_CONVERSION_UNCOMPRESSED, POINT_CONVERSION_HYBRID};
  // The two arrays are paired by index, so their order must stay the same.
  const TECPointForm forms[] = {pfCompressed, pfUncompressed, pfHybrid};
  for (const TNamedCurveInfo& info : NamedCurves()) {
    SCOPED_TRACE(info.Name);
    const int nid = OBJ_txt2nid(info.OID);
    ASSERT_NE(nid, NID_undef);
    std::unique_ptr<EC_GROUP, GroupFree> group(EC_GROUP_new_by_curve_name(nid));
    ASSERT_TRUE(group);
    TECCurve curve;
    ASSERT_TRUE(LoadNamedCurve(info.OID, curve));
    for (int round = 0; round < 4; ++round) {
      std::unique_ptr<EC_POINT, PointFree> point(EC_POINT_new(group.get()));
      BIGNUM* k = BN_new();
      BN_rand_range(k, EC_GROUP_get0_order(group.get()));
      // With the scalar in the third argument and no further point, this computes k times the
      // generator of the group.
      EC_POINT_mul(group.get(), point.get(), k, nullptr, nullptr, nullptr);
      BN_free(k);
      BIGNUM* x = BN_new();
      BIGNUM* y = BN_new();
      EC_POINT_get_affine_coordinates(group.get(), point.get(), x, y, nullptr);
      char* xd = BN_bn2dec(x);
      char* yd = BN_bn2dec(y);
      // The strings are copied here because OpenSSL's own buffers are freed just below.
      const std::string x_dec = xd, y_dec = yd;
      OPENSSL_free(xd);
      OPENSSL_free(yd);
      BN_free(x);
      BN_free(y);
      for (int f = 0; f < 3; ++f) {
        const std::string theirs = OpenSSLPoint(group.get(), point.get(), openssl_forms[f]);
        for (std::uint32_t tag : {kTagOctetString, kTagBitString}) {
          SCOPED_TRACE(std::to_string(f) + " in tag " + std::to_string(tag));
          // BIT STRING contents start with an octet that counts the unused bits, zero for whole
          // octets. It is built with an explicit length because a literal holding a zero octet
          // would convert to an empty string.
          const std::string prefix = tag == kTagBitString ? std::string(1, '\0') : "";
          ASN1Ref node = Primitive(tag);
          node->SetContents(prefix + theirs);
          TECPoint read;
          // The compressed form carries x and only the parity of y, so the curve is needed to
          // recover y.
          ASSERT_TRUE(GetECPoint(*node, read, curve));
          EXPECT_EQ(Dec(read.X), x_dec);
          EXPECT_EQ(Dec(read.Y), y_dec);
          ASN1Ref written = Primitive(tag);
          SetECPoint(*written, read, curve, forms[f]);
          EXPECT_EQ(OctetsToHex(written->ContentView()), OctetsToHex(prefix + theirs));
        }
      }
    }
  }
}

TEST(ValuesECPoint, RefusesWhatIsNoPointOfTheCurve) {
  TECCurve curve;
  ASSERT_TRUE(LoadNamedCurve("1.2.840.10045.3.1.7", curve));
  ASN1Ref good = Primitive(kTagOctetString);
  SetECPoint(*good, curve.G, curve, pfUncompressed);
  const std::string g = std::string(good->ContentView());
  ASN1Ref compressed = Primitive(kTagOctetString);
  SetECPoint(*compressed, curve.G, curve, pfCompressed);
  const std::string gc = std::string(compressed->ContentView());
  std::string off_curve = g;
  // For one x only y and p - y lie on the curve, so changing the lowest bit of y leaves it.
  off_curve.back() ^= 1;
  std::string wrong_parity = g;
  // A hybrid encoding starts with 06 for an even y and 07 for an odd one. This picks the opposite:
  // an odd y gives 06 + 1 - 1 = 06, an even one 07. The coordinates stay correct, so only the
  // parity check can refuse it.
  wrong_parity[0] = static_cast<char>(0x06 + 1 - (g.back() & 1));
  std::string other_form = g;
  // The length and coordinates remain those of a good uncompressed point, leaving the first octet
  // as the sole reason to refuse.
  other_form[0] = 0x05;
  // The length is right for a compressed point on this curve, but x is 2^256 - 1, which is larger
  // than the field prime.
  std::string beyond_p = std::string(1, '\x02') + std::string(32, '\xFF');
  struct Case {
    const char* name;
    std::uint32_t tag;
    std::string contents;
  };
  const Case cases[] = {
      {"empty", kTagOctetString, ""},
      {"infinity", kTagOctetString, std::string(1, '\0')},
      {"infinity with more", kTagOctetString, std::string(2, '\0')},
      {"short compressed", kTagOctetString, gc.substr(0, gc.size() - 1)},
      {"long compressed", kTagOctetString, gc + '\0'},
      {"short uncompressed", kTagOctetString, g.substr(0, g.size() - 1)},
      {"off the curve", kTagOctetString, off_curve},
      {"hybrid of the wrong parity", kTagOctetString, wrong_parity},
      {"form 05", kTagOctetString, other_form},
      {"x beyond p", kTagOctetString, beyond_p},
      {"BIT STRING with unused bits", kTagBitString, std::string(1, '\x01') + g},
      {"BIT STRING without octets", kTagBitString, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASN1Ref node = Primitive(c.tag);
    node->SetContents(c.contents);
    TECPoint point;
    // The output starts as the base point so that a refused read which had already stored
    // something would show in the comparison below.
    ECPointCopy(curve.G, point);
    EXPECT_FALSE(GetECPoint(*node, point, curve));
    EXPECT_EQ(MPCompare(point.X, curve.G.X), 0);  // untouched
  }
  // The point at infinity reads only where it is asked for, never as a key.
  ASN1Ref infinity = Primitive(kTagOctetString, "00");
  TECPoint point;
  EXPECT_FALSE(GetECPoint(*infinity, point, curve));
  ASSERT_TRUE(GetECPoint(*infinity, point, curve, /*accept_infinity=*/true));
  EXPECT_TRUE(ECIsInfinity(point, curve));
  ASN1Ref written = Primitive(kTagBitString);
  SetECPoint(*written, point, curve, pfCompressed);
  // The first octet counts unused bits and the second is the whole encoding of infinity, which has
  // no coordinates, so the form asked for makes no difference.
  EXPECT_EQ(OctetsToHex(written->ContentView()), "0000");
  // Other node types, and points not on the curve, are not written.
  ASN1Ref integer = Primitive(kTagInteger);
  EXPECT_EQ(ErrorOf([&] { SetECPoint(*integer, curve.G, curve, pfCompressed); }), kCouldNot);
  // A node of the wrong type raises an error, unlike bad contents in a node of a fitting type,
  // which make GetECPoint return false.
  EXPECT_EQ(ErrorOf([&] { GetECPoint(*integer, point, curve); }), kCouldNot);
  TECPoint bad;
  ECPointCopy(curve.G, bad);
  // Y + 1 takes the point off the curve. The write has to notice this before it touches the node,
  // which is why the old AA is expected afterwards.
  MPAddWord(bad.Y, 1);
  ASN1Ref octets = Primitive(kTagOctetString, "AA");
  EXPECT_EQ(ErrorOf([&] { SetECPoint(*octets, bad, curve, pfUncompressed); }), kCouldNot);
  EXPECT_EQ(OctetsToHex(octets->ContentView()), "AA");
}

}  // namespace
}  // namespace halvex
