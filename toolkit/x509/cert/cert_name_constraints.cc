// Name constraints against a certificate's names: each form by its rules.
#include "toolkit/x509/cert/cert_name_constraints.h"

#include <array>
#include <string>
#include <string_view>

#include "toolkit/asn1/values/string_codecs.h"
#include "toolkit/x509/internal/general_name_nodes.h"
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex {

using namespace x509_nodes;

namespace {

constexpr std::string_view kEmailAddressOid =
    "\x2A\x86\x48\x86\xF7\x0D\x01\x09\x01";  // 1.2.840.113549.1.9.1

// ---- text ------------------------------------------------------------------

char Lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// value lies under base: an empty base takes everything; otherwise value
// ends with base, and the base starts with "." or the character before the
// tail is one of separators.
bool SuffixMatch(std::string_view value, std::string_view base, std::string_view separators) {
  if (base.empty()) return true;
  if (value.size() == base.size()) return EqualIgnoringCase(value, base);
  if (value.size() < base.size()) return false;
  const std::string_view tail = value.substr(value.size() - base.size());
  const char before = value[value.size() - base.size() - 1];
  if (base.front() != '.' && separators.find(before) == std::string_view::npos) return false;
  return EqualIgnoringCase(tail, base);
}

bool EmailMatch(std::string_view address, std::string_view base) {
  // A base naming one mailbox matches that mailbox alone.
  if (base.find('@') != std::string_view::npos) return EqualIgnoringCase(address, base);
  return SuffixMatch(address, base, ".@");
}

// The host of a URI: after the scheme's ":" and the "//" that follow, up
// to the path, query or fragment, without user information and port.
std::string_view UriHost(std::string_view uri) {
  std::size_t at = uri.find(':');
  if (at == std::string_view::npos) return {};
  std::string_view rest = uri.substr(at + 1);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t user = rest.rfind('@'); user != std::string_view::npos)
    rest.remove_prefix(user + 1);
  if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

bool IPMatch(std::string_view address, std::string_view base) {
  if ((address.size() != 4 && address.size() != 16) || base.size() != 2 * address.size())
    return false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    const auto mask = std::uint8_t(base[address.size() + i]);
    if (((std::uint8_t(address[i]) ^ std::uint8_t(base[i])) & mask) != 0) return false;
  }
  return true;
}

// ---- GeneralName nodes -----------------------------------------------------

// Text of a directory string value for comparison: blanks trimmed and runs
// of blanks collapsed, ASCII letters in lower case (RFC 4518's case-ignore
// match as far as names use it). False for a value that is no string.
bool ComparableText(const TASN1Struct* value, std::u16string& text) {
  if (value == nullptr || value->Cls() != kClsUniversal || value->Constructed() ||
      !IsCharacterStringTag(value->Tag()))
    return false;
  const std::string_view octets = value->ContentView();
  std::u16string raw;
  switch (value->Tag()) {
    case kTagUTF8String:
      if (!UTF8ToWide(octets, raw)) return false;
      break;
    case kTagBMPString:
      if (!BMPToWide(octets, raw)) return false;
      break;
    case kTagUniversalString:
      if (!UCS4ToWide(octets, raw)) return false;
      break;
    default: raw = Latin1ToWide(octets);
  }
  text.clear();
  bool blank = false;
  for (char16_t c : raw) {
    if (c == u' ') {
      blank = !text.empty();
      continue;
    }
    if (blank) text.push_back(u' ');
    blank = false;
    text.push_back(c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c);
  }
  return true;
}

bool AttributeValuesEqual(TASN1Struct* a, TASN1Struct* b) {
  std::u16string ta, tb;
  if (ComparableText(a, ta) && ComparableText(b, tb)) return ta == tb;
  return EncodingOf(a) == EncodingOf(b);
}

// One AttributeTypeAndValue of base equals one of the name's RDN.
bool RdnHolds(const TASN1Struct* rdn, const TASN1Struct* ava) {
  const TASN1Struct* type = Item(ava, 0);
  for (std::int32_t i = 0; i < Count(rdn); ++i) {
    const TASN1Struct* other = Item(rdn, i);
    const TASN1Struct* other_type = Item(other, 0);
    if (IsPrimitive(other_type, kTagOID) && other_type->ContentView() == type->ContentView() &&
        AttributeValuesEqual(Item(ava, 1), Item(other, 1)))
      return true;
  }
  return false;
}

bool IsAttribute(const TASN1Struct* ava) {
  return IsSequence(ava) && Count(ava) == 2 && IsPrimitive(Item(ava, 0), kTagOID);
}

bool RdnsEqual(const TASN1Struct* base, const TASN1Struct* name) {
  if (!IsSet(base) || !IsSet(name) || Count(base) != Count(name)) return false;
  for (std::int32_t i = 0; i < Count(base); ++i) {
    const TASN1Struct* ava = Item(base, i);
    if (!IsAttribute(ava) || !RdnHolds(name, ava)) return false;
  }
  return true;
}

// The base's RDNs equal the name's leading RDNs.
bool DirectoryNameMatch(const TASN1Struct* name, const TASN1Struct* base) {
  if (!IsSequence(name) || !IsSequence(base) || Count(base) > Count(name)) return false;
  for (std::int32_t i = 0; i < Count(base); ++i)
    if (!RdnsEqual(Item(base, i), Item(name, i))) return false;
  return true;
}

// Every element the base sets is in the name, constructed ones compared
// element by element (an x400Address's standard attributes, personal name
// parts, unit names, domain-defined and extension attributes).
bool FieldsHeld(TASN1Struct* name, TASN1Struct* base, int depth) {
  if (name == nullptr || base == nullptr || !SameIdentifier(name, base)) return false;
  if (!base->Constructed() || !name->Constructed() || depth > 8)
    return EncodingOf(name) == EncodingOf(base);
  for (std::int32_t i = 0; i < Count(base); ++i) {
    bool held = false;
    for (std::int32_t j = 0; j < Count(name) && !held; ++j)
      held = FieldsHeld(Item(name, j), Item(base, i), depth + 1);
    if (!held) return false;
  }
  return true;
}

// ---- the certificate's names -----------------------------------------------

struct TCertNames {
  std::array<std::vector<TASN1Struct*>, kFormCount> ByForm;  // GeneralName nodes
  std::vector<std::string_view> Emails;                      // rfc822Name values
  std::vector<const TASN1Struct*> DirectoryNames;            // RDNSequences
  bool Readable = true;
};

void AddSubjectNames(const TASN1Struct* subject, TCertNames& names) {
  if (!IsSequence(subject)) {
    names.Readable = false;
    return;
  }
  // An empty subject names nobody (the names are then in subjectAltName).
  if (Count(subject) > 0) names.DirectoryNames.push_back(subject);
  for (std::int32_t i = 0; i < Count(subject); ++i) {
    const TASN1Struct* rdn = Item(subject, i);
    for (std::int32_t j = 0; j < Count(rdn); ++j) {
      const TASN1Struct* ava = Item(rdn, j);
      if (IsAttribute(ava) && Item(ava, 0)->ContentView() == kEmailAddressOid)
        names.Emails.push_back(Contents(Item(ava, 1)));
    }
  }
}

void AddAltNames(const TASN1Struct* list, TCertNames& names) {
  if (list == nullptr) return;
  if (!list->Constructed()) {
    names.Readable = false;
    return;
  }
  for (std::int32_t i = 0; i < Count(list); ++i) {
    TASN1Struct* name = Item(list, i);
    if (name == nullptr || name->Cls() != kClsContext || name->Tag() >= kFormCount) {
      names.Readable = false;
      continue;
    }
    names.ByForm[name->Tag()].push_back(name);
    if (name->Tag() == kRFC822Name) names.Emails.push_back(NameValue(name));
    if (name->Tag() == kDirectoryName) {
      const TASN1Struct* dn = DirectoryNameOf(name);
      if (dn == nullptr)
        names.Readable = false;
      else
        names.DirectoryNames.push_back(dn);
    }
  }
}

// Whether the certificate name `index` of form lies in the subtree base.
class TMatcher {
 public:
  explicit TMatcher(const TCertNames& names) : FNames(names) {}

  std::size_t NameCount(std::uint32_t form) const {
    if (form == kRFC822Name) return FNames.Emails.size();
    if (form == kDirectoryName) return FNames.DirectoryNames.size();
    return FNames.ByForm[form].size();
  }

  // otherName, ediPartyName and registeredID names cannot be compared.
  static bool Comparable(std::uint32_t form) {
    return form != kOtherName && form != kEDIPartyName && form != kRegisteredID;
  }

  bool Matches(std::uint32_t form, std::size_t index, TASN1Struct* base) const {
    switch (form) {
      case kRFC822Name: return EmailMatch(FNames.Emails[index], NameValue(base));
      case kDNSName:
        return SuffixMatch(NameValue(FNames.ByForm[form][index]), NameValue(base), ".");
      case kURI:
        return SuffixMatch(UriHost(NameValue(FNames.ByForm[form][index])), NameValue(base), ".");
      case kIPAddress: return IPMatch(NameValue(FNames.ByForm[form][index]), NameValue(base));
      case kDirectoryName:
        return DirectoryNameMatch(FNames.DirectoryNames[index], DirectoryNameOf(base));
      case kX400Address: return FieldsHeld(FNames.ByForm[form][index], base, 0);
      default: return false;  // otherName, ediPartyName, registeredID
    }
  }

 private:
  const TCertNames& FNames;
};

int ReadSubtrees(const TASN1Struct* subtrees, std::vector<ASN1Ref>& bases) {
  if (!subtrees->Constructed()) return -1;
  for (std::int32_t i = 0; i < Count(subtrees); ++i) {
    TASN1Struct* subtree = Item(subtrees, i);
    TASN1Struct* base = Item(subtree, 0);
    if (!IsSequence(subtree) || base == nullptr || base->Cls() != kClsContext ||
        base->Tag() >= kFormCount)
      return -1;
    bases.emplace_back(base);
  }
  return 0;
}

}  // namespace

int ReadNameConstraintBases(const TASN1Struct* constraints, std::vector<ASN1Ref>& permitted,
                            std::vector<ASN1Ref>& excluded) {
  std::vector<ASN1Ref> in, out;
  if (constraints == nullptr || !IsSequence(constraints)) return -1;
  for (std::int32_t i = 0; i < Count(constraints); ++i) {
    const TASN1Struct* part = Item(constraints, i);
    if (IsContext(part, 0)) {
      if (ReadSubtrees(part, in) != 0) return -1;
    } else if (IsContext(part, 1)) {
      if (ReadSubtrees(part, out) != 0) return -1;
    } else {
      return -1;
    }
  }
  permitted = std::move(in);
  excluded = std::move(out);
  return 0;
}

bool NameConstraintsPermit(const TASN1Struct* constraints, TASN1Struct* subject,
                           const TASN1Struct* subjectAltName) {
  std::vector<ASN1Ref> permitted, excluded;
  if (ReadNameConstraintBases(constraints, permitted, excluded) != 0) return false;
  if (permitted.empty() && excluded.empty()) return true;
  TCertNames names;
  AddSubjectNames(subject, names);
  AddAltNames(subjectAltName, names);
  if (!names.Readable) return false;  // names that cannot be read cannot be shown to pass
  const TMatcher matcher(names);
  // Permitted: for each form the subtrees mention, every name of the form
  // must lie in one of that form's subtrees.
  std::array<bool, kFormCount> constrained{};
  for (const ASN1Ref& base : permitted) constrained[base->Tag()] = true;
  for (std::uint32_t form = 0; form < kFormCount; ++form) {
    if (!constrained[form]) continue;
    for (std::size_t n = 0; n < matcher.NameCount(form); ++n) {
      bool inside = false;
      for (const ASN1Ref& base : permitted)
        inside = inside || (base->Tag() == form && matcher.Matches(form, n, base.get()));
      if (!inside) return false;
    }
  }
  // Excluded: no name may lie in any of them; a name of a form that cannot
  // be compared (otherName, ediPartyName, registeredID) under an excluded
  // subtree of its form cannot be shown to lie outside it.
  for (const ASN1Ref& base : excluded) {
    const std::uint32_t form = base->Tag();
    for (std::size_t n = 0; n < matcher.NameCount(form); ++n)
      if (!matcher.Comparable(form) || matcher.Matches(form, n, base.get())) return false;
  }
  return true;
}

}  // namespace halvex
