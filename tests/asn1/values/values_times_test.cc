// UTCTime and GeneralizedTime: the readers against python3's datetime
// (vectors in tests/fixtures/asn1/values/times.txt), the writers, the
// DER restrictions, and new time nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "tests/asn1/values/values_test_util.h"

namespace halvex {
namespace {

using test::ErrorOf;
using test::kCouldNot;
using test::Primitive;

// Checks the path between time contents, calendar fields and TDateTime values. GetTime and SetTime
// convert between a node and a TCalendarTime, TryEncodeDateTime and TryDecodeDateTime between that
// and a day count, and CreateTimeNode goes from a day count to a new node. TimeNode takes the
// contents as plain characters, not hexadecimal. Readers refuse by returning false; SetTime and
// CreateTimeNode raise an error.
ASN1Ref TimeNode(std::uint32_t tag, const std::string& text) {
  ASN1Ref node;
  CreateNode(node, kClsUniversal, false, tag);
  node->SetContents(text);
  return node;
}

// Fixed widths with leading zeros let times be compared as text. A four-digit year gives 23
// characters, which fits the buffer.
std::string Iso(const TCalendarTime& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.Year, t.Month, t.Day,
                t.Hour, t.Minute, t.Second, t.Millisecond);
  return text;
}

TEST(ValuesTimes, ReadersAgreeWithPythonDatetime) {
  int valid = 0, refused = 0;
  for (const auto& line : test::VectorLines("times.txt")) {
    ASSERT_EQ(line.size(), 4u);
    SCOPED_TRACE(line[0] + " " + line[1]);
    ASN1Ref node = TimeNode(line[0] == "utc" ? kTagUTCTime : kTagGeneralizedTime, line[1]);
    TCalendarTime t;
    const bool ok = GetTime(*node, t);
    if (line[2] == "!") {
      EXPECT_FALSE(ok);
      ++refused;
      continue;
    }
    // ASSERT ends the test here, because the fields of t mean nothing after a failed read.
    ASSERT_TRUE(ok);
    EXPECT_EQ(Iso(t), line[2]);
    // The instant is python's count of days since 1899-12-30 (a linear
    // count, which date-times before that day are not themselves).
    TDateTime value;
    ASSERT_TRUE(TryEncodeDateTime(t, value));
    const std::size_t slash = line[3].find('/');
    // The count is stored as a fraction, numerator/denominator, so it is rounded by one division
    // here and not in the file.
    const double expected =
        std::stod(line[3].substr(0, slash)) / std::stod(line[3].substr(slash + 1));
    // 25569 is the number of days from 1899-12-30 to 1970-01-01, which turns Unix days into the
    // python count. The tolerance of 1e-9 day is about 0.09 milliseconds, finer than the smallest
    // field.
    EXPECT_NEAR(DateTimeToUnixTime(value) / 86400.0 + 25569.0, expected, 1e-9);
    TCalendarTime back;
    ASSERT_TRUE(TryDecodeDateTime(value, back));
    EXPECT_EQ(back, t);
    ++valid;
  }
  EXPECT_GT(valid, 400);
  EXPECT_GT(refused, 10);
}

TEST(ValuesTimes, UTCTimeEdgesAndMalformedContents) {
  struct Case {
    const char* contents;
    const char* expect;  // "!" refused
  };
  // The first two rows fix the century rule: years 49 and below are 20xx, 50 and above are 19xx.
  const Case utc[] = {
      {"491231235959Z", "2049-12-31T23:59:59.000"},
      {"500101000000Z", "1950-01-01T00:00:00.000"},
      {"000229000000Z", "2000-02-29T00:00:00.000"},
      {"010229000000Z", "!"},      // not a leap year
      {"4912312359Z", "!"},        // no seconds (12 characters with Z... 11)
      {"491231235959", "!"},       // 12 characters
      {"491231235959+0100", "!"},  // offsets are not DER
      {"491231235959-0500", "!"},  //
      {"4912312359 9Z", "!"},      // a blank among the digits
      {"491231236059Z", "!"},      // minute 60
      {"491231235960Z", "!"},      // no leap second
  };
  for (const Case& c : utc) {
    SCOPED_TRACE(c.contents);
    TCalendarTime t;
    bool ok = GetTime(*TimeNode(kTagUTCTime, c.contents), t);
    EXPECT_EQ(ok ? Iso(t) : "!", c.expect);
  }
  // Digits past the milliseconds are cut, not rounded: .1239 reads as 123 and not 124.
  const Case gen[] = {
      {"20500101000000Z", "2050-01-01T00:00:00.000"},
      {"20500101000000.5Z", "2050-01-01T00:00:00.500"},
      {"20500101000000.25Z", "2050-01-01T00:00:00.250"},
      {"20500101000000.1239Z", "2050-01-01T00:00:00.123"},
      {"20500101000000.Z", "!"},
      {"20500101000000,5Z", "!"},
      {"205001010000Z", "!"},  // no seconds
      {"20500101000000", "!"},
      {"00000101000000Z", "!"},  // year 0
  };
  for (const Case& c : gen) {
    SCOPED_TRACE(c.contents);
    TCalendarTime t;
    bool ok = GetTime(*TimeNode(kTagGeneralizedTime, c.contents), t);
    EXPECT_EQ(ok ? Iso(t) : "!", c.expect);
  }
  // Implicit and untyped tagged primitives read as UTCTime; other types
  // and constructed nodes are refused.
  ASN1Ref tagged = Primitive(0, "", kClsContext);
  tagged->SetContents(std::string_view("500101000000Z"));
  TCalendarTime t;
  EXPECT_TRUE(GetTime(*tagged, t));
  // The same characters are accepted above under a context tag, so it is the IA5String tag that
  // causes the refusal.
  EXPECT_FALSE(GetTime(*TimeNode(kTagIA5String, "500101000000Z"), t));
  ASN1Ref seq;
  CreateNode(seq, kClsUniversal, true, kTagSequence);
  EXPECT_FALSE(GetTime(*seq, t));
}

TEST(ValuesTimes, WritersAndTheirLimits) {
  // The fields run from year to millisecond. The fraction is written without trailing zeros: 500
  // becomes .5, 120 becomes .12, and 0 leaves out the point as well.
  TCalendarTime noon{2026, 12, 21, 12, 0, 0, 500};
  ASN1Ref gen = TimeNode(kTagGeneralizedTime, "");
  SetTime(*gen, noon);
  EXPECT_EQ(gen->ContentView(), "20261221120000.5Z");
  noon.Millisecond = 0;
  SetTime(*gen, noon);
  EXPECT_EQ(gen->ContentView(), "20261221120000Z");
  noon.Millisecond = 120;
  SetTime(*gen, noon);
  EXPECT_EQ(gen->ContentView(), "20261221120000.12Z");
  ASN1Ref utc = TimeNode(kTagUTCTime, "");
  // noon still holds 120 milliseconds, which this form drops without an error.
  SetTime(*utc, noon);  // whole seconds
  EXPECT_EQ(utc->ContentView(), "261221120000Z");
  // The years just outside 1950 to 2049 would read back in the wrong century from two digits, so
  // they are refused before the contents are touched.
  for (std::uint16_t year : {1949, 2050, 2100}) {
    SCOPED_TRACE(year);
    TCalendarTime t{year, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(ErrorOf([&] { SetTime(*utc, t); }), kCouldNot);
    EXPECT_EQ(utc->ContentView(), "261221120000Z");  // unchanged
  }
  TCalendarTime feb30{2026, 2, 30, 0, 0, 0, 0};
  EXPECT_EQ(ErrorOf([&] { SetTime(*gen, feb30); }), kCouldNot);
  ASN1Ref octets = Primitive(kTagOctetString);
  EXPECT_EQ(ErrorOf([&] { SetTime(*octets, noon); }), kCouldNot);
}

TEST(ValuesTimes, CreateTimeNodeChoosesTheForm) {
  struct Case {
    TCalendarTime time;
    std::uint32_t tag;
    const char* contents;
  };
  // Milliseconds are dropped in both forms. In the second row 999 must not round up, as that would
  // move the time into 2050 and to the other tag.
  const Case cases[] = {
      {{1950, 1, 1, 0, 0, 0, 0}, kTagUTCTime, "500101000000Z"},
      {{2049, 12, 31, 23, 59, 59, 999}, kTagUTCTime, "491231235959Z"},
      {{2050, 1, 1, 0, 0, 0, 0}, kTagGeneralizedTime, "20500101000000Z"},
      {{1949, 12, 31, 23, 59, 59, 400}, kTagGeneralizedTime, "19491231235959Z"},
      {{1600, 3, 1, 6, 0, 0, 0}, kTagGeneralizedTime, "16000301060000Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    TDateTime value;
    ASSERT_TRUE(TryEncodeDateTime(c.time, value));
    ASN1Ref node;
    CreateTimeNode(node, value);
    EXPECT_EQ(node->Cls(), kClsUniversal);
    EXPECT_FALSE(node->Constructed());
    EXPECT_EQ(node->Tag(), c.tag);
    EXPECT_EQ(node->ContentView(), c.contents);
  }
  ASN1Ref node;
  // 1e12 days is more than two billion years, far beyond a four-digit year.
  EXPECT_EQ(ErrorOf([&] { CreateTimeNode(node, 1e12); }), kCouldNot);
}

// Dates before 1899-12-30 count back in whole days and add the time of
// day: -1.25 is 1899-12-29 06:00.
TEST(ValuesTimes, DateTimesBeforeTheEpochDay) {
  TCalendarTime t;
  // The whole part -1 steps back one day from 1899-12-30, and the fraction .25 is added forward as
  // 6 hours.
  ASSERT_TRUE(TryDecodeDateTime(-1.25, t));
  EXPECT_EQ(Iso(t), "1899-12-29T06:00:00.000");
  TDateTime value;
  ASSERT_TRUE(TryEncodeDateTime(t, value));
  EXPECT_DOUBLE_EQ(value, -1.25);
  ASSERT_TRUE(TryDecodeDateTime(UnixTimeToDateTime(0), t));
  EXPECT_EQ(Iso(t), "1970-01-01T00:00:00.000");
  // On a linear scale the same moment is -1 + 0.25 = -0.75 days, so the sign of the fraction has
  // to be turned before the 25569 days are subtracted.
  EXPECT_DOUBLE_EQ(DateTimeToUnixTime(-1.25), (-0.75 - 25569) * 86400.0);
}

}  // namespace
}  // namespace halvex
