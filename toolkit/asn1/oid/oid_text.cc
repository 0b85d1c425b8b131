/*
 * Converts OBJECT IDENTIFIER contents and plain octets to text and back. OIDToText decodes
 * base-128 subidentifiers and answers bad contents with empty text, whereas TextToOID throws for
 * bad text. TextToOID collects arcs by calling ExtractSubIden until the position passes the end,
 * then writes dotted ones through AppendBase128. For dotted text both directions hold the arcs and
 * the combined first subidentifier to 32 bits.
 */
#include "toolkit/asn1/oid/oid_text.h"

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/util/exception.h"

namespace halvex {

using asn1_detail::Fmt;

std::string OIDToText(std::string_view contents) {
  if (contents.empty() || (static_cast<std::uint8_t>(contents.back()) & 0x80) != 0) return {};
  std::string out;
  std::uint64_t value = 0;
  bool first = true;
  bool starting = true;  // the octet begins a subidentifier
  for (char c : contents) {
    auto octet = static_cast<std::uint8_t>(c);
    // A subidentifier is written in as few octets as possible: a leading
    // 0x80 would be padding (X.690 8.19.2).
    if (starting && octet == 0x80) return {};
    starting = (octet & 0x80) == 0;
    // The octets 2A 86 48 give 42, then 6 x 128 + 72 = 840, so the text is "1.2.840". Testing the
    // limit after each octet keeps the shift from losing bits.
    value = (value << 7) | (octet & 0x7F);
    if (value > 0xFFFFFFFFu) return {};  // an arc over 32 bits is malformed
    if (octet & 0x80) continue;
    if (first) {
      // The first subidentifier is 40 x first + second, so 42 is 1.2. Arc 2 has no limit of 40
      // below it and takes everything from 80 up: 85 is 2.5.
      if (value < 40) {
        out = "0." + std::to_string(value);
      } else if (value < 80) {
        out = "1." + std::to_string(value - 40);
      } else {
        out = "2." + std::to_string(value - 80);
      }
      first = false;
    } else {
      out += '.';
      out += std::to_string(value);
    }
    value = 0;
  }
  return out;
}

std::uint64_t ExtractSubIden(std::string_view text, int& position) {
  HALVEX_ASSERT("Asn1", position >= 1 && static_cast<std::size_t>(position) <= text.size(),
                std::string("ExtractSubIden: StartPos out of range\r\n") + std::string(text) +
                    "\r\nPos: " + std::to_string(position));
  std::size_t i = static_cast<std::size_t>(position) - 1;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] != '.'; ++i, ++digits) {
    char c = text[i];
    if (c < '0' || c > '9') {
      throw Exception(Fmt("ExtractSubIden: Illegal character in %s", std::string(text)));
    }
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) {
      throw Exception(Fmt("ExtractSubIden: Arc too large in %s", std::string(text)));
    }
    value = value * 10 + digit;
  }
  if (digits == 0) throw Exception(Fmt("ExtractSubIden: Empty arc in %s", std::string(text)));
  if (i < text.size()) ++i;  // past the dot
  // The next arc's 1-based start, or size + 1 after the last: "1.2.840" steps through 1, 3, 5, 8.
  // A throw above leaves position unchanged.
  position = static_cast<int>(i) + 1;
  return value;
}

namespace {

// Collects 7-bit groups lowest first, then writes them in reverse with the high bit on all but the
// last: 840 gives 48 and 06, written as 86 48. Ten groups hold 64 bits, and the do loop gives zero
// its one octet.
void AppendBase128(std::string& out, std::uint64_t value) {
  char groups[10];
  int n = 0;
  do {
    groups[n++] = static_cast<char>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n-- > 0) out += static_cast<char>(groups[n] | (n > 0 ? 0x80 : 0));
}

}  // namespace

std::string TextToOID(std::string_view text) {
  auto illegal = [&] {
    return Exception(Fmt("TextToOID: Illegal object identifier %s", std::string(text)));
  };
  // ExtractSubIden steps past a final dot and the loop would end normally, so "1.2." has to be
  // refused here.
  if (text.empty() || text.back() == '.') throw illegal();
  std::vector<std::uint64_t> arcs;
  try {
    int pos = 1;
    while (static_cast<std::size_t>(pos) <= text.size()) arcs.push_back(ExtractSubIden(text, pos));
  } catch (const EAssertionFailed&) {
    throw illegal();
  } catch (const Exception&) {
    throw illegal();
  }
  std::string out;
  if (arcs.size() == 1) {
    // Text without a dot: INTEGER contents, big-endian, minimal.
    std::uint64_t value = arcs[0];
    std::string bytes;
    do {
      bytes.insert(bytes.begin(), static_cast<char>(value & 0xFF));
      value >>= 8;
    } while (value != 0);
    // A set top bit would make the INTEGER negative, so 128 becomes 00 80.
    if (static_cast<std::uint8_t>(bytes[0]) & 0x80) bytes.insert(bytes.begin(), '\0');
    return bytes;
  }
  if (arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) throw illegal();
  for (std::uint64_t arc : arcs) {
    if (arc > 0xFFFFFFFFu) throw illegal();
  }
  std::uint64_t first = arcs[0] * 40 + arcs[1];
  if (first > 0xFFFFFFFFu) throw illegal();
  AppendBase128(out, first);
  for (std::size_t i = 2; i < arcs.size(); ++i) AppendBase128(out, arcs[i]);
  return out;
}

std::string OctetsToHex(std::string_view octets, bool separate) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(octets.size() * (separate ? 3 : 2));
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (separate && i > 0) out += ' ';
    auto c = static_cast<std::uint8_t>(octets[i]);
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string HexToOctets(std::string_view text) {
  std::string out;
  // -1 means no first digit is waiting. Skipped characters leave it alone, so "4 1" gives the
  // octet 41; a lone last digit adds nothing.
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else
      continue;
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>((high << 4) | v);
      high = -1;
    }
  }
  return out;
}

}  // namespace halvex
