// Type expressions of the module-text dialect: the text to the right of a
// field name or of "::=", such as "[0] IMPLICIT Version DEFAULT A003020100",
// "SEQUENCE OF RevokedCertificate OPTIONAL" or
// "OCTET STRING ENCAPSULATES CRLReason".
//
// ASN1ParseTypeName splits one expression into its parts: an optional tag
// ("[APPLICATION n]", "[CONTEXT SPECIFIC n]", "[PRIVATE n]", "[UNIVERSAL n]"
// or "[n]", then IMPLICIT or EXPLICIT), the type word (a universal keyword
// or a type reference), "OF Type" after SEQUENCE or SET, and the markers
// DEFAULT <hex of the DER default>, OPTIONAL and ENCAPSULATES Type. Words
// end at a blank, a control character, "," or "}"; a word starting with
// "--" ends the expression. Malformed text raises
// "ASN1ParseTypeName: Syntax error in token \"<rest of the text>\"".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvex {

struct TypeExpression {
  bool tagged = false;
  std::uint8_t cls = 0x80;   // tag class octet when tagged
  std::uint32_t tag = 0;     // tag number when tagged
  bool implicit = false;     // IMPLICIT after the tag
  std::string word;          // the type word as written ("BIT STRING", "Version"); empty: none
  int universal = -1;        // universal tag of a keyword, -1 for a reference
  std::string of_kind;       // "SEQUENCE" or "SET" when followed by OF
  std::string of_text;       // the element type after OF
  std::string encapsulates;  // the type after ENCAPSULATES
  bool has_default = false;
  std::string default_octets;  // DER of the default (hex-decoded)
  bool optional = false;
  // The expression up to its markers (DEFAULT, OPTIONAL, ENCAPSULATES, a
  // comment): what a node keeps as TypeName.
  std::string type_name;
  // For a tagged expression, the underlying type after the tag and its
  // IMPLICIT/EXPLICIT keyword, up to DEFAULT/OPTIONAL (ENCAPSULATES kept):
  // what the inner item of an explicit tag, or the underlying type of an
  // implicit one, is given.
  std::string inner_text;

  bool IsEmpty() const noexcept { return !tagged && word.empty(); }
  bool IsReference() const noexcept { return !word.empty() && universal < 0; }
};

TypeExpression ASN1ParseTypeName(std::string_view text);

// The universal tag of a keyword (any case; "BIT STRING" and "OCTET STRING"
// as two words), or -1 when the word is a type reference.
int UniversalKeywordTag(std::string_view word);

// True for "ANY": the untyped element that accepts any encoding.
bool IsAnyTypeWord(std::string_view word);

// "[APPLICATION 3]", "[5]", "[PRIVATE 1]", "[UNIVERSAL 31]": the tag as a
// type expression writes it.
std::string TagText(std::uint8_t cls, std::uint32_t tag);

}  // namespace halvex
