// Copying and comparing nodes: CopyTypeInfo, Assign, TypeReferenceCopy,
// ASN1StructCompare and SameIdentifier.
//
// Copying type information from a type shares the type's TTypeInfo (see
// internal/type_info.h); what is copied node by node is only what a value
// needs of its own: identifiers, the item nodes, the encapsulated node and
// a decoded DEFAULT.
#include <algorithm>

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/node/internal/node_access.h"
#include "toolkit/util/stream.h"
#include "toolkit/util/wipe.h"

namespace halvex {

using asn1_detail::Fmt;

namespace {

constexpr const char* kUnit = "Asn1";
// Copies of type information nest as deep as the types do; a recursive
// type whose copy would never end is stopped here.
constexpr int kMaxCopyDepth = 200;
thread_local int g_copy_depth = 0;

struct CopyDepth {
  CopyDepth() {
    if (++g_copy_depth > kMaxCopyDepth) {
      --g_copy_depth;
      throw Exception("CopyTypeInfo: type nesting too deep");
    }
  }
  ~CopyDepth() { --g_copy_depth; }
  CopyDepth(const CopyDepth&) = delete;
  CopyDepth& operator=(const CopyDepth&) = delete;
};

// Runs step; a failure is re-raised with prefix in front of its message.
// Nested copies fail through the same step at every level: the prefix is
// written once, not once per level.
template <typename Step>
void WithPrefix(const char* prefix, Step step) {
  try {
    step();
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    const std::string_view message = e.what();
    if (message.substr(0, std::char_traits<char>::length(prefix)) == prefix) throw;
    throw Exception(std::string(prefix) + e.what());
  }
}

bool IsOwnerOf(const TASN1Struct* candidate, const TASN1Struct* node) {
  for (const TASN1Struct* o = node->Owner(); o != nullptr; o = o->Owner()) {
    if (o == candidate) return true;
  }
  return false;
}

// True when source is one of node's alternatives at any depth (including
// those of a type-identified template), shared or made the node's own.
bool IsAlternativeOf(const TASN1Struct* node, const TASN1Struct* source, int depth = 0) {
  if (depth > 32) return false;
  const TTypeInfo& type = NodeAccess::Type(node);
  for (std::int32_t i = 0; i < node->ChoiceCount(); ++i) {
    const TASN1Struct* alt = NodeAccess::AlternativeAt(node, i);
    const TASN1Struct* shared = type.Choices[static_cast<std::size_t>(i)];
    if (alt == source || shared == source || IsAlternativeOf(alt, source, depth + 1)) return true;
  }
  const TASN1Struct* t = type.Template;
  if (t != nullptr && type.TemplateCounted && t->TypeIdentified() && node->ChoiceCount() == 0) {
    return IsAlternativeOf(t, source, depth + 1);
  }
  return false;
}

}  // namespace

void AssignTemplate(TTypeInfo& type, TASN1Struct* element_type, bool counted) {
  if (type.Template == element_type && type.TemplateCounted == counted) return;
  if (element_type != nullptr && counted) element_type->AddRef();
  TASN1Struct* old = type.Template;
  bool old_counted = type.TemplateCounted;
  type.Template = element_type;
  type.TemplateCounted = counted;
  if (old != nullptr && old_counted && NodePool::IsLive(old)) old->Release();
}

// Step 9 of a copy: the items, each typed from the source's item.
void TASN1Struct::CopyItemTypes(TASN1Struct& source) {
  if (FType->Template != nullptr || source.ItemCount() <= 0) {
    AllocContents(0);
    return;
  }
  std::int32_t n = source.ItemCount();
  try {
    AllocContents(n);
  } catch (const std::exception&) {
    throw Exception(Fmt("Could not allocate %d items", n));
  }
  WithPrefix("Failure copying item type info:\r\n", [&] {
    bool read_only = ReadOnly();
    for (std::int32_t i = 0; i < n; ++i) {
      TASN1Struct* item = FItems->slots[i];
      NodeAccess::SetReadOnlyFlag(item, read_only);
      item->CopyTypeInfo(source.FItems->slots[i], false);
    }
  });
}

void TASN1Struct::CopyTypeInfo(TASN1Struct* source, bool keep_items) {
  HALVEX_ASSERT(kUnit, source != nullptr, "CopyTypeInfo: Source is not assigned");
  if (source == this) return;
  PoolEntry lock;
  CopyDepth depth;
  NodePool& pool = NodePool::Running();
  std::size_t created_before = pool.CreatedCount();

  WithPrefix("CopyTypeInfo: Failure disposing content:\r\n", [&] {
    if (Constructed() != source->Constructed()) SetConstructed(source->Constructed());
  });

  const bool from_alternative = IsAlternativeOf(this, source);
  const TTypeInfo& from = *source->FType;
  // A template that is one of this node's owners (a recursive type) is
  // not counted.
  TASN1Struct* element_type = from.Template;
  const bool recursive = element_type != nullptr && from.TemplateCounted &&
                         (element_type == this || IsOwnerOf(element_type, this));

  if (!from_alternative) {
    if (Constructed() && source->Constructed() &&
        (TypeName() != from.TypeName || ModuleName() != from.ModuleName)) {
      try {
        AllocContents(0);
      } catch (const std::exception& e) {
        throw Exception(Fmt("Failure calling AllocContents(0), Old typename %s.%s:\r\n%s",
                            ModuleName(), TypeName(), e.what()));
      }
    }
    // The source's alternatives are shared, not the ones it made its own
    // by selecting inside them: those are copied below.
    ForgetOwnAlternatives();
    SetFlag(kOwnsChoices, false);
    SetFlag(kOwnsTemplate, false);
    WithPrefix("Failure copying fields:\r\n", [&] {
      if (!recursive && !from.TypeName.empty()) {
        ShareType(source->FType);
        return;
      }
      // A copy of its own: the node keeps its type name, or its template
      // is one of its owners and is not counted.
      std::string own_name = TypeName();
      TTypeInfo* copy = TTypeInfo::Copy(from);
      if (from.TypeName.empty()) copy->TypeName = std::move(own_name);
      if (recursive) AssignTemplate(*copy, element_type, false);
      AdoptType(copy);
    });
    if (TNodeExtra* extra = source->Extra(); extra != nullptr) {
      WithPrefix("Failure copying choices:\r\n", [&] {
        for (const auto& own : extra->own_alternatives) {
          // Only a copy that a selection changed differs from the shared
          // alternative; the others are made again when needed.
          if (own.second->FType == from.Choices[static_cast<std::size_t>(own.first)]->FType) {
            continue;
          }
          TASN1Struct* copy = NewChild(this, false, false);
          EnsureExtra().own_alternatives.emplace_back(own.first, copy);
          copy->CopyTypeInfo(own.second, false);
        }
      });
    }
  } else {
    WithPrefix("Failure copying fields:\r\n", [&] {
      TTypeInfo& type = MutableType();
      AssignTemplate(type, element_type, from.TemplateCounted && !recursive);
      type.Identifies = from.Identifies;
      type.VarName = from.VarName;
      type.TypeIdentifier = from.TypeIdentifier;
      type.TypeReferencePending = from.TypeReferencePending;
      if (!type.Implicit) {
        type.TypeName = from.TypeName;
      } else if (from.Implicit) {
        type.ImplicitTag = from.ImplicitTag;
        type.ImplicitTypeName = from.ImplicitTypeName;
      } else {
        type.ImplicitTag = source->FTag;
        type.ImplicitTypeName = from.TypeName;
      }
    });
    SetFlag(kOwnsTemplate, false);
  }

  WithPrefix("CopyTypeInfo: Failure copying encapsulated:\r\n", [&] {
    FreeEncapsulated();
    if (TASN1Struct* inner = source->Encapsulated())
      CreateEncapsulated()->CopyTypeInfo(inner, false);
  });

  if (!from_alternative) {
    WithPrefix("Failure setting IDField:\r\n", [&] {
      if (!FType->IDField.empty() && FOwner != nullptr) {
        try {
          SetIDField(FType->IDField);
        } catch (const EAssertionFailed&) {
          // the identifying field is not there yet
        }
      }
    });
    FCls = source->FCls;
    FTag = source->FTag;
  } else if (!Implicit()) {
    FCls = source->FCls;
    FTag = source->FTag;
  }
  SetTyped(true);

  if (Constructed() && source->ChoiceCount() == 0 && !keep_items) CopyItemTypes(*source);

  if (!from_alternative && HasDefault() && !DefaultValue().empty()) {
    WithPrefix("Failure streaming default value:\r\n", [&] { LoadFromString(DefaultValue()); });
  }
  NodeAccess::SetNodeCount(this, pool.CreatedCount() - created_before);
}

void TASN1Struct::Assign(TASN1Struct* source) {
  PoolEntry lock;
  if (source != nullptr && source->NodeCount() > NodeCount())
    ReserveNodes(source->NodeCount() - NodeCount());
  if (source != nullptr && (source->FFlags & kHasSpan) != 0 && ReadOnly() && source->ReadOnly() &&
      !source->Modified()) {
    CopyTypeInfo(source, false);
    // The copy shares the source's retained encoding: nothing is copied.
    DecodeSharedSpan(*source);
    return;
  }
  HALVEX_ASSERT(kUnit, source != nullptr, "Source is nil");
  if (source == this) return;
  SetReadOnly(false);
  try {
    CopyTypeInfo(source, true);
  } catch (const std::exception& e) {
    throw Exception(Fmt("CopyTypeInfo failure %s.%s to %s.%s:\r\n%s", source->ModuleName(),
                        source->TypeName(), ModuleName(), TypeName(), e.what()));
  }
  NodeAccess::SetNodeCount(this, source->NodeCount());
  if (!Constructed()) {
    if (source->FLength == kIndefinite) {
      SetLength(kIndefinite);
    } else {
      std::string_view view = source->ContentView();
      SetContents(view.data(), static_cast<std::int32_t>(view.size()));
      if (source->Contents() == nullptr) DropContents();
    }
    return;
  }
  std::int32_t n = std::max<std::int32_t>(source->ItemCount(), 0);
  AllocContents(n);
  FLength = source->FLength;
  for (std::int32_t i = 0; i < n; ++i) {
    try {
      FItems->slots[i]->Assign(source->Items(i));
    } catch (const std::exception& e) {
      throw Exception(Fmt("Assign item %d failure %s.%s to %s.%s:\r\n%s", i, source->ModuleName(),
                          source->TypeName(), ModuleName(), TypeName(), e.what()));
    }
  }
}

void TASN1Struct::TypeReferenceCopy(TASN1Struct* referenced) {
  std::string var_name = VarName(), default_value = DefaultValue(), id_field = IDField(),
              identified_by = IdentifiedBy(), type_name = TypeName();
  bool optional = Optional(), has_default = HasDefault(), implicit = Implicit();
  std::uint8_t cls = FCls;
  std::uint32_t tag = FTag;
  CopyTypeInfo(referenced, false);
  const TTypeInfo& ref = *referenced->FType;
  const bool keeps = FType->VarName == var_name && FType->Optional == optional &&
                     FType->DefaultValue == default_value && FType->HasDefault == has_default &&
                     FType->IDField == id_field && FType->IdentifiedBy == identified_by &&
                     FType->Implicit == implicit && !implicit;
  if (!keeps) {
    TTypeInfo& type = MutableType();
    type.VarName = std::move(var_name);
    type.Optional = optional;
    type.DefaultValue = std::move(default_value);
    type.HasDefault = has_default;
    type.IDField = std::move(id_field);
    type.IdentifiedBy = std::move(identified_by);
    type.Implicit = implicit;
    if (implicit) {
      type.TypeName = std::move(type_name);
      type.ImplicitTag = referenced->EffectiveTag();
      type.ImplicitTypeName = ref.Implicit ? ref.ImplicitTypeName : ref.TypeName;
    }
  }
  if (implicit) {
    FCls = cls;
    FTag = tag;
  }
}

void CopyByEncoding(ASN1Ref& destination, TASN1Struct* source) {
  HALVEX_ASSERT(kUnit, source != nullptr, "Source is nil");
  std::string der = source->EncodeToString();
  if (!destination) destination = ASN1Ref::Create();
  ASN1FromString(der, destination);
  WipeString(der);
}

bool SameIdentifier(const TASN1Struct* a, const TASN1Struct* b) {
  return a->Cls() == b->Cls() && a->Tag() == b->Tag() && a->Constructed() == b->Constructed() &&
         ((a->Length() < 1 && b->Length() < 1) || a->Length() == b->Length());
}

bool ASN1StructCompare(TASN1Struct* a, TASN1Struct* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  if (!a->SourceSpan().empty() && !b->SourceSpan().empty() && !a->Modified() && !b->Modified() &&
      a->ReadOnly() && b->ReadOnly()) {
    return a->SourceSpan() == b->SourceSpan();
  }
  if (a->ModuleName() != b->ModuleName() || a->TypeName() != b->TypeName()) {
    std::string ea = a->EncodeToString(), eb = b->EncodeToString();
    bool same = ea == eb;
    WipeString(ea);
    WipeString(eb);
    return same;
  }
  if (!SameIdentifier(a, b)) return false;
  if (!a->Constructed()) return a->ContentView() == b->ContentView();
  std::int32_t n = a->ItemCount();
  if (n != b->ItemCount()) return false;
  for (std::int32_t i = 0; i < n; ++i) {
    if (!SameIdentifier(a->Items(i), b->Items(i))) return false;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    if (!ASN1StructCompare(a->Items(i), b->Items(i))) return false;
  }
  return true;
}

}  // namespace halvex
