#include "toolkit/asn1/node/internal/der_header.h"

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/node/asn1_node.h"

namespace halvex {

using asn1_detail::Fmt;

std::string TooLargeMessage(const TASN1Struct* node, int bits) {
  if (node == nullptr) return Fmt("Too large field: ~2^%d octets", bits);
  return Fmt("Too large field: %s\r\n~2^%d octets", node->GetNamePath(), bits);
}

void ReadDerHeader(const TASN1Struct& node, const std::uint8_t*& cursor, const std::uint8_t* limit,
                   DerHeader& header) {
  const std::uint8_t* p = cursor;
  auto truncated = [&]() -> EAbort { return EAbort("Unable to load field: " + node.VarName); };
  header.size = 0;
  auto take = [&]() -> std::uint8_t {
    if (p >= limit) throw truncated();
    std::uint8_t octet = *p++;
    header.octets[header.size++] = octet;
    return octet;
  };
  std::uint8_t first = take();
  header.cls = first & 0xC0;
  header.constructed = (first & 0x20) != 0;
  header.tag = first & 0x1F;
  if (header.tag == 0x1F) {
    std::uint64_t tag = 0;
    for (int count = 0;; ++count) {
      if (count == kMaxTagOctets) {
        throw Exception(Fmt("Wrong format: %s\r\nTag longer than %d octets", node.GetNamePath(),
                            kMaxTagOctets));
      }
      std::uint8_t octet = take();
      tag = (tag << 7) | (octet & 0x7F);
      if ((octet & 0x80) == 0) break;
    }
    if (tag >= kAnyTag) {
      throw Exception(Fmt("Wrong format: %s\r\nTag too large", node.GetNamePath()));
    }
    header.tag = static_cast<std::uint32_t>(tag);
  }
  std::uint8_t lead = take();
  if (lead < 0x80) {
    header.length = lead;
  } else if (lead == 0x80) {
    header.length = kIndefinite;
  } else {
    int count = lead & 0x7F;
    if (count > 4) throw EAbort(TooLargeMessage(&node, 8 * count));
    std::uint32_t length = 0;
    for (int i = 0; i < count; ++i) length = (length << 8) | take();
    if (length > 0x7FFFFFFFu) throw EAbort(TooLargeMessage(&node, 32));
    header.length = static_cast<std::int32_t>(length);
  }
  if (header.length > 0 &&
      static_cast<std::uint64_t>(header.length) > static_cast<std::uint64_t>(limit - p)) {
    throw truncated();
  }
  cursor = p;
}

}  // namespace halvex
