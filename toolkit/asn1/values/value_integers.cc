// BOOLEAN, small INTEGER and multi-precision INTEGER contents.
#include "toolkit/asn1/values/internal/value_access.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/util/wipe.h"

namespace halvex {

using namespace values_detail;

bool AsBoolean(const TASN1Struct& node) {
  RequirePrimitive(node, {kTagBoolean}, /*untyped_ok=*/true);
  if (node.Length() != 1 || node.Contents() == nullptr) CouldNotInterpret();
  return node.Contents()[0] == 0xFF;
}

void SetBoolean(TASN1Struct& node, bool value) {
  RequirePrimitive(node, {kTagBoolean}, false);
  WriteContents(node, value ? "\xFF" : std::string_view("\0", 1));
}

std::int32_t AsInteger(const TASN1Struct& node) {
  RequirePrimitive(node, {kTagInteger, kTagEnumerated}, /*untyped_ok=*/true);
  std::string_view octets = Octets(node);
  if (octets.empty() || octets.size() > 4) CouldNotInterpret();
  // Sign-extend from the first octet, then shift the rest in.
  std::uint32_t value = static_cast<std::uint8_t>(octets[0]) >= 0x80 ? 0xFFFFFFFFu : 0;
  for (char c : octets) value = (value << 8) | static_cast<std::uint8_t>(c);
  return static_cast<std::int32_t>(value);
}

namespace {

// A leading 0x00 goes while the next octet's top bit is clear, a leading
// 0xFF while it is set (-128 is 80, not FF 80).
std::string MinimalTwosComplement(std::string octets) {
  std::size_t start = 0;
  while (start + 1 < octets.size()) {
    const auto first = static_cast<std::uint8_t>(octets[start]);
    const auto next = static_cast<std::uint8_t>(octets[start + 1]);
    if (!((first == 0x00 && next < 0x80) || (first == 0xFF && next >= 0x80))) break;
    ++start;
  }
  octets.erase(0, start);
  return octets;
}

}  // namespace

void SetInteger(TASN1Struct& node, std::int64_t value) {
  RequirePrimitive(node, {kTagInteger, kTagEnumerated}, false);
  std::string octets(8, '\0');
  auto bits = static_cast<std::uint64_t>(value);
  for (int i = 7; i >= 0; --i, bits >>= 8) octets[i] = static_cast<char>(bits & 0xFF);
  WriteContents(node, MinimalTwosComplement(octets));
}

namespace {

// The integer's octets: INTEGER and OCTET STRING contents as they are, BIT
// STRING contents after the unused-bits octet (whose count is returned).
std::string_view IntegerOctets(const TASN1Struct& node, std::uint32_t& unused) {
  RequirePrimitive(node, {kTagInteger, kTagEnumerated, kTagBitString, kTagOctetString},
                   /*untyped_ok=*/true);
  std::string_view octets = Octets(node);
  unused = 0;
  if (HasTag(node, {kTagBitString})) {
    if (octets.empty()) CouldNotInterpret();
    unused = static_cast<std::uint8_t>(octets[0]);
    octets.remove_prefix(1);
    if (unused > 7 || (octets.empty() && unused != 0)) CouldNotInterpret();
  }
  return octets;
}

}  // namespace

MPInt AsMPInt(const TASN1Struct& node) {
  std::uint32_t unused;
  std::string_view octets = IntegerOctets(node, unused);
  if (octets.empty()) return MPInt();
  MPInt value;
  Base256ToMPInt(value, octets);
  if (unused != 0) MPShr(value, unused);
  return value;
}

MPInt AsUnsignedMPInt(const TASN1Struct& node) {
  std::uint32_t unused;
  std::string_view octets = IntegerOctets(node, unused);
  if (octets.empty()) return MPInt();
  MPInt value;
  OctetsToMPInt(value, octets.data(), octets.size());
  if (unused != 0) MPShr(value, unused);
  return value;
}

void SetMPInt(TASN1Struct& node, PMPInteger value, bool is_unsigned) {
  RequirePrimitive(node, {kTagInteger, kTagEnumerated, kTagBitString, kTagOctetString}, false);
  if (value == nullptr) CouldNotInterpret();
  const bool integer = HasTag(node, {kTagInteger, kTagEnumerated});
  std::string octets;
  if (is_unsigned) {
    const std::uint32_t bits = MPMSB(value);
    std::string magnitude((bits + 7) / 8, '\0');
    MPIntToOctets(value, magnitude.data(), magnitude.size());
    // An INTEGER is two's complement: a set top bit needs a 0x00 in front,
    // and zero is one 0x00 octet.
    if (integer && (magnitude.empty() || static_cast<std::uint8_t>(magnitude[0]) >= 0x80)) {
      octets += '\0';
    }
    octets += magnitude;
    WipeString(magnitude);
  } else {
    octets = MinimalTwosComplement(MPIntToBase256(value));
  }
  if (HasTag(node, {kTagBitString})) octets.insert(octets.begin(), '\0');
  WriteContents(node, octets);
  WipeString(octets);
}

}  // namespace halvex
