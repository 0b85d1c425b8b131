// DER encoding of nodes: identifiers and lengths, re-emission of unchanged
// ReadOnly spans, DEFAULT omission, CalculateLength, IsEmpty and SortSET.
#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/node/internal/node_access.h"
#include "toolkit/asn1/node/node_services.h"
#include "toolkit/util/stream.h"
#include "toolkit/util/wipe.h"

namespace halvex {

namespace {

// An encoding failure already reported with the field that caused it.
class ESaveFailure : public Exception {
 public:
  using Exception::Exception;
};

const char* ClassName(const std::exception& e) {
  if (dynamic_cast<const EInvalidTag*>(&e)) return "EInvalidTag";
  if (dynamic_cast<const EAbort*>(&e)) return "EAbort";
  if (dynamic_cast<const EAssertionFailed*>(&e)) return "EAssertionFailed";
  if (dynamic_cast<const Exception*>(&e)) return "Exception";
  return "std::exception";
}

bool ReEmits(const TASN1Struct& node) {
  return node.ReadOnly() && !node.Modified() && !node.SourceSpan().empty();
}

}  // namespace

std::string EncodeIdentifier(std::uint8_t cls, bool constructed, std::uint32_t tag) {
  std::string out;
  std::uint8_t first = static_cast<std::uint8_t>((cls & 0xC0) | (constructed ? 0x20 : 0));
  if (tag <= 30) {
    out += static_cast<char>(first | tag);
    return out;
  }
  out += static_cast<char>(first | 0x1F);
  char groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<char>(tag & 0x7F);
    tag >>= 7;
  } while (tag != 0);
  while (n-- > 0) out += static_cast<char>(groups[n] | (n > 0 ? 0x80 : 0));
  return out;
}

std::string EncodeLength(std::int32_t length) {
  std::string out;
  if (length == kIndefinite) return std::string(1, '\x80');
  auto value = static_cast<std::uint32_t>(length);
  if (value < 128) return std::string(1, static_cast<char>(value));
  int count = value < 0x100 ? 1 : value < 0x10000 ? 2 : value < 0x1000000 ? 3 : 4;
  out += static_cast<char>(0x80 | count);
  for (int i = count - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

class DerEncoder {
 public:
  explicit DerEncoder(std::string& out) : out_(out) {}

  void Element(TASN1Struct& node, bool honour_default = true) {
    try {
      Write(node, honour_default);
    } catch (const ESaveFailure&) {
      throw;
    } catch (const std::exception& e) {
      throw ESaveFailure("ASN1ToStream: Could not save field " + node.VarName() + "\r\n" +
                         ClassName(e) + ": " + e.what());
    }
  }

  // Encoded size of an item inside its owner's contents (-1: indefinite).
  static std::int64_t ItemSize(TASN1Struct& item) {
    if (ReEmits(item)) return static_cast<std::int64_t>(item.SourceSpan().size());
    std::int32_t length = item.Length();
    if (length == kIndefinite) return -1;
    return static_cast<std::int64_t>(
               EncodeIdentifier(item.Cls(), item.Constructed(), item.Tag()).size() +
               EncodeLength(length).size()) +
           length;
  }

 private:
  void Write(TASN1Struct& node, bool honour_default) {
    // The DEFAULT test comes first: a field that was absent from the input
    // holds its default decoded from DefaultValue (in ReadOnly mode with a
    // span of its own), and DER never writes a value equal to its default.
    if (honour_default && node.HasDefault()) {
      std::string body;
      DerEncoder(body).Element(node, false);
      if (body != node.DefaultValue()) out_ += body;
      WipeString(body);
      return;
    }
    if (ReEmits(node)) {
      out_.append(node.SourceSpan());
      return;
    }
    if (node.ChoiceCount() > 0 && node.ChoiceTypeName().empty() && node.Length() == 0 &&
        node.Tag() == 0 && node.Cls() == 0) {
      node.SelectChoice(0);
    }
    std::string header = EncodeIdentifier(node.Cls(), node.Constructed(), node.Tag());
    header += EncodeLength(node.Length());
    node.FHeaderLength = static_cast<std::uint8_t>(std::min<std::size_t>(header.size(), 12));
    if (TNodeExtra* extra = NodeAccess::Extra(&node)) extra->header_stored = false;
    out_ += header;
    if (node.Constructed()) {
      for (std::int32_t i = 0, n = node.ItemCount(); i < n; ++i) {
        TASN1Struct& item = *node.Items(i);
        if (item.Optional() && item.IsEmpty()) continue;
        Element(item);
      }
      if (node.Length() == kIndefinite) out_.append(2, '\0');
      return;
    }
    if (node.Length() == kIndefinite) {
      std::string_view all(
          reinterpret_cast<const char*>(node.Contents()),
          node.Contents() ? std::strlen(reinterpret_cast<const char*>(node.Contents())) : 0);
      out_.append(all);
      out_.append(2, '\0');
      return;
    }
    std::string_view contents = node.ContentView();
    out_.append(contents);
    if (contents.size() < static_cast<std::size_t>(node.Length())) {
      out_.append(static_cast<std::size_t>(node.Length()) - contents.size(), '\0');
    }
  }

  std::string& out_;
};

// A primitive is empty when it holds no contents at all. A zero-length
// value that was decoded or set (a NULL, an empty string) is a value: an
// OPTIONAL field holding one is written back, not dropped.
bool TASN1Struct::IsEmpty() const {
  if (!Constructed()) return FContents == nullptr;
  if ((FFlags & kHasItemList) == 0 || FItems == nullptr || FItems->count == 0) return true;
  return std::all_of(FItems->begin(), FItems->end(),
                     [](const TASN1Struct* i) { return i->IsEmpty(); });
}

std::int32_t TASN1Struct::CalculateLength() {
  if (!Constructed()) return FLength;
  // An unchanged node is written as it was read: its length is the one
  // its header gives (a span is header + Length, or indefinite).
  if (ReEmits(*this)) return FLength;
  std::int64_t sum = 0;
  bool indefinite = false;
  for (std::int32_t i = 0, n = std::max(ItemCount(), 0); i < n; ++i) {
    TASN1Struct* item = FItems->slots[i];
    if (item->Optional() && item->IsEmpty()) continue;
    item->CalculateLength();
    // As in the encoder: an item equal to its default is left out, whether
    // it would be re-emitted from a span or encoded afresh.
    if (item->HasDefault()) {
      std::string body;
      DerEncoder(body).Element(*item, false);
      if (body != item->DefaultValue()) sum += static_cast<std::int64_t>(body.size());
      WipeString(body);
      continue;
    }
    std::int64_t size = DerEncoder::ItemSize(*item);
    if (size < 0) {
      indefinite = true;
    } else {
      sum += size;
    }
  }
  if (FLength == kIndefinite || indefinite) {
    FLength = kIndefinite;
  } else {
    HALVEX_ASSERT("Asn1", sum <= 0x7FFFFFFF, "Internal error");
    FLength = static_cast<std::int32_t>(sum);
  }
  return FLength;
}

void TASN1Struct::SortSET() {
  for (std::int32_t i = 0, n = std::max(ItemCount(), 0); i < n; ++i) FItems->slots[i]->SortSET();
  if (EffectiveTag() != kTagSet || FType->Template == nullptr || ItemCount() <= 1) return;
  CalculateLength();
  std::vector<std::string> encodings;
  encodings.reserve(FItems->count);
  for (TASN1Struct* item : *FItems) {
    std::string one;
    DerEncoder(one).Element(*item);
    encodings.push_back(std::move(one));
  }
  std::vector<std::string> sorted = encodings;
  std::stable_sort(sorted.begin(), sorted.end());
  bool changed = sorted != encodings;
  if (changed) {
    std::string all = EncodeIdentifier(FCls, Constructed(), FTag) + EncodeLength(FLength);
    for (const std::string& e : sorted) all += e;
    if (FLength == kIndefinite) all.append(2, '\0');
    LoadFromString(all);
    WipeString(all);
    if (FOwner != nullptr) FOwner->MarkModified();
  }
  for (auto& e : encodings) WipeString(e);
  for (auto& e : sorted) WipeString(e);
}

namespace {

// Encodes node after calculating its lengths. An indefinite node keeps its
// form, but the definite nodes below it are still brought up to date.
std::string EncodeNode(TASN1Struct& node) {
  node.CalculateLength();
  std::string out;
  DerEncoder(out).Element(node);
  return out;
}

}  // namespace

std::string TASN1Struct::EncodeToString() { return EncodeNode(*this); }

void TASN1Struct::SetAsDefault() {
  bool had_default = HasDefault();
  SetHasDefault(false);  // the encoding itself, not its omission
  std::string encoding = EncodeNode(*this);
  SetHasDefault(had_default);
  if (IsEmpty()) return;
  SetDefaultValue(encoding);
  SetHasDefault(true);
  WipeString(encoding);
}

std::int64_t ASN1ToStream(TASN1Struct& node, Stream& stream) {
  std::string out = EncodeNode(node);
  stream.WriteBuffer(out.data(), out.size());
  auto size = static_cast<std::int64_t>(out.size());
  WipeString(out);
  return size;
}

std::int64_t EncodeToBuffer(TASN1Struct& node, std::uint8_t*& cursor, std::int64_t& remaining) {
  std::string out = EncodeNode(node);
  auto size = static_cast<std::int64_t>(out.size());
  if (size > remaining) {
    WipeString(out);
    throw Exception("EncodeToBuffer: buffer too small for field " + node.VarName());
  }
  std::memcpy(cursor, out.data(), out.size());
  cursor += size;
  remaining -= size;
  WipeString(out);
  return size;
}

std::int64_t TASN1Struct::SaveToStream(Stream& stream, int format,
                                       std::vector<std::string>* written_names) {
  if (format & 2) {
    TModuleCompilerService* compiler = ModuleCompilerService();
    if (compiler == nullptr)
      throw Exception("SaveToStream: the ASN.1 module compiler is not available");
    return compiler->SaveModule(*this, stream, format, written_names);
  }
  const std::uint8_t* span = SpanStart();
  if (ReadOnly() && !Modified() && span != nullptr && FLength >= 0 &&
      SpanLength() == FHeaderLength + static_cast<std::uint32_t>(FLength)) {
    stream.WriteBuffer(span, SpanLength());
    return SpanLength();
  }
  if (!ReadOnly()) return ASN1ToStream(*this, stream);
  // A ReadOnly node keeps its new encoding; unchanged descendants still
  // point into the old one, which the new one keeps alive.
  std::string out = EncodeNode(*this);
  TRetained* retained = TRetained::Create(out.data(), out.size());
  WipeString(out);
  retained->KeepPrevious(RetainedOf(this));
  NodeAccess::HoldRetained(this, retained);
  SetSpan(retained->data(), static_cast<std::uint32_t>(retained->size()));
  stream.WriteBuffer(retained->data(), retained->size());
  return static_cast<std::int64_t>(retained->size());
}

}  // namespace halvex
