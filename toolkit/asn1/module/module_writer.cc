/*
 * Turns a compiled type template back into ASN.1 module text, optionally followed by the node's
 * own value as a Base64 block. The writer starts from the root type and walks outward: writing one
 * definition collects the types it mentions, and each of those is then either written in full or
 * listed as an import. Definitions and imports pile up in shared members during that walk, so the
 * header and the IMPORTS lines can only be put together once it has ended. Names are marked as
 * written before their definitions are walked, which lets recursive types end.
 */
#include "toolkit/asn1/module/module_writer.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "toolkit/asn1/module/internal/module_type_expression.h"
#include "toolkit/asn1/module/internal/module_type_names.h"
#include "toolkit/asn1/module/type_registry.h"
#include "toolkit/asn1/oid/oid_registry.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/util/base64.h"
#include "toolkit/util/stream.h"

namespace halvex {
namespace {

// Maps the default module name to the empty string, so that a type of the default module and a
// type without a module compare as equal in Use.
std::string NormalModule(const std::string& name) {
  return name == kDefaultModuleName ? std::string() : name;
}

// A field declared "X.&Type(&id)": type-identified, with X's alternatives
// and the path of the identifying field.
bool IsOpenTypeCarrier(const TASN1Struct& n) { return n.TypeIdentified() && !n.IDField().empty(); }

// The leading "[" matters: a declared type whose definition is itself an explicit tag bears its
// own name here, and must be written as that name rather than spelled out.
bool IsWrapper(const TASN1Struct& n) {
  return IsExplicitWrapper(n) && !n.TypeName().empty() && n.TypeName().front() == '[';
}

// A TypeName that names a declared type (not a keyword, tag form or ANY).
bool NamesDeclaredType(const std::string& type_name) {
  if (type_name.empty() || type_name.front() == '[') return false;
  if (IsAnyTypeWord(type_name)) return false;
  // Text that does not parse as a type expression counts as no name, so callers fall back to the
  // tag instead of failing.
  try {
    const TypeExpression e = ASN1ParseTypeName(type_name);
    return e.IsReference() && !e.tagged && e.of_text.empty();
  } catch (const Exception&) {
    return false;
  }
}

std::string UnderlyingKeyword(std::uint32_t tag) { return UniversalTypeName(tag); }

// A name the dialect reads back as one word: letters, digits and single
// hyphens (a "--" would start a comment).
bool IsPlainIdentifier(const std::string& name) {
  if (name.empty() || name.find("--") != std::string::npos) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

class ModuleWriter {
 public:
  explicit ModuleWriter(const TASN1Struct& root, std::vector<std::string>* written)
      : own_module_(NormalModule(root.ModuleName())), written_list_(written) {
    // Names the caller already holds count as written, so one list passed to several calls keeps a
    // definition from being repeated. If the root's own name is in it, the body stays empty.
    if (written != nullptr) written_.insert(written->begin(), written->end());
  }

  std::string Run(TASN1Struct& root) {
    std::string name = root.TypeName();
    // A root whose TypeName is a keyword, a tag form or empty cannot head a definition, so its
    // TypeIdentifier is preferred when it has one.
    if (name.empty() || !NamesDeclaredType(name)) {
      name = root.TypeIdentifier().empty() ? root.TypeName() : root.TypeIdentifier();
    }
    // Has to run before any line is assembled, because it fills both imports_ and body_.
    Use(name, &root);
    std::vector<std::string> lines;
    lines.push_back((own_module_.empty() ? std::string("ASN.1 Module") : own_module_) +
                    " DEFINITIONS ::=");
    lines.push_back("BEGIN");
    lines.push_back("");
    for (const auto& [module, names] : imports_) {
      std::string line = "IMPORTS ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) line += ", ";
        line += names[i];
      }
      lines.push_back(line + " FROM " + module + ";");
    }
    if (!imports_.empty()) lines.push_back("");
    lines.insert(lines.end(), body_.begin(), body_.end());
    lines.push_back("END");
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
  }

 private:
  using Uses = std::vector<std::pair<std::string, TASN1Struct*>>;

  // Writes or imports one named type, then everything it uses, depth first. The root's definition
  // therefore comes first, which the compiler relies on when it makes the first type of a text the
  // result.
  void Use(const std::string& name, TASN1Struct* node) {
    if (name.empty() || written_.count(name) != 0) return;
    // Marked before the walk: a type T holding a SEQUENCE OF T finds itself here and stops.
    written_.insert(name);
    std::string module = NormalModule(node->ModuleName());
    if (node->TypeName() != name) {  // reached through a tag or an alias
      module = NormalModule(TypeRegistry::Instance().ModuleOf(name, own_module_));
    }
    // A type of another module is only named in IMPORTS. Its own uses are not followed, and it is
    // not reported in the caller's list.
    if (!module.empty() && module != own_module_) {
      auto it = std::find_if(imports_.begin(), imports_.end(),
                             [&](const auto& entry) { return entry.first == module; });
      if (it == imports_.end()) {
        imports_.push_back({module, {}});
        it = imports_.end() - 1;
      }
      it->second.push_back(name);
      return;
    }
    if (written_list_ != nullptr) written_list_->push_back(name);
    // The registered template is the definition as compiled; a use of it
    // may have been changed since (a decoded DEFAULT selects the open
    // types inside the copy that holds it).
    ASN1Ref registered = TypeRegistry::Instance().Find(module, name);
    TASN1Struct* definition = node;
    // The registered template is passed over when it bears another name while the node bears the
    // right one; then the node itself is written.
    if (registered && (registered->TypeName() == name || node->TypeName() != name)) {
      definition = registered.get();
      // The entries in uses are bare pointers into this template, so a reference is held for as
      // long as the writer lives.
      kept_.push_back(registered);
    }
    Uses uses;
    WriteDefinition(name, *definition, uses);
    body_.push_back("");
    for (const auto& [used, used_node] : uses) Use(used, used_node);
  }

  // The type expression of a field, alternative or element, no markers.
  std::string ExpressionOf(TASN1Struct& n, Uses& uses) {
    // Tested first because the carrier's TypeName also names a declared type and would otherwise
    // be written as a plain reference, losing the identifying field.
    if (IsOpenTypeCarrier(n)) {
      // Identifiers of an open type chosen by an INTEGER are numbers.
      const TASN1Struct* id = n.IdentifyingField();
      // Noted while the field is written, which comes before the definition this use pulls in, so
      // WriteOpenType can already look it up.
      if (id != nullptr && id->EffectiveTag() == kTagInteger) integer_ids_.insert(n.TypeName());
      uses.push_back({n.TypeName(), &n});
      return n.TypeName() + ".&Type(&" + n.IDField() + ")";
    }
    if (IsWrapper(n)) return TagText(n.Cls(), n.Tag()) + " " + ExpressionOf(*n.Items(0), uses);
    // An implicit tag replaces the type's own, so the underlying type has to come from
    // ImplicitTypeName or ImplicitTag and not from Tag().
    if (n.Implicit()) {
      std::string underlying;
      if (NamesDeclaredType(n.ImplicitTypeName())) {
        uses.push_back({n.ImplicitTypeName(), &n});
        underlying = n.ImplicitTypeName();
      } else {
        underlying = KeywordExpression(n, n.ImplicitTag(), uses);
      }
      return TagText(n.Cls(), n.Tag()) + " IMPLICIT " + underlying;
    }
    if (NamesDeclaredType(n.TypeName())) {
      uses.push_back({n.TypeName(), &n});
      return n.TypeName();
    }
    // A choice carries the same tag, so only a node without alternatives is ANY.
    if (n.Cls() == kClsUniversal && n.Tag() == kAnyTag && n.ChoiceCount() <= 0) return "ANY";
    if (n.Cls() != kClsUniversal) return TagText(n.Cls(), n.Tag());
    return KeywordExpression(n, n.Tag(), uses);
  }

  // The tag is a parameter because an implicitly tagged node's own tag is not the one that selects
  // the keyword.
  std::string KeywordExpression(TASN1Struct& n, std::uint32_t tag, Uses& uses) {
    std::string text = UnderlyingKeyword(tag);
    if (n.Template() != nullptr && (tag == kTagSequence || tag == kTagSet)) {
      text += " OF " + ExpressionOf(*n.Template(), uses);
    }
    if (n.Encapsulated() != nullptr && !n.Constructed()) {
      text += " ENCAPSULATES " + ExpressionOf(*n.Encapsulated(), uses);
    }
    return text;
  }

  // At most one marker is written, and DEFAULT wins over OPTIONAL. The default is given as the hex
  // of its stored octets.
  static std::string Markers(const TASN1Struct& n) {
    if (n.HasDefault()) return " DEFAULT " + OctetsToHex(n.DefaultValue());
    if (n.Optional()) return " OPTIONAL";
    return std::string();
  }

  // Overwrites the separator that ends the last entry: "a\tINTEGER," becomes "a\tINTEGER}".
  static void CloseList(std::vector<std::string>& lines, char last) {
    if (!lines.empty() && !lines.back().empty()) lines.back().back() = last;
  }

  void WriteDefinition(const std::string& name, TASN1Struct& n, Uses& uses) {
    // An alias keeps its own TypeName but has its target as TypeIdentifier. Only "X ::= Y" is
    // written, and Y is queued so that its definition or import follows.
    if (!n.TypeIdentifier().empty() && n.TypeIdentifier() != name && n.TypeName() == name) {
      body_.push_back(name + " ::= " + n.TypeIdentifier());
      uses.push_back({n.TypeIdentifier(), &n});
      return;
    }
    const std::uint32_t tag = n.EffectiveTag();
    // The order of these tests counts: an open type also has alternatives, and a SEQUENCE OF is
    // also a constructed SEQUENCE, so the narrower case comes first.
    if (n.ChoiceCount() > 0 && n.TypeIdentified()) {
      WriteOpenType(name, n, uses);
    } else if (n.ChoiceCount() > 0) {
      WriteChoice(name, n, uses);
    } else if (n.Constructed() && n.Template() != nullptr &&
               (tag == kTagSequence || tag == kTagSet)) {
      body_.push_back(name + " ::= " + UnderlyingKeyword(tag) + " OF " +
                      ExpressionOf(*n.Template(), uses));
    } else if (n.Constructed() && (tag == kTagSequence || tag == kTagSet)) {
      WriteStructure(name, n, tag, uses);
    } else if (n.Constructed() && tag == kAnyTag) {
      body_.push_back(name + " ::= ANY");
    } else {
      std::string expression;
      // The node bears the definition's name here, so IsWrapper would refuse it; a non-universal
      // class with a single item marks the explicit tag instead.
      if (n.Cls() != kClsUniversal && !n.Implicit() && n.ItemCount() == 1) {
        expression = TagText(n.Cls(), n.Tag()) + " " + ExpressionOf(*n.Items(0), uses);
      } else if (n.Implicit()) {
        expression = TagText(n.Cls(), n.Tag()) + " IMPLICIT " + KeywordExpression(n, tag, uses);
      } else {
        expression = KeywordExpression(n, tag, uses);
      }
      body_.push_back(name + " ::= " + expression);
    }
  }

  void WriteStructure(const std::string& name, TASN1Struct& n, std::uint32_t tag, Uses& uses) {
    std::vector<std::string> lines;
    lines.push_back(name + " ::= " + UnderlyingKeyword(tag) + " {");
    for (std::int32_t i = 0; i < n.ItemCount(); ++i) {
      TASN1Struct& f = *n.Items(i);
      lines.push_back("     " + f.VarName() + "\t" + ExpressionOf(f, uses) + Markers(f) + ",");
    }
    // Without fields the header becomes "{}", and CloseList then replaces the brace with the same
    // brace.
    if (lines.size() == 1) lines.back() += "}";
    CloseList(lines, '}');
    body_.insert(body_.end(), lines.begin(), lines.end());
  }

  void WriteChoice(const std::string& name, TASN1Struct& n, Uses& uses) {
    std::vector<std::string> lines;
    lines.push_back(name + " ::= CHOICE {");
    for (std::int32_t i = 0; i < n.ChoiceCount(); ++i) {
      TASN1Struct& alt = *n.Choices(i);
      if (i > 0) {
        const TASN1Struct& previous = *n.Choices(i - 1);
        // The compiler adds an explicit twin of the same name after each IMPLICIT alternative.
        // Writing it out would make the pair compile to three alternatives, so it is left out.
        if (previous.Implicit() && previous.VarName() == alt.VarName() && !alt.Implicit()) continue;
      }
      lines.push_back("     " + alt.VarName() + "\t" + ExpressionOf(alt, uses) + ",");
    }
    if (lines.size() == 1) lines.back() += "}";
    CloseList(lines, '}');
    body_.insert(body_.end(), lines.begin(), lines.end());
  }

  // The identifier of an alternative: the integer value when the open type
  // is chosen by an INTEGER, else the registered name of the object
  // identifier, else its dotted text.
  std::string IdentifierText(const std::string& octets, bool integer,
                             std::vector<std::string>& declare) {
    const std::string dotted = integer ? std::string() : OIDToText(octets);
    if (!dotted.empty()) {
      const std::string name = RegisteredName(dotted);
      // The name is used only if it maps back to the same identifier, since the text is read again
      // through that lookup.
      if (IsPlainIdentifier(name) && NameToOID(name) == dotted) {
        declare.push_back(dotted);
        return name;
      }
    }
    // Up to eight octets fit the 64-bit value, and a clear top bit means the number is not
    // negative. Octets 01 00 give 256.
    if ((integer || dotted.empty()) && !octets.empty() && octets.size() <= 8 &&
        (static_cast<unsigned char>(octets[0]) & 0x80) == 0) {
      std::uint64_t value = 0;
      for (unsigned char c : octets) value = (value << 8) | c;
      return std::to_string(value);
    }
    return dotted.empty() ? OIDToText(octets) : dotted;
  }

  void WriteOpenType(const std::string& name, TASN1Struct& n, Uses& uses) {
    std::vector<std::string> lines;
    std::vector<std::string> declare;
    lines.push_back(name + " ::= TYPE-IDENTIFIER {");
    for (std::int32_t i = 0; i < n.ChoiceCount(); ++i) {
      TASN1Struct& alt = *n.Choices(i);
      lines.push_back("     {" + ExpressionOf(alt, uses) + "\tIDENTIFIED BY " +
                      IdentifierText(alt.IdentifiedBy(), integer_ids_.count(name) != 0, declare) +
                      "}|");
    }
    if (lines.size() == 1) lines.push_back("     }");
    // Must come before the declarations are appended, because it edits whatever line is last.
    CloseList(lines, '}');
    for (const std::string& dotted : declare) {
      // An identifier shared by several open types is declared once per text.
      if (!declared_.insert(dotted).second) continue;
      std::string declaration = OIDDeclaration(dotted);
      if (!declaration.empty()) lines.push_back(declaration);
    }
    body_.insert(body_.end(), lines.begin(), lines.end());
  }

  std::string own_module_;
  // Owned by the caller and may be null; receives the names defined in this text.
  std::vector<std::string>* written_list_;
  std::set<std::string> written_;
  std::set<std::string> declared_;
  std::set<std::string> integer_ids_;  // open types chosen by an INTEGER
  // A vector rather than a map, so modules and their names stay in order of first use.
  std::vector<std::pair<std::string, std::vector<std::string>>> imports_;
  std::vector<std::string> body_;
  std::vector<ASN1Ref> kept_;  // registered templates in use while writing
};

}  // namespace

std::string ModuleTextOf(TASN1Struct& node, std::vector<std::string>* written_names) {
  return ModuleWriter(node, written_names).Run(node);
}

std::string EncodedContentBlock(TASN1Struct& node) {
  // Definite lengths are recomputed before encoding; a node marked indefinite is left as it is.
  if (node.Length() != kIndefinite) node.CalculateLength();
  const std::string encoded = Base64Encode(node.EncodeToString());
  std::string wrapped;
  // Lines hold at most 76 characters, so 100 characters give one line of 76 and one of 24.
  for (std::size_t i = 0; i < encoded.size(); i += 76) {
    if (i > 0) wrapped += "\r\n";
    wrapped += encoded.substr(i, 76);
  }
  return "-----BEGIN ENCODED CONTENT-----\r\nContent-Encoding: Base64\r\n" + wrapped +
         "\r\n-----END ENCODED CONTENT-----\r\n";
}

std::int64_t SaveModuleText(TASN1Struct& node, Stream& stream, int format,
                            std::vector<std::string>* written_names) {
  std::string text = ModuleTextOf(node, written_names);
  // The lowest bit of format asks for the value: 2 writes the module text alone, 3 adds the
  // encoded block. The result is the number of bytes written here, not the stream's size.
  if ((format & 1) != 0) text += EncodedContentBlock(node);
  stream.WriteString(text);
  return static_cast<std::int64_t>(text.size());
}

}  // namespace halvex
