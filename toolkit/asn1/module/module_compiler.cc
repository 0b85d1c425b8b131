#include "toolkit/asn1/module/module_compiler.h"

#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "toolkit/asn1/module/internal/module_syntax.h"
#include "toolkit/asn1/module/internal/module_type_expression.h"
#include "toolkit/asn1/module/internal/module_type_names.h"
#include "toolkit/asn1/module/module_errors.h"
#include "toolkit/asn1/module/type_registry.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/oid/oid_registry.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/util/base64.h"
#include "toolkit/util/stream.h"

namespace halvex {
namespace {

std::string RemoveImplicit(const std::string& type) {
  std::string out = type;
  for (std::size_t i = 0; i + 9 <= out.size(); ++i) {
    static const char kWord[] = " IMPLICIT";
    bool same = true;
    for (std::size_t k = 0; k < 9 && same; ++k) {
      same = std::toupper(static_cast<unsigned char>(out[i + k])) == kWord[k];
    }
    if (same) {
      out.erase(i, 9);
      break;
    }
  }
  return out;
}

bool HasImplicitTag(const std::string& type) {
  const TypeExpression e = ASN1ParseTypeName(type);
  return e.tagged && e.implicit;
}

class ModuleCompiler {
 public:
  explicit ModuleCompiler(const ModuleSyntax& syntax) : syntax_(syntax), module_(syntax.name) {}

  void Compile(TASN1Struct& root) {
    RegisterObjectIdentifiers();
    TakeImports();
    if (syntax_.types.empty()) throw EModuleError(module_text::kIllegalFormat, 0);
    const TypeDefinition& first = syntax_.types.front();
    for (const TypeDefinition& def : syntax_.types) Build(def.name, def.line);
    CompleteDeferred();
    Register(first.name);
    ASN1Ref root_template = compiled_.at(first.name).node;
    root.DisposeContent();
    root.SetChoiceCount(0);
    root.SetTemplate(nullptr);
    root.SetTypeNameText(std::string());
    Guard(first.line, [&] { root.CopyTypeInfo(root_template.get(), false); });
    root.SetModuleName(root_template->ModuleName());
    if (syntax_.has_encoded_content) LoadEncodedContent(root);
  }

 private:
  struct Compiled {
    ASN1Ref node;
    bool done = false;
    bool imported = false;
  };
  struct Deferred {
    ASN1Ref node;
    std::string name;
    bool alias = false;  // a whole definition "X ::= Y": keeps its own names
    std::string alias_name;
    int line = 0;
  };
  struct Built {
    TASN1Struct* node = nullptr;
    bool done = false;
  };

  // Runs f, turning any toolkit error into an EModuleError naming the line.
  template <typename F>
  void Guard(int line, F&& f) {
    try {
      f();
    } catch (const EModuleError&) {
      throw;
    } catch (const Exception& e) {
      throw EModuleError(e.what(), line);
    }
  }

  void RegisterObjectIdentifiers() {
    for (const OidDeclarationLine& d : syntax_.oid_declarations) {
      Guard(d.line, [&] { RegisterOID(d.text); });
    }
  }

  void TakeImports() {
    for (const ImportClause& clause : syntax_.imports) {
      for (const std::string& name : clause.names) {
        ASN1Ref type = TypeRegistry::Instance().Find(clause.module, name);
        if (!type) continue;  // names the registry does not have are ignored
        compiled_[name] = Compiled{type, true, true};
      }
    }
  }

  [[noreturn]] void Fail(const std::string& message, int line) const {
    throw EModuleError(message, line);
  }

  // The template of a type: this module's definition, an import, or a
  // type another module registered. node is null for an unknown name.
  Built Build(const std::string& name, int line) {
    auto found = compiled_.find(name);
    if (found != compiled_.end()) return {found->second.node.get(), found->second.done};
    const TypeDefinition* def = syntax_.Find(name);
    if (def == nullptr) {
      ASN1Ref type = TypeRegistry::Instance().FindAny(name);
      if (!type) return {};
      compiled_[name] = Compiled{type, true, true};
      return {type.get(), true};
    }
    if (++depth_ > kMaxTypeNesting) {
      Fail("Illegal format: Type definitions nested too deeply at \"" + name + "\"", line);
    }
    ASN1Ref node = ASN1Ref::Create();
    node->SetModuleName(module_);
    compiled_[name] = Compiled{node, false, false};
    order_.push_back(name);
    Define(*node, *def);
    node->SetTypeNameText(def->name);
    if (node->TypeIdentifier().empty()) node->SetTypeIdentifier(def->name);
    node->SetModuleName(module_);
    node->SetTyped(true);
    // An alias of a type still being compiled stays pending until the
    // deferred copies complete it, so its users are completed after it.
    const bool done = !alias_pending_;
    compiled_[name].done = done;
    alias_pending_ = false;
    --depth_;
    return {node.get(), done};
  }

  void Define(TASN1Struct& node, const TypeDefinition& def) {
    switch (def.kind) {
      case TypeBodyKind::kSequence:
      case TypeBodyKind::kSet:
        Guard(def.line, [&] {
          node.SetCls(kClsUniversal);
          node.SetConstructed(true);
          node.SetTag(def.kind == TypeBodyKind::kSequence ? kTagSequence : kTagSet);
          node.AllocContents(0);
        });
        node.SetTyped(true);
        {
          // A name given twice retypes its field; new names are appended
          // without a search.
          std::unordered_set<std::string> names;
          for (const FieldSyntax& f : def.fields) {
            const bool fresh = !f.name.empty() && f.name[0] != '/' && f.name[0] != '[' &&
                               names.insert(f.name).second;
            CompileField(node, f, fresh);
          }
        }
        break;
      case TypeBodyKind::kChoice:
        StartAlternatives(node, def);
        CompileChoice(node, def);
        break;
      case TypeBodyKind::kTypeIdentifier:
        StartAlternatives(node, def);
        node.SetTypeIdentified(true);
        CompileOpenType(node, def);
        break;
      case TypeBodyKind::kExpression: CompileBody(node, def); break;
    }
  }

  void StartAlternatives(TASN1Struct& node, const TypeDefinition& def) {
    Guard(def.line, [&] {
      node.SetCls(kClsUniversal);
      node.SetConstructed(true);
      node.SetTag(kAnyTag);
      node.AllocContents(0);
    });
    node.SetTyped(true);
  }

  // A definition whose body is one type expression.
  void CompileBody(TASN1Struct& node, const TypeDefinition& def) {
    TypeExpression e;
    Guard(def.line, [&] { e = ASN1ParseTypeName(def.body); });
    if (e.IsEmpty()) Fail(module_text::kIllegalFormat, def.line);
    if (e.IsReference() && !e.tagged && !IsAnyTypeWord(e.word)) {
      Built target = Build(e.word, def.line);
      if (target.node == nullptr) UnknownType(e.word, def.line);
      if (target.done) {
        Guard(def.line, [&] { node.TypeReferenceCopy(target.node); });
      } else {
        Guard(def.line, [&] { SetTypeName(node, def.body); });
        deferred_.push_back(Deferred{ASN1Ref(&node), e.word, true, def.name, def.line});
        alias_pending_ = true;
      }
      node.SetTypeIdentifier(e.word);
      return;
    }
    Guard(def.line, [&] { SetTypeName(node, def.body); });
    CompileNested(node, e, def.line);
  }

  void CompileField(TASN1Struct& owner, const FieldSyntax& f, bool fresh_name) {
    TypeExpression e;
    Guard(f.line, [&] { e = ASN1ParseTypeName(f.type); });
    TASN1Struct* item = nullptr;
    Guard(f.line, [&] {
      item = fresh_name ? AppendField(owner, f.name, f.type) : AddField(owner, f.name, f.type);
    });
    if (f.open_type) {
      MakeOpenTypeField(*item, e, f);
      return;
    }
    CompileNested(*item, e, f.line);
    if (item->HasDefault()) LoadDefault(*item, f.line);
  }

  // "X.&Type(&id)", "[n] X.&Type(&id)" and "SET OF X.&Type(&id)": the node
  // that carries the open type is the field, the explicit tag's item, or
  // the list's element template.
  void MakeOpenTypeField(TASN1Struct& item, const TypeExpression& e, const FieldSyntax& f) {
    if (e.implicit) {
      Fail(FormatMessage("Illegal format: An open type cannot be implicitly tagged in \"%s\".",
                         f.name),
           f.line);
    }
    TASN1Struct* carrier = &item;
    std::string type_word = e.word;
    bool in_list = false;
    if (e.tagged) {
      carrier = item.Items(0);
      type_word = ASN1ParseTypeName(e.inner_text).word;
    } else if (!e.of_text.empty()) {
      carrier = item.Template();
      type_word = ASN1ParseTypeName(e.of_text).word;
      in_list = true;
    }
    Built open = Build(type_word, f.line);
    if (open.node == nullptr) UnknownType(type_word, f.line);
    if (open.done && !open.node->TypeIdentified()) {
      Fail("Illegal format: \"" + type_word + "\" is not a TYPE-IDENTIFIER in line " +
               std::to_string(f.line),
           f.line);
    }
    Guard(f.line, [&] {
      // The carrier shares the open type's alternatives (a copy of its type
      // information) and keeps the declaration as its Template.
      // The carrier takes the open type's alternatives as its own (shared
      // with the declaration, as copies of type information share them).
      // It keeps no Template: every copy of a Template that has
      // alternatives is a new node holding a count on each of them, which
      // typed decoding would pay for on every field of this kind.
      if (open.done) {
        carrier->TypeReferenceCopy(open.node);
      } else {
        deferred_.push_back(Deferred{ASN1Ref(carrier), type_word, false, std::string(), f.line});
      }
      carrier->SetTypeIdentified(true);
      carrier->SetTemplate(nullptr);
      carrier->SetTypeNameText(type_word);
      carrier->SetTypeIdentifier(type_word);
      carrier->SetModuleName(open.node->ModuleName());
      if (in_list) {
        carrier->SetIDFieldText(f.id_field);  // elements find it through the list's owner
      } else {
        carrier->SetIDField(f.id_field);
      }
    });
  }

  void CompileChoice(TASN1Struct& node, const TypeDefinition& def) {
    std::vector<std::pair<const AlternativeSyntax*, std::string>> alternatives;
    for (const AlternativeSyntax& a : def.alternatives) {
      alternatives.emplace_back(&a, a.type);
      bool twin = false;
      Guard(a.line, [&] { twin = HasImplicitTag(a.type); });
      // Both encodings of an IMPLICIT alternative are accepted: the twin
      // is the same tag as an explicit wrapper around the underlying type.
      if (twin) alternatives.emplace_back(&a, RemoveImplicit(a.type));
    }
    Guard(def.line, [&] { node.SetChoiceCount(static_cast<std::int32_t>(alternatives.size())); });
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      const AlternativeSyntax& a = *alternatives[i].first;
      TASN1Struct* alt = node.Choices(static_cast<std::int32_t>(i));
      alt->SetVarName(a.name);
      CompileAlternative(*alt, alternatives[i].second, a.line);
    }
  }

  void CompileOpenType(TASN1Struct& node, const TypeDefinition& def) {
    Guard(def.line,
          [&] { node.SetChoiceCount(static_cast<std::int32_t>(def.alternatives.size())); });
    for (std::size_t i = 0; i < def.alternatives.size(); ++i) {
      const AlternativeSyntax& a = def.alternatives[i];
      TASN1Struct* alt = node.Choices(static_cast<std::int32_t>(i));
      alt->SetVarName(std::to_string(i));
      CompileAlternative(*alt, a.type, a.line);
      Guard(a.line, [&] { alt->SetIdentifiedBy(IdentifierOctets(a.identified_by)); });
    }
  }

  void CompileAlternative(TASN1Struct& alt, const std::string& type, int line) {
    TypeExpression e;
    Guard(line, [&] {
      e = ASN1ParseTypeName(type);
      SetTypeName(alt, type);
    });
    CompileNested(alt, e, line);
  }

  // A registered name, dotted text or a number: the DER contents of the
  // IDENTIFIED BY value.
  static std::string IdentifierOctets(const std::string& text) {
    std::string dotted = NameToOID(text);
    return TextToOID(dotted.empty() ? text : dotted);
  }

  // Fills in the referenced types of a node typed by expression e.
  void CompileNested(TASN1Struct& node, const TypeExpression& e, int line) {
    if (e.tagged) {
      TypeExpression inner;
      Guard(line, [&] { inner = ASN1ParseTypeName(e.inner_text); });
      if (!e.implicit) {
        if (node.ItemCount() < 1) Fail(module_text::kIllegalFormat, line);
        CompileNested(*node.Items(0), inner, line);
        return;
      }
      if (inner.IsReference()) {
        if (!IsAnyTypeWord(inner.word)) Resolve(node, inner.word, line);
        return;
      }
      CompileLinked(node, inner, line);
      return;
    }
    if (e.IsReference()) {
      if (!IsAnyTypeWord(e.word)) Resolve(node, e.word, line);
      return;
    }
    CompileLinked(node, e, line);
  }

  void CompileLinked(TASN1Struct& node, const TypeExpression& e, int line) {
    if (!e.of_text.empty() && node.Template() != nullptr) {
      TypeExpression element;
      Guard(line, [&] { element = ASN1ParseTypeName(e.of_text); });
      CompileNested(*node.Template(), element, line);
    }
    if (!e.encapsulates.empty() && node.Encapsulated() != nullptr) {
      TypeExpression inner;
      Guard(line, [&] { inner = ASN1ParseTypeName(e.encapsulates); });
      CompileNested(*node.Encapsulated(), inner, line);
    }
  }

  [[noreturn]] void UnknownType(const std::string& name, int line) const {
    Fail("Illegal format: Unknown type \"" + name + "\" in line " + std::to_string(line), line);
  }

  void Resolve(TASN1Struct& node, const std::string& name, int line) {
    Built target = Build(name, line);
    if (target.node == nullptr) UnknownType(name, line);
    if (!target.done) {
      // The type is still being compiled: the node names it, and so do
      // copies made of it before it is completed.
      node.SetTypeReferencePending(true);
      node.SetTypeIdentifier(name);
      node.SetModuleName(module_);
      deferred_.push_back(Deferred{ASN1Ref(&node), name, false, std::string(), line});
      return;
    }
    Spend(*target.node, line);
    Guard(line, [&] { node.TypeReferenceCopy(target.node); });
  }

  // Counts the nodes a copy of the template creates, so that a text whose
  // types multiply (each holding several of the previous) is refused.
  void Spend(const TASN1Struct& type, int line) {
    nodes_ += NodeCount(type, 0);
    if (nodes_ > kMaxTemplateNodes) {
      Fail("Illegal format: Module text too large (more than " + std::to_string(kMaxTemplateNodes) +
               " template nodes) in line " + std::to_string(line),
           line);
    }
  }

  std::size_t NodeCount(const TASN1Struct& node, int depth) {
    auto cached = counts_.find(&node);
    if (cached != counts_.end()) return cached->second;
    std::size_t n = 1;
    if (depth < 64) {
      for (std::int32_t i = 0; i < node.ItemCount(); ++i) {
        if (const TASN1Struct* item = node.Items(i)) n += NodeCount(*item, depth + 1);
      }
      if (node.Encapsulated() != nullptr) n += NodeCount(*node.Encapsulated(), depth + 1);
      for (std::int32_t i = 0; i < node.ChoiceCount(); ++i) {
        const TASN1Struct* alt = node.Choices(i);
        if (alt != nullptr && alt->ChoiceCount() > 0) n += NodeCount(*alt, depth + 1);
      }
    }
    if (n > kMaxTemplateNodes) n = kMaxTemplateNodes + 1;
    counts_[&node] = n;
    return n;
  }

  // A DEFAULT must decode as the field's type. It is decoded into a
  // scratch copy: decoding into the template itself would select the
  // open types inside it and fix them for every later copy.
  void LoadDefault(TASN1Struct& item, int line) {
    if (item.DefaultValue().empty()) return;
    try {
      ASN1Ref scratch = ASN1Ref::Create();
      scratch->CopyTypeInfo(&item, false);
      scratch->SetHasDefault(false);
      scratch->LoadFromString(item.DefaultValue());
    } catch (const Exception& e) {
      Fail(std::string("Failure streaming default value:\r\n") + e.what(), line);
    }
  }

  // Types that referred to a definition still being compiled get it now.
  void CompleteDeferred() {
    for (Deferred& d : deferred_) {
      Built target = Build(d.name, d.line);
      if (target.node == nullptr || !target.done) UnknownType(d.name, d.line);
      TASN1Struct& node = *d.node;
      // A field inside the type it refers to (T ::= SEQUENCE { .., next T
      // OPTIONAL }) keeps naming it: a copy would hold itself without end.
      if (node.TypeReferencePending() && IsInside(node, *target.node)) continue;
      const bool has_default = node.HasDefault();
      Guard(d.line, [&] { node.TypeReferenceCopy(target.node); });
      if (d.alias) {
        node.SetTypeNameText(d.alias_name);
        node.SetTypeIdentifier(d.name);
        node.SetModuleName(module_);
        compiled_[d.alias_name].done = true;
      }
      if (has_default) LoadDefault(node, d.line);
    }
  }

  static bool IsInside(const TASN1Struct& node, const TASN1Struct& type) {
    for (const TASN1Struct* o = node.Owner(); o != nullptr; o = o->Owner()) {
      if (o == &type) return true;
    }
    return false;
  }

  void Register(const std::string& root_name) {
    std::vector<TypeRegistry::Entry> entries;
    entries.push_back({root_name, compiled_.at(root_name).node});
    for (const std::string& name : order_) {
      if (name == root_name) continue;
      const Compiled& c = compiled_.at(name);
      if (!c.imported) entries.push_back({name, c.node});
    }
    TypeRegistry::Instance().RegisterModuleTypes(module_, entries);
  }

  void LoadEncodedContent(TASN1Struct& root) {
    const std::string der = Base64Decode(syntax_.encoded_content);
    Guard(syntax_.encoded_content_line, [&] { root.LoadFromString(der); });
  }

  const ModuleSyntax& syntax_;
  std::string module_;
  std::map<std::string, Compiled> compiled_;
  std::vector<std::string> order_;
  std::vector<Deferred> deferred_;
  std::unordered_map<const TASN1Struct*, std::size_t> counts_;
  std::size_t nodes_ = 0;
  int depth_ = 0;
  bool alias_pending_ = false;
};

}  // namespace

std::string CompileModuleText(TASN1Struct& node, std::string_view text) {
  PoolLock lock;
  const ModuleSyntax syntax = ParseModuleText(text);
  ModuleCompiler(syntax).Compile(node);
  return syntax.name;
}

std::int64_t CompileModuleStream(TASN1Struct& node, Stream& stream) {
  const std::string text = stream.ReadRest();
  CompileModuleText(node, text);
  return stream.Size();
}

}  // namespace halvex
