// Reading, writing and comparing distinguished names.
#include "toolkit/x509/cert/cert_names.h"

#include <string_view>

#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/asn1/values/string_codecs.h"
#include "toolkit/x509/cert/internal/cert_layout.h"
#include "toolkit/x509/cert/internal/cert_name_reader.h"
#include "toolkit/x509/cert/internal/cert_strings.h"

namespace halvex {

using namespace cert_layout;

namespace {

// Converts distinguished names between node trees and TX501Name records, and compares them. This
// table ties each record field to its OID; reading, writing and comparing all depend on it, and
// its order is the order in which EncodeName writes. Reading runs from InterpretName through
// ReadRDNs and ReadRDNMembers to Place, which joins repeated attributes into one string.
// EncodeName splits such strings again for the fields Multiline names. NamesMatch compares records
// when both names read, and encodings otherwise.
constexpr std::array<TX501Slot, 14> kSlots = {{
    {&TX501Name::commonName, "2.5.4.3", "id-at-commonName"},
    {&TX501Name::surname, "2.5.4.4", "id-at-surname"},
    {&TX501Name::countryName, "2.5.4.6", "id-at-country"},
    {&TX501Name::localityName, "2.5.4.7", "id-at-localityName"},
    {&TX501Name::stateOrProvinceName, "2.5.4.8", "id-at-stateOrProvinceName"},
    {&TX501Name::organizationName, "2.5.4.10", "id-at-organizationName"},
    {&TX501Name::organizationalUnitName, "2.5.4.11", "id-at-organizationalUnitName"},
    {&TX501Name::title, "2.5.4.12", "id-at-title"},
    {&TX501Name::name, "2.5.4.41", "id-at-name"},
    {&TX501Name::givenName, "2.5.4.42", "id-at-givenName"},
    {&TX501Name::initials, "2.5.4.43", "id-at-initials"},
    {&TX501Name::generationQualifier, "2.5.4.44", "id-at-generationQualifier"},
    {&TX501Name::dnQualifier, "2.5.4.46", "id-at-dnQualifier"},
    {&TX501Name::emailAddress, "1.2.840.113549.1.9.1", "emailAddress"},
}};

// The slots' OIDs as DER contents, for matching attribute types.
const std::array<std::string, 14>& SlotOIDs() {
  // Built once, on first use. Entry i belongs to kSlots[i], which lets SlotOf return an index that
  // is valid for both arrays.
  static const std::array<std::string, 14> oids = [] {
    std::array<std::string, 14> out;
    for (std::size_t i = 0; i < kSlots.size(); ++i) out[i] = TextToOID(kSlots[i].Oid);
    return out;
  }();
  return oids;
}

// The slot of an attribute type's OID contents, or -1.
int SlotOf(std::string_view oid) {
  const auto& oids = SlotOIDs();
  for (std::size_t i = 0; i < oids.size(); ++i) {
    if (oids[i] == oid) return static_cast<int>(i);
  }
  return -1;
}

// A repeated attribute is appended to the earlier text and the first value's tag stays: "Sales"
// then "East" with kSeparatorCRLF become "Sales\r\nEast". While the slot's text is empty, the next
// value replaces both text and tag.
void Place(TX500String& slot, const std::u16string& text, std::int32_t tag, char16_t separator) {
  if (slot.Str.empty()) {
    slot.Str = text;
    slot.Tag = tag;
    return;
  }
  // One char16_t cannot hold two characters, so this separator value is a marker for the pair.
  if (separator == kSeparatorCRLF) {
    slot.Str += u"\r\n";
  } else {
    slot.Str += separator;
  }
  slot.Str += text;
}

// One RDN of a Name: a SET of its members.
int ReadRDN(const TASN1Struct* rdn, TX501Name& name, bool upperCase, char16_t separator) {
  if (!IsSet(rdn)) return -1;
  return cert_names::ReadRDNMembers(rdn, name, upperCase, separator);
}

}  // namespace

// Every member a SEQUENCE { primitive OID, primitive value } of one type.
int cert_names::ReadRDNMembers(const TASN1Struct* rdn, TX501Name& name, bool upperCase,
                               char16_t separator) {
  // The SET check is left to ReadRDN, so other callers can pass a constructed node with a
  // different tag. After -1, name still holds the members placed before the bad one.
  if (rdn == nullptr || !rdn->Constructed()) return -1;
  std::string_view type;
  for (std::int32_t i = 0; i < Count(rdn); ++i) {
    const TASN1Struct* member = Item(rdn, i);
    if (!IsSequence(member) || Count(member) != 2) return -1;
    const TASN1Struct* oid = Item(member, 0);
    const TASN1Struct* value = Item(member, 1);
    if (!IsPrimitive(oid, kTagOID) || value == nullptr || value->Constructed()) return -1;
    // The first member has no predecessor to agree with, so the comparison starts at the second.
    if (i > 0 && Contents(oid) != type) return -1;
    type = Contents(oid);
    const int slot = SlotOf(type);
    // An attribute type outside the table fails the whole name instead of being dropped, so a
    // successful read has lost no attribute.
    if (slot < 0) return -1;
    std::u16string text;
    if (!cert_strings::Decode(value->Tag(), Contents(value), upperCase, text)) return -1;
    Place(name.*kSlots[std::size_t(slot)].Field, text, std::int32_t(value->Tag()), separator);
  }
  return 0;
}

namespace {

// The string tag a slot is written with when its Tag is unset.
std::int32_t DefaultTag(const TX501Slot& slot) {
  // countryName, dnQualifier and emailAddress are restricted to these string types by their
  // definitions; the other slots may use UTF8String.
  const std::string_view oid = slot.Oid;
  if (oid == "2.5.4.6" || oid == "2.5.4.46") return kTagPrintableString;
  if (oid == "1.2.840.113549.1.9.1") return kTagIA5String;
  return kTagUTF8String;
}

// Each call makes a SET with one attribute, so an RDN that was read with several members is
// written back as several RDNs.
void AddRDN(TASN1Struct& sequence, const std::string& oid, std::u16string_view text,
            std::int32_t tag) {
  TASN1Struct* set = sequence.AddComposeField(kClsUniversal, true, kTagSet);
  TASN1Struct* attribute = set->AddComposeField(kClsUniversal, true, kTagSequence);
  attribute->AddComposeField(kClsUniversal, false, kTagOID)->SetContents(oid);
  attribute->AddComposeField(kClsUniversal, false, std::uint32_t(tag))
      ->SetContents(cert_strings::Encode(tag, text));
}

// Fields outside these three are written as one value, with any line breaks still inside.
bool Multiline(const TX501Slot& slot) {
  return slot.Field == &TX501Name::commonName || slot.Field == &TX501Name::organizationName ||
         slot.Field == &TX501Name::organizationalUnitName;
}

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::u16string Lower(std::u16string text) {
  for (char16_t& c : text) c = LowerAscii(c);
  return text;
}

bool SameEmail(const TX500String& a, const TX500String& b) {
  if (a.Tag == b.Tag && EqualIgnoringCase(a.Str, b.Str)) return true;
  if (Lower(a.Str).find(u"<mailto:") == std::u16string::npos)
    return EqualIgnoringCase(u"<mailto:" + a.Str + u">", b.Str);
  return EqualIgnoringCase(u"<mailto:" + b.Str + u">", a.Str);
}

}  // namespace

const std::array<TX501Slot, 14>& X501Slots() { return kSlots; }

int InterpretName(const TASN1Struct* node, TX501Name& name, bool upperCase, char16_t separator) {
  // Cleared before the check, so a failed call leaves no fields from an earlier name.
  name = TX501Name{};
  if (!IsSequence(node)) return -1;
  return cert_names::ReadRDNs(node, name, upperCase, separator);
}

int cert_names::ReadRDNs(const TASN1Struct* node, TX501Name& name, bool upperCase,
                         char16_t separator) {
  // Stops at the first RDN that fails. A node without RDNs gives 0 and leaves name as it was.
  int result = 0;
  for (std::int32_t i = 0; i < Count(node) && result == 0; ++i)
    result = ReadRDN(Item(node, i), name, upperCase, separator);
  return result;
}

void EncodeName(const TX501Name& name, ASN1Ref& node) {
  CreateNode(node, kClsUniversal, true, kTagSequence);
  for (const TX501Slot& slot : kSlots) {
    const TX500String& value = name.*slot.Field;
    if (value.Str.empty()) continue;
    const std::string oid = TextToOID(slot.Oid);
    const std::int32_t tag = value.Tag != 0 ? value.Tag : DefaultTag(slot);
    if (!Multiline(slot)) {
      AddRDN(*node, oid, value.Str, tag);
      continue;
    }
    // Any character below 32 ends a piece, and empty pieces are skipped. For "Sales\r\nEast", end
    // stops at 5 and "Sales" is written; start 6 is the line feed and gives nothing; start 7 gives
    // "East", and start 12 ends the loop.
    std::size_t start = 0;
    const std::u16string& text = value.Str;
    while (start < text.size()) {
      std::size_t end = start;
      while (end < text.size() && text[end] >= 32) ++end;
      if (end > start)
        AddRDN(*node, oid, std::u16string_view(text).substr(start, end - start), tag);
      start = end + 1;
    }
  }
  // Comes after the last AddRDN because the outer length covers all the RDNs.
  node->CalculateLength();
}

bool CompareNames(const TX501Name& a, const TX501Name& b) {
  for (const TX501Slot& slot : kSlots) {
    // Left to SameEmail, which accepts the plain and the "<mailto:...>" form as equal. The slots
    // record no RDN order, so names that differ only in the order of different attribute types
    // compare equal.
    if (slot.Field == &TX501Name::emailAddress) continue;
    if (!(a.*slot.Field == b.*slot.Field)) return false;
  }
  return SameEmail(a.emailAddress, b.emailAddress);
}

bool NamesMatch(TASN1Struct* a, TASN1Struct* b) {
  if (a == nullptr || b == nullptr) return false;
  TX501Name na, nb;
  // Both names are read with the same case and separator settings, so their records are
  // comparable. If either fails, for instance on an unknown attribute type, only identical
  // encodings match.
  if (InterpretName(a, na, true, kSeparatorCRLF) >= 0 &&
      InterpretName(b, nb, true, kSeparatorCRLF) >= 0)
    return CompareNames(na, nb);
  return CompareEncodings(a, b);
}

bool CompareEncodings(TASN1Struct* a, TASN1Struct* b) {
  // Null equals nothing, not even another null, so two missing names do not match.
  return a != nullptr && b != nullptr && EncodingOf(a) == EncodingOf(b);
}

}  // namespace halvex
