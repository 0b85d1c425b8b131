// Copying and comparing nodes: CopyTypeInfo, Assign, TypeReferenceCopy,
// ASN1StructCompare and SameIdentifier.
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
// those of a type-identified template).
bool IsAlternativeOf(const TASN1Struct* node, const TASN1Struct* source, int depth = 0) {
  if (depth > 32) return false;
  for (std::int32_t i = 0; i < node->ChoiceCount(); ++i) {
    const TASN1Struct* alt = node->Choices(i);
    if (alt == source || IsAlternativeOf(alt, source, depth + 1)) return true;
  }
  const TASN1Struct* t = node->Template();
  if (t != nullptr && t->TypeIdentified && node->ChoiceCount() == 0) {
    return IsAlternativeOf(t, source, depth + 1);
  }
  return false;
}

}  // namespace

void TASN1Struct::CopyFields(const TASN1Struct& source, bool from_alternative) {
  if (!from_alternative) {
    ModuleName = source.ModuleName;
    Optional = source.Optional;
    DefaultValue = source.DefaultValue;
    HasDefault = source.HasDefault;
  }
  VarName = source.VarName;
  TypeIdentifier = source.TypeIdentifier;
  TypeReferencePending = source.TypeReferencePending;
  if (!from_alternative) {
    if (!source.TypeName.empty()) TypeName = source.TypeName;
    FCls = source.FCls;
    FTag = source.FTag;
    FImplicit = source.FImplicit;
    FImplicitTag = source.FImplicitTag;
    ImplicitTypeName = source.ImplicitTypeName;
  } else if (!FImplicit) {
    FCls = source.FCls;
    FTag = source.FTag;
    TypeName = source.TypeName;
  } else if (source.FImplicit) {
    FImplicitTag = source.FImplicitTag;
    ImplicitTypeName = source.ImplicitTypeName;
  } else {
    FImplicitTag = source.FTag;
    ImplicitTypeName = source.TypeName;
  }
}

void TASN1Struct::CopyTypeInfo(TASN1Struct* source, bool keep_items) {
  HALVEX_ASSERT(kUnit, source != nullptr, "CopyTypeInfo: Source is not assigned");
  if (source == this) return;
  PoolLock lock;
  CopyDepth depth;
  NodePool& pool = NodePool::Running();
  std::size_t created_before = pool.CreatedCount();

  WithPrefix("CopyTypeInfo: Failure disposing content:\r\n", [&] {
    if (FConstructed != source->FConstructed) SetConstructed(source->FConstructed);
  });

  WithPrefix("CopyTypeInfo: Failure copying template:\r\n", [&] {
    TASN1Struct* t = source->FTemplate;
    if (t == nullptr) {
      SetTemplate(nullptr);
    } else if (t->ChoiceCount() > 0) {
      ASN1Ref copy = ASN1Ref::Create();
      copy->CopyTypeInfo(t, false);
      SetTemplate(copy.get());
    } else if (t == this || IsOwnerOf(t, this)) {
      SetTemplate(nullptr);
      FTemplate = t;  // a recursive type: the template is an owner, not counted
      FTemplateCounted = false;
    } else {
      SetTemplate(t);
    }
  });

  WithPrefix("CopyTypeInfo: Failure copying encapsulated:\r\n", [&] {
    FreeEncapsulated();
    if (source->FEncapsulated != nullptr) {
      CreateEncapsulated()->CopyTypeInfo(source->FEncapsulated, false);
    }
  });

  WithPrefix("Failure copying FIdentifies:\r\n", [&] { FIdentifies = source->FIdentifies; });

  bool from_alternative = IsAlternativeOf(this, source);
  if (!from_alternative) {
    if (FConstructed && source->FConstructed &&
        (TypeName != source->TypeName || ModuleName != source->ModuleName)) {
      try {
        AllocContents(0);
      } catch (const std::exception& e) {
        throw Exception(Fmt("Failure calling AllocContents(0), Old typename %s.%s:\r\n%s",
                            ModuleName, TypeName, e.what()));
      }
    }
    ChoiceIndex = source->ChoiceIndex;
    WithPrefix("Failure copying choices:\r\n", [&] {
      SetChoiceCount(0);
      for (TASN1Struct* alt : source->FChoices) {
        if (alt->ChoiceCount() > 0) {
          TASN1Struct* copy = NewChild(this, false, false);
          FChoices.push_back(copy);
          copy->CopyTypeInfo(alt, false);
        } else {
          alt->AddRef();
          FChoices.push_back(alt);
        }
      }
    });
    WithPrefix("Failure copying choice related fields:\r\n", [&] {
      ChoiceTypeName = source->ChoiceTypeName;
      ChoiceVarName = source->ChoiceVarName;
      IdentifiedBy = source->IdentifiedBy;
      TypeIdentified = source->TypeIdentified;
    });
    WithPrefix("Failure setting IDField:\r\n", [&] {
      IDField.clear();
      FIDFieldCache = nullptr;
      if (!source->IDField.empty()) {
        if (FOwner != nullptr) {
          try {
            SetIDField(source->IDField);
          } catch (const EAssertionFailed&) {
            IDField = source->IDField;  // the identifying field is not there yet
          }
        } else {
          IDField = source->IDField;
        }
      }
    });
  }

  WithPrefix("Failure copying fields:\r\n", [&] { CopyFields(*source, from_alternative); });
  Typed = true;

  if (FConstructed && source->ChoiceCount() == 0 && !keep_items) {
    if (FTemplate != nullptr || source->ItemCount() <= 0) {
      AllocContents(0);
    } else {
      std::int32_t n = source->ItemCount();
      try {
        AllocContents(n);
      } catch (const std::exception&) {
        throw Exception(Fmt("Could not allocate %d items", n));
      }
      WithPrefix("Failure copying item type info:\r\n", [&] {
        for (std::int32_t i = 0; i < n; ++i) {
          TASN1Struct* item = FItems[static_cast<std::size_t>(i)];
          NodeAccess::SetReadOnlyFlag(item, FReadOnly);
          item->CopyTypeInfo(source->Items(i), false);
        }
      });
    }
  }

  if (!from_alternative && HasDefault && !DefaultValue.empty()) {
    WithPrefix("Failure streaming default value:\r\n", [&] { LoadFromString(DefaultValue); });
  }
  NodeCount = static_cast<std::uint32_t>(pool.CreatedCount() - created_before);
}

void TASN1Struct::Assign(TASN1Struct* source) {
  PoolLock lock;
  if (source != nullptr && source->NodeCount > NodeCount)
    ReserveNodes(source->NodeCount - NodeCount);
  if (source != nullptr && (source->FOwnsRetained || source->FSpan != nullptr) && FReadOnly &&
      source->FReadOnly && !source->FModified) {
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
    throw Exception(Fmt("CopyTypeInfo failure %s.%s to %s.%s:\r\n%s", source->ModuleName,
                        source->TypeName, ModuleName, TypeName, e.what()));
  }
  NodeCount = source->NodeCount;
  if (!FConstructed) {
    if (source->FLength == kIndefinite) {
      SetLength(kIndefinite);
    } else {
      std::string_view view = source->ContentView();
      SetContents(view.data(), static_cast<std::int32_t>(view.size()));
      if (source->FContents == nullptr) {
        WipeBytes(FOwnedContents);
        FContents = nullptr;
      }
    }
    return;
  }
  std::int32_t n = std::max<std::int32_t>(source->ItemCount(), 0);
  AllocContents(n);
  FLength = source->FLength;
  for (std::int32_t i = 0; i < n; ++i) {
    try {
      FItems[static_cast<std::size_t>(i)]->Assign(source->Items(i));
    } catch (const std::exception& e) {
      throw Exception(Fmt("Assign item %d failure %s.%s to %s.%s:\r\n%s", i, source->ModuleName,
                          source->TypeName, ModuleName, TypeName, e.what()));
    }
  }
}

void TASN1Struct::TypeReferenceCopy(TASN1Struct* referenced) {
  std::string var_name = VarName, default_value = DefaultValue, id_field = IDField,
              identified_by = IdentifiedBy, type_name = TypeName;
  bool optional = Optional, has_default = HasDefault, implicit = FImplicit;
  std::uint8_t cls = FCls;
  std::uint32_t tag = FTag;
  CopyTypeInfo(referenced, false);
  VarName = var_name;
  Optional = optional;
  DefaultValue = default_value;
  HasDefault = has_default;
  IDField = id_field;
  IdentifiedBy = identified_by;
  FImplicit = implicit;
  if (implicit) {
    FCls = cls;
    FTag = tag;
    TypeName = type_name;
    FImplicitTag = referenced->EffectiveTag();
    ImplicitTypeName = referenced->FImplicit ? referenced->ImplicitTypeName : referenced->TypeName;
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
  if (a->ModuleName != b->ModuleName || a->TypeName != b->TypeName) {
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
