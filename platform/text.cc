/*
 * Converts between UTF-16 and UTF-8 by way of code points: each loop decodes one character and a
 * helper encodes it in the other form. Neither direction fails; malformed UTF-8 gives replacement
 * characters and decoding goes on.
 */
#include "platform/text.h"

#include <cstdint>

namespace vellmark::platform {

namespace {

// The lead byte tells the length and each further byte carries six bits: U+20AC becomes E2 82 AC.
void AppendCodePoint(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
void AppendUnit(std::u16string& out, std::uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t unit = text[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      std::uint32_t low = text[++i];
      AppendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      AppendCodePoint(out, unit);  // lone surrogates keep their three-byte form
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  static const std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    // 4 marks a byte that cannot start a character, such as a stray continuation byte.
    std::size_t extra = byte < 0x80             ? 0
                        : (byte & 0xE0) == 0xC0 ? 1
                        : (byte & 0xF0) == 0xE0 ? 2
                        : (byte & 0xF8) == 0xF0 ? 3
                                                : 4;
    bool ok = extra < 4 && i + extra < text.size();
    // The mask drops the length bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes.
    std::uint32_t cp = ok ? (extra == 0 ? byte : byte & (0x3Fu >> extra)) : 0;
    for (std::size_t k = 1; ok && k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      ok = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms are refused: C0 80 decodes to 0, below the minimum 0x80. Testing ok first
    // keeps extra = 4 from indexing past kMinimum. Only one byte is skipped, so decoding can
    // resume at the very next one.
    if (!ok || cp < kMinimum[extra] || cp > 0x10FFFF) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    AppendUnit(out, cp);
    i += extra + 1;
  }
  return out;
}

}  // namespace vellmark::platform
