// The streaming dump: BER/DER read in pieces and dumped as it is read,
// with the checks and error texts of the untyped decoder.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_dump.h"
#include "toolkit/asn1/node/internal/der_header.h"
#include "toolkit/asn1/node/internal/dump_lines.h"
#include "toolkit/asn1/oid/oid_text.h"

namespace halvex {
namespace {

using asn1_detail::Fmt;
using namespace dump_detail;

// Values up to this length are read whole and shown as the tree dump
// shows them; longer ones are written piece by piece (strings quoted, the
// rest in hexadecimal).
constexpr std::size_t kWholeValue = 1 << 20;
constexpr std::size_t kPiece = 64 * 1024;

// The input with a small look-ahead, and the offset of the next octet.
class TDumpReader {
 public:
  explicit TDumpReader(const DumpRead& read) : read_(read), buffer_(kPiece) {}

  std::uint64_t Offset() const noexcept { return offset_; }
  // Up to n octets (n <= kPiece) from the next one, without consuming:
  // fewer only at the end of the input.
  std::string_view Peek(std::size_t n) {
    while (end_ - begin_ < n && !ended_) Fill();
    return {buffer_.data() + begin_, std::min(n, end_ - begin_)};
  }
  // At least one and up to n octets, none only at the end of the input.
  std::string_view Some(std::size_t n) {
    while (begin_ == end_ && !ended_) Fill();
    return {buffer_.data() + begin_, std::min(n, end_ - begin_)};
  }
  void Skip(std::size_t n) {
    begin_ += n;
    offset_ += n;
  }
  bool AtEnd() { return Some(1).empty(); }

 private:
  void Fill() {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    const std::size_t got = read_(buffer_.data() + end_, buffer_.size() - end_);
    if (got == 0) ended_ = true;
    end_ += got;
  }

  const DumpRead& read_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool ended_ = false;
  std::uint64_t offset_ = 0;
};

class TStreamDump {
 public:
  TStreamDump(const DumpRead& read, const DumpWrite& write, std::optional<std::uint64_t> size,
              const DumpValueText& value_text)
      : in_(read), write_(write), size_(size), value_text_(value_text) {}

  void Run() {
    while (!in_.AtEnd()) Element(0, std::nullopt);
  }

 private:
  // The node that stands for the element at depth (its names for the
  // error texts and the type name of its identifier).
  TASN1Struct& NodeAt(int depth) {
    while (nodes_.size() <= static_cast<std::size_t>(depth)) nodes_.push_back(ASN1Ref::Create());
    return *nodes_[static_cast<std::size_t>(depth)];
  }

  // `end`: the offset where the enclosing definite-length contents end.
  void Element(int depth, std::optional<std::uint64_t> end) {
    TASN1Struct& node = NodeAt(depth);
    if (depth > MaxNestingDepth()) {
      throw Exception(Fmt("Nesting too deep: %s\r\nmore than %d levels", node.GetNamePath(),
                          MaxNestingDepth()));
    }
    node.SetTypeNameText(
        std::string());  // names in error texts are this element's, as for a fresh node
    const std::uint64_t start = in_.Offset();
    const std::optional<std::uint64_t> limit = end ? end : size_;
    std::size_t window = sizeof(DerHeader::octets);
    if (limit) window = static_cast<std::size_t>(std::min<std::uint64_t>(window, *limit - start));
    const std::string_view peek = in_.Peek(window);
    const auto* first = reinterpret_cast<const std::uint8_t*>(peek.data());
    const std::uint8_t* cursor = first;
    DerHeader h;
    ParseDerHeader(node, cursor, first + peek.size(), h, DerOrigin{first, start});
    const std::uint64_t contents = start + h.size;
    if (limit && h.length > 0 && static_cast<std::uint64_t>(h.length) > *limit - contents) {
      throw EAbort(UnableToLoad(DecodeLocation(node, start, &h),
                                ShortContents(h.length, *limit - contents)));
    }
    if (h.IsReservedTag()) {
      throw Exception(
          Fmt("Invalid format: %s\r\nend-of-contents outside an indefinite-length value",
              DecodeLocation(node, start, &h)));
    }
    node.SetConstructed(h.constructed);
    node.SetCls(h.cls);
    node.SetTag(h.tag);
    in_.Skip(h.size);
    if (!h.constructed) {
      if (h.length == kIndefinite) throw EInvalidTag("Not supported");
      if (h.length == 0 && h.cls == kClsUniversal && h.tag == kTagBitString) {
        throw Exception(
            Fmt("Wrong format: %s\r\nBIT STRING without unused-bits octet", node.GetNamePath()));
      }
      write_(Head(start, h, depth, node));
      Primitive(node, start, static_cast<std::uint64_t>(h.length));
      return;
    }
    const std::string head = LineHead(start, h.size, h.length);
    write_(Head(start, h, depth, node) + " {\n");
    if (h.length == kIndefinite) {
      for (;;) {
        const std::string_view eoc = in_.Peek(2);
        if (eoc.empty() || (limit && in_.Offset() >= *limit)) {
          throw EAbort(UnableToLoad(DecodeLocation(node, start), kNoEndOfContents));
        }
        if (eoc.size() == 2 && eoc[0] == 0 && eoc[1] == 0 &&
            (!limit || *limit - in_.Offset() >= 2)) {
          in_.Skip(2);
          break;
        }
        Element(depth + 1, end);
      }
    } else {
      const std::uint64_t child_end = contents + static_cast<std::uint64_t>(h.length);
      while (in_.Offset() < child_end) Element(depth + 1, child_end);
    }
    write_(ClosingLine(head.size(), depth));
  }

  static std::string Head(std::uint64_t start, const DerHeader& h, int depth,
                          const TASN1Struct& node) {
    return LineHead(static_cast<std::size_t>(start), h.size, h.length) +
           std::string(static_cast<std::size_t>(depth) * 2, ' ') + node.TypeName();
  }

  // The value after the head, then the end of the line.
  void Primitive(TASN1Struct& node, std::uint64_t start, std::uint64_t length) {
    if (length == 0) {
      write_("\n");
      return;
    }
    if (length <= kWholeValue) {
      std::string value;
      value.reserve(static_cast<std::size_t>(length));
      Contents(node, start, length, [&](std::string_view piece) { value += piece; });
      node.SetContents(value);
      write_(" " + (value_text_ ? value_text_(node) : ValueText(node)) + "\n");
      return;
    }
    const bool text = IsTextType(node.Cls(), node.Tag());
    write_(text ? " '" : " ");
    bool first = true;
    Contents(node, start, length, [&](std::string_view piece) {
      if (text) {
        write_(QuotedText(piece));
      } else {
        write_((first ? "" : " ") + OctetsToHex(piece, true));
      }
      first = false;
    });
    write_(text ? "'\n" : "\n");
  }

  template <typename Sink>
  void Contents(const TASN1Struct& node, std::uint64_t start, std::uint64_t length, Sink sink) {
    std::uint64_t left = length;
    while (left > 0) {
      const std::string_view piece =
          in_.Some(static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece)));
      if (piece.empty()) {
        throw EAbort(
            UnableToLoad(DecodeLocation(node, start), ShortContents(length, length - left)));
      }
      sink(piece);
      left -= piece.size();
      in_.Skip(piece.size());
    }
  }

  TDumpReader in_;
  const DumpWrite& write_;
  std::optional<std::uint64_t> size_;
  const DumpValueText& value_text_;
  std::vector<ASN1Ref> nodes_;
};

}  // namespace

void DumpASN1Stream(const DumpRead& read, const DumpWrite& write, std::uint64_t size,
                    const DumpValueText& value_text) {
  TStreamDump(read, write, size == kUnknownDumpSize ? std::nullopt : std::optional(size),
              value_text)
      .Run();
}

}  // namespace halvex
