/*
 * Reads one type expression from left to right and returns its parts as owned strings and flags.
 * Parse takes the optional tag first, then the core type word with its OF part, and then loops
 * over the markers until the text, a comment or a delimiter ends it. The position is passed from
 * step to step as a plain index, so looking ahead means advancing a copy and keeping it only on a
 * match. Nested types after OF and ENCAPSULATES are walked to find where they end, but are kept as
 * text for a later parse.
 */
#include "toolkit/asn1/module/internal/module_type_expression.h"

#include <cctype>

#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/util/exception.h"

namespace halvex {
namespace {

struct Keyword {
  const char* word;
  int tag;
};

// Matching ignores case, so the mixed spelling here does not restrict the input. Two entries share
// tag 20, which means a tag cannot be mapped back to a single keyword through this table.
constexpr Keyword kKeywords[] = {
    {"EOC", 0},
    {"BOOLEAN", 1},
    {"INTEGER", 2},
    {"BIT STRING", 3},
    {"OCTET STRING", 4},
    {"NULL", 5},
    {"OBJECT", 6},
    {"OBJECT-DESCRIPTOR", 7},
    {"EXTERNAL", 8},
    {"REAL", 9},
    {"ENUMERATED", 10},
    {"UTF8STRING", 12},
    {"SEQUENCE", 16},
    {"SET", 17},
    {"NumericString", 18},
    {"PrintableString", 19},
    {"TeletexString", 20},
    {"T61STRING", 20},
    {"VideotexString", 21},
    {"IA5String", 22},
    {"UTCTime", 23},
    {"GeneralizedTime", 24},
    {"GraphicString", 25},
    {"VisibleString", 26},
    {"GeneralString", 27},
    {"UniversalString", 28},
    {"BMPString", 30},
};

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// A comma or closing brace ends a word without being consumed, so "Version}" yields "Version" and
// leaves the position on the brace.
bool EndsWord(char c) { return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '}'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// Walks one expression word by word.
class ExpressionParser {
 public:
  explicit ExpressionParser(std::string_view text) : text_(text) {}

  TypeExpression Parse() {
    TypeExpression e;
    const std::size_t start = SkipBlanks(0);
    std::size_t pos = start;
    std::size_t inner_start = start;
    pos = ParseTag(pos, &e);
    inner_start = pos;
    pos = ParseCore(pos, &e);
    // A tag needs a type after it, so "[0]" alone is an error, while blank text or a bare comment
    // gives an empty expression.
    if (e.word.empty()) {
      if (e.tagged) Fail(start);
      return e;  // empty expression (blank or comment only)
    }
    const std::size_t core_end = pos;
    // Two end points are tracked because the texts stop at different markers. For "[0] IMPLICIT
    // OCTET STRING ENCAPSULATES X OPTIONAL", type_name is "[0] IMPLICIT OCTET STRING" and
    // inner_text is "OCTET STRING ENCAPSULATES X".
    std::size_t first_marker = std::string_view::npos;  // ends type_name
    std::size_t inner_marker = std::string_view::npos;  // DEFAULT/OPTIONAL: ends inner_text
    for (;;) {
      pos = SkipBlanks(pos);
      // Word returns nothing at a delimiter, so without this exit a normal end of the expression
      // would fall through to Fail.
      if (pos >= text_.size() || text_[pos] == ',' || text_[pos] == '}') break;
      const std::size_t token = pos;
      std::string_view w = Word(pos);
      if (w.substr(0, 2) == "--") break;
      // Set after the comment test, so a comment does not count as a marker and type_name then
      // ends at core_end.
      if (first_marker == std::string_view::npos) first_marker = token;
      if (SameText(w, "DEFAULT")) {
        if (inner_marker == std::string_view::npos) inner_marker = token;
        std::string_view hex = Word(pos);
        // The default must be whole octets: "A003020100" gives five, while a missing value or an
        // odd number of digits is refused.
        if (hex.empty() || hex.size() % 2 != 0) Fail(token);
        for (char c : hex) {
          if (!std::isxdigit(static_cast<unsigned char>(c))) Fail(token);
        }
        e.has_default = true;
        e.default_octets = HexToOctets(hex);
      } else if (SameText(w, "OPTIONAL")) {
        if (inner_marker == std::string_view::npos) inner_marker = token;
        e.optional = true;
        // OPTIONAL ends the walk; text after it is not examined.
        break;
      } else if (SameText(w, "ENCAPSULATES")) {
        TypeExpression inner;
        // The inner result serves only to check that a type is present and to find its end. The
        // text between is stored and parsed again when the linked node is typed.
        const std::size_t enc_start = SkipBlanks(pos);
        pos = ParseTag(enc_start, &inner);
        pos = ParseCore(pos, &inner);
        if (inner.word.empty()) Fail(token);
        e.encapsulates = std::string(Trim(text_.substr(enc_start, pos - enc_start)));
      } else {
        Fail(token);
      }
    }
    const std::size_t name_end = first_marker == std::string_view::npos ? core_end : first_marker;
    e.type_name = std::string(Trim(text_.substr(start, name_end - start)));
    if (e.tagged) {
      const std::size_t inner_end = inner_marker == std::string_view::npos ? pos : inner_marker;
      e.inner_text = std::string(Trim(text_.substr(inner_start, inner_end - inner_start)));
      // A trailing comment is no part of the underlying type.
      std::size_t comment = e.inner_text.find("--");
      if (comment != std::string::npos)
        e.inner_text = std::string(Trim(e.inner_text.substr(0, comment)));
    }
    return e;
  }

 private:
  // The message quotes everything from the given position to the end of the text, so callers pass
  // the start of the offending token and not the current position.
  [[noreturn]] void Fail(std::size_t from) const {
    throw Exception("ASN1ParseTypeName: Syntax error in token \"" +
                    std::string(text_.substr(std::min(from, text_.size()))) + "\"");
  }

  std::size_t SkipBlanks(std::size_t pos) const {
    while (pos < text_.size() && static_cast<unsigned char>(text_[pos]) <= ' ') ++pos;
    return pos;
  }

  // The next word (empty at the end, or at "," / "}"); moves pos past it.
  std::string_view Word(std::size_t& pos) const {
    pos = SkipBlanks(pos);
    const std::size_t begin = pos;
    while (pos < text_.size() && !EndsWord(text_[pos])) ++pos;
    return text_.substr(begin, pos - begin);
  }

  // "[...]" with an optional IMPLICIT/EXPLICIT after it.
  std::size_t ParseTag(std::size_t pos, TypeExpression* e) const {
    pos = SkipBlanks(pos);
    // Without a bracket the position comes back unchanged and the expression stays untagged.
    if (pos >= text_.size() || text_[pos] != '[') return pos;
    const std::size_t open = pos;
    const std::size_t close = text_.find(']', open);
    if (close == std::string_view::npos) Fail(open);
    std::string_view inside = Trim(text_.substr(open + 1, close - open - 1));
    std::uint8_t cls = 0x80;
    struct ClassWord {
      const char* word;
      std::uint8_t cls;
    };
    // Each word includes its trailing blank, so "APPLICATION 3" leaves "3" as the number. A bare
    // number keeps the context-specific class 0x80 set above.
    static constexpr ClassWord kClasses[] = {{"APPLICATION ", 0x40},
                                             {"CONTEXT SPECIFIC ", 0x80},
                                             {"PRIVATE ", 0xC0},
                                             {"UNIVERSAL ", 0x00}};
    for (const ClassWord& c : kClasses) {
      std::string_view w(c.word);
      if (inside.size() > w.size() && SameText(inside.substr(0, w.size()), w)) {
        cls = c.cls;
        inside = Trim(inside.substr(w.size()));
        break;
      }
    }
    // Ten digits are enough for any 32-bit value and cannot overflow the 64-bit accumulator.
    if (inside.empty() || inside.size() > 10) Fail(open);
    std::uint64_t number = 0;
    for (char c : inside) {
      if (c < '0' || c > '9') Fail(open);
      number = number * 10 + static_cast<unsigned>(c - '0');
    }
    // The highest 32-bit value is refused because, as a tag, it equals -1, which marks an untyped
    // node.
    if (number >= 0xFFFFFFFFull) Fail(open);
    e->tagged = true;
    e->cls = cls;
    e->tag = static_cast<std::uint32_t>(number);
    pos = close + 1;
    std::size_t after = pos;
    std::string_view w = Word(after);
    // Only these two words are consumed; any other word is the type itself and is left for
    // ParseCore.
    if (SameText(w, "IMPLICIT")) {
      e->implicit = true;
      pos = after;
    } else if (SameText(w, "EXPLICIT")) {
      pos = after;
    }
    return pos;
  }

  // The type word, two-word keywords, and "OF Type" after SEQUENCE/SET.
  std::size_t ParseCore(std::size_t pos, TypeExpression* e) const {
    std::size_t after = pos;
    std::string_view w = Word(after);
    if (w.empty() || w.substr(0, 2) == "--") {
      return pos;
    }
    // One expression holds one tag, so "[0] [1] X" fails at the second bracket.
    if (w.front() == '[') Fail(SkipBlanks(pos));
    pos = after;
    std::string word(w);
    // The second word is consumed only if it is STRING. "BIT" followed by anything else stays a
    // plain reference.
    if (SameText(w, "BIT") || SameText(w, "OCTET")) {
      std::size_t next = pos;
      if (SameText(Word(next), "STRING")) {
        word = SameText(w, "BIT") ? "BIT STRING" : "OCTET STRING";
        pos = next;
      }
    } else if (SameText(w, "OBJECT")) {
      std::size_t next = pos;
      if (SameText(Word(next), "IDENTIFIER")) pos = next;
    }
    e->word = word;
    e->universal = UniversalKeywordTag(word);
    if (e->universal == 16 || e->universal == 17) {
      std::size_t next = pos;
      if (SameText(Word(next), "OF")) {
        const std::size_t of_token = SkipBlanks(pos);
        const std::size_t elem_start = SkipBlanks(next);
        // The recursion consumes nested forms whole: "SEQUENCE OF SET OF X" stores "SET OF X" in
        // of_text, and the inner OF is split only when that text is parsed in turn.
        TypeExpression element;
        std::size_t elem_end = ParseTag(elem_start, &element);
        elem_end = ParseCore(elem_end, &element);
        if (element.word.empty()) Fail(of_token);
        e->of_kind = e->universal == 16 ? "SEQUENCE" : "SET";
        e->of_text = std::string(Trim(text_.substr(elem_start, elem_end - elem_start)));
        pos = elem_end;
      }
    }
    return pos;
  }

  std::string_view text_;
};

}  // namespace

int UniversalKeywordTag(std::string_view word) {
  // The shortest keywords have three letters, so shorter words are references without a search.
  if (word.size() <= 2) return -1;
  for (const Keyword& k : kKeywords) {
    if (SameText(word, k.word)) return k.tag;
  }
  return -1;
}

bool IsAnyTypeWord(std::string_view word) { return SameText(word, "ANY"); }

std::string TagText(std::uint8_t cls, std::uint32_t tag) {
  const std::string number = std::to_string(tag);
  // Only the top two bits select the class. Context-specific tags get no class word, which matches
  // the class ParseTag assumes for a bare number.
  switch (cls & 0xC0) {
    case 0x40: return "[APPLICATION " + number + "]";
    case 0xC0: return "[PRIVATE " + number + "]";
    case 0x00: return "[UNIVERSAL " + number + "]";
    default: return "[" + number + "]";
  }
}

TypeExpression ASN1ParseTypeName(std::string_view text) { return ExpressionParser(text).Parse(); }

}  // namespace halvex
