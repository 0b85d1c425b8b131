/*
 * Keeps declared object identifier names in one process-wide registry and converts between names,
 * dotted text and declarations. RegisterOID parses a declaration, checks its arcs and then fills
 * two stores: a name list with two indexes, and a tree with one node per arc. NameToOID reads the
 * name index, RegisteredName walks the tree, and OIDDeclaration uses both. OIDToName turns to the
 * built-in table when the registry has no exact name. A declaration that builds on another name
 * needs that name registered first, because ParseBraces resolves identifiers as it reads them.
 */
#include "toolkit/asn1/oid/oid_registry.h"

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/oid/oid_builtin.h"
#include "toolkit/util/exception.h"

namespace halvex {

using asn1_detail::Fmt;

namespace {

// One arc of the tree; the map keys on the path from the root spell the OID. The name is empty
// when a declaration gave just a number on the way, as for 2 in "{ iso(1) 2 5 }", so readers have
// to test it.
struct ArcNode {
  std::string name;
  std::map<std::uint64_t, std::unique_ptr<ArcNode>> children;

  ArcNode* Find(std::uint64_t value) const {
    auto it = children.find(value);
    return it == children.end() ? nullptr : it->second.get();
  }
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The name list in registration order, with indexes by name (case
// ignored) and by dotted OID (the first name registered for it), so that
// a module with many declarations registers in linear time.
struct Registry {
  std::vector<std::pair<std::string, std::string>> names;  // name, dotted
  std::unordered_map<std::string, std::size_t> by_name;    // lower-case name -> index
  std::unordered_map<std::string, std::size_t> by_oid;     // dotted -> first index
  ArcNode root;
};

std::unique_ptr<Registry> g_registry;

// Creates the registry on first use, so lookups work even before InitOIDRegistry. After
// DoneOIDRegistry the next call starts again with an empty one, and references taken from the old
// registry dangle.
Registry& Reg() {
  if (!g_registry) g_registry = std::make_unique<Registry>();
  return *g_registry;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string Trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return std::string(text.substr(b, e - b));
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An empty result means malformed text: "1..2", ".1" and "1." fail because digits is still false
// at a dot or at the end.
std::vector<std::uint64_t> SplitDotted(std::string_view dotted) {
  std::vector<std::uint64_t> arcs;
  std::uint64_t value = 0;
  bool digits = false;
  for (char c : dotted) {
    if (c == '.') {
      if (!digits) return {};
      arcs.push_back(value);
      value = 0;
      digits = false;
    } else if (c >= '0' && c <= '9') {
      if (value > (UINT64_MAX - 9) / 10) return {};
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      digits = true;
    } else {
      return {};
    }
  }
  if (!digits) return {};
  arcs.push_back(value);
  return arcs;
}

std::string JoinDotted(const std::vector<std::uint64_t>& arcs) {
  std::string out;
  for (std::size_t i = 0; i < arcs.size(); ++i) {
    if (i) out += '.';
    out += std::to_string(arcs[i]);
  }
  return out;
}

// The result points into reg.names, so it holds only until a registration grows the list.
// ParseBraces copies the arcs out at once.
const std::string* LookUpName(std::string_view name) {
  const Registry& reg = Reg();
  auto it = reg.by_name.find(Lower(name));
  return it == reg.by_name.end() ? nullptr : &reg.names[it->second].second;
}

[[noreturn]] void Illegal() { throw Exception("RegisterOID: Illegal declaration"); }

// The arcs of an object identifier as X.690 8.19 can encode them: a first
// arc of 0, 1 or 2, a second arc below 40 under 0 and 1, every arc and the
// first subidentifier (40 x first + second) within 32 bits.
void CheckArcs(const std::string& declared, const std::vector<std::uint64_t>& arcs) {
  const char* fault = nullptr;
  if (arcs[0] > 2) {
    fault = "the first arc must be 0, 1 or 2";
  } else if (arcs.size() > 1 && arcs[0] < 2 && arcs[1] >= 40) {
    fault = "under arcs 0 and 1 the second arc must be below 40";
  } else if (arcs.size() > 1 && arcs[0] * 40 + arcs[1] > 0xFFFFFFFFu) {
    // Under first arc 2 the largest second arc is 4294967215, since 80 + 4294967215 = 4294967295,
    // which is 0xFFFFFFFF.
    fault = "the first two arcs do not fit a 32-bit subidentifier";
  } else {
    // This also backs up the sum above: under arc 2 a second arc near UINT64_MAX wraps it to a
    // small number, and the loop still finds that arc too large.
    for (std::uint64_t arc : arcs) {
      if (arc > 0xFFFFFFFFu) fault = "an arc is larger than 32 bits";
    }
  }
  if (fault != nullptr) {
    throw Exception(Fmt(
        "RegisterOID: Illegal declaration\r\n%s ::= { %s }: %s", declared,
        [&] {
          std::string text;
          for (std::uint64_t arc : arcs) text += std::to_string(arc) + " ";
          return text.substr(0, text.size() - 1);
        }(),
        fault));
  }
}

// Parses an unsigned decimal number at text[i..]; i moves past it.
std::uint64_t ParseNumber(std::string_view text, std::size_t& i) {
  std::uint64_t value = 0;
  std::size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    auto digit = static_cast<std::uint64_t>(text[i] - '0');
    // The bound is exact: 18446744073709551615 still parses, while a last digit of 6 is refused
    // before the value can wrap.
    if (value > (UINT64_MAX - digit) / 10) Illegal();
    value = value * 10 + digit;
    ++i;
  }
  if (i == start) Illegal();
  return value;
}

struct Arc {
  std::uint64_t value;
  std::string name;
};

std::vector<Arc> ParseBraces(std::string_view body) {
  std::vector<Arc> arcs;
  std::size_t i = 0;
  while (i < body.size()) {
    if (IsBlank(body[i])) {
      ++i;
      continue;
    }
    char c = body[i];
    if (c == '(' || (c >= '0' && c <= '9')) {
      // "(2)" or "41": the number is one arc without a name.
      if (c == '(') ++i;
      while (i < body.size() && IsBlank(body[i])) ++i;
      std::uint64_t value = ParseNumber(body, i);
      while (i < body.size() && IsBlank(body[i])) ++i;
      if (i < body.size() && body[i] == ')') ++i;
      arcs.push_back({value, {}});
      continue;
    }
    std::size_t start = i;
    while (i < body.size() && body[i] != '(' && !IsBlank(body[i])) ++i;
    std::string identifier(body.substr(start, i - start));
    if (const std::string* oid = LookUpName(identifier)) {
      // A registered name stands for its full OID from the root, so arcs read before it are
      // dropped. If ds is registered as 2.5, "joint-iso-itu-t(2) ds(5) 4" gives 2, 5, 4 and not 2,
      // 2, 5, 4. The names can stay empty because registering ds already created those nodes.
      arcs.clear();
      for (std::uint64_t v : SplitDotted(*oid)) arcs.push_back({v, {}});
      if (i < body.size() && body[i] == '(') {
        std::size_t close = body.find(')', i);
        if (close == std::string_view::npos) Illegal();
        i = close + 1;
      }
      continue;
    }
    // An unregistered name needs its number directly after it, since nothing else gives its value.
    if (i >= body.size() || body[i] != '(') {
      throw Exception(Fmt("RegisterOID: Unknown identifier %s", identifier));
    }
    ++i;
    while (i < body.size() && IsBlank(body[i])) ++i;
    std::uint64_t value = ParseNumber(body, i);
    while (i < body.size() && IsBlank(body[i])) ++i;
    if (i >= body.size() || body[i] != ')') Illegal();
    ++i;
    arcs.push_back({value, identifier});
  }
  return arcs;
}

ArcNode* Walk(const std::vector<std::uint64_t>& arcs, std::size_t& depth) {
  ArcNode* node = &Reg().root;
  depth = 0;
  for (std::uint64_t a : arcs) {
    ArcNode* next = node->Find(a);
    if (next == nullptr) break;
    node = next;
    ++depth;
  }
  return node;
}

}  // namespace

void InitOIDRegistry() { Reg(); }

void DoneOIDRegistry() { g_registry.reset(); }

// The checks that throw all come before the indexes and the tree change, so a refused declaration
// adds nothing.
void RegisterOID(std::string_view declaration, std::string_view name) {
  std::size_t open = declaration.find('{');
  std::string declared(name);
  if (declared.empty()) {
    std::size_t assign = declaration.find(" ::= ");
    std::size_t object = declaration.find(" OBJECT ");
    // npos is the largest size_t, so min picks whichever marker exists and comes first: "sha256
    // OBJECT IDENTIFIER ::= {" is cut before OBJECT and gives sha256.
    std::size_t end = std::min(assign, object);
    if (end == std::string_view::npos || (open != std::string_view::npos && end > open)) Illegal();
    declared = Trim(declaration.substr(0, end));
  }
  if (open == std::string_view::npos || declared.empty()) Illegal();
  std::size_t close = declaration.find('}', open);
  std::string_view body = declaration.substr(
      open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
  std::vector<Arc> arcs = ParseBraces(body);
  if (arcs.empty()) Illegal();

  std::vector<std::uint64_t> values;
  for (const Arc& a : arcs) values.push_back(a.value);
  CheckArcs(declared, values);
  std::string dotted = JoinDotted(values);
  Registry& reg = Reg();
  const std::string key = Lower(declared);
  auto known = reg.by_name.find(key);
  if (known != reg.by_name.end()) {
    // A name other declarations build on keeps its value: a module that
    // gave it another one would move every identifier declared under it.
    const std::string& registered = reg.names[known->second].second;
    if (registered != dotted) {
      throw Exception(
          Fmt("RegisterOID: %s is already registered as %s, not %s", declared, registered, dotted));
    }
  } else {
    // Both indexes take the size before the append, which is the position the new entry gets.
    // emplace leaves an existing by_oid entry alone, so a second name for an OID does not displace
    // the first one there.
    reg.by_name.emplace(key, reg.names.size());
    reg.by_oid.emplace(dotted, reg.names.size());
    reg.names.emplace_back(declared, dotted);
  }

  ArcNode* node = &reg.root;
  for (const Arc& a : arcs) {
    std::unique_ptr<ArcNode>& next = node->children[a.value];
    if (!next) {
      next = std::make_unique<ArcNode>();
      next->name = a.name;
    }
    node = next.get();
  }
  // The declared name replaces whatever the last node carried, so RegisteredName gives the latest
  // name declared for an OID, while by_oid keeps the first.
  node->name = declared;
}

std::string NameToOID(std::string_view name) {
  const std::string* oid = LookUpName(name);
  return oid ? *oid : std::string();
}

std::string RegisteredName(std::string_view dotted) {
  std::vector<std::uint64_t> arcs = SplitDotted(dotted);
  if (arcs.empty()) return {};
  std::size_t depth = 0;
  ArcNode* node = Walk(arcs, depth);
  // A node may exist without a name because it merely lies on the way to a deeper one; such an OID
  // gets the brace form too.
  if (depth == arcs.size() && !node->name.empty()) return node->name;
  // The deepest named node on the way, then the remaining arcs.
  ArcNode* walk = &Reg().root;
  std::size_t named_depth = 0;
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) {
    walk = walk->Find(arcs[i]);
    if (!walk->name.empty()) {
      named_depth = i + 1;
      text = walk->name;
    }
  }
  // With 1.2.840 named us and nothing deeper, 1.2.840.5.6 gives "{ us 5 6 }". Without a named node
  // text starts empty, and Trim removes the leading blank that results.
  for (std::size_t i = named_depth; i < arcs.size(); ++i) {
    text = Fmt("%s %d", text, static_cast<long long>(arcs[i]));
  }
  return Fmt("{ %s }", Trim(text));
}

std::string BuiltInOIDName(std::string_view dotted) {
  const BuiltInOID* best = nullptr;
  std::size_t best_length = 0;
  for (const BuiltInOID& entry : BuiltInOIDs()) {
    std::string_view prefix(entry.dotted);
    if (dotted == prefix) return entry.name;
    if (IsOIDPrefix(dotted, prefix) && prefix.size() > best_length) {
      best = &entry;
      best_length = prefix.size();
    }
  }
  std::string text = "{ ";
  std::string_view rest = dotted;
  if (best != nullptr) {
    text += best->name;
    text += ' ';
    // The dot after the prefix is skipped as well, since a leading dot would make SplitDotted
    // return no arcs.
    rest = dotted.substr(best_length + 1);
  }
  for (std::uint64_t arc : SplitDotted(rest)) text += std::to_string(arc) + " ";
  return text + "}";
}

std::string BuiltInNameToOID(std::string_view name) {
  for (const BuiltInOID& entry : BuiltInOIDs()) {
    if (EqualsNoCase(entry.name, name)) return entry.dotted;
  }
  return {};
}

std::string OIDToName(std::string_view dotted) {
  std::string registered = RegisteredName(dotted);
  // A leading brace marks the form RegisteredName composes itself. The built-in table then gets
  // its turn, as it does for an OID that does not parse.
  if (!registered.empty() && registered[0] != '{') return registered;
  return BuiltInOIDName(dotted);
}

std::string OIDDeclaration(std::string_view dotted) {
  const Registry& reg = Reg();
  auto found = reg.by_oid.find(std::string(dotted));
  if (found == reg.by_oid.end()) return {};
  const std::string* name = &reg.names[found->second].first;
  std::vector<std::uint64_t> arcs = SplitDotted(dotted);
  std::string components;
  const ArcNode* node = &Reg().root;
  for (std::size_t i = 0; i < arcs.size(); ++i) {
    const ArcNode* next = node ? node->Find(arcs[i]) : nullptr;
    auto arc = static_cast<long long>(arcs[i]);
    if (next != nullptr && i + 1 < arcs.size()) {
      components = Fmt("%s %s(%d)", components, next->name, arc);
    } else {
      components = Fmt("%s %d", components, arc);
    }
    node = next;
  }
  return Fmt("%s OBJECT IDENTIFIER ::= { %s }", *name, components);
}

// Requiring a dot after the match keeps 1.2.84 from counting as a prefix of 1.2.840.
bool IsOIDPrefix(std::string_view oid, std::string_view prefix) {
  if (oid.size() < prefix.size() || oid.substr(0, prefix.size()) != prefix) return false;
  return oid.size() == prefix.size() || oid[prefix.size()] == '.';
}

}  // namespace halvex
