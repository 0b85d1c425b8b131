/*
 * Converts between bytes and Base64 text, with one encoder and two decoders that differ in what
 * they tolerate. The lenient decoder skips every character outside the alphabet, padding included,
 * while the strict one skips only blanks and reports anything else with its offset. Both look
 * letters up in a table built at compile time from the encoder's alphabet, so the two directions
 * cannot disagree. All three size their result up front, write through a raw pointer, and the
 * decoders finally cut the string to the length written.
 */
#include "toolkit/util/base64.h"

#include <array>
#include <cstdint>

#include "toolkit/util/wipe.h"

namespace halvex {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Letter values are 0 to 63, so only this marker has bit 0x80 set; the fast path of Base64Decode
// relies on that.
constexpr std::uint8_t kSkip = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kSkip;
  for (std::uint8_t i = 0; i < 64; ++i) {
    // 'A' maps to 0 and '/' to 63; '=' is not in the alphabet and stays kSkip.
    table[static_cast<unsigned char>(kAlphabet[i])] = i;
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = MakeDecodeTable();

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Makes a byte fit for an error message: visible ASCII is quoted, anything else becomes hex, such
// as 0x0b.
std::string Describe(unsigned char c) {
  if (c >= 0x21 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  static constexpr char kHex[] = "0123456789abcdef";
  return std::string("0x") + kHex[c >> 4] + kHex[c & 15];
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* to = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group =
        std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
    *to++ = kAlphabet[group >> 18];
    *to++ = kAlphabet[(group >> 12) & 63];
    *to++ = kAlphabet[(group >> 6) & 63];
    *to++ = kAlphabet[group & 63];
  }
  const std::size_t left = bytes.size() - i;
  // One byte 0x4D gives group 0x4D0000, whose top two sextets are 19 and 16, hence "TQ==". Two
  // bytes fill three letters and one '='.
  if (left != 0) {
    const std::uint32_t group =
        std::uint32_t{in[i]} << 16 | (left == 2 ? std::uint32_t{in[i + 1]} << 8 : 0);
    *to++ = kAlphabet[group >> 18];
    *to++ = kAlphabet[(group >> 12) & 63];
    *to++ = left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    *to++ = '=';
  }
  return out;
}

std::string Base64Decode(std::string_view text) {
  // At most three octets for every four characters, plus a final partial group.
  std::string out(text.size() / 4 * 3 + 2, '\0');
  char* to = out.data();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::uint32_t group = 0;
  int letters = 0;
  for (std::size_t i = 0; i < size;) {
    // Only valid between groups, as a partial group would be lost.
    if (letters == 0 && i + 4 <= size) {
      // Fast path: four letters in a row make three octets at once.
      const std::uint32_t a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]],
                          d = kDecode[in[i + 3]];
      if (((a | b | c | d) & 0x80) == 0) {
        const std::uint32_t quad = a << 18 | b << 12 | c << 6 | d;
        *to++ = static_cast<char>(quad >> 16);
        *to++ = static_cast<char>((quad >> 8) & 0xFF);
        *to++ = static_cast<char>(quad & 0xFF);
        i += 4;
        continue;
      }
    }
    // Otherwise one character is taken at a time until a group is complete, after which the fast
    // path applies again. In "QU\nJD" the line break forces this route and the result is still
    // three octets.
    const std::uint8_t value = kDecode[in[i++]];
    if (value == kSkip) continue;
    group = group << 6 | value;
    if (++letters == 4) {
      *to++ = static_cast<char>(group >> 16);
      *to++ = static_cast<char>((group >> 8) & 0xFF);
      *to++ = static_cast<char>(group & 0xFF);
      group = 0;
      letters = 0;
    }
  }
  // Two letters carry 12 bits and three carry 18; the 4 or 2 bits left over are dropped. "TQ=="
  // arrives here as 19 << 6 | 16 = 1232, and 1232 >> 4 is 0x4D. A single leftover letter yields
  // nothing.
  if (letters == 2) {
    *to++ = static_cast<char>(group >> 4);
  } else if (letters == 3) {
    *to++ = static_cast<char>(group >> 10);
    *to++ = static_cast<char>((group >> 2) & 0xFF);
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return out;
}

std::string Base64DecodeStrict(std::string_view text) {
  // Sized once, so a decoded secret is never left behind by a reallocation;
  // wiped when the text turns out to be damaged.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  // Always throws, so the checks below need no return after calling it. Offsets count from the
  // start of the text, blanks included.
  const auto fail = [&out](const std::string& message, std::size_t offset) {
    WipeString(out);
    throw EBase64Error(message, offset);
  };
  char* to = out.data();
  std::uint32_t group = 0;
  int letters = 0;  // letters of the current group
  int pads = 0;     // "=" of the final group
  bool finished = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (IsBlank(c)) continue;
    if (finished) fail("Base64 text continues after its padding", i);
    if (c == '=') {
      // A single letter holds six bits, too few for an octet, so padding needs at least two
      // letters before it.
      if (letters < 2) fail("misplaced Base64 padding '='", i);
      // Waits until letters and padding make four: two letters need two '=', three need one.
      if (++pads + letters < 4) continue;
      *to++ = static_cast<char>(group >> (letters == 2 ? 4 : 10));
      if (letters == 3) *to++ = static_cast<char>((group >> 2) & 0xFF);
      finished = true;
      continue;
    }
    const std::uint8_t value = kDecode[c];
    if (value == kSkip) fail("invalid Base64 character " + Describe(c), i);
    // Catches a letter between pads, as in "TQ=A".
    if (pads != 0) fail("Base64 letter after padding '='", i);
    group = group << 6 | value;
    if (++letters == 4) {
      *to++ = static_cast<char>(group >> 16);
      *to++ = static_cast<char>((group >> 8) & 0xFF);
      *to++ = static_cast<char>(group & 0xFF);
      group = 0;
      letters = 0;
    }
  }
  // Padding is mandatory here: "TQ" and "TQ=" both fail. letters keeps its 2 or 3 after a padded
  // group, hence the test of finished.
  if (letters != 0 && !finished) fail("Base64 text ends inside a group of four", text.size());
  out.resize(static_cast<std::size_t>(to - out.data()));
  return out;
}

}  // namespace halvex
