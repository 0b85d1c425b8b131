/*
 * Parses the identifier and length octets of one BER/DER element and words the errors for input it
 * rejects. ReadDerHeader delegates to ParseDerHeader, then checks that a definite length fits in
 * the octets that remain. Both work on a local pointer and move the caller's cursor only on
 * success, so a throw leaves it at the element's first octet, though the header may be partly
 * filled.
 */
#include "toolkit/asn1/node/internal/der_header.h"

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/node/asn1_node.h"

namespace halvex {

using asn1_detail::Fmt;

namespace {

// The name an untyped node takes for the identifier just read.
std::string HeaderTypeName(const DerHeader& header) {
  const std::string number = std::to_string(header.tag);
  switch (header.cls) {
    case kClsUniversal: return UniversalTypeName(header.tag);
    case kClsApplication: return "[APPLICATION " + number + "]";
    case kClsPrivate: return "[PRIVATE " + number + "]";
    default: return "[" + number + "]";
  }
}

}  // namespace

std::string DecodeLocation(const TASN1Struct& node, std::size_t offset, const DerHeader* header,
                           bool inside) {
  // The field name wins. The identifier's own name serves only an untyped node that is itself the
  // element, since with inside set the header belongs to an item, not to the node.
  std::string label = !node.VarName().empty()                         ? node.VarName()
                      : header != nullptr && !node.Typed() && !inside ? HeaderTypeName(*header)
                      : !node.TypeName().empty()                      ? node.TypeName()
                                                                      : std::string("element");
  std::string text =
      Fmt("%s%s at offset %d", inside ? "an item of " : "", label, static_cast<long long>(offset));
  std::string path = node.GetNamePath();
  // A path of nothing but slashes, or one equal to the field name, would add nothing to the label.
  if (path.find_first_not_of('/') != std::string::npos && path != node.VarName()) {
    text += " (" + path + ")";
  }
  return text;
}

std::string UnableToLoad(const std::string& where, const std::string& reason) {
  return "Unable to load field: " + where + ": " + reason;
}

std::string ShortContents(std::uint64_t declared, std::uint64_t left) {
  return Fmt("%d contents octets declared, %d left", static_cast<long long>(declared),
             static_cast<long long>(left));
}

std::string TooLargeMessage(const std::string& where, int bits) {
  return Fmt("Too large field: %s\r\n~2^%d octets", where, bits);
}

void ReadDerHeader(const TASN1Struct& node, const std::uint8_t*& cursor, const std::uint8_t* limit,
                   DerHeader& header, const DerOrigin& origin) {
  const std::size_t at = origin.Of(cursor);
  const std::uint8_t* p = cursor;
  ParseDerHeader(node, p, limit, header, origin);
  const auto left = static_cast<std::uint64_t>(limit - p);
  // An indefinite length is -1, so it passes here; its end can't be known from the header.
  if (header.length > 0 && static_cast<std::uint64_t>(header.length) > left) {
    throw EAbort(UnableToLoad(DecodeLocation(node, at, &header, origin.inside),
                              ShortContents(header.length, left)));
  }
  cursor = p;
}

void ParseDerHeader(const TASN1Struct& node, const std::uint8_t*& cursor, const std::uint8_t* limit,
                    DerHeader& header, const DerOrigin& origin) {
  const std::uint8_t* p = cursor;
  const std::size_t at = origin.Of(cursor);
  auto truncated = [&]() -> EAbort {
    return EAbort(UnableToLoad(
        DecodeLocation(node, at, nullptr, origin.inside),
        p == cursor ? "no octets left" : "the input ends inside the identifier and length"));
  };
  // Restarts the octet count so a header can be reused. At most 1 + 5 + 1 + 4 = 11 octets are then
  // stored, within the 12 of the array.
  header.size = 0;
  auto take = [&]() -> std::uint8_t {
    if (p >= limit) throw truncated();
    std::uint8_t octet = *p++;
    header.octets[header.size++] = octet;
    return octet;
  };
  auto wrong = [&](const char* what) {
    return Exception(
        Fmt("Wrong format: %s\r\n%s", DecodeLocation(node, at, nullptr, origin.inside), what));
  };
  std::uint8_t first = take();
  // The class bits stay in place, unshifted: 0xA3 gives cls 0x80, constructed, tag 3.
  header.cls = first & 0xC0;
  header.constructed = (first & 0x20) != 0;
  header.tag = first & 0x1F;
  if (header.tag == 0x1F) {
    // Seven bits per octet, high bit set on all but the last: 0x81 0x00 gives 128. Five octets
    // carry 35 bits, hence the 64-bit accumulator.
    std::uint64_t tag = 0;
    for (int count = 0;; ++count) {
      if (count == kMaxTagOctets) {
        throw wrong(Fmt("Tag longer than %d octets", kMaxTagOctets).c_str());
      }
      std::uint8_t octet = take();
      tag = (tag << 7) | (octet & 0x7F);
      if ((octet & 0x80) == 0) break;
    }
    if (tag >= kAnyTag) throw wrong("Tag too large");
    header.tag = static_cast<std::uint32_t>(tag);
  }
  std::uint8_t lead = take();
  if (lead < 0x80) {
    header.length = lead;
  } else if (lead == 0x80) {
    header.length = kIndefinite;
  } else {
    int count = lead & 0x7F;
    if (count > 4) {
      throw EAbort(TooLargeMessage(DecodeLocation(node, at, &header, origin.inside), 8 * count));
    }
    std::uint32_t length = 0;
    // Big-endian: 0x82 0x01 0x00 gives 256.
    for (int i = 0; i < count; ++i) length = (length << 8) | take();
    // A larger value would turn negative in the signed field, and 0xFFFFFFFF would read as the
    // indefinite marker.
    if (length > 0x7FFFFFFFu) {
      throw EAbort(TooLargeMessage(DecodeLocation(node, at, &header, origin.inside), 32));
    }
    header.length = static_cast<std::int32_t>(length);
  }
  cursor = p;
}

}  // namespace halvex
