// Every value accessor and DisplayString over nodes of every type with
// arbitrary contents: each gives a value or its error, never a crash, a
// read past the contents or a hang, and the readings agree with each other.
#include <cstdint>
#include <string>

#include "fuzz/asn1/values_fuzz_common.h"
#include "toolkit/asn1/values/string_codecs.h"
#include "toolkit/mp/ec/ec_arith.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/int/mp_convert.h"

namespace {

using namespace halvex;

template <typename F>
bool Try(F f) {
  try {
    f();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A static record, so it gives its integers back before the integer pool
// (made before it) checks at exit that none is left.
const TECCurve& P256() {
  static const TECCurve curve = [] {
    TECCurve c;
    LoadNamedCurve("1.2.840.10045.3.1.7", c);
    return c;
  }();
  return curve;
}

void ReadEverything(TASN1Struct& node) {
  Try([&] { (void)AsBoolean(node); });
  std::int32_t small = 0;
  const bool have_small = Try([&] { small = AsInteger(node); });
  MPInt big;
  const bool have_big = Try([&] { big = AsMPInt(node); });
  // A value that fits 32 bits reads the same both ways.
  if (have_small) Check(have_big && big && MPIntToDec(big) == std::to_string(small));
  Try([&] { (void)AsUnsignedMPInt(node); });
  std::u16string wide;
  if (Try([&] { wide = AsWideString(node); })) {
    std::string utf8;
    Check(WideToUTF8(wide, utf8));  // always well-formed text
  }
  TCalendarTime time;
  if (GetTime(node, time)) {
    TDateTime value;
    Check(TryEncodeDateTime(time, value));
  }
  Try([&] { (void)AsReal(node); });
  TECPoint point;
  bool on_curve = false;
  Try([&] { on_curve = GetECPoint(node, point, P256()); });
  if (on_curve) Check(ECIsOnCurve(point, P256()) && !ECIsInfinity(point, P256()));
  std::u16string shown;
  if (Try([&] { shown = DisplayString(node); })) {
    std::string utf8;
    Check(WideToUTF8(shown, utf8));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  halvex::fuzz::StartValues();
  const std::string input(reinterpret_cast<const char*>(data), size);
  halvex::fuzz::VisitNodes(input, ReadEverything);
  return 0;
}
