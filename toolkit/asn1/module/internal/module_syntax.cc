/*
 * Turns module text into a ModuleSyntax: the module name, object identifier lines, type
 * definitions with their members, imports and a block of encoded content. The parser works by
 * lines, with one member to a line, and looks for definitions only between the bounds that
 * FindBeginAndEnd sets. ParseLine hands bodies and import clauses to helpers that return the last
 * line they used, and the main loop goes on after it. The types of members stay plain text. The
 * first error ends the parse as an EModuleError.
 */
#include "toolkit/asn1/module/internal/module_syntax.h"

#include <algorithm>
#include <cctype>

#include "toolkit/asn1/module/module_errors.h"

namespace halvex {
namespace {

using namespace module_text;

// Tabs and control characters count as blanks too. The casts keep bytes above 127 from comparing
// as negative numbers and being trimmed away.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from = 0) {
  if (what.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + what.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < what.size() && same; ++k) {
      same = std::toupper(static_cast<unsigned char>(text[i + k])) ==
             std::toupper(static_cast<unsigned char>(what[k]));
    }
    if (same) return i;
  }
  return std::string_view::npos;
}

std::string FirstWord(std::string_view s) {
  s = Trim(s);
  std::size_t end = 0;
  while (end < s.size() && static_cast<unsigned char>(s[end]) > ' ' && s[end] != '{') ++end;
  return std::string(s.substr(0, end));
}

// The text before a "--" comment.
std::string_view StripComment(std::string_view s) {
  std::size_t c = s.find("--");
  return c == std::string_view::npos ? s : s.substr(0, c);
}

// Opening braces less closing ones, outside the comment: "a SET {" gives 1, "b INTEGER }" gives
// -1, and a line whose braces pair up gives 0.
int BraceBalance(std::string_view s) {
  s = StripComment(s);
  int depth = 0;
  for (char c : s) {
    if (c == '{') ++depth;
    if (c == '}') --depth;
  }
  return depth;
}

std::string Format(const char* pattern, std::string_view text) {
  return FormatMessage(pattern, std::string(text));
}

[[noreturn]] void Fail(const std::string& message, int line) { throw EModuleError(message, line); }

class ModuleParser {
 public:
  explicit ModuleParser(std::string_view text) : lines_(SplitModuleLines(text)) {}

  ModuleSyntax Parse() {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].size() > kMaxModuleLineLength) {
        Fail("Illegal format: Line " + std::to_string(i + 1) + " is longer than " +
                 std::to_string(kMaxModuleLineLength) + " characters",
             static_cast<int>(i + 1));
      }
    }
    // The name comes first because ParseImports needs it to refuse a module that imports from
    // itself.
    FindModuleName();
    FindBeginAndEnd();
    for (std::size_t i = begin_ + 1; i < end_; ++i) i = ParseLine(i);
    FindEncodedContent();
    return std::move(syntax_);
  }

 private:
  int LineNo(std::size_t i) const { return static_cast<int>(i + 1); }

  // Joins trimmed lines until the text holds " BEGIN "; the name is what
  // stands before " DEFINITIONS " when the text ends in " ::= BEGIN ".
  void FindModuleName() {
    std::string joined, upper;
    for (const std::string& line : lines_) {
      // " BEGIN " can only be new where the text grew: the probe of the
      // last line is a prefix of this one.
      const std::size_t from = upper.size() + 1 >= 7 ? upper.size() + 1 - 7 : 0;
      joined += ' ';
      joined += Trim(line);
      upper += ' ';
      upper += Upper(Trim(line));
      const bool ends_in_begin =
          upper.size() >= 6 && upper.compare(upper.size() - 6, 6, " BEGIN") == 0;
      if (!ends_in_begin && upper.find(" BEGIN ", from) == std::string::npos) continue;
      const std::string probe = upper + ' ';
      const std::string tail = " ::= BEGIN ";
      if (probe.size() >= tail.size() &&
          probe.compare(probe.size() - tail.size(), tail.size(), tail) == 0) {
        // Upper-casing keeps the length, so an offset found in the probe fits the joined text too.
        // The lines "Foo DEFINITIONS ::=" and "BEGIN" join to " Foo DEFINITIONS ::= BEGIN"; the
        // mark is at 4 and the head gives Foo. Without a match the name stays empty, which is no
        // error here.
        std::size_t d = probe.find(" DEFINITIONS ");
        if (d != std::string::npos) {
          std::string_view head = Trim(std::string_view(joined).substr(0, d));
          syntax_.name = FirstWord(head);
        }
      }
      return;
    }
  }

  // BEGIN must stand alone on its line, in capitals or not, and below the first line. END is
  // matched in capitals only, as the first word, and a comment may follow it.
  void FindBeginAndEnd() {
    begin_ = lines_.size();
    for (std::size_t i = 1; i < lines_.size(); ++i) {
      if (Upper(Trim(lines_[i])) == "BEGIN") {
        begin_ = i;
        break;
      }
    }
    if (lines_.size() < 4 || begin_ == lines_.size()) {
      Fail(kIllegalFormat, lines_.size() < 2 ? static_cast<int>(lines_.size()) : 2);
    }
    end_ = lines_.size();
    for (std::size_t i = begin_ + 1; i < lines_.size(); ++i) {
      if (FirstWord(StripComment(lines_[i])) == "END") {
        end_ = i;
        break;
      }
    }
    if (end_ == lines_.size()) {
      Fail("Illegal format: Expected \"END\" not found", static_cast<int>(lines_.size()));
    }
  }

  // Parses the line at i (and the lines of its body); returns the last
  // line consumed.
  std::size_t ParseLine(std::size_t i) {
    std::string_view t = Trim(lines_[i]);
    if (t.empty() || t.substr(0, 2) == "--") return i;
    if (FirstWord(t) == "IMPORTS") return ParseImports(i);
    const std::string& raw = lines_[i];
    // Tested before the name is examined: in "id-x OBJECT IDENTIFIER ::= { 1 2 }" the part before
    // the assignment holds blanks, so the line would otherwise be passed over as a value
    // assignment.
    if (raw.find(" ::= ") != std::string::npos && raw.find(" OBJECT ") != std::string::npos) {
      syntax_.oid_declarations.push_back({LineNo(i), raw});
      return i;
    }
    std::size_t assign = t.find("::=");
    if (assign == std::string_view::npos) {
      Fail("Illegal format: Line " + std::to_string(LineNo(i)) + " belongs to no definition",
           LineNo(i));
    }
    std::string_view name = Trim(t.substr(0, assign));
    if (name.empty()) Fail(kIllegalFormat, LineNo(i));
    if (name.find_first_of(" \t") != std::string_view::npos) return i;  // a value assignment
    TypeDefinition def;
    def.line = LineNo(i);
    def.name = std::string(name);
    def.body = std::string(Trim(t.substr(assign + 3)));
    const std::string word = Upper(FirstWord(def.body));
    std::string_view after_word = Trim(
        std::string_view(def.body).substr(std::min(def.body.size(), FirstWord(def.body).size())));
    bool structured = false;
    // "SEQUENCE OF X" fails the brace test and stays an unstructured definition, with its whole
    // text in body.
    if ((word == "SEQUENCE" || word == "SET") && !after_word.empty() && after_word.front() == '{') {
      def.kind = word == "SEQUENCE" ? TypeBodyKind::kSequence : TypeBodyKind::kSet;
      structured = true;
    } else if (word == "CHOICE" || word == "TYPE-IDENTIFIER") {
      def.kind = word == "CHOICE" ? TypeBodyKind::kChoice : TypeBodyKind::kTypeIdentifier;
      if (after_word.empty() || after_word.front() != '{') Fail(kExpectedBrace + raw, LineNo(i));
      structured = true;
    }
    if (structured) {
      // Members start on the next line: after the brace only a comment or a closing brace may
      // follow, so "SEQUENCE {}" passes as empty and "SEQUENCE { a INTEGER }" is refused.
      std::string_view rest = Trim(StripComment(after_word.substr(1)));
      if (!rest.empty() && rest != "}") Fail(kExpectedTermination, LineNo(i));
      i = ParseBody(i, &def);
    }
    // The size before the push is the new type's position, and the name must be copied before def
    // is moved away. For a repeated name emplace keeps the first entry, while types receives both.
    syntax_.index.emplace(def.name, syntax_.types.size());
    syntax_.types.push_back(std::move(def));
    return i;
  }

  [[noreturn]] void Unbalanced(const TypeDefinition& def) const {
    Fail("Illegal format: Unbalanced braces in the definition of \"" + def.name + "\"", def.line);
  }

  // Reads members until the braces balance. "SEQUENCE {" starts at depth 1, "a INTEGER," leaves it
  // at 1, and "b BOOLEAN }" brings it to 0, so that line is returned. The closing brace belongs on
  // the last member's line: alone on a line it would be parsed as a member and refused.
  std::size_t ParseBody(std::size_t i, TypeDefinition* def) {
    int depth = BraceBalance(def->body);
    std::size_t j = i;
    while (depth > 0) {
      ++j;
      if (j >= end_) Unbalanced(*def);
      std::string_view t = Trim(lines_[j]);
      if (t.empty() || t.substr(0, 2) == "--") continue;
      // An assignment inside a body means the definition above was not closed, so the error names
      // that definition and its first line.
      if (t.find("::=") != std::string_view::npos) Unbalanced(*def);
      switch (def->kind) {
        case TypeBodyKind::kSequence:
        case TypeBodyKind::kSet: def->fields.push_back(ParseField(t, LineNo(j))); break;
        case TypeBodyKind::kChoice:
          def->alternatives.push_back(ParseChoiceLine(t, LineNo(j)));
          break;
        default: def->alternatives.push_back(ParseOpenTypeLine(t, lines_[j], LineNo(j))); break;
      }
      depth += BraceBalance(t);
    }
    if (depth < 0) Unbalanced(*def);
    return j;
  }

  static std::size_t Terminator(std::string_view s, std::size_t from = 0) {
    return s.find_first_of(",}", from);
  }

  FieldSyntax ParseField(std::string_view t, int line) {
    FieldSyntax f;
    f.line = line;
    std::size_t split = t.find_first_of(" \t");
    if (split == std::string_view::npos) Fail(Format(kExpectedBlankIn, t), line);
    f.name = std::string(Trim(t.substr(0, split)));
    std::string_view rest = Trim(t.substr(split));
    std::size_t term = Terminator(rest);
    std::size_t dot = rest.find('.');
    // Only a dot before the terminator matters; one behind it, as in a trailing comment, is
    // ignored. Such a dot has to begin ".&Type(", in any mix of capitals, so a range like "INTEGER
    // (0..9)," is refused as well.
    if (dot != std::string_view::npos && (term == std::string_view::npos || dot < term)) {
      if (FindNoCase(rest.substr(dot), ".&Type(") != 0) Fail(Format(kIllegalDot, t), line);
      // The seven characters of ".&Type(" are skipped. In "ATTRIBUTE.&Type(&id) OPTIONAL," the dot
      // is at 9, the second ampersand at 16 and the parenthesis at 19, which gives the type
      // ATTRIBUTE and the field id.
      std::size_t amp = dot + 7;
      if (amp >= rest.size() || rest[amp] != '&') Fail(kExpectedAmpersand, line);
      std::size_t close = rest.find(')', amp);
      if (close == std::string_view::npos) Fail(kExpectedParen, line);
      f.open_type = true;
      f.id_field = std::string(Trim(rest.substr(amp + 1, close - amp - 1)));
      f.type = std::string(Trim(rest.substr(0, dot)));
      term = Terminator(rest, close);
      if (term == std::string_view::npos) Fail(kExpectedTermination, line);
      // The type was cut at the dot, so the keyword behind the parenthesis is put back, in
      // capitals, to match plain fields, whose type text runs up to the terminator.
      if (FindNoCase(rest.substr(close, term - close), "optional") != std::string_view::npos) {
        f.type += " OPTIONAL";
      }
      if (f.id_field.empty()) Fail(kExpectedParen, line);
    } else {
      if (term == std::string_view::npos) Fail(kExpectedTermination, line);
      f.type = std::string(Trim(rest.substr(0, term)));
    }
    if (f.type.empty() || f.type == "OPTIONAL") {
      Fail(Format("Illegal format: Expected type not found in \"%s\".", t), line);
    }
    return f;
  }

  AlternativeSyntax ParseChoiceLine(std::string_view t, int line) {
    AlternativeSyntax a;
    a.line = line;
    // A tab is preferred even when a blank comes earlier, unlike in ParseField, which splits at
    // whichever comes first.
    std::size_t split = t.find('\t');
    if (split == std::string_view::npos) split = t.find(' ');
    if (split == std::string_view::npos) Fail(kExpectedBlank, line);
    a.name = std::string(Trim(t.substr(0, split)));
    std::string_view rest = Trim(t.substr(split));
    std::size_t term = Terminator(rest);
    if (term == std::string_view::npos) Fail(kExpectedTermination, line);
    a.type = std::string(Trim(rest.substr(0, term)));
    if (a.type.empty()) Fail(Format("Illegal format: Expected type not found in \"%s\".", t), line);
    return a;
  }

  AlternativeSyntax ParseOpenTypeLine(std::string_view t, const std::string& raw, int line) {
    AlternativeSyntax a;
    a.line = line;
    if (t.front() != '{') Fail(kExpectedBrace + raw, line);
    std::size_t by = FindNoCase(t, "IDENTIFIED BY ");
    if (by == std::string_view::npos) Fail(kExpectedIdentifiedBy, line);
    a.type = std::string(Trim(t.substr(1, by - 1)));
    std::size_t close = t.find('}', by);
    if (close == std::string_view::npos) Fail(kExpectedTermination, line);
    // "IDENTIFIED BY " is 14 characters long and holds no brace, so the length cannot fall below
    // zero. In "{Foo IDENTIFIED BY id-foo}," by is 5 and close is 25, which leaves 6 characters,
    // "id-foo".
    a.identified_by = std::string(Trim(t.substr(by + 14, close - by - 14)));
    if (a.type.empty() || a.identified_by.empty()) {
      Fail(Format("Illegal format: Expected type not found in \"%s\".", t), line);
    }
    return a;
  }

  // "IMPORTS a, b FROM M1 c FROM M2;" on one or more lines.
  std::size_t ParseImports(std::size_t i) {
    const int first = LineNo(i);
    std::string clause;
    std::size_t j = i;
    for (;; ++j) {
      if (j >= end_) Fail("Illegal format: Expected symbol \";\" not found", first);
      // Comments are cut line by line before joining; otherwise one would swallow the lines after
      // it, and a semicolon inside a comment would end the clause.
      std::string_view part = StripComment(lines_[j]);
      clause += ' ';
      clause += part;
      if (part.find(';') != std::string_view::npos) break;
    }
    clause = clause.substr(0, clause.find(';'));
    std::vector<std::string> tokens;
    std::string token;
    int braces = 0;
    for (char c : clause) {
      if (c == '{') ++braces;
      // Braced text, such as an identifier after a module name, gives no tokens.
      if (braces > 0) {
        if (c == '}') --braces;
        continue;
      }
      if (c == ',' || static_cast<unsigned char>(c) <= ' ') {
        if (!token.empty()) tokens.push_back(std::move(token));
        token.clear();
      } else {
        token += c;
      }
    }
    if (!token.empty()) tokens.push_back(std::move(token));
    ImportClause current;
    current.line = first;
    // "IMPORTS a, b FROM M1 c FROM M2;" gives two clauses: a and b from M1, then c from M2. Names
    // gather until a FROM, which takes the next token as the module and starts a fresh clause.
    for (std::size_t k = 1; k < tokens.size(); ++k) {  // tokens[0] is IMPORTS
      if (tokens[k] == "FROM") {
        if (k + 1 >= tokens.size() || current.names.empty()) {
          Fail("Illegal format: Expected module name after \"FROM\"", first);
        }
        current.module = tokens[++k];
        if (!syntax_.name.empty() && current.module == syntax_.name) {
          Fail("Illegal format: Module \"" + current.module + "\" imports from itself", first);
        }
        syntax_.imports.push_back(std::move(current));
        current = ImportClause{};
        current.line = first;
      } else {
        current.names.push_back(tokens[k]);
      }
    }
    if (!current.names.empty()) Fail("Illegal format: Expected token \"FROM\" not found", first);
    return j;
  }

  void FindEncodedContent() {
    // Searches the whole text, since the block may lie outside BEGIN and END. Only the first block
    // is read.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (Trim(lines_[i]) != "-----BEGIN ENCODED CONTENT-----") continue;
      syntax_.has_encoded_content = true;
      syntax_.encoded_content_line = LineNo(i);
      // The line right after the opening mark is passed over unread. The lines below it are
      // trimmed and joined with nothing between them.
      for (std::size_t j = i + 2;; ++j) {
        if (j >= lines_.size()) {
          Fail("Illegal format: Expected \"-----END ENCODED CONTENT-----\" not found", LineNo(i));
        }
        std::string_view t = Trim(lines_[j]);
        if (t == "-----END ENCODED CONTENT-----") return;
        syntax_.encoded_content += t;
      }
    }
  }

  std::vector<std::string> lines_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  ModuleSyntax syntax_;
};

}  // namespace

// The pointer leads into types, so it holds only while that element stays in place.
const TypeDefinition* ModuleSyntax::Find(const std::string& type_name) const {
  auto it = index.find(type_name);
  return it == index.end() ? nullptr : &types[it->second];
}

// Blank lines are kept, so an index plus one is the line number in the text. CR, LF and the pair
// CR LF each count as one break, and a break at the very end adds no empty last line.
std::vector<std::string> SplitModuleLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(current));
      current.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current += c;
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

ModuleSyntax ParseModuleText(std::string_view text) { return ModuleParser(text).Parse(); }

}  // namespace halvex
