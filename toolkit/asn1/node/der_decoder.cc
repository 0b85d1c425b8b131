#include "toolkit/asn1/node/internal/der_decoder.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/internal/node_access.h"
#include "toolkit/asn1/node/node_services.h"
#include "toolkit/util/wipe.h"

namespace halvex {

using asn1_detail::Fmt;

namespace {

std::atomic<int> g_max_depth{64};

bool IsBitString(const TASN1Struct& node) {
  if (node.Cls() == kClsUniversal) return node.Tag() == kTagBitString;
  return node.Implicit() && node.ImplicitTag() == kTagBitString;
}

bool IsOpenType(const TASN1Struct& node) {
  return node.TypeIdentified || (node.Template() != nullptr && node.Template()->TypeIdentified);
}

bool IsListType(const TASN1Struct& node) {
  return node.Template() != nullptr && !node.Template()->TypeIdentified;
}

std::string WithoutImplicit(std::string name) {
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  std::size_t pos = upper.find(" IMPLICIT");
  if (pos != std::string::npos) name.erase(pos, 9);
  return name;
}

// Whether alternative accepts an incoming identifier. Only a CHOICE
// alternative (a private copy) selects inside itself; plain alternatives,
// which may be shared with the type's template, are left unchanged.
bool Accepts(TASN1Struct* alternative, const DerHeader& h) {
  if (alternative->ChoiceCount() > 0)
    return alternative->TrySelectChoice(h.cls, h.constructed, h.tag);
  if (alternative->Cls() == kClsUniversal && alternative->Tag() == kAnyTag) return true;
  return alternative->Cls() == h.cls && alternative->Constructed() == h.constructed &&
         alternative->Tag() == h.tag;
}

[[noreturn]] void TooDeep(const TASN1Struct& node) {
  throw Exception(
      Fmt("Nesting too deep: %s\r\nmore than %d levels", node.GetNamePath(), g_max_depth.load()));
}

// A recursive field takes its type when a value arrives for it.
void ResolvePending(TASN1Struct& node, std::size_t offset) {
  TModuleCompilerService* compiler = ModuleCompilerService();
  if (compiler != nullptr && compiler->ResolvePendingType(node)) return;
  throw Exception(
      Fmt("Type %s is not registered: %s", node.TypeIdentifier, DecodeLocation(node, offset)));
}

}  // namespace

int MaxNestingDepth() noexcept { return g_max_depth; }
void SetMaxNestingDepth(int levels) noexcept { g_max_depth = levels < 1 ? 1 : levels; }

bool DerDecoder::AtEndOfContents(const std::uint8_t* cursor, const std::uint8_t* limit) const {
  return limit - cursor >= 2 && cursor[0] == 0 && cursor[1] == 0;
}

void DerDecoder::MissingEndOfContents(const TASN1Struct& node, const std::uint8_t* element) const {
  throw EAbort(UnableToLoad(DecodeLocation(node, origin_.Of(element)), kNoEndOfContents));
}

std::size_t DerDecoder::Measure(const TASN1Struct& node, const std::uint8_t* cursor,
                                const std::uint8_t* limit, int depth, const DerOrigin& origin) {
  if (depth > g_max_depth) TooDeep(node);
  DerOrigin from = origin;
  if (from.start == nullptr) from.start = cursor;
  const std::uint8_t* start = cursor;
  DerHeader h;
  ReadDerHeader(node, cursor, limit, h, from);
  if (h.length != kIndefinite) return h.size + static_cast<std::size_t>(h.length);
  if (!h.constructed) throw EInvalidTag("Not supported");
  for (;;) {
    if (cursor >= limit) {
      throw EAbort(UnableToLoad(DecodeLocation(node, from.Of(start)), kNoEndOfContents));
    }
    if (limit - cursor >= 2 && cursor[0] == 0 && cursor[1] == 0) {
      cursor += 2;
      break;
    }
    cursor += Measure(node, cursor, limit, depth + 1, from);
  }
  return static_cast<std::size_t>(cursor - start);
}

void DerDecoder::PrepareSelection(TASN1Struct& node) {
  if (IsOpenType(node)) {
    node.TypeIdentify();
    TASN1Struct* holder = node.AlternativeHolder();
    TASN1Struct* alt = node.ChoiceIndex >= 0 && node.ChoiceIndex < holder->ChoiceCount()
                           ? holder->Choices(node.ChoiceIndex)
                           : nullptr;
    if (alt == nullptr || alt->ChoiceCount() > 0) NodeAccess::SetRawTag(&node, kAnyTag);
  } else if (node.ChoiceCount() > 0) {
    NodeAccess::SetRawTag(&node, kAnyTag);
  }
}

void DerDecoder::ResolveChoice(TASN1Struct& node, const DerHeader& h) {
  if (IsOpenType(node)) {
    TASN1Struct* holder = node.AlternativeHolder();
    if (node.ChoiceIndex < 0 || node.ChoiceIndex >= holder->ChoiceCount()) return;
    TASN1Struct* alt = holder->Choices(node.ChoiceIndex);
    if (alt->ChoiceCount() == 0) return;
    if (!alt->TrySelectChoice(h.cls, h.constructed, h.tag)) {
      throw EInvalidTag(Fmt("Choice not registred for type %s:\r\nTag: %d\r\nCls: %d",
                            node.TypeName, static_cast<std::int32_t>(h.tag), h.cls));
    }
    std::int32_t index = node.ChoiceIndex;
    node.ApplyAlternative(alt);
    node.ChoiceIndex = index;
    return;
  }
  if (node.ChoiceCount() == 0) return;
  // The node's own tag is "any" here, so only an alternative can match.
  if (node.TrySelectChoice(h.cls, h.constructed, h.tag)) return;
  throw EInvalidTag(Fmt("Choice not registred for type %s:\r\nTag: %d\r\nCls: %d", node.TypeName,
                        static_cast<std::int32_t>(h.tag), h.cls));
}

void DerDecoder::ApplyHeader(TASN1Struct& node, const DerHeader& h) {
  if (node.Typed && node.Tag() != kAnyTag) {
    if (h.cls != node.Cls() || h.constructed != node.Constructed()) {
      throw EInvalidTag("Wrong format: " + node.GetNamePath());
    }
    if (h.tag != node.Tag()) {
      throw EInvalidTag(Fmt("Wrong format: %s\r\nTag: %d - %d expected", node.GetNamePath(),
                            static_cast<std::int32_t>(h.tag),
                            static_cast<std::int32_t>(node.Tag())));
    }
  } else {
    node.SetConstructed(h.constructed);
    node.SetCls(h.cls);
    node.SetTag(h.tag);
  }
}

void DerDecoder::Element(TASN1Struct& node, const std::uint8_t*& cursor, const std::uint8_t* limit,
                         int depth) {
  if (depth > g_max_depth) TooDeep(node);
  NodePool& pool = NodePool::Running();
  std::size_t created_before = pool.CreatedCount();
  if (depth == 0 && retry_budget_ == 0) {
    retry_budget_ = 8 * static_cast<std::size_t>(limit - cursor) + 4096;
  }
  if (origin_.start == nullptr) origin_.start = cursor;
  if (node.TypeReferencePending) ResolvePending(node, origin_.Of(cursor));
  PrepareSelection(node);
  const std::uint8_t* start = cursor;
  DerHeader h;
  ReadDerHeader(node, cursor, limit, h, origin_);
  if (h.IsReservedTag()) {
    // 00 00 ends an indefinite-length value and is taken there; anywhere
    // else universal tag 0 is malformed (X.690 8.1.5).
    throw Exception(Fmt("Invalid format: %s\r\nend-of-contents outside an indefinite-length value",
                        DecodeLocation(node, origin_.Of(start), &h)));
  }
  ResolveChoice(node, h);
  const std::uint8_t* contents = cursor;
  for (;;) {
    try {
      Contents(node, h, cursor, limit, depth);
      break;
    } catch (const Exception&) {
      // An alternative declared [n] IMPLICIT X with X constructed has a
      // twin with the same identifier (the explicit form [n] { X }); only
      // the contents tell them apart, so the twin gets its turn when the
      // first reading fails.
      std::int32_t twin = NextTwin(node, h);
      std::size_t cost = h.length == kIndefinite ? static_cast<std::size_t>(limit - contents)
                                                 : static_cast<std::size_t>(h.length);
      if (twin < 0 || cost > retry_budget_) throw;
      retry_budget_ -= cost;
      node.SelectChoice(twin);
      cursor = contents;
    }
  }
  node.NodeCount = static_cast<std::uint32_t>(pool.CreatedCount() - created_before);
  if (retained_ && node.FReadOnly) {
    node.FRetained = retained_;
    node.FOwnsRetained = false;  // the entry point marks the root that owns it
    node.FSpan = start;
    node.FSpanLength = static_cast<std::uint32_t>(cursor - start);
    node.FModified = false;
  } else if (!node.FOwnsRetained) {
    node.FSpan = nullptr;
    node.FSpanLength = 0;
  }
}

void DerDecoder::Contents(TASN1Struct& node, const DerHeader& h, const std::uint8_t*& cursor,
                          const std::uint8_t* limit, int depth) {
  bool any_element = !node.Typed || node.Tag() == kAnyTag;
  ApplyHeader(node, h);
  std::memcpy(node.FHeader, h.octets, h.size);
  node.FHeaderLength = h.size;
  node.FDecodeField = -1;
  node.FDecodeChecked = -1;
  if (!h.constructed) {
    if (h.length == kIndefinite) throw EInvalidTag("Not supported");
    if (h.length == 0 && IsBitString(node)) {
      throw Exception(
          Fmt("Wrong format: %s\r\nBIT STRING without unused-bits octet", node.GetNamePath()));
    }
    node.FLength = h.length;
    Primitive(node, cursor);
  } else {
    node.FLength = h.length;
    Constructed(node, any_element, cursor, limit, depth);
  }
}

std::int32_t DerDecoder::NextTwin(TASN1Struct& node, const DerHeader& h) {
  if (node.ChoiceCount() == 0 || IsOpenType(node) || node.ChoiceIndex < 0) return -1;
  for (std::int32_t i = node.ChoiceIndex + 1; i < node.ChoiceCount(); ++i) {
    TASN1Struct* alt = node.Choices(i);
    if (alt->VarName == node.ChoiceVarName && alt->ChoiceCount() == 0 && alt->Cls() == h.cls &&
        alt->Constructed() == h.constructed && alt->Tag() == h.tag) {
      return i;
    }
  }
  return -1;
}

void DerDecoder::Primitive(TASN1Struct& node, const std::uint8_t*& cursor) {
  auto length = static_cast<std::size_t>(node.FLength);
  if (retained_ && node.FReadOnly) {
    WipeBytes(node.FOwnedContents);
    node.FContents = cursor;
  } else {
    WipeBytes(node.FOwnedContents);
    node.FOwnedContents.assign(cursor, cursor + length);
    node.FOwnedContents.push_back(0);
    node.FContents = node.FOwnedContents.data();
  }
  cursor += length;
}

void DerDecoder::Constructed(TASN1Struct& node, bool any_element, const std::uint8_t*& cursor,
                             const std::uint8_t* limit, int depth) {
  bool indefinite = node.FLength == kIndefinite;
  const std::uint8_t* end = indefinite ? limit : cursor + node.FLength;
  const std::uint8_t* element = cursor - node.FHeaderLength;
  if (IsListType(node) && node.Typed && !any_element) {
    List(node, element, cursor, end, indefinite, depth + 1);
  } else if (node.Typed && !any_element && node.ItemCount() > 0) {
    Sequence(node, element, cursor, end, indefinite, depth + 1);
  } else {
    Untyped(node, element, cursor, end, indefinite, depth + 1);
  }
  // Every child is bounded by the contents, so only a shortfall is left.
  if (!indefinite && cursor != end) throw Exception("Invalid format: " + node.GetNamePath());
}

void DerDecoder::Untyped(TASN1Struct& node, const std::uint8_t* element,
                         const std::uint8_t*& cursor, const std::uint8_t* end, bool indefinite,
                         int depth) {
  node.AllocContents(0);
  for (;;) {
    if (indefinite) {
      if (cursor >= end) MissingEndOfContents(node, element);
      if (AtEndOfContents(cursor, end)) {
        cursor += 2;
        return;
      }
    } else if (cursor >= end) {
      return;
    }
    TASN1Struct* item = NewChild(&node, node.FReadOnly, node.KeepDecodedMarkers);
    node.FItems.push_back(item);
    Element(*item, cursor, end, depth);
  }
}

void DerDecoder::List(TASN1Struct& node, const std::uint8_t* element, const std::uint8_t*& cursor,
                      const std::uint8_t* end, bool indefinite, int depth) {
  std::int32_t decoded = 0;
  for (;;) {
    if (indefinite) {
      if (cursor >= end) MissingEndOfContents(node, element);
      if (AtEndOfContents(cursor, end)) {
        cursor += 2;
        break;
      }
    } else if (cursor >= end) {
      break;
    }
    TASN1Struct* item = decoded < node.ItemCount() ? node.Items(decoded) : node.AddItem();
    ++decoded;
    Element(*item, cursor, end, depth);
  }
  node.AllocContents(decoded);
}

bool DerDecoder::Matches(TASN1Struct& field, const DerHeader& h, bool last) {
  if (IsOpenType(field)) {
    field.TypeIdentify();
    TASN1Struct* holder = field.AlternativeHolder();
    if (field.ChoiceIndex >= 0 && field.ChoiceIndex < holder->ChoiceCount() &&
        Accepts(holder->Choices(field.ChoiceIndex), h)) {
      return true;
    }
  } else if (field.ChoiceCount() > 0) {
    return field.TrySelectChoice(h.cls, h.constructed, h.tag);
  }
  if (field.Cls() == h.cls && field.Tag() == h.tag && field.Constructed() == h.constructed) {
    return true;
  }
  return field.Tag() == kAnyTag && last;
}

void TakeDefaultValue(TASN1Struct& field) {
  if (field.DefaultValue.empty()) return;
  field.LoadFromString(field.DefaultValue);
}

void ClearOptionalField(TASN1Struct& field) {
  if (field.ChoiceCount() > 0 && !field.TypeIdentified) {
    field.SelectChoice(-1);
    NodeAccess::SetRawCls(&field, kClsUniversal);
    NodeAccess::SetRawTag(&field, kAnyTag);
    field.DisposeContent();
    if (field.Constructed()) NodeAccess::SetHasItemList(&field, true);
    return;
  }
  if (!field.Constructed()) {
    WipeBytes(NodeAccess::OwnedContents(&field));
    NodeAccess::ClearContents(&field);
    return;
  }
  if (field.Template() != nullptr) {
    field.AllocContents(0);
  } else {
    for (std::int32_t i = 0; i < field.ItemCount(); ++i) ClearOptionalField(*field.Items(i));
  }
  NodeAccess::ClearSpan(&field);
  NodeAccess::SetRawLength(&field, 0);
}

void DerDecoder::Absent(TASN1Struct& field) {
  if (field.HasDefault) {
    TakeDefaultValue(field);
  } else if (field.Optional) {
    ClearOptionalField(field);
  }
}

void DerDecoder::Field(TASN1Struct& owner, std::int32_t index, const std::uint8_t*& cursor,
                       const std::uint8_t* limit, int depth) {
  TASN1Struct& field = *owner.Items(index);
  bool fallback = field.Cls() != kClsUniversal && field.Implicit();
  const std::uint8_t* start = cursor;
  try {
    Element(field, cursor, limit, depth);
  } catch (const EInvalidTag&) {
    if (!fallback) throw;
    cursor = start;
    ExplicitFallback(owner, index, cursor, limit, depth);
  }
  if (owner.KeepDecodedMarkers) {
    TASN1Struct& decoded = *owner.Items(index);
    decoded.Optional = false;
    decoded.HasDefault = false;
    decoded.DefaultValue.clear();
  }
}

void DerDecoder::ExplicitFallback(TASN1Struct& owner, std::int32_t index,
                                  const std::uint8_t*& cursor, const std::uint8_t* limit,
                                  int depth) {
  TASN1Struct* field = owner.Items(index);
  const std::uint8_t* peek = cursor;
  DerHeader h;
  ReadDerHeader(*field, peek, limit, h, origin_);
  if (!h.constructed) throw EInvalidTag("Wrong format: " + field->GetNamePath());
  TASN1Struct* wrapper = NewChild(&owner, owner.FReadOnly, owner.KeepDecodedMarkers);
  ASN1Ref hold(wrapper);
  wrapper->Release();  // hold owns the one reference until the swap below
  NodeAccess::SetRawConstructed(wrapper, true);
  NodeAccess::SetHasItemList(wrapper, true);
  NodeAccess::SetRawCls(wrapper, h.cls);
  NodeAccess::SetRawTag(wrapper, h.tag);
  wrapper->VarName = field->VarName;
  wrapper->Optional = field->Optional;
  wrapper->DefaultValue = field->DefaultValue;
  wrapper->HasDefault = field->HasDefault;
  wrapper->ChoiceTypeName = field->ChoiceTypeName;
  wrapper->ChoiceVarName = field->ChoiceVarName;
  wrapper->Typed = field->Typed;
  wrapper->ModuleName = field->ModuleName;
  wrapper->TypeName = WithoutImplicit(field->TypeName);
  wrapper->AllocContents(1);
  TASN1Struct* inner = wrapper->Items(0);
  inner->CopyTypeInfo(field, false);
  inner->SetChoiceCount(0);
  NodeAccess::SetRawTag(inner, field->ImplicitTag());
  NodeAccess::SetRawCls(inner, kClsUniversal);
  inner->TypeName = field->ImplicitTypeName;
  inner->SetImplicit(false);
  inner->VarName.clear();
  inner->Optional = false;
  inner->HasDefault = false;
  inner->DefaultValue.clear();
  // The wrapper takes the field's place in its owner.
  wrapper->AddRef();
  NodeAccess::ItemList(&owner)[static_cast<std::size_t>(index)] = wrapper;
  NodeAccess::ReleaseChild(&owner, field);
  Element(*wrapper, cursor, limit, depth);
}

void DerDecoder::Sequence(TASN1Struct& node, const std::uint8_t* element,
                          const std::uint8_t*& cursor, const std::uint8_t* end, bool indefinite,
                          int depth) {
  const std::int32_t fields = node.ItemCount();
  std::int32_t f = 0;
  bool closed = false;
  auto input_left = [&]() {
    if (closed) return false;
    if (!indefinite) return cursor < end;
    if (cursor >= end) MissingEndOfContents(node, element);
    if (AtEndOfContents(cursor, end)) {
      cursor += 2;
      closed = true;
      return false;
    }
    return true;
  };
  // Mandatory fields at the front are decoded directly.
  while (f < fields && !node.Items(f)->Optional && !node.Items(f)->HasDefault && input_left()) {
    Field(node, f, cursor, end, depth);
    ++f;
  }
  node.FDecodeField = f;
  while (input_left()) {
    const std::uint8_t* peek = cursor;
    DerHeader h;
    // The element read is one of the node's fields, not yet known which.
    DerOrigin item = origin_;
    item.inside = true;
    ReadDerHeader(node, peek, end, h, item);
    if (f >= fields) throw Exception("Invalid format: " + node.GetNamePath());
    bool taken = false;
    while (f < fields && !taken) {
      TASN1Struct& field = *node.Items(f);
      bool last = f == fields - 1;
      // An untagged recursive field shows its tag once it has its type.
      if (field.TypeReferencePending && field.Tag() == kAnyTag) {
        ResolvePending(field, origin_.Of(cursor));
      }
      if (Matches(field, h, last)) {
        Field(node, f, cursor, end, depth);
        taken = true;
      } else if (field.Cls() == h.cls && h.cls != kClsUniversal && field.Tag() == h.tag &&
                 !field.Constructed() && h.constructed) {
        ExplicitFallback(node, f, cursor, end, depth);
        if (node.KeepDecodedMarkers) {
          node.Items(f)->Optional = false;
          node.Items(f)->HasDefault = false;
          node.Items(f)->DefaultValue.clear();
        }
        taken = true;
      } else if (field.HasDefault || field.Optional) {
        Absent(field);
      } else {
        throw Exception(Fmt("Syntax error:\r\nTag %d - %d expected\r\nCls %d - %d expected",
                            static_cast<std::int32_t>(h.tag),
                            static_cast<std::int32_t>(field.Tag()), h.cls, field.Cls()));
      }
      ++f;
      node.FDecodeField = f;
    }
  }
  for (; f < fields; ++f) {
    TASN1Struct& field = *node.Items(f);
    if (field.HasDefault || field.Optional) {
      Absent(field);
    } else {
      throw Exception(Fmt("Syntax error:\r\nTag %d expected\r\nCls %d expected",
                          static_cast<std::int32_t>(field.Tag()), field.Cls()));
    }
  }
  node.FDecodeField = -1;
}

}  // namespace halvex
