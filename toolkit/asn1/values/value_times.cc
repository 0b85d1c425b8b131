// UTCTime and GeneralizedTime contents, their text forms, and new time
// nodes.
#include <cstdio>

#include "toolkit/asn1/values/internal/time_text.h"
#include "toolkit/asn1/values/internal/value_access.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/asn1/values/string_codecs.h"

namespace halvex {

using namespace values_detail;

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads count decimal digits at text[at]; false when one is not a digit.
template <typename Char>
bool Digits(std::basic_string_view<Char> text, std::size_t at, std::size_t count, int& value) {
  // Checking the bounds here lets callers pass positions past the end of a short text. On any
  // failure value may hold a partial number, so it is to be used only after true.
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    // A char above 0x7F becomes either 0x80 to 0xFF or, where char is signed, 0xFF80 and up, so
    // neither form passes for a digit.
    if (!IsDigit(static_cast<char16_t>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Month, day, hour, minute and second from text[at], two digits each.
bool ReadMonthToSecond(std::string_view text, std::size_t at, TCalendarTime& t) {
  // All five numbers are read before t is touched. Ranges are not checked here: two digits give at
  // most 99, which fits the 8-bit fields, and both callers finish with IsValidCalendarTime.
  int month, day, hour, minute, second;
  if (!Digits(text, at, 2, month) || !Digits(text, at + 2, 2, day) ||
      !Digits(text, at + 4, 2, hour) || !Digits(text, at + 6, 2, minute) ||
      !Digits(text, at + 8, 2, second)) {
    return false;
  }
  t.Month = static_cast<std::uint8_t>(month);
  t.Day = static_cast<std::uint8_t>(day);
  t.Hour = static_cast<std::uint8_t>(hour);
  t.Minute = static_cast<std::uint8_t>(minute);
  t.Second = static_cast<std::uint8_t>(second);
  return true;
}

bool ParseUTCTime(std::string_view text, TCalendarTime& t) {
  // Only the Z form is DER; +hhmm/-hhmm offsets are refused.
  if (text.size() != 13 || text[12] != 'Z') return false;
  int yy;
  if (!Digits(text, 0, 2, yy) || !ReadMonthToSecond(text, 2, t)) return false;
  // The two-digit year covers 1950 to 2049: 49 becomes 2049 and 50 becomes 1950.
  t.Year = static_cast<std::uint16_t>(yy >= 50 ? 1900 + yy : 2000 + yy);
  t.Millisecond = 0;
  return IsValidCalendarTime(t);
}

bool ParseGeneralizedTime(std::string_view text, TCalendarTime& t) {
  // Fourteen digits and the Z make 15 characters, the shortest form; anything longer has to be a
  // fraction between them.
  if (text.size() < 15 || text.back() != 'Z') return false;
  int year;
  if (!Digits(text, 0, 4, year) || !ReadMonthToSecond(text, 4, t)) return false;
  t.Year = static_cast<std::uint16_t>(year);
  t.Millisecond = 0;
  if (text.size() > 15) {
    // ".f...Z": one digit counts hundreds, two tens, three milliseconds;
    // further digits only refine below a millisecond.
    std::string_view fraction = text.substr(15, text.size() - 16);
    // With 16 characters the fraction is empty, so a bare "." before the Z is refused.
    if (text[14] != '.' || fraction.empty()) return false;
    int ms = 0, scale = 100;
    for (char c : fraction) {
      if (!IsDigit(static_cast<char16_t>(c))) return false;
      ms += (c - '0') * scale;
      // For ".1239" the scale runs 100, 10, 1, 0, giving 100 + 20 + 3 + 0 = 123. Later digits are
      // still checked but add nothing.
      scale /= 10;
    }
    t.Millisecond = static_cast<std::uint16_t>(ms);
  }
  return IsValidCalendarTime(t);
}

// Every pattern shares one argument list. A pattern without a place for the milliseconds leaves
// that last argument unused, which printf allows. The longest text, with date, time and
// milliseconds, takes 23 characters for a four-digit year and fits the buffer.
std::string Format(const char* pattern, const TCalendarTime& t, int year) {
  char text[32];
  std::snprintf(text, sizeof text, pattern, year, t.Month, t.Day, t.Hour, t.Minute, t.Second,
                t.Millisecond);
  return text;
}

std::string GeneralizedContents(const TCalendarTime& t) {
  std::string text = Format("%04d%02d%02d%02d%02d%02d", t, t.Year);
  // DER wants no fraction at all for whole seconds and no trailing zeros otherwise. 45 ms gives
  // ".045" and 500 ms gives ".5"; the stripping loop stops before the point because a nonzero
  // value has a nonzero digit.
  if (t.Millisecond != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", t.Millisecond);
    std::string f = fraction;
    while (f.back() == '0') f.pop_back();  // 12:00:00.500 ends in 120000.5Z
    text += f;
  }
  return text + "Z";
}

}  // namespace

// Reads into a local first, so time keeps its old value whenever the result is false. A node for
// which IsUntypedTagged holds is tried as UTCTime only; its contents are not tried as
// GeneralizedTime.
bool GetTime(const TASN1Struct& node, TCalendarTime& time) {
  if (node.Constructed()) return false;
  std::string_view text = Octets(node);
  TCalendarTime read;
  const std::uint32_t tag = ValueTag(node);
  bool ok = false;
  if (tag == kTagUTCTime || IsUntypedTagged(node)) {
    ok = ParseUTCTime(text, read);
  } else if (tag == kTagGeneralizedTime) {
    ok = ParseGeneralizedTime(text, read);
  }
  if (ok) time = read;
  return ok;
}

// The node's tag picks the text form, so the tag must be in place before the call. The time is
// checked before anything is written. In the UTCTime form milliseconds are left out, since the
// pattern has no field for them.
void SetTime(TASN1Struct& node, const TCalendarTime& time) {
  if (node.Constructed() || !IsValidCalendarTime(time)) CouldNotInterpret();
  const std::uint32_t tag = ValueTag(node);
  if (tag == kTagUTCTime) {
    // Two digits cannot tell 2050 from 1950: such years need GeneralizedTime.
    if (!FitsUTCTime(time)) CouldNotInterpret();
    WriteContents(node, Format("%02d%02d%02d%02d%02d%02dZ", time, time.Year % 100));
  } else if (tag == kTagGeneralizedTime) {
    WriteContents(node, GeneralizedContents(time));
  } else {
    CouldNotInterpret();
  }
}

void CreateTimeNode(ASN1Ref& node, TDateTime time) {
  TCalendarTime t;
  // Decoding comes before CreateNode, so a date that cannot be decoded is reported while node is
  // still as the caller passed it.
  if (!TryDecodeDateTime(time, t)) CouldNotInterpret();
  // Clearing the milliseconds keeps a GeneralizedTime node free of a fraction, so both kinds of
  // node hold whole seconds.
  t.Millisecond = 0;
  CreateNode(node, kClsUniversal, false, FitsUTCTime(t) ? kTagUTCTime : kTagGeneralizedTime);
  SetTime(*node, t);
}

namespace values_detail {

std::u16string UTCTimeText(const TCalendarTime& t) {
  return Latin1ToWide(Format("%04d-%02d-%02d %02d:%02d:%02d", t, t.Year));
}

// Milliseconds follow a colon and are written even when zero, as in "2051-03-05 07:08:09:000".
// ParseTimeText takes that form back, where three digits are required after the colon.
std::u16string GeneralizedTimeText(const TCalendarTime& t) {
  return Latin1ToWide(Format("%04d-%02d-%02d %02d:%02d:%02d:%03d", t, t.Year));
}

bool ParseTimeText(std::u16string_view text, TCalendarTime& time) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  // Spaces go first, so that a Z followed by blanks is still found at the end. The letter is
  // optional and changes nothing in the result.
  if (!text.empty() && (text.back() == u'Z' || text.back() == u'z')) text.remove_suffix(1);
  TCalendarTime t;
  int year, month, day, hour = 0, minute = 0, second = 0, ms = 0;
  // The order of the tests matters: the length is known to be at least 10 before text[4] and
  // text[7] are read directly.
  if (!Digits(text, 0, 4, year) || text.size() < 10 || text[4] != u'-' ||
      !Digits(text, 5, 2, month) || text[7] != u'-' || !Digits(text, 8, 2, day)) {
    return false;
  }
  std::size_t at = 10;
  // A date alone is enough and means midnight. Once a separator follows, hour and minute are both
  // required, while seconds may be missing: "2024-03-05 07:08" is accepted.
  if (at < text.size()) {
    if ((text[at] != u' ' && text[at] != u'T' && text[at] != u't') ||
        !Digits(text, at + 1, 2, hour) || at + 3 >= text.size() || text[at + 3] != u':' ||
        !Digits(text, at + 4, 2, minute)) {
      return false;
    }
    at += 6;
  }
  if (at < text.size()) {
    if (text[at] != u':' || !Digits(text, at + 1, 2, second)) return false;
    at += 3;
  }
  if (at < text.size()) {
    const char16_t mark = text[at];
    // Counts everything left after the mark, so trailing characters make the digit count or the
    // digit test fail.
    const std::size_t digits = text.size() - at - 1;
    if (mark == u':') {
      if (digits != 3 || !Digits(text, at + 1, 3, ms)) return false;
    } else if (mark == u'.' || mark == u',') {
      if (digits < 1 || digits > 3 || !Digits(text, at + 1, digits, ms)) return false;
      // Scales a short fraction up to milliseconds: ".5" reads as 5 and becomes 50, then 500.
      // Unlike in the contents parser, more than three digits are refused.
      for (std::size_t d = digits; d < 3; ++d) ms *= 10;
    } else {
      return false;
    }
  }
  // Only upper limits are tested here, so second 60 is refused. A zero month or day passes this
  // test and is left to IsValidCalendarTime.
  if (year > 9999 || month > 12 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  t.Year = static_cast<std::uint16_t>(year);
  t.Month = static_cast<std::uint8_t>(month);
  t.Day = static_cast<std::uint8_t>(day);
  t.Hour = static_cast<std::uint8_t>(hour);
  t.Minute = static_cast<std::uint8_t>(minute);
  t.Second = static_cast<std::uint8_t>(second);
  t.Millisecond = static_cast<std::uint16_t>(ms);
  if (!IsValidCalendarTime(t)) return false;
  time = t;
  return true;
}

}  // namespace values_detail

}  // namespace halvex
