/*
 * Converts between the octets of ASN.1 character strings and UTF-16 text, with one decoder and one
 * encoder for each encoding. The UTF-8 and UCS-4 directions go through single code points:
 * decoders join pairs through AppendCodePoint and encoders split text through NextCodePoint. The
 * BMP pair copies 16-bit units and checks the pairing of surrogates separately. Functions that can
 * fail build their result in a local string and swap it into the output at the end, so a false
 * return leaves the caller's string unchanged.
 */
#include "toolkit/asn1/values/string_codecs.h"

#include <cstdint>

namespace halvex {

namespace {

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Expects a code point up to U+10FFFF that is no surrogate; both callers check this first. U+1F600
// less 0x10000 is 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200 give DE00.
void AppendCodePoint(char32_t c, std::u16string& out) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
    return;
  }
  c -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (c >> 10));
  out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
}

// The code point starting at text[i] (a surrogate pair counts as one);
// false for a lone surrogate.
bool NextCodePoint(std::u16string_view text, std::size_t& i, char32_t& c) {
  char16_t u = text[i++];
  if (u < 0xD800 || u > 0xDFFF) {
    c = u;
    return true;
  }
  // The index already stands past the first unit here, so this tests the following unit. A low
  // surrogate in front, the end of the text or a missing low surrogate all fail.
  if (u >= 0xDC00 || i >= text.size() || text[i] < 0xDC00 || text[i] > 0xDFFF) return false;
  c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i++] - 0xDC00);
  return true;
}

// Well-formed UTF-16: surrogates only in pairs.
bool IsWellFormed(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    if (!NextCodePoint(text, i, c)) return false;
  }
  return true;
}

}  // namespace

// The gaps leave out 23 and 24, the two time types, and 29.
bool IsCharacterStringTag(std::uint32_t tag) {
  return tag == 12 || (tag >= 18 && tag <= 22) || (tag >= 25 && tag <= 28) || tag == 30;
}

bool UTF8ToWide(std::string_view octets, std::u16string& text) {
  std::u16string out;
  // Enough for any input, since a sequence of one to three octets gives one unit and four octets
  // give two.
  out.reserve(octets.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(octets.data());
  const std::size_t n = octets.size();
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t lead = p[i];
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    std::size_t count;
    // The smallest value that needs this sequence length. The lead octet alone does not exclude
    // every overlong form: E0 80 80 passes the lead test but yields 0, below 0x800, and is refused
    // after the loop.
    char32_t c, min;
    if (lead >= 0xC2 && lead <= 0xDF) {
      count = 1, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      count = 2, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      count = 3, c = lead & 0x07, min = 0x10000;
    } else {
      return false;  // a continuation octet, an overlong C0/C1 lead or F5..FF
    }
    // The sequence needs count + 1 octets including the lead. Subtracting cannot wrap because i is
    // below n.
    if (n - i <= count) return false;
    for (std::size_t k = 1; k <= count; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || IsSurrogate(c)) return false;
    AppendCodePoint(c, out);
    i += count + 1;
  }
  text.swap(out);
  return true;
}

bool WideToUTF8(std::u16string_view text, std::string& octets) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    if (!NextCodePoint(text, i, c)) return false;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  octets.swap(out);
  return true;
}

bool BMPToWide(std::string_view octets, std::u16string& text) {
  if (octets.size() % 2 != 0) return false;
  std::u16string out(octets.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Without the unsigned casts, an octet from 0x80 up would be sign-extended where char is
    // signed and spoil the other half of the unit.
    out[i] = static_cast<char16_t>((static_cast<std::uint8_t>(octets[2 * i]) << 8) |
                                   static_cast<std::uint8_t>(octets[2 * i + 1]));
  }
  if (!IsWellFormed(out)) return false;
  text.swap(out);
  return true;
}

bool WideToBMP(std::u16string_view text, std::string& octets) {
  if (!IsWellFormed(text)) return false;
  std::string out;
  out.reserve(text.size() * 2);
  // Units are written as they stand, so a surrogate pair takes four octets.
  for (char16_t u : text) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  }
  octets.swap(out);
  return true;
}

bool UCS4ToWide(std::string_view octets, std::u16string& text) {
  if (octets.size() % 4 != 0) return false;
  std::u16string out;
  out.reserve(octets.size() / 4);
  const auto* p = reinterpret_cast<const std::uint8_t*>(octets.data());
  for (std::size_t i = 0; i < octets.size(); i += 4) {
    const char32_t c = (static_cast<char32_t>(p[i]) << 24) |
                       (static_cast<char32_t>(p[i + 1]) << 16) |
                       (static_cast<char32_t>(p[i + 2]) << 8) | p[i + 3];
    // Must come before AppendCodePoint, which would turn a larger value into meaningless units.
    if (c > 0x10FFFF || IsSurrogate(c)) return false;
    AppendCodePoint(c, out);
  }
  text.swap(out);
  return true;
}

bool WideToUCS4(std::u16string_view text, std::string& octets) {
  std::string out;
  out.reserve(text.size() * 4);
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    if (!NextCodePoint(text, i, c)) return false;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((c >> shift) & 0xFF);
  }
  octets.swap(out);
  return true;
}

std::u16string Latin1ToWide(std::string_view octets) {
  std::u16string out(octets.size(), u'\0');
  // The cast keeps 0xE9 as U+00E9; a signed char would widen to 0xFFE9.
  for (std::size_t i = 0; i < octets.size(); ++i) out[i] = static_cast<std::uint8_t>(octets[i]);
  return out;
}

bool WideToLatin1(std::u16string_view text, std::string& octets) {
  std::string out(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] > 0xFF) return false;
    out[i] = static_cast<char>(text[i]);
  }
  octets.swap(out);
  return true;
}

}  // namespace halvex
