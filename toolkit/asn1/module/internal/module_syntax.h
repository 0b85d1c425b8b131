// The module-text dialect, read into a syntax tree.
//
// A module text is a list of lines: a header "Name DEFINITIONS ::=" (an
// object identifier in braces may follow the name) and a line "BEGIN";
// IMPORTS clauses "IMPORTS a, b FROM Module;"; object identifier
// declarations (lines with " ::= " and " OBJECT "); type definitions
// "Name ::= body", where a structured body (SEQUENCE {, SET {, CHOICE {,
// TYPE-IDENTIFIER {) continues with one line per field or alternative
// until its braces balance; and "END". After END an encoded-content block
// ("-----BEGIN ENCODED CONTENT-----" ... "-----END ENCODED CONTENT-----")
// may carry a value in Base64.
//
// ParseModuleText checks the layout and raises EModuleError with the
// compiler's message and the offending line; it does not resolve type
// names (that is the compiler's job).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace halvex {

// Lines longer than this are refused ("Illegal format: Line %d is longer
// than 4096 characters").
constexpr std::size_t kMaxModuleLineLength = 4096;

enum class TypeBodyKind {
  kSequence,        // SEQUENCE { fields }
  kSet,             // SET { fields }
  kChoice,          // CHOICE { alternatives }
  kTypeIdentifier,  // TYPE-IDENTIFIER { {Type IDENTIFIED BY id}| ... }
  kExpression,      // anything else: a type expression (keyword, reference,
                    // "SEQUENCE OF X", "OCTET STRING ENCAPSULATES X", tags)
};

struct FieldSyntax {
  int line = 0;
  std::string name;
  std::string type;  // type expression; for an open type the type before ".&Type"
  // "Name.&Type(&id)": a field whose type is chosen by the field id.
  bool open_type = false;
  std::string id_field;
};

struct AlternativeSyntax {
  int line = 0;
  std::string name;           // CHOICE: the alternative's name
  std::string type;           // type expression
  std::string identified_by;  // TYPE-IDENTIFIER: the identifier text
};

struct TypeDefinition {
  int line = 0;
  std::string name;
  std::string body;  // text after "::=", trimmed
  TypeBodyKind kind = TypeBodyKind::kExpression;
  std::vector<FieldSyntax> fields;              // kSequence, kSet
  std::vector<AlternativeSyntax> alternatives;  // kChoice, kTypeIdentifier
};

struct ImportClause {
  int line = 0;
  std::string module;
  std::vector<std::string> names;
};

struct OidDeclarationLine {
  int line = 0;
  std::string text;
};

struct ModuleSyntax {
  std::string name;  // empty: no module name ("(Default)")
  std::vector<ImportClause> imports;
  std::vector<OidDeclarationLine> oid_declarations;
  std::vector<TypeDefinition> types;  // in text order
  // Definition index: type name -> position in types (the first wins).
  std::map<std::string, std::size_t> index;
  bool has_encoded_content = false;
  int encoded_content_line = 0;
  std::string encoded_content;  // the Base64 text, lines joined

  const TypeDefinition* Find(const std::string& name) const;
};

ModuleSyntax ParseModuleText(std::string_view text);

// Splits a text into lines at CR LF, LF or CR.
std::vector<std::string> SplitModuleLines(std::string_view text);

}  // namespace halvex
