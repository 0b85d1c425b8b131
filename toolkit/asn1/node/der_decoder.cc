/*
 * Decodes BER and DER octets into a tree of TASN1Struct nodes by recursive descent. Element
 * settles a node's type and choice, reads the header and calls Contents, which stores a primitive
 * value or lets Constructed pick List, Sequence or Untyped; those decode the children one level
 * deeper, and children without a type take the shorter PlainElement path. The cursor is passed by
 * reference and moves past what was read; code that retries a reading puts it back first. When
 * retained_ is set, ReadOnly nodes point into the input and record their span, while other nodes
 * store their contents and, if needed, their header.
 */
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

// Atomic because the setter may run on one thread while others decode. The outermost element has
// depth 0 and the tests use "greater than", so 64 admits depths 0 to 64.
std::atomic<int> g_max_depth{64};

// An implicitly tagged BIT STRING shows another class and tag, so the underlying tag has to be
// consulted as well.
bool IsBitString(const TASN1Struct& node) {
  if (node.Cls() == kClsUniversal) return node.Tag() == kTagBitString;
  return node.Implicit() && node.ImplicitTag() == kTagBitString;
}

// Octets of a DER header for this tag and length.
std::uint32_t EncodedHeaderSize(std::uint32_t tag, std::int32_t length) {
  // Tag 2 with length 300 gives 1 identifier octet, 1 length lead octet and 2 length octets, 4 in
  // all. Tag 200 needs two 7-bit groups, so its identifier alone takes 3.
  std::uint32_t size = 1;
  if (tag > 30) {
    for (std::uint32_t t = tag; t != 0; t >>= 7) ++size;
  }
  if (length < 128) return size + 1;  // also indefinite: 0x80
  auto value = static_cast<std::uint32_t>(length);
  return size + 1 + (value < 0x100 ? 1 : value < 0x10000 ? 2 : value < 0x1000000 ? 3 : 4);
}

bool IsOpenType(const TASN1Struct& node) {
  const TTypeInfo& type = NodeAccess::Type(&node);
  if (type.TypeIdentified) return true;
  return type.Template != nullptr && type.TemplateCounted &&
         NodeAccess::Type(type.Template).TypeIdentified;
}

// The template gives the type of the repeated item. A template that is itself identified by
// another value makes the node an open type instead, so IsOpenType and this test must stay in
// step.
bool IsListType(const TASN1Struct& node) {
  const TTypeInfo& type = NodeAccess::Type(&node);
  return type.Template != nullptr && !NodeAccess::Type(type.Template).TypeIdentified;
}

bool HasAlternatives(const TASN1Struct& node) { return !NodeAccess::Type(&node).Choices.empty(); }

std::string WithoutImplicit(std::string name) {
  // The search runs on an upper-case copy of equal length, so the position found also fits the
  // original: "[1] IMPLICIT INTEGER" becomes "[1] INTEGER".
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

// 00 00 ends an indefinite-length value and is taken there; anywhere else
// universal tag 0 is malformed (X.690 8.1.5).
[[noreturn]] void EndOfContentsOutside(const TASN1Struct& node, const DerHeader& h,
                                       std::size_t offset) {
  throw Exception(Fmt("Invalid format: %s\r\nend-of-contents outside an indefinite-length value",
                      DecodeLocation(node, offset, &h)));
}

// A recursive field takes its type when a value arrives for it.
void ResolvePending(TASN1Struct& node, std::size_t offset) {
  // Having no compiler service ends in the same error as a type the service can't resolve.
  TModuleCompilerService* compiler = ModuleCompilerService();
  if (compiler != nullptr && compiler->ResolvePendingType(node)) return;
  throw Exception(
      Fmt("Type %s is not registered: %s", node.TypeIdentifier(), DecodeLocation(node, offset)));
}

}  // namespace

int MaxNestingDepth() noexcept { return g_max_depth; }
// Values below 1 become 1, so the outermost element and its direct children can be decoded under
// any setting.
void SetMaxNestingDepth(int levels) noexcept { g_max_depth = levels < 1 ? 1 : levels; }

// Walks over the top-level elements without decoding them, to size the item list in advance. The
// octets 02 01 05 04 02 AA BB give 2. The result is only a reservation: malformed or cut-off input
// ends the walk early and raises nothing here, since the real decoding reports it.
std::uint32_t DerDecoder::CountElements(const std::uint8_t* cursor, const std::uint8_t* end) {
  std::uint32_t count = 0;
  while (cursor < end) {
    // Identifier: one octet, or the long form.
    if ((*cursor++ & 0x1F) == 0x1F) {
      while (cursor < end && (*cursor & 0x80) != 0) ++cursor;
      ++cursor;
    }
    if (cursor >= end) return count + 1;
    std::uint8_t lead = *cursor++;
    std::size_t length = lead;
    if (lead == 0x80) return count + 1;  // indefinite: the items say where it ends
    // Long form: 82 01 2C means two length octets and a length of 300. More than four octets, or
    // fewer left than announced, ends the count with this element included.
    if (lead > 0x80) {
      int octets = lead & 0x7F;
      if (octets > 4 || end - cursor < octets) return count + 1;
      length = 0;
      for (int i = 0; i < octets; ++i) length = (length << 8) | *cursor++;
    }
    ++count;
    // Comparing with what remains, before advancing, keeps the cursor inside the buffer when the
    // length is too large.
    if (static_cast<std::size_t>(end - cursor) < length) return count;
    cursor += length;
  }
  return count;
}

bool DerDecoder::AtEndOfContents(const std::uint8_t* cursor, const std::uint8_t* limit) const {
  return limit - cursor >= 2 && cursor[0] == 0 && cursor[1] == 0;
}

// The error points at the start of the unterminated element, not at the place where the input ran
// out.
void DerDecoder::MissingEndOfContents(const TASN1Struct& node, const std::uint8_t* element) const {
  throw EAbort(UnableToLoad(DecodeLocation(node, origin_.Of(element)), kNoEndOfContents));
}

// Gives the full size of one element, header included, without creating nodes. A definite length
// answers from the header alone; only indefinite values are walked. For 30 80 02 01 05 00 00 that
// is 2 for the header, 3 for the child and 2 for the end marker, 7 in all.
std::size_t DerDecoder::Measure(const TASN1Struct& node, const std::uint8_t* cursor,
                                const std::uint8_t* limit, int depth, const DerOrigin& origin) {
  if (depth > g_max_depth) TooDeep(node);
  DerOrigin from = origin;
  // Set once by the outermost call and handed down, so offsets in messages from nested calls count
  // from the same place.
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

// Must run before ResolveChoice and ApplyHeader. Setting the tag to "any" removes the identifier
// left by an earlier value or selection, which could otherwise match or reject the new header by
// mistake.
void DerDecoder::PrepareSelection(TASN1Struct& node) {
  if (IsOpenType(node)) {
    node.TypeIdentify();
    TASN1Struct* holder = node.AlternativeHolder();
    std::int32_t index = node.ChoiceIndex();
    TASN1Struct* alt = index >= 0 && index < holder->ChoiceCount()
                           ? NodeAccess::AlternativeAt(holder, index)
                           : nullptr;
    // With no alternative chosen, or one that is itself a CHOICE, the identifier can't be known
    // yet. A plain alternative leaves the node's tag alone, so ApplyHeader still checks it.
    if (alt == nullptr || alt->ChoiceCount() > 0) NodeAccess::SetRawTag(&node, kAnyTag);
  } else if (HasAlternatives(node)) {
    NodeAccess::SetRawTag(&node, kAnyTag);
  }
}

void DerDecoder::ResolveChoice(TASN1Struct& node, const DerHeader& h) {
  if (IsOpenType(node)) {
    TASN1Struct* holder = node.AlternativeHolder();
    std::int32_t index = node.ChoiceIndex();
    // No known alternative: the node stays at "any" and ApplyHeader takes over whatever identifier
    // arrived.
    if (index < 0 || index >= holder->ChoiceCount()) return;
    TASN1Struct* alt = NodeAccess::AlternativeAt(holder, index);
    if (alt->ChoiceCount() == 0) return;
    // Selecting inside the alternative changes it: the holder's own copy.
    alt = holder->OwnAlternative(index);
    if (!alt->TrySelectChoice(h.cls, h.constructed, h.tag)) {
      throw EInvalidTag(Fmt("Choice not registred for type %s:\r\nTag: %d\r\nCls: %d",
                            node.TypeName(), static_cast<std::int32_t>(h.tag), h.cls));
    }
    node.ApplyAlternative(alt, kKeepIndex);
    return;
  }
  if (!HasAlternatives(node)) return;
  // The node's own tag is "any" here, so only an alternative can match.
  if (node.TrySelectChoice(h.cls, h.constructed, h.tag)) return;
  throw EInvalidTag(Fmt("Choice not registred for type %s:\r\nTag: %d\r\nCls: %d", node.TypeName(),
                        static_cast<std::int32_t>(h.tag), h.cls));
}

void DerDecoder::ApplyHeader(TASN1Struct& node, const DerHeader& h) {
  // A typed node with a definite tag must agree with the header in class, form and tag. Otherwise
  // the node takes all three from the input.
  if (node.Typed() && node.Tag() != kAnyTag) {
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
    node.FCls = h.cls;
    node.FTag = h.tag;
    if (!node.Typed()) node.SetUntypedName();
  }
}

void DerDecoder::Element(TASN1Struct& node, const std::uint8_t*& cursor, const std::uint8_t* limit,
                         int depth) {
  if (depth > g_max_depth.load(std::memory_order_relaxed)) TooDeep(node);
  std::size_t created_before = 0;
  if (depth == 0) {
    created_before = NodePool::Running().CreatedCount();
    // Limits the octets that may be read again for twins. Nested twins would otherwise double the
    // work at each level: ten levels could mean 1024 readings of the innermost contents. An input
    // of 1000 octets gets 12096. A decoder that still has some budget left keeps it for its next
    // outermost element.
    if (retry_budget_ == 0) retry_budget_ = 8 * static_cast<std::size_t>(limit - cursor) + 4096;
  }
  if (origin_.start == nullptr) origin_.start = cursor;
  // Comes before PrepareSelection, which reads the template and the choices that a pending type
  // doesn't have yet.
  if (node.TypeReferencePending()) ResolvePending(node, origin_.Of(cursor));
  PrepareSelection(node);
  const std::uint8_t* start = cursor;
  DerHeader h;
  ReadDerHeader(node, cursor, limit, h, origin_);
  if (h.IsReservedTag()) EndOfContentsOutside(node, h, origin_.Of(start));
  ResolveChoice(node, h);
  // Twins share the identifier, so a retry starts after the header and doesn't read it again.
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
      // An indefinite value has no stated size, so it is charged with all that remains up to the
      // limit.
      std::size_t cost = h.length == kIndefinite ? static_cast<std::size_t>(limit - contents)
                                                 : static_cast<std::size_t>(h.length);
      // Without a twin or enough budget, the error of the latest reading goes on to the caller.
      if (twin < 0 || cost > retry_budget_) throw;
      retry_budget_ -= cost;
      // NextTwin only looks at higher indexes, so moving the selection on makes this loop end.
      node.SelectChoice(twin);
      cursor = contents;
    }
  }
  // Only the outermost element records the count. It includes nodes made for readings that failed
  // and were repeated.
  if (depth == 0) {
    NodeAccess::SetNodeCount(&node, NodePool::Running().CreatedCount() - created_before);
  }
  // The span covers header and contents as read. Clearing the modified flag lets the encoder write
  // those octets back unchanged.
  if (retained_ != nullptr && node.ReadOnly()) {
    node.SetSpan(start, static_cast<std::uint32_t>(cursor - start));
    node.SetFlag(TASN1Struct::kModified, false);
  } else if (!node.HasRetainedEncoding()) {
    node.ClearSpan();
  }
}

// The short path for a fresh item without a type: no pending type, choice, tag check or twin. It
// recurs through Untyped, so the depth test is needed here too.
void DerDecoder::PlainElement(TASN1Struct& node, const std::uint8_t*& cursor,
                              const std::uint8_t* limit, int depth) {
  if (depth > g_max_depth.load(std::memory_order_relaxed)) TooDeep(node);
  const std::uint8_t* start = cursor;
  DerHeader h;
  ReadDerHeader(node, cursor, limit, h, origin_);
  if (h.IsReservedTag()) EndOfContentsOutside(node, h, origin_.Of(start));
  node.SetFlag(TASN1Struct::kConstructed, h.constructed);
  node.SetFlag(TASN1Struct::kHasItemList, h.constructed);
  node.FCls = h.cls;
  node.FTag = h.tag;
  node.SetUntypedName();
  node.FHeaderLength = static_cast<std::uint8_t>(h.size);
  const bool in_place = retained_ != nullptr && node.ReadOnly();
  if (!in_place) StoreHeader(node, h);
  // Primitive takes the length from the node, so it has to be set before that call.
  node.FLength = h.length;
  if (!h.constructed) {
    if (h.length == kIndefinite) throw EInvalidTag("Not supported");
    // A BIT STRING starts with an octet counting its unused bits, so even an empty one has a
    // length of 1. The item has no declared type, so the tag that was read is enough to recognise
    // it.
    if (h.length == 0 && h.cls == kClsUniversal && h.tag == kTagBitString) {
      throw Exception(
          Fmt("Wrong format: %s\r\nBIT STRING without unused-bits octet", node.GetNamePath()));
    }
    Primitive(node, cursor);
  } else {
    const bool indefinite = h.length == kIndefinite;
    const std::uint8_t* end = indefinite ? limit : cursor + h.length;
    Untyped(node, start, cursor, end, indefinite, depth + 1);
    if (!indefinite && cursor != end) throw Exception("Invalid format: " + node.GetNamePath());
  }
  if (in_place) node.SetSpan(start, static_cast<std::uint32_t>(cursor - start));
}

void DerDecoder::Contents(TASN1Struct& node, const DerHeader& h, const std::uint8_t*& cursor,
                          const std::uint8_t* limit, int depth) {
  // Must be worked out before ApplyHeader, which replaces an "any" tag with the one read and so
  // hides that the node accepted anything.
  bool any_element = !node.Typed() || node.Tag() == kAnyTag;
  ApplyHeader(node, h);
  node.FHeaderLength = static_cast<std::uint8_t>(h.size);
  if (retained_ == nullptr || !node.ReadOnly()) StoreHeader(node, h);
  if (!h.constructed) {
    if (h.length == kIndefinite) throw EInvalidTag("Not supported");
    if (h.length == 0 && IsBitString(node)) {
      throw Exception(
          Fmt("Wrong format: %s\r\nBIT STRING without unused-bits octet", node.GetNamePath()));
    }
    node.DropContents();
    node.FLength = h.length;
    Primitive(node, cursor);
  } else {
    // Constructed works out the end of the contents from FLength and the start of the element from
    // FHeaderLength, so both are set before it runs.
    node.FLength = h.length;
    Constructed(node, any_element, cursor, limit, depth);
  }
}

// A writable node keeps the header it was read with only when it was not
// in DER's form (HeaderOctets gives that form otherwise).
void DerDecoder::StoreHeader(TASN1Struct& node, const DerHeader& h) {
  // Comparing sizes is enough, since a longer form than needed always costs octets: 04 81 05 takes
  // 3 where DER takes 2, so it is stored.
  const bool canonical = h.size == EncodedHeaderSize(h.tag, h.length);
  TNodeExtra* extra = NodeAccess::Extra(&node);
  if (canonical) {
    // Turns off a header kept from an earlier value of the same node.
    if (extra != nullptr) extra->header_stored = false;
    return;
  }
  TNodeExtra& own = extra != nullptr ? *extra : NodeAccess::EnsureExtra(&node);
  std::memcpy(own.header, h.octets, h.size);
  own.header_stored = true;
}

// Finds the next alternative with the same name and identifier as the selected one. If
// alternatives 1 and 3 are twins, index 1 gives 3, and index 3 then gives -1. Open types and nodes
// with nothing selected have no twin.
std::int32_t DerDecoder::NextTwin(TASN1Struct& node, const DerHeader& h) {
  if (node.ChoiceCount() == 0 || IsOpenType(node) || node.ChoiceIndex() < 0) return -1;
  for (std::int32_t i = node.ChoiceIndex() + 1; i < node.ChoiceCount(); ++i) {
    const TASN1Struct* alt = NodeAccess::AlternativeAt(&node, i);
    if (alt->VarName() == node.ChoiceVarName() && alt->ChoiceCount() == 0 && alt->Cls() == h.cls &&
        alt->Constructed() == h.constructed && alt->Tag() == h.tag) {
      return i;
    }
  }
  return -1;
}

void DerDecoder::Primitive(TASN1Struct& node, const std::uint8_t*& cursor) {
  auto length = static_cast<std::uint32_t>(node.FLength);
  if (retained_ != nullptr && node.ReadOnly()) {
    // No copy is made: the node points into the input, which must therefore outlive it.
    node.FContents = cursor;
  } else {
    node.StoreContents(cursor, length);
  }
  cursor += length;
}

void DerDecoder::Constructed(TASN1Struct& node, bool any_element, const std::uint8_t*& cursor,
                             const std::uint8_t* limit, int depth) {
  bool indefinite = node.FLength == kIndefinite;
  const std::uint8_t* end = indefinite ? limit : cursor + node.FLength;
  const std::uint8_t* element = cursor - node.FHeaderLength;
  // The declared item type or fields apply only if the node had a definite tag before the header
  // was read. A node that accepted any element is read as untyped, whatever its type says.
  if (IsListType(node) && node.Typed() && !any_element) {
    List(node, element, cursor, end, indefinite, depth + 1);
  } else if (node.Typed() && !any_element && node.ItemCount() > 0) {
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
  // Starts from an empty list, so a repeated reading doesn't add to the items of the one that
  // failed.
  node.AllocContents(0);
  if (!indefinite && cursor < end) node.ReserveItems(CountElements(cursor, end));
  const bool read_only = node.ReadOnly(), keep = node.KeepDecodedMarkers();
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
    TASN1Struct* item = NewChild(&node, read_only, keep);
    // The item joins its owner before it is decoded, so it isn't lost if the decoding throws.
    node.AppendItem(item);
    // A fresh item has no type: nothing to select or check.
    PlainElement(*item, cursor, end, depth);
  }
}

void DerDecoder::List(TASN1Struct& node, const std::uint8_t* element, const std::uint8_t*& cursor,
                      const std::uint8_t* end, bool indefinite, int depth) {
  std::int32_t decoded = 0;
  if (!indefinite && cursor < end) {
    // An upper limit, as existing items are reused first: 2 items present and 5 elements arriving
    // reserve room for 7.
    node.ReserveItems(static_cast<std::uint32_t>(node.ItemCount()) + CountElements(cursor, end));
  }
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
    // Items from an earlier value are decoded over in place, and new ones are added only when
    // these run out.
    TASN1Struct* item = decoded < node.ItemCount() ? node.Items(decoded) : node.AddItem();
    ++decoded;
    Element(*item, cursor, end, depth);
  }
  // Cuts off leftover items: a list that held 5 and received 3 ends with 3.
  node.AllocContents(decoded);
}

// Tells whether the element can belong to this field. The test isn't passive: it may identify an
// open type or select an alternative in the field.
bool DerDecoder::Matches(TASN1Struct& field, const DerHeader& h, bool last) {
  if (IsOpenType(field)) {
    field.TypeIdentify();
    TASN1Struct* holder = field.AlternativeHolder();
    std::int32_t index = field.ChoiceIndex();
    if (index >= 0 && index < holder->ChoiceCount()) {
      TASN1Struct* alt = NodeAccess::AlternativeAt(holder, index);
      // A CHOICE alternative selects inside itself: the holder's own copy.
      if (alt->ChoiceCount() > 0) alt = holder->OwnAlternative(index);
      if (Accepts(alt, h)) return true;
    }
  } else if (field.ChoiceCount() > 0) {
    return field.TrySelectChoice(h.cls, h.constructed, h.tag);
  }
  if (field.Cls() == h.cls && field.Tag() == h.tag && field.Constructed() == h.constructed) {
    return true;
  }
  // A field that takes any element matches here only in the last position. Earlier, it would
  // swallow elements meant for the fields after it.
  return field.Tag() == kAnyTag && last;
}

void TakeDefaultValue(TASN1Struct& field) {
  if (field.DefaultValue().empty()) return;
  // The default is kept as an encoding, so loading it is itself a decoding of the field.
  field.LoadFromString(field.DefaultValue());
}

// Brings an absent field to a state that IsEmpty recognises, so the encoder leaves it out. Without
// this, a node decoded a second time would keep the value from its first input.
void ClearOptionalField(TASN1Struct& field) {
  if (field.ChoiceCount() > 0 && !field.TypeIdentified()) {
    // The selection is undone first; class and tag then go back to "any", so that no alternative's
    // identifier remains.
    field.SelectChoice(-1);
    NodeAccess::SetRawCls(&field, kClsUniversal);
    NodeAccess::SetRawTag(&field, kAnyTag);
    field.DisposeContent();
    if (field.Constructed()) NodeAccess::SetHasItemList(&field, true);
    return;
  }
  if (!field.Constructed()) {
    NodeAccess::ClearContents(&field);
    return;
  }
  // A list loses its items. A record keeps its field nodes, which a later decoding needs, and
  // clears each of them in turn.
  if (field.Template() != nullptr) {
    field.AllocContents(0);
  } else {
    for (std::int32_t i = 0; i < field.ItemCount(); ++i) ClearOptionalField(*field.Items(i));
  }
  // With the span left in place, a ReadOnly field could still be written back with its old octets.
  NodeAccess::ClearSpan(&field);
  NodeAccess::SetRawLength(&field, 0);
}

// A default takes precedence over OPTIONAL. A field with neither is left untouched, so callers
// report a missing mandatory field themselves.
void DerDecoder::Absent(TASN1Struct& field) {
  if (field.HasDefault()) {
    TakeDefaultValue(field);
  } else if (field.Optional()) {
    ClearOptionalField(field);
  }
}

namespace {

// A field found in the input keeps no OPTIONAL or DEFAULT marker.
void DropDecodedMarkers(TASN1Struct& field) {
  // Leaves early when there is nothing to remove, which avoids deriving a new type for the field.
  if (!field.Optional() && !field.HasDefault() && field.DefaultValue().empty()) return;
  DeriveType(field, {kDeriveDecodedMarkers, nullptr, 0, 0}, [](TTypeInfo& type) {
    type.Optional = false;
    type.HasDefault = false;
    type.DefaultValue.clear();
  });
}

}  // namespace

void DerDecoder::Field(TASN1Struct& owner, std::int32_t index, const std::uint8_t*& cursor,
                       const std::uint8_t* limit, int depth) {
  TASN1Struct& field = *owner.Items(index);
  // Read before decoding, because Element can change the class of the node.
  bool fallback = field.Cls() != kClsUniversal && field.Implicit();
  const std::uint8_t* start = cursor;
  try {
    Element(field, cursor, limit, depth);
  } catch (const EInvalidTag&) {
    // Only a tag mismatch on an implicitly tagged field leads to the second reading; other errors
    // pass straight through.
    if (!fallback) throw;
    cursor = start;
    ExplicitFallback(owner, index, cursor, limit, depth);
  }
  // The field is fetched again because ExplicitFallback may have replaced and released the node
  // that "field" refers to.
  if (owner.KeepDecodedMarkers()) DropDecodedMarkers(*owner.Items(index));
}

// Reads a field declared [n] IMPLICIT X as [n] { X }. For [1] IMPLICIT INTEGER the expected form
// is 81 01 05; given A1 03 02 01 05, the field is replaced by a constructed wrapper tagged [1]
// that holds one INTEGER item.
void DerDecoder::ExplicitFallback(TASN1Struct& owner, std::int32_t index,
                                  const std::uint8_t*& cursor, const std::uint8_t* limit,
                                  int depth) {
  TASN1Struct* field = owner.Items(index);
  // Peeks through a copy, so that Element can read the same header again for the wrapper.
  const std::uint8_t* peek = cursor;
  DerHeader h;
  ReadDerHeader(*field, peek, limit, h, origin_);
  // The explicit form has to contain an inner element, which a primitive can't.
  if (!h.constructed) throw EInvalidTag("Wrong format: " + field->GetNamePath());
  TASN1Struct* wrapper = NewChild(&owner, owner.ReadOnly(), owner.KeepDecodedMarkers());
  ASN1Ref hold(wrapper);
  wrapper->Release();  // hold owns the one reference until the swap below
  NodeAccess::SetRawConstructed(wrapper, true);
  NodeAccess::SetHasItemList(wrapper, true);
  NodeAccess::SetRawCls(wrapper, h.cls);
  NodeAccess::SetRawTag(wrapper, h.tag);
  {
    // The wrapper now stands for the field, so it takes over the name and the OPTIONAL and DEFAULT
    // markers; the inner item loses them below.
    TTypeInfo& type = NodeAccess::MutableType(wrapper);
    type.VarName = field->VarName();
    type.Optional = field->Optional();
    type.DefaultValue = field->DefaultValue();
    type.HasDefault = field->HasDefault();
    type.ChoiceTypeName = field->ChoiceTypeName();
    type.ChoiceVarName = field->ChoiceVarName();
    type.ModuleName = field->ModuleName();
    type.TypeName = WithoutImplicit(field->TypeName());
  }
  wrapper->SetTyped(field->Typed());
  wrapper->AllocContents(1);
  TASN1Struct* inner = wrapper->Items(0);
  inner->CopyTypeInfo(field, false);
  inner->SetChoiceCount(0);
  // Has to follow CopyTypeInfo, since the inner item needs the underlying universal tag and not
  // the field's own tag.
  NodeAccess::SetRawTag(inner, field->ImplicitTag());
  NodeAccess::SetRawCls(inner, kClsUniversal);
  {
    TTypeInfo& type = NodeAccess::MutableType(inner);
    type.TypeName = field->ImplicitTypeName();
    type.Implicit = false;
    type.VarName.clear();
    type.Optional = false;
    type.HasDefault = false;
    type.DefaultValue.clear();
  }
  // The wrapper takes the field's place in its owner.
  wrapper->AddRef();
  NodeAccess::ReplaceItem(&owner, index, wrapper);
  // The old field may be gone after this, so everything needed from it has been copied above.
  NodeAccess::ReleaseChild(&owner, field);
  // The cursor hasn't moved yet: the wrapper is decoded from its own header, which now matches.
  Element(*wrapper, cursor, limit, depth);
}

void DerDecoder::Sequence(TASN1Struct& node, const std::uint8_t* element,
                          const std::uint8_t*& cursor, const std::uint8_t* end, bool indefinite,
                          int depth) {
  const std::int32_t fields = node.ItemCount();
  std::int32_t f = 0;
  // Remembers that the end marker was consumed. Without it, a later input_left call would look at
  // octets that belong to the enclosing element.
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
  while (f < fields && !node.Items(f)->Optional() && !node.Items(f)->HasDefault() && input_left()) {
    Field(node, f, cursor, end, depth);
    ++f;
  }
  while (input_left()) {
    const std::uint8_t* peek = cursor;
    DerHeader h;
    // The element read is one of the node's fields, not yet known which.
    DerOrigin item = origin_;
    item.inside = true;
    ReadDerHeader(node, peek, end, h, item);
    // Also reached when the inner loop skipped all remaining optional fields without a match: the
    // cursor hasn't moved, so the same element comes round again with no field left for it.
    if (f >= fields) throw Exception("Invalid format: " + node.GetNamePath());
    bool taken = false;
    // Passes over absent fields until one takes the element. With an optional INTEGER, then an
    // optional BOOLEAN, the input 01 01 FF marks the first absent and goes to the second.
    while (f < fields && !taken) {
      TASN1Struct& field = *node.Items(f);
      bool last = f == fields - 1;
      // An untagged recursive field shows its tag once it has its type.
      if (field.TypeReferencePending() && field.Tag() == kAnyTag) {
        ResolvePending(field, origin_.Of(cursor));
      }
      if (Matches(field, h, last)) {
        Field(node, f, cursor, end, depth);
        taken = true;
      } else if (field.Cls() == h.cls && h.cls != kClsUniversal && field.Tag() == h.tag &&
                 !field.Constructed() && h.constructed) {
        // A primitive field met a constructed element with its own class and tag, which is the
        // explicit form. The replacement node sits at the same index, so f remains valid.
        ExplicitFallback(node, f, cursor, end, depth);
        if (node.KeepDecodedMarkers()) DropDecodedMarkers(*node.Items(f));
        taken = true;
      } else if (field.HasDefault() || field.Optional()) {
        Absent(field);
      } else {
        throw Exception(Fmt("Syntax error:\r\nTag %d - %d expected\r\nCls %d - %d expected",
                            static_cast<std::int32_t>(h.tag),
                            static_cast<std::int32_t>(field.Tag()), h.cls, field.Cls()));
      }
      ++f;
    }
  }
  // The input has ended: remaining fields are set to their default or cleared, and the first
  // mandatory one raises an error.
  for (; f < fields; ++f) {
    TASN1Struct& field = *node.Items(f);
    if (field.HasDefault() || field.Optional()) {
      Absent(field);
    } else {
      throw Exception(Fmt("Syntax error:\r\nTag %d expected\r\nCls %d expected",
                          static_cast<std::int32_t>(field.Tag()), field.Cls()));
    }
  }
}

}  // namespace halvex
