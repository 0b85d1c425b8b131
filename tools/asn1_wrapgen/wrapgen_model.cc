/*
 * Turns the registered types of the ASN.1 modules into the list of C++ classes to generate.
 * Builder first finds the one-field SEQUENCEs that only stand for tags, since the later steps ask
 * for that set, and then resolves every registered type through ClassFor. ClassFor and TypeOf call
 * each other down the type trees: a named type becomes a choice, list or structured class, and a
 * plain value maps to a ready-made wrapper. Results are kept by "module/type" and classes by
 * qualified C++ name, which ends recursion and lets equal names share a class. After a check of
 * the enumeration members, the classes are returned with bases ahead of derived ones. An
 * inconsistency ends the run with a runtime_error.
 */
#include "tools/asn1_wrapgen/wrapgen_model.h"

#include <cctype>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>

#include "toolkit/asn1/module/type_registry.h"
#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/oid/oid_registry.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "tools/asn1_wrapgen/wrapgen_names.h"

namespace wrapgen {

using halvex::ASN1Ref;
using halvex::TASN1Struct;
using halvex::TypeRegistry;

// The order counts: Build resolves the modules in this sequence, and where two modules of one
// namespace yield the same class name, the class made first serves both.
const std::vector<ModuleInfo>& Modules() {
  static const std::vector<ModuleInfo> kModules = {
      {"PKIX-Cert", "kPKIXCert", "halvex", "pkix_cert"},
      {"PKIX-CRL", "kPKIXCRL", "halvex", "pkix_crl"},
      {"CryptographicMessageSyntax", "kCMS", "halvex::cms", "cms"},
      {"CertStore", "kCertStore", "halvex", "cert_store"},
  };
  return kModules;
}

namespace {

constexpr const char* kSignedHeader = "toolkit/asn1/wrappers/signed_wrappers.h";
constexpr const char* kNameHeader = "toolkit/asn1/wrappers/name_wrappers.h";
constexpr const char* kExtensionsHeader = "toolkit/asn1/wrappers/extensions_wrapper.h";

struct HandWritten {
  const char* module;
  const char* type;
  const char* name;
  Kind kind;
  const char* header;
};

// Classes whose behaviour is written by hand.
const std::vector<HandWritten>& HandWrittenClasses() {
  // ClassFor looks here before it asks the registry, so these types enter the model with a name,
  // kind and header only, without fields, alternatives or element.
  static const std::vector<HandWritten> kClasses = {
      {"PKIX-Cert", "Certificate", "TCertificate", Kind::kStructured, kSignedHeader},
      {"PKIX-Cert", "Name", "TName", Kind::kChoice, kNameHeader},
      {"PKIX-Cert", "RDNSequence", "TRdnsequence", Kind::kList, kNameHeader},
      {"PKIX-Cert", "Extensions", "TExtensions", Kind::kList, kExtensionsHeader},
  };
  return kClasses;
}

// Structured classes derived from another class than TASNConstructedWrapper.
struct BaseOverride {
  const char* module;
  const char* type;
  const char* base_module;  // nullptr: TSigned
  const char* base_type;
};
const std::vector<BaseOverride>& BaseOverrides() {
  static const std::vector<BaseOverride> kBases = {
      {"PKIX-Cert", "RSAES-OAEP-params", "PKIX-Cert", "RSASSA-PSS-params"},
      {"PKIX-CRL", "CertificateList", nullptr, nullptr},
      {"CertStore", "CertStore", nullptr, nullptr},
  };
  return kBases;
}

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// The leading colons make the name resolve from inside any namespace. The same string is the key
// of by_name_, so every lookup there must be built by this function.
std::string Qualified(const std::string& ns, const std::string& name) {
  return "::" + ns + "::" + name;
}

TypeRef ValueClass(const char* name, ValueKind kind) {
  return TypeRef{Qualified("halvex", name), name, kind};
}

// The value wrapper of a universal type (none for NULL and the rest).
TypeRef ValueType(std::uint32_t tag) {
  switch (tag) {
    case halvex::kTagBoolean: return ValueClass("TBooleanWrapper", ValueKind::kBoolean);
    case halvex::kTagInteger: return ValueClass("TIntegerWrapper", ValueKind::kWrapper);
    case halvex::kTagBitString: return ValueClass("TBitString", ValueKind::kWrapper);
    case halvex::kTagOctetString: return ValueClass("TOctetString", ValueKind::kWrapper);
    case halvex::kTagOID: return ValueClass("TStringWrapper", ValueKind::kOid);
    case halvex::kTagEnumerated: return ValueClass("TEnumeratedWrapper", ValueKind::kWrapper);
    case halvex::kTagUTCTime: return ValueClass("TUTCTime", ValueKind::kWrapper);
    case halvex::kTagGeneralizedTime: return ValueClass("TGeneralizedTime", ValueKind::kWrapper);
    case halvex::kTagUTF8String:
    case halvex::kTagTeletexString:
    case halvex::kTagUniversalString:
    case halvex::kTagBMPString: return ValueClass("TWideStringWrapper", ValueKind::kWideString);
    case halvex::kTagNumericString:
    case halvex::kTagPrintableString:
    case halvex::kTagVideotexString:
    case halvex::kTagIA5String:
    case halvex::kTagGraphicString:
    case halvex::kTagVisibleString:
    case halvex::kTagGeneralString: return ValueClass("TStringWrapper", ValueKind::kString);
    // An empty TypeRef means there is no value to wrap. MakeStructured then drops the field,
    // MakeChoice keeps the alternative without an accessor, and the list methods fail.
    default: return {};
  }
}

// Recognises an explicit tag: a constructed node of a non-universal class around exactly one item,
// such as [0] EXPLICIT INTEGER. TypeOf looks through it to the item.
bool IsTagWrapper(const TASN1Struct& node) {
  return node.Cls() != halvex::kClsUniversal && !node.Implicit() && node.Constructed() &&
         node.ItemCount() == 1 && node.ChoiceCount() == 0 && !node.TypeIdentified();
}

// The tag alone does not decide: a node with the ANY tag that still has alternatives, a template
// or a type reference is left to the later tests in TypeOf.
bool IsAny(const TASN1Struct& node) {
  return node.TypeName() == "ANY" ||
         (node.Tag() == halvex::kAnyTag && node.ChoiceCount() == 0 && !node.TypeIdentified() &&
          node.Template() == nullptr && node.TypeIdentifier().empty());
}

// Where a node sits: a registered type and the item path to the node (no
// path: an alternative or element template, not reachable by items).
struct Where {
  // The path lists item indexes from the registered type downwards: {2, 0} is the first item of
  // the third item.
  const ModuleInfo* module = nullptr;
  std::string type;
  std::vector<int> path;
  bool has_path = true;
  Where Item(int index) const {
    Where w = *this;
    w.path.push_back(index);
    return w;
  }
  // Item copies has_path along with the rest, so everything below such a node also counts as
  // unreachable.
  Where NoPath() const {
    Where w = *this;
    w.has_path = false;
    return w;
  }
};

class Builder {
 public:
  // The steps depend on each other: ClassFor reads tag_sequences_, CheckMembers needs all the
  // choices complete, and Emit copies the classes, so it runs only when nothing changes them any
  // more.
  std::vector<ClassModel> Build() {
    FindTagSequences();
    for (const ModuleInfo& m : Modules()) {
      for (const std::string& type : TypeRegistry::Instance().TypeNames(m.registry_name)) {
        ClassFor(m, type);
      }
    }
    CheckMembers();
    std::vector<ClassModel> out;
    std::set<std::string> written;
    for (const ClassModel& c : classes_) Emit(c, out, written);
    return out;
  }

 private:
  static const ModuleInfo& ModuleInfoOf(const std::string& registry_name) {
    for (const ModuleInfo& m : Modules()) {
      if (registry_name == m.registry_name) return m;
    }
    Fail("Unknown module " + registry_name);
  }

  // A node without a module name belongs to the module it was reached from.
  const ModuleInfo& ModuleOf(const TASN1Struct& node, const ModuleInfo& fallback) const {
    return node.ModuleName().empty() ? fallback : ModuleInfoOf(node.ModuleName());
  }

  // ---- one-field SEQUENCEs standing for explicit tags -----------------------

  void Count(const TASN1Struct& node, const std::string& module, bool root, int depth,
             std::set<const TASN1Struct*>& seen) {
    // The set is shared by all types of all modules, so a node reachable on several ways is
    // counted once and a cyclic type ends. The depth limit bounds the recursion besides.
    if (depth > 64 || !seen.insert(&node).second) return;
    const std::string& ti = node.TypeIdentifier();
    // A registered type that merely carries its own name is no reference to itself. A root with a
    // different identifier is an alias and does count.
    if (!ti.empty() && (!root || ti != node.TypeName())) {
      std::string key = (node.ModuleName().empty() ? module : node.ModuleName()) + "/" + ti;
      // Only a reference that replaces the type's tag by a non-universal one counts as implicit;
      // every other one is plain.
      bool implicit = node.Implicit() && node.Cls() != halvex::kClsUniversal;
      (implicit ? implicit_refs_ : plain_refs_)[key]++;
    }
    for (std::int32_t i = 0; i < node.ItemCount(); ++i)
      Count(*node.Items(i), module, false, depth + 1, seen);
    for (std::int32_t i = 0; i < node.ChoiceCount(); ++i)
      Count(*node.Choices(i), module, false, depth + 1, seen);
    if (node.Template() != nullptr) Count(*node.Template(), module, false, depth + 1, seen);
    if (node.Encapsulated() != nullptr) Count(*node.Encapsulated(), module, false, depth + 1, seen);
  }

  // Collects the one-item SEQUENCEs that are referenced under implicit tags and nowhere plainly.
  // Such a type encodes like an explicit tag: [1] IMPLICIT SEQUENCE { x INTEGER } with x = 5 is A1
  // 03 02 01 05, just as [1] EXPLICIT INTEGER is. One plain reference is enough to keep the type
  // as a class of its own.
  void FindTagSequences() {
    std::set<const TASN1Struct*> seen;
    for (const ModuleInfo& m : Modules()) {
      for (const std::string& type : TypeRegistry::Instance().TypeNames(m.registry_name)) {
        ASN1Ref t = TypeRegistry::Instance().Find(m.registry_name, type);
        Count(*t, m.registry_name, true, 0, seen);
      }
    }
    for (const auto& [key, count] : implicit_refs_) {
      if (count == 0 || plain_refs_.count(key) > 0) continue;
      std::size_t slash = key.find('/');
      ASN1Ref t = TypeRegistry::Instance().Find(key.substr(0, slash), key.substr(slash + 1));
      if (t && t->Constructed() && t->Tag() == halvex::kTagSequence && t->ItemCount() == 1 &&
          t->ChoiceCount() == 0 && t->Template() == nullptr) {
        tag_sequences_.insert(key);
      }
    }
  }

  bool IsTagSequence(const TASN1Struct& field, const ModuleInfo& m) const {
    if (!field.Implicit() || field.Cls() == halvex::kClsUniversal || field.TypeIdentifier().empty())
      return false;
    // The key has to be formed as in Count, from the node's own module or else the enclosing one,
    // or the lookup misses.
    return tag_sequences_.count(ModuleOf(field, m).registry_name + std::string("/") +
                                field.TypeIdentifier()) > 0;
  }

  // ---- classes of nodes and types ------------------------------------------

  TypeRef TypeOf(TASN1Struct* node, const Where& where) {
    // The order of these tests matters. Tags and encapsulation are looked through first, and a
    // type name is tried before the template, so that a named list gets its own class and not one
    // called after its element.
    if (IsAny(*node)) return ValueClass("TAny", ValueKind::kWrapper);
    if (IsTagWrapper(*node)) return TypeOf(node->Items(0), where.Item(0));
    if (node->Encapsulated() != nullptr) return TypeOf(node->Encapsulated(), where.NoPath());
    if (node->TypeIdentified()) return ClassFor(ModuleOf(*node, *where.module), node->TypeName());
    if (!node->TypeIdentifier().empty()) {
      return ClassFor(ModuleOf(*node, *where.module), node->TypeIdentifier());
    }
    if (node->Template() != nullptr) return UnnamedList(node, where);
    return ValueType(node->EffectiveTag());
  }

  // Returns the class or value wrapper for a registered type, making it on first use. An empty
  // result is remembered too.
  TypeRef ClassFor(const ModuleInfo& m, const std::string& type) {
    std::string key = std::string(m.registry_name) + "/" + type;
    auto done = resolved_.find(key);
    if (done != resolved_.end()) return done->second;
    for (const HandWritten& h : HandWrittenClasses()) {
      if (key == std::string(h.module) + "/" + h.type) {
        ClassModel& c = NewClass(m, type, h.name, h.kind, "", "");
        c.handwritten = true;
        c.header = h.header;
        return resolved_[key] = Ref(c);
      }
    }
    ASN1Ref t = TypeRegistry::Instance().Find(m.registry_name, type);
    // A type not registered under this module is then sought by its name alone. The result is
    // still kept under m's key, and a class made from it goes into m's namespace.
    if (!t) t = TypeRegistry::Instance().FindAny(type);
    if (!t) Fail("Type not registered: " + key);
    // An alias gets no class of its own: both keys lead to the class of the type it refers to.
    if (!t->TypeIdentifier().empty() && t->TypeIdentifier() != t->TypeName()) {
      return resolved_[key] = ClassFor(ModuleOf(*t, m), t->TypeIdentifier());
    }
    Where where{&m, type, {}, true};
    if (t->Encapsulated() != nullptr) {
      return resolved_[key] = TypeOf(t->Encapsulated(), where.NoPath());
    }
    if (t->TypeIdentified() || t->ChoiceCount() > 0) return MakeChoice(m, type, *t, key);
    if (t->Template() != nullptr) return MakeNamedList(m, type, *t, key);
    if (t->Constructed() && (t->Tag() == halvex::kTagSequence || t->Tag() == halvex::kTagSet)) {
      // No class is made; MakeStructured binds a field of such a type straight to the single item
      // inside.
      if (tag_sequences_.count(key) > 0) return resolved_[key] = TypeRef{};
      return MakeStructured(m, type, *t, key);
    }
    if (!t->Constructed()) return resolved_[key] = ValueType(t->Tag());
    Fail("No wrapper class for " + key);
  }

  static TypeRef Ref(const ClassModel& c) {
    return TypeRef{c.qualified, c.name, ValueKind::kWrapper};
  }

  // The caller gets a reference that it fills in while further classes are being added, and the
  // class can be found by name from here on, before it is complete.
  ClassModel& NewClass(const ModuleInfo& m, const std::string& type, const std::string& name,
                       Kind kind, const std::string& base, const std::string& base_name) {
    std::string qualified = Qualified(m.ns, name);
    if (by_name_.count(qualified) > 0) Fail("Two classes named " + qualified);
    ClassModel& c = classes_.emplace_back();
    c.name = name;
    c.ns = m.ns;
    c.qualified = qualified;
    c.base = base;
    c.base_name = base_name;
    c.kind = kind;
    c.module = &m;
    c.type = type;
    by_name_[qualified] = &c;
    return c;
  }

  // A type declared again under the same name (PKIX-CRL's
  // DistributionPointName) shares the first module's class.
  const ClassModel* Existing(const ModuleInfo& m, const std::string& name) const {
    auto found = by_name_.find(Qualified(m.ns, name));
    return found == by_name_.end() ? nullptr : found->second;
  }

  TypeRef MakeChoice(const ModuleInfo& m, const std::string& type, TASN1Struct& t,
                     const std::string& key) {
    std::string name = ClassName(m.registry_name, type);
    if (const ClassModel* c = Existing(m, name)) return resolved_[key] = Ref(*c);
    ClassModel& c = NewClass(m, type, name, Kind::kChoice, Qualified("halvex", "TASNChoiceWrapper"),
                             "TASNChoiceWrapper");
    // Entered before the alternatives are resolved, so that an alternative leading back to this
    // type finds the class instead of recursing without end. The list and structured methods do
    // likewise.
    resolved_[key] = Ref(c);
    c.enumeration = name + "Enum";
    std::string prefix = UniquePrefix(m, name);
    c.prefix = prefix;
    // An open type has its alternatives selected by identifier, so its members are named after the
    // identifiers and not after variable names.
    bool open = t.TypeIdentified();
    int number = 0;
    for (std::int32_t i = 0; i < t.ChoiceCount(); ++i) {
      TASN1Struct* alt = t.Choices(i);
      TypeRef ref = TypeOf(alt, Where{&m, type, {}, false});
      // Added ahead of the twin test, so that this list has one entry for each alternative and
      // keeps their indexes.
      c.alternative_classes.push_back(ref.cls);
      // Neighbouring alternatives of one name share the first one's member. Alternatives x, x, y
      // give three alternative classes but two choices, numbered 1 and 2.
      if (!open && i > 0 && alt->VarName() == t.Choices(i - 1)->VarName()) continue;  // a twin
      std::string stem = MemberStem(name, open ? IdentifierName(*alt) : alt->VarName());
      Choice choice;
      choice.member = prefix + stem;
      choice.accessor = ref.Empty() ? "" : "As" + stem;
      choice.type = ref;
      choice.number = ++number;
      c.choices.push_back(choice);
    }
    return Ref(c);
  }

  // The class's enumeration prefix; one another enumeration of the
  // namespace has already is made longer: two letters of every word.
  std::string UniquePrefix(const ModuleInfo& m, const std::string& name) {
    std::string prefix = EnumPrefix(name);
    if (!prefixes_.insert(std::string(m.ns) + "::" + prefix).second) {
      prefix.clear();
      // Starts after the leading T. TGeneralName gives "ge" and "na", and with the closing "e" the
      // prefix "genae"; a capital not followed by a small letter adds just itself.
      for (std::size_t i = 1; i < name.size(); ++i) {
        bool starts_word = std::isupper(static_cast<unsigned char>(name[i])) != 0;
        if (starts_word) {
          prefix += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
          if (i + 1 < name.size() && std::islower(static_cast<unsigned char>(name[i + 1])))
            prefix += name[i + 1];
        }
      }
      prefix += "e";
      // There is no third form, so a clash of the longer prefix ends the run.
      if (!prefixes_.insert(std::string(m.ns) + "::" + prefix).second)
        Fail("Enumeration prefix " + prefix + " of " + name + " is taken");
    }
    return prefix;
  }

  // The registered name of an alternative's identifier, or the type's name
  // when it is identified by a number.
  static std::string IdentifierName(const TASN1Struct& alt) {
    std::string name = halvex::OIDToName(halvex::OIDToText(alt.IdentifiedBy()));
    // Text in braces could not become part of a C++ identifier.
    if (!name.empty() && name[0] != '{') return name;
    return alt.TypeName();
  }

  TypeRef MakeNamedList(const ModuleInfo& m, const std::string& type, TASN1Struct& t,
                        const std::string& key) {
    std::string name = ClassName(m.registry_name, type);
    if (const ClassModel* c = Existing(m, name)) return resolved_[key] = Ref(*c);
    ClassModel& c =
        NewClass(m, type, name, Kind::kList, Qualified("halvex", "TASNCustomOFFieldWrapper"),
                 "TASNCustomOFFieldWrapper");
    resolved_[key] = Ref(c);
    // Elements hang on the template and not on an item, hence no path. An unnamed list as element
    // therefore needs a class that exists already.
    TypeRef element = TypeOf(t.Template(), Where{&m, type, {}, false});
    if (element.Empty()) Fail("No element class for " + key);
    c.element = element;
    return Ref(c);
  }

  TypeRef UnnamedList(TASN1Struct* node, const Where& where) {
    TASN1Struct* element_type = node->Template();
    TypeRef element = TypeOf(element_type, where.NoPath());
    if (element.Empty()) Fail("No element class in " + where.type);
    // A class of the model lends its name without the T: elements of TGeneralName give
    // TSequenceOfGeneralName. The value wrappers listed here use the ASN.1 type's name instead,
    // because one wrapper can serve several types: TStringWrapper stands for both OIDs and
    // IA5String, whose lists must not get the same name.
    std::string stem = element.kind == ValueKind::kWrapper && element.name != "TIntegerWrapper" &&
                               element.name != "TOctetString" && element.name != "TBitString"
                           ? element.name.substr(1)
                           : TypeStem(element_type->TypeName());
    bool set = node->EffectiveTag() == halvex::kTagSet;
    std::string name = std::string("T") + (set ? "SetOf" : "SequenceOf") + stem;
    // The name decides alone. A later list of the same name reuses the class, whose path stays
    // that of the place where it was first met.
    if (const ClassModel* c = Existing(*where.module, name)) return Ref(*c);
    // A new class records the item path to its list type, which a place below an alternative,
    // element or encapsulated value cannot supply.
    if (!where.has_path) Fail("Unnamed list outside a field in " + where.type);
    ClassModel& c =
        NewClass(*where.module, where.type, name, Kind::kList,
                 Qualified("halvex", "TASNCustomOFFieldWrapper"), "TASNCustomOFFieldWrapper");
    c.path = where.path;
    c.element = element;
    return Ref(c);
  }

  TypeRef MakeStructured(const ModuleInfo& m, const std::string& type, TASN1Struct& t,
                         const std::string& key) {
    std::string name = ClassName(m.registry_name, type);
    if (const ClassModel* c = Existing(m, name)) return resolved_[key] = Ref(*c);
    // The base's children: item -> (child position, filled by the base).
    std::map<int, std::pair<int, bool>> base_children;
    std::string base = Qualified("halvex", "TASNConstructedWrapper");
    std::string base_name = "TASNConstructedWrapper";
    for (const BaseOverride& b : BaseOverrides()) {
      if (key != std::string(b.module) + "/" + b.type) continue;
      if (b.base_module == nullptr) {
        base = Qualified("halvex", "TSigned");
        base_name = "TSigned";
        // TSigned holds the first three children. It fills the second and third itself, while the
        // first is only reserved: the derived class supplies its type, as with certList in
        // CertStore.
        base_children = {{0, {0, false}}, {1, {1, true}}, {2, {2, true}}};
      } else {
        // Resolving the base here makes sure its class exists and has its fields before they are
        // read, whatever order the registry lists the types in.
        TypeRef ref = ClassFor(ModuleInfoOf(b.base_module), b.base_type);
        const ClassModel* parent = by_name_.at(ref.cls);
        base = parent->qualified;
        base_name = parent->name;
        // Items are matched by index: a derived item at the index of one of the base's fields is
        // taken as inherited and not declared again.
        for (const Field& f : parent->fields) base_children[f.item] = {f.child, true};
      }
    }
    ClassModel& c = NewClass(m, type, name, Kind::kStructured, base, base_name);
    resolved_[key] = Ref(c);
    // Own children are numbered after the base's, so the first additional field of a class derived
    // from TSigned is child 3.
    int next_child = static_cast<int>(base_children.size());
    for (std::int32_t i = 0; i < t.ItemCount(); ++i) {
      TASN1Struct* item = t.Items(i);
      std::string property = PropertyName(m.registry_name, type, item->VarName());
      // An item without a property name is left out. Item indexes still count it while child
      // numbers do not: if item 1 of three is left out, items 0 and 2 become children 0 and 1.
      if (property.empty()) continue;
      Field f;
      f.property = property;
      f.item = i;
      Where where = Where{&m, type, {}, true}.Item(i);
      // The binding tells how the value is reached. For both tag forms the type and the path are
      // those of the item inside, one step further down.
      if (IsTagWrapper(*item)) {
        f.binding = "kTaggedItem";
        f.type = TypeOf(item->Items(0), where.Item(0));
      } else if (IsTagSequence(*item, m)) {
        f.binding = "kTagSequence";
        f.type = TypeOf(item->Items(0), where.Item(0));
      } else {
        f.binding = "kItem";
        f.type = TypeOf(item, where);
      }
      if (f.type.Empty()) continue;
      auto inherited = base_children.find(i);
      if (inherited != base_children.end()) {
        if (inherited->second.second) continue;  // the base's own property
        // Takes the place the base reserved and uses up no new child number.
        f.child = inherited->second.first;
        f.fills_base = true;
      } else {
        f.child = next_child++;
      }
      c.fields.push_back(f);
    }
    return Ref(c);
  }

  // ---- checks and order ----------------------------------------------------

  void CheckMembers() const {
    std::map<std::string, std::string> members;
    for (const ClassModel& c : classes_) {
      if (c.kind != Kind::kChoice || c.handwritten) continue;
      std::vector<std::string> names{c.prefix + "Undefined"};
      for (const Choice& choice : c.choices) names.push_back(choice.member);
      for (const std::string& member : names) {
        std::string key = c.ns + "::" + member;
        auto [it, fresh] = members.emplace(key, c.name);
        if (!fresh) Fail("Enumeration member " + key + " in " + c.name + " and " + it->second);
      }
    }
  }

  // Bases go before the classes derived from them.
  void Emit(const ClassModel& c, std::vector<ClassModel>& out, std::set<std::string>& written) {
    if (!written.insert(c.qualified).second) return;
    auto base = by_name_.find(c.base);
    if (base != by_name_.end()) Emit(*base->second, out, written);
    out.push_back(c);
  }

  // Keyed by "module/type"; several keys may name one class, through aliases or shared names.
  std::map<std::string, TypeRef> resolved_;
  std::map<std::string, ClassModel*> by_name_;
  // A deque, because by_name_ and the methods that make classes hold pointers and references to
  // elements while nested calls append more; a vector would move them.
  std::deque<ClassModel> classes_;
  // Numbers of references by "module/type", filled by Count and read only in FindTagSequences.
  std::map<std::string, int> implicit_refs_, plain_refs_;
  std::set<std::string> tag_sequences_;
  // Enumeration prefixes in use, each with its namespace in front, so that halvex and halvex::cms
  // may use the same one.
  std::set<std::string> prefixes_;
};

}  // namespace

std::vector<ClassModel> BuildModel() { return Builder().Build(); }

}  // namespace wrapgen
