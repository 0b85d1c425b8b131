// Feeds outside bytes to every integer conversion and checks the round
// trips: two's complement and unsigned bytes, decimal text, and text in a
// base and alphabet chosen by the input. The first byte picks the base;
// errors must be halvex::Exception, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/mp/int/mp.h"
#include "toolkit/util/exception.h"

namespace {

using namespace halvex;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void Base256RoundTrip(std::string_view bytes, std::uint32_t limit) {
  MPInt x, y;
  Base256ToMPInt(x.ref(), bytes, limit);
  const std::string encoded = MPIntToBase256(x);
  Base256ToMPInt(y.ref(), encoded);
  Check(MPCompare(x, y) == 0);
  Check(MPIntToBase256(y) == encoded);
}

void OctetsRoundTrip(std::string_view bytes) {
  MPInt x;
  OctetsToMPInt(x.ref(), bytes.data(), bytes.size());
  std::string back(bytes.size(), '\0');
  if (!bytes.empty()) MPIntToOctets(x, back.data(), back.size());
  Check(back == bytes);
}

void TextRoundTrip(std::uint32_t base, std::string_view text) {
  // An alphabet of every byte value except '-', in a fixed order.
  std::string digits;
  for (int c = '0'; c < 256 + '0'; ++c)
    if (static_cast<char>(c) != '-') digits.push_back(static_cast<char>(c));
  MPInt x, y;
  bool ok;
  try {
    ok = BaseToMPInt(x.ref(), base, digits, text);
  } catch (const Exception&) {
    Check(base < 2 || base >= 256);
    return;
  }
  const std::string printed = MPIntToBase(x, base, digits);
  Check(BaseToMPInt(y.ref(), base, digits, printed));
  Check(MPCompare(x, y) == 0);
  (void)ok;
  MPInt d;
  if (DecToMPInt(d.ref(), text)) {
    MPInt e;
    Check(DecToMPInt(e.ref(), MPIntToDec(d)));
    Check(MPCompare(d, e) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t base = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    Base256RoundTrip(rest, 0);
    Base256RoundTrip(rest, base);
    OctetsRoundTrip(rest);
    TextRoundTrip(base, rest);
  } catch (const Exception&) {
    // Clear errors (a pool too small for a huge input) are fine.
  }
  return 0;
}
