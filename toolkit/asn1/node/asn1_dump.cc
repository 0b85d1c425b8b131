/*
 * Formats BER/DER elements as indented text lines. The helpers in dump_detail each build one part
 * of a line, and both the tree walk here and the streaming dump use them, so a change to one
 * alters both outputs. DumpTree recurses over nodes already decoded and takes offsets from their
 * source spans, while DumpASN1 decodes nothing itself: it feeds its string to DumpASN1Stream and
 * collects the text.
 */
#include "toolkit/asn1/node/asn1_dump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/internal/dump_lines.h"
#include "toolkit/asn1/oid/oid_registry.h"
#include "toolkit/asn1/oid/oid_text.h"

namespace halvex {

namespace dump_detail {

// Outside the universal class a tag number does not tell the type, so such values are shown in
// hexadecimal.
bool IsTextType(std::uint8_t cls, std::uint32_t tag) {
  if (cls != kClsUniversal) return false;
  switch (tag) {
    case kTagUTF8String:
    case kTagNumericString:
    case kTagPrintableString:
    case kTagTeletexString:
    case kTagVideotexString:
    case kTagIA5String:
    case kTagUTCTime:
    case kTagGeneralizedTime:
    case kTagGraphicString:
    case kTagVisibleString:
    case kTagGeneralString:
    case kTagObjectDescriptor: return true;
    default: return false;
  }
}

// Works octet by octet with no state, so a long value can be quoted in pieces, even when a cut
// splits a UTF-8 sequence. The backslash is escaped too, as \x5C, so that an escape cannot be
// confused with literal text.
std::string QuotedText(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else if (c >= 0x80) {
      out += static_cast<char>(c);  // UTF-8 passes through
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    }
  }
  return out;
}

std::string ValueText(const TASN1Struct& node) {
  std::string_view contents = node.ContentView();
  if (node.Cls() == kClsUniversal && node.Tag() == kTagOID) {
    std::string dotted = OIDToText(contents);
    if (dotted.empty()) return "(malformed) " + OctetsToHex(contents, true);
    return dotted + " " + OIDToName(dotted);
  }
  // Any nonzero octet reads as TRUE, as BER allows; a BOOLEAN of another size falls through to
  // hexadecimal.
  if (node.Cls() == kClsUniversal && node.Tag() == kTagBoolean && contents.size() == 1) {
    return contents[0] ? "TRUE" : "FALSE";
  }
  if (IsTextType(node.Cls(), node.Tag())) return "'" + QuotedText(contents) + "'";
  return OctetsToHex(contents, true);
}

// A negative length means indefinite. Offset 4, header 2 and length 3 give a head 17 characters
// wide, and "inf" keeps that width. The field widths are minimums, so large numbers make the head
// longer.
std::string LineHead(std::size_t offset, std::size_t header_length, std::int32_t length) {
  char head[64];
  if (length < 0) {
    std::snprintf(head, sizeof head, "%6zu [%zu]  inf: ", offset, header_length);
  } else {
    std::snprintf(head, sizeof head, "%6zu [%zu] %4d: ", offset, header_length, length);
  }
  return head;
}

// Takes the real width of the opening line's head so that the brace lines up with the type name:
// width 17 at depth 1 gives 19 spaces.
std::string ClosingLine(std::size_t head_width, int depth) {
  return std::string(head_width + static_cast<std::size_t>(depth) * 2, ' ') + "}\n";
}

}  // namespace dump_detail

namespace {

using dump_detail::ClosingLine;
using dump_detail::LineHead;
using dump_detail::ValueText;

// The octets the dump covers: the root's span; offsets count from base.
struct DumpInput {
  const std::uint8_t* base;
  std::size_t base_offset;
  const char* begin;
  const char* end;
  const DumpValueText& value_text;
};

void DumpNode(TASN1Struct& node, const DumpInput& input, int depth, std::string& out) {
  std::string_view span = node.SourceSpan();
  // A typed tree holds absent OPTIONAL fields too: they have no octets. An
  // absent DEFAULT field holds its default, decoded from octets of its own
  // that are not part of the input: it is not shown either.
  if (span.empty() || span.data() < input.begin || span.data() + span.size() > input.end) return;
  const std::uint8_t* base = input.base;
  std::size_t base_offset = input.base_offset;
  // The subtraction needs base and the span to lie in the same buffer. With base_offset 100, a
  // span starting 4 octets after base is shown at 104.
  std::size_t offset = base_offset + static_cast<std::size_t>(
                                         reinterpret_cast<const std::uint8_t*>(span.data()) - base);
  const std::string head = LineHead(offset, node.HeaderOctets().size(), node.Length());
  out += head;
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  // A typed tree names its fields: "serialNumber INTEGER".
  if (!node.VarName().empty()) out += node.VarName() + " ";
  out += node.TypeName();
  if (node.Constructed()) {
    out += " {\n";
    for (std::int32_t i = 0; i < node.ItemCount(); ++i) {
      DumpNode(*node.Items(i), input, depth + 1, out);
    }
    out += ClosingLine(head.size(), depth);
    return;
  }
  if (node.Length() > 0) out += " " + (input.value_text ? input.value_text(node) : ValueText(node));
  out += '\n';
}

}  // namespace

// A root without a source span gives an empty string.
std::string DumpTree(TASN1Struct& root, const std::uint8_t* base, std::size_t base_offset,
                     const DumpValueText& value_text) {
  std::string out;
  std::string_view span = root.SourceSpan();
  DumpNode(root, DumpInput{base, base_offset, span.data(), span.data() + span.size(), value_text},
           0, out);
  return out;
}

std::string DumpASN1(std::string_view der, const DumpValueText& value_text) {
  std::string out;
  std::size_t at = 0;
  DumpASN1Stream(
      [&](void* buffer, std::size_t size) {
        // Once the string is used up this returns 0, which the reader takes as the end of input.
        const std::size_t n = std::min(size, der.size() - at);
        std::memcpy(buffer, der.data() + at, n);
        at += n;
        return n;
      },
      [&](std::string_view text) { out += text; }, der.size(), value_text);
  return out;
}

}  // namespace halvex
