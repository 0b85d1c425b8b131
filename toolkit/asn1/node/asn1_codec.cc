// Decoding entry points: buffers, strings and streams, and the node's own
// LoadFromStream / LoadFromString.
#include "toolkit/asn1/node/asn1_codec.h"

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/node/internal/der_decoder.h"
#include "toolkit/asn1/node/internal/der_header.h"
#include "toolkit/asn1/node/internal/node_access.h"
#include "toolkit/asn1/node/node_services.h"
#include "toolkit/util/stream.h"
#include "toolkit/util/wipe.h"

namespace halvex {

using asn1_detail::Fmt;

namespace {

// Decodes the element at cursor into node. A ReadOnly node first takes a
// copy of the element as its retained encoding.
std::int64_t DecodeInto(TASN1Struct& node, const std::uint8_t*& cursor, std::int64_t& remaining) {
  PoolEntry lock;
  const std::uint8_t* limit = cursor + remaining;
  if (node.ReadOnly()) {
    // Measured first so that the copy holds exactly this element and not whatever follows it in
    // the caller's buffer.
    std::size_t size = DerDecoder::Measure(node, cursor, limit, 0);
    TRetained* retained = TRetained::Create(cursor, size);
    try {
      // A separate cursor walks the copy. The caller's cursor and remaining count move only after
      // success, so a failed decode leaves both at the element's start.
      const std::uint8_t* inner = retained->data();
      DerDecoder(retained).Element(node, inner, inner + size, 0);
    } catch (...) {
      // What was decoded points into the new encoding, what was not yet
      // into the one before: the node keeps both.
      NodeAccess::HoldRetained(&node, retained, true);
      throw;
    }
    NodeAccess::HoldRetained(&node, retained);
    cursor += size;
    remaining -= static_cast<std::int64_t>(size);
    return static_cast<std::int64_t>(size);
  }
  const std::uint8_t* start = cursor;
  // Without a retained copy the decoder advances the caller's cursor itself, and the distance
  // covered is the size.
  DerDecoder(nullptr).Element(node, cursor, limit, 0);
  auto used = static_cast<std::int64_t>(cursor - start);
  remaining -= used;
  return used;
}

// Reads exactly one element's octets from a stream into out, checking
// every length against what the stream still holds.
class StreamFramer {
 public:
  StreamFramer(Stream& stream, const TASN1Struct& node) : stream_(stream), node_(node) {
    std::int64_t size = stream.Size(), pos = stream.Position();
    // A position at or past the end counts as nothing left, not as a negative amount.
    left_ = size > pos ? size - pos : 0;
    origin_ = static_cast<std::size_t>(pos);
  }

  // Appends the element's octets to out unchanged, header included. Contents of definite length
  // are copied whole without looking inside; only the indefinite form recurses, so depth counts
  // just those levels.
  void Element(std::string& out, int depth, bool first) {
    if (depth > MaxNestingDepth()) {
      throw Exception(Fmt("Nesting too deep: %s\r\nmore than %d levels", node_.GetNamePath(),
                          MaxNestingDepth()));
    }
    // out holds everything read since origin_, so this is the stream position where the current
    // element begins. It serves the error messages.
    const std::size_t at = origin_ + out.size();
    std::uint8_t octet = 0;
    if (!Byte(octet, out)) {
      const std::string message = UnableToLoad(DecodeLocation(node_, at), "no octets left");
      // An input with nothing in it raises a plain Exception, while one that ends within an outer
      // element raises EAbort.
      if (first) throw Exception(message);
      throw EAbort(message);
    }
    auto truncated = [&] {
      return EAbort(UnableToLoad(DecodeLocation(node_, at), "the input ends inside the element"));
    };
    bool constructed = (octet & 0x20) != 0;
    // Low five bits all set announce a tag in the following octets, seven bits each, with the high
    // bit meaning more to come. After 1F, the octets 81 01 give (1 << 7) | 1 = 129. Five octets
    // make 35 bits, which the 64-bit tag holds.
    if ((octet & 0x1F) == 0x1F) {
      std::uint64_t tag = 0;
      for (int count = 0;; ++count) {
        if (count == kMaxTagOctets) throw Exception("Wrong format: tag longer than 5 octets");
        if (!Byte(octet, out)) throw truncated();
        tag = (tag << 7) | (octet & 0x7F);
        if ((octet & 0x80) == 0) break;
      }
      if (tag >= kAnyTag) throw Exception("Wrong format: tag too large");
    }
    if (!Byte(octet, out)) throw truncated();
    // Length octet 80 is the indefinite form: items follow until two zero octets. It is accepted
    // only for constructed elements.
    if (octet == 0x80) {
      if (!constructed) throw EInvalidTag("Not supported");
      for (;;) {
        // The loop has to look ahead to tell an item from the end mark. Cutting out back to this
        // size undoes the look, so the recursive call reads the item's header again and appends it
        // once.
        std::size_t mark = out.size();
        std::uint8_t a = 0, b = 0;
        if (!Byte(a, out)) throw truncated();
        if (a == 0) {
          if (!Byte(b, out)) throw truncated();
          if (b == 0) return;
          // Not end-of-contents: put the two octets back and read the item.
          out.resize(mark);
          Unread(2);
        } else {
          out.resize(mark);
          Unread(1);
        }
        Element(out, depth + 1, false);
      }
    }
    // Below 80 the octet is the length itself. Above it, the low bits count the length octets: 82
    // 01 00 means two octets and a length of 256. At most four are taken, so the shift cannot lose
    // bits.
    std::uint32_t length = octet;
    if (octet > 0x80) {
      int count = octet & 0x7F;
      if (count > 4) throw EAbort(TooLargeMessage(DecodeLocation(node_, at), 8 * count));
      length = 0;
      for (int i = 0; i < count; ++i) {
        if (!Byte(octet, out)) throw truncated();
        length = (length << 8) | octet;
      }
      if (length > 0x7FFFFFFFu) throw EAbort(TooLargeMessage(DecodeLocation(node_, at), 32));
    }
    // Tested before out grows, so a length larger than the rest of the stream fails without
    // allocating for it.
    if (static_cast<std::int64_t>(length) > left_) {
      throw EAbort(UnableToLoad(DecodeLocation(node_, at),
                                ShortContents(length, static_cast<std::uint64_t>(left_))));
    }
    std::size_t contents = out.size();
    out.resize(contents + length);
    if (length > 0) stream_.ReadBuffer(out.data() + contents, length);
    // The contents bypass Byte, which otherwise keeps this count, so it is lowered here.
    left_ -= length;
  }

 private:
  bool Byte(std::uint8_t& octet, std::string& out) {
    if (left_ <= 0 || stream_.Read(&octet, 1) != 1) return false;
    --left_;
    out += static_cast<char>(octet);
    return true;
  }

  // Needs a stream that can seek backwards. It restores only the position and the count; the
  // caller shortens out itself.
  void Unread(std::int64_t count) {
    stream_.Seek(-count, SeekOrigin::Current);
    left_ += count;
  }

  Stream& stream_;
  const TASN1Struct& node_;
  std::int64_t left_ = 0;
  std::size_t origin_ = 0;  // stream position of the element's first octet
};

std::int64_t StreamInto(Stream& stream, TASN1Struct& target);

}  // namespace

std::int64_t ASN1FromBuffer(const std::uint8_t*& cursor, std::int64_t& remaining, ASN1Ref& node) {
  // A node passed in is decoded into as it stands, with the type it has; a new one is made only
  // for an empty reference.
  if (!node) node = ASN1Ref::Create();
  return DecodeInto(*node, cursor, remaining);
}

// Decodes the first element only. Octets after it raise no error here, so a caller that must
// refuse them compares the result with der.size().
std::int64_t ASN1FromString(std::string_view der, ASN1Ref& node) {
  const auto* cursor = reinterpret_cast<const std::uint8_t*>(der.data());
  auto remaining = static_cast<std::int64_t>(der.size());
  return ASN1FromBuffer(cursor, remaining, node);
}

std::int64_t ASN1FromStream(Stream& stream, ASN1Ref& node) {
  if (!node) node = ASN1Ref::Create();
  return StreamInto(stream, *node);
}

namespace {

std::int64_t StreamInto(Stream& stream, TASN1Struct& target) {
  TASN1Struct* node = &target;
  PoolEntry lock;
  std::string octets;
  try {
    // The whole element is collected before decoding starts, so the node is untouched if the
    // stream turns out to be cut short.
    StreamFramer(stream, *node).Element(octets, 0, true);
  } catch (...) {
    WipeString(octets);
    throw;
  }
  auto size = static_cast<std::int64_t>(octets.size());
  if (node->ReadOnly()) {
    TRetained* retained = TRetained::Create(octets.data(), octets.size());
    // The retained copy now holds the encoding, so the working string is wiped before decoding and
    // needs no cleanup if that throws.
    WipeString(octets);
    try {
      const std::uint8_t* cursor = retained->data();
      DerDecoder(retained).Element(*node, cursor, cursor + retained->size(), 0);
    } catch (...) {
      // Fields decoded before the error already point into the new encoding, so the node must hold
      // it even though the load failed.
      NodeAccess::HoldRetained(node, retained, true);
      throw;
    }
    NodeAccess::HoldRetained(node, retained);
    return size;
  }
  try {
    const auto* cursor = reinterpret_cast<const std::uint8_t*>(octets.data());
    DerDecoder(nullptr).Element(*node, cursor, cursor + octets.size(), 0);
  } catch (...) {
    WipeString(octets);
    throw;
  }
  WipeString(octets);
  return size;
}

}  // namespace

std::int64_t TASN1Struct::LoadFromStream(Stream& stream, int format) {
  // Only format 2 reads module text, through the compiler service; any other value is decoded as
  // an encoded element.
  if (format == 2) {
    TModuleCompilerService* compiler = ModuleCompilerService();
    if (compiler == nullptr)
      throw Exception("LoadFromStream: the ASN.1 module compiler is not available");
    return compiler->LoadModule(*this, stream);
  }
  return StreamInto(stream, *this);
}

void TASN1Struct::LoadFromString(std::string_view der) {
  const auto* cursor = reinterpret_cast<const std::uint8_t*>(der.data());
  auto remaining = static_cast<std::int64_t>(der.size());
  // The size is dropped, so octets after the first element go unnoticed by the caller.
  DecodeInto(*this, cursor, remaining);
}

void TASN1Struct::DecodeSharedSpan(TASN1Struct& source) {
  PoolEntry lock;
  TRetained* retained = RetainedOf(&source);
  std::string_view span = source.SourceSpan();
  const auto* cursor = reinterpret_cast<const std::uint8_t*>(span.data());
  // HoldRetained takes over one count, as it does for a freshly created encoding. This one still
  // belongs to source, so an extra count is taken to hand over, on success and on failure alike.
  if (retained != nullptr) retained->Retain();
  try {
    DerDecoder(retained).Element(*this, cursor, cursor + span.size(), 0);
  } catch (...) {
    if (retained != nullptr) NodeAccess::HoldRetained(this, retained, true);
    throw;
  }
  if (retained != nullptr) NodeAccess::HoldRetained(this, retained);
}

}  // namespace halvex
