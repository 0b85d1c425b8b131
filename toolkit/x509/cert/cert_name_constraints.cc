// Name constraints against a certificate's names.
#include "toolkit/x509/cert/cert_name_constraints.h"

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/x509/cert/internal/cert_layout.h"
#include "toolkit/x509/cert/internal/cert_strings.h"

namespace halvex {

using namespace cert_layout;

namespace {

constexpr std::uint32_t kRfc822 = 1, kDNS = 2, kDirectory = 4, kURI = 6, kIP = 7;

// One name of the certificate, or one subtree base: its form (the
// GeneralName tag) and its value.
struct TNameValue {
  std::uint32_t Form = 0;
  std::string Text;                   // rfc822Name, dNSName, the URI's host, an address
  const TASN1Struct* Name = nullptr;  // directoryName
  bool Readable = true;               // false: a value that does not read
};

// The value of a GeneralName entry: the entry when primitive (implicit
// tagging), else its only child.
const TASN1Struct* Inner(const TASN1Struct* entry) {
  return entry->Constructed() ? (Count(entry) == 1 ? Item(entry, 0) : nullptr) : entry;
}

// The host of a URI: after the scheme's ":" and any "/", up to the next
// "/" or ":".
std::string Host(std::string_view uri) {
  std::size_t start = uri.find(':');
  if (start == std::string_view::npos) return {};
  ++start;
  while (start < uri.size() && uri[start] == '/') ++start;
  std::size_t end = start;
  while (end < uri.size() && uri[end] != '/' && uri[end] != ':') ++end;
  return std::string(uri.substr(start, end - start));
}

// A name of the certificate (base false) or a subtree's base (true; a
// URI base names a host).
TNameValue ReadEntry(const TASN1Struct* entry, bool base) {
  TNameValue v;
  v.Form = entry->Tag();
  const TASN1Struct* value = Inner(entry);
  v.Readable = value != nullptr;
  if (!v.Readable) return v;
  switch (v.Form) {
    case kRfc822:
    case kDNS:
    case kURI:
    case kIP: {
      const std::string_view octets = Contents(value);
      // A zero octet in an IA5String name is malformed.
      v.Readable =
          !value->Constructed() && (v.Form == kIP || octets.find('\0') == std::string_view::npos);
      v.Text = v.Form == kURI && !base ? Host(octets) : std::string(octets);
      break;
    }
    case kDirectory:
      // [4] around a Name, or the Name's RDNs under the [4] tag itself.
      v.Name = entry->Constructed() && Count(entry) == 1 && IsSequence(Item(entry, 0))
                   ? Item(entry, 0)
                   : entry;
      break;
  }
  return v;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The base matches the value itself, or a value below it: the character
// before the tail a separator, or the base starting with ".".
bool SuffixMatch(std::string_view value, std::string_view base, std::string_view separators) {
  if (base.empty()) return true;
  if (value.size() == base.size()) return EqualIgnoringCase(value, base);
  if (value.size() < base.size()) return false;
  const char before = value[value.size() - base.size() - 1];
  if (base[0] != '.' && separators.find(before) == std::string_view::npos) return false;
  return EqualIgnoringCase(value.substr(value.size() - base.size()), base);
}

bool AddressMatch(std::string_view address, std::string_view base) {
  if (base.size() != 2 * address.size() || (address.size() != 4 && address.size() != 16))
    return false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    const auto mask = std::uint8_t(base[address.size() + i]);
    if ((std::uint8_t(address[i]) & mask) != (std::uint8_t(base[i]) & mask)) return false;
  }
  return true;
}

// An attribute value with blanks trimmed and runs of blanks collapsed.
std::u16string Normalised(const TASN1Struct* value) {
  std::u16string text, out;
  if (!cert_strings::Decode(value->Tag(), Contents(value), false, text)) return u"\uFFFF";
  for (char16_t c : text) {
    if (c == u' ' && (out.empty() || out.back() == u' ')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == u' ') out.pop_back();
  return out;
}

bool SameAttributeValue(const TASN1Struct* a, const TASN1Struct* b) {
  std::u16string x = Normalised(a), y = Normalised(b);
  if (a->Tag() == kTagPrintableString || b->Tag() == kTagPrintableString) {
    for (auto* t : {&x, &y})
      for (char16_t& c : *t)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  }
  return x == y;
}

// Two RDNs with the same attributes (in the same order).
bool SameRDN(const TASN1Struct* a, const TASN1Struct* b) {
  if (!IsSet(a) || !IsSet(b) || Count(a) != Count(b)) return false;
  for (std::int32_t i = 0; i < Count(a); ++i) {
    const TASN1Struct* x = Item(a, i);
    const TASN1Struct* y = Item(b, i);
    if (Count(x) != 2 || Count(y) != 2 || Contents(Item(x, 0)) != Contents(Item(y, 0)) ||
        !IsPrimitive(Item(x, 0), kTagOID) || !SameAttributeValue(Item(x, 1), Item(y, 1)))
      return false;
  }
  return true;
}

// The base's RDNs begin the name's.
bool NameWithin(const TASN1Struct* name, const TASN1Struct* base) {
  if (Count(base) > Count(name)) return false;
  for (std::int32_t i = 0; i < Count(base); ++i) {
    if (!SameRDN(Item(name, i), Item(base, i))) return false;
  }
  return true;
}

bool Within(const TNameValue& name, const TNameValue& base) {
  if (!name.Readable || !base.Readable) return false;
  switch (name.Form) {
    case kRfc822: return SuffixMatch(name.Text, base.Text, ".@");
    case kDNS:
    case kURI: return SuffixMatch(name.Text, base.Text, ".");
    case kIP: return AddressMatch(name.Text, base.Text);
    case kDirectory: return NameWithin(name.Name, base.Name);
  }
  return false;  // forms that cannot be compared
}

void AddEmailAttributes(const TASN1Struct* subject, std::vector<TNameValue>& names) {
  const std::string email = TextToOID("1.2.840.113549.1.9.1");
  for (std::int32_t i = 0; i < Count(subject); ++i) {
    const TASN1Struct* rdn = Item(subject, i);
    for (std::int32_t j = 0; j < Count(rdn); ++j) {
      const TASN1Struct* atv = Item(rdn, j);
      if (Count(atv) == 2 && Contents(Item(atv, 0)) == email)
        names.push_back({kRfc822, std::string(Contents(Item(atv, 1))), nullptr, true});
    }
  }
}

std::vector<TNameValue> CertificateNames(TASN1Struct* subject, const TASN1Struct* alt) {
  std::vector<TNameValue> names;
  if (Count(subject) > 0) {
    names.push_back({kDirectory, {}, subject, IsSequence(subject)});
    AddEmailAttributes(subject, names);
  }
  for (std::int32_t i = 0; alt != nullptr && i < Count(alt); ++i) {
    const TASN1Struct* entry = Item(alt, i);
    if (entry->Cls() == kClsContext) names.push_back(ReadEntry(entry, false));
  }
  return names;
}

// The bases of a GeneralSubtrees field ([0] permitted / [1] excluded).
bool Subtrees(const TASN1Struct* field, std::vector<TNameValue>& bases) {
  for (std::int32_t i = 0; i < Count(field); ++i) {
    const TASN1Struct* subtree = Item(field, i);
    const TASN1Struct* base = Item(subtree, 0);
    if (!IsSequence(subtree) || base == nullptr || base->Cls() != kClsContext) return false;
    bases.push_back(ReadEntry(base, true));
  }
  return true;
}

bool FormConstrained(const std::vector<TNameValue>& bases, std::uint32_t form) {
  for (const TNameValue& b : bases) {
    if (b.Form == form) return true;
  }
  return false;
}

}  // namespace

bool NameConstraintsPermit(const TASN1Struct* constraints, TASN1Struct* subject,
                           const TASN1Struct* subjectAltName) {
  if (!IsSequence(constraints)) return false;
  std::vector<TNameValue> permitted, excluded;
  for (std::int32_t i = 0; i < Count(constraints); ++i) {
    const TASN1Struct* field = Item(constraints, i);
    if (!IsContext(field, 0) && !IsContext(field, 1)) return false;
    if (!Subtrees(field, field->Tag() == 0 ? permitted : excluded)) return false;
  }
  for (const TNameValue& name : CertificateNames(subject, subjectAltName)) {
    if (FormConstrained(permitted, name.Form)) {
      bool inside = false;
      for (const TNameValue& base : permitted)
        inside |= base.Form == name.Form && Within(name, base);
      if (!inside) return false;
    }
    for (const TNameValue& base : excluded) {
      if (base.Form != name.Form) continue;
      // A name that cannot be compared might lie within the subtree.
      if (Within(name, base) || !name.Readable || name.Form == 0 || name.Form == 3 ||
          name.Form == 5 || name.Form == 8)
        return false;
    }
  }
  return true;
}

}  // namespace halvex
