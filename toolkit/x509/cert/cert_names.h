// Distinguished names as fourteen attribute slots: reading a Name node
// into a TX501Name, writing one back, and comparing names.
//
// Each slot holds the text of one attribute type (commonName ...
// emailAddress) and the ASN.1 string tag it had or is to be written with.
// Reading places every attribute by its type; several values of one type
// are joined with a separator (13 stands for CR LF), so two
// organizationalUnitName RDNs "Sales" and "North" read with separator '/'
// give "Sales/North". Display uses upperCase false and '/'; comparisons
// use upperCase true (PrintableString letters upper-cased) and 13.
//
//   TX501Name subject;
//   if (ExtractSubject(cert, subject, false, u'/') >= 0) ... subject.commonName.Str ...
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex {

// One attribute value: its text and the universal tag of its string type
// (19 PrintableString, 12 UTF8String, 30 BMPString, ...).
struct TX500String {
  std::u16string Str;
  std::int32_t Tag = 0;
  friend bool operator==(const TX500String&, const TX500String&) = default;
};

struct TX501Name {
  TX500String commonName;              // 2.5.4.3
  TX500String surname;                 // 2.5.4.4
  TX500String countryName;             // 2.5.4.6
  TX500String localityName;            // 2.5.4.7
  TX500String stateOrProvinceName;     // 2.5.4.8
  TX500String organizationName;        // 2.5.4.10
  TX500String organizationalUnitName;  // 2.5.4.11
  TX500String title;                   // 2.5.4.12
  TX500String name;                    // 2.5.4.41
  TX500String givenName;               // 2.5.4.42
  TX500String initials;                // 2.5.4.43
  TX500String generationQualifier;     // 2.5.4.44
  TX500String dnQualifier;             // 2.5.4.46
  TX500String emailAddress;            // 1.2.840.113549.1.9.1
  friend bool operator==(const TX501Name&, const TX501Name&) = default;
};

// The slots in their fixed order, with the attribute each one holds.
struct TX501Slot {
  TX500String TX501Name::*Field;
  const char* Oid;   // dotted
  const char* Name;  // registered name ("id-at-commonName", "emailAddress")
};
const std::array<TX501Slot, 14>& X501Slots();

// The separator that stands for CR LF.
constexpr char16_t kSeparatorCRLF = 13;

// Decodes a Name (SEQUENCE OF SET OF AttributeTypeAndValue). 0, or -1 when
// the node is not such a structure, a SET mixes attribute types, an
// attribute is outside the fourteen or a value does not decode (the values
// read before that stay in the record). Value texts by string tag:
// PrintableString as it is (letters upper-cased with upperCase), UTF8String
// and BMPString decoded, every other type octet by octet.
int InterpretName(const TASN1Struct* node, TX501Name& name, bool upperCase, char16_t separator);

// A Name from the slots in table order, empty slots skipped. commonName,
// organizationName and organizationalUnitName give one RDN per line
// (characters below 32 separate lines); every other slot one RDN. Each
// value is written with its slot's Tag (UTF8String when the Tag is 0,
// PrintableString for countryName and dnQualifier, IA5String for
// emailAddress); a text the string type cannot hold raises "Could not
// interpret contents".
void EncodeName(const TX501Name& name, ASN1Ref& node);

// The thirteen slots other than emailAddress equal in Tag and Str; the
// e-mail addresses equal ignoring case (tags agreeing), or equal once one
// is written as "<mailto:address>".
bool CompareNames(const TX501Name& a, const TX501Name& b);

// Whether two Name nodes name the same entity: CompareNames of both read
// with upper-casing and separator 13, or, when either holds an attribute
// outside the fourteen slots (serialNumber, domainComponent, ...), equal
// encodings.
bool NamesMatch(TASN1Struct* a, TASN1Struct* b);

// True when both nodes' encodings have the same length and octets.
bool CompareEncodings(TASN1Struct* a, TASN1Struct* b);

}  // namespace halvex
