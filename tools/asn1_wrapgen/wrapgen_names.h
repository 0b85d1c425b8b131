// Names of the generated wrapper classes, properties and enumerations.
//
// A class is "T" followed by the type name with its hyphens dropped and
// every word capitalised; a word that starts with several capitals is
// written with one (RDNSequence -> Rdnsequence, TBSCertList -> TbscertList),
// and a hyphen before a digit, or between two capitalised words, becomes
// "_" (Dss-Params -> Dss_Params, E163-4-address -> E163_4Address). A
// property is its field name with the first letter capitalised and "-x"
// written "_X" ("type" is "TypeName"). Enumeration members are a prefix
// made of the class name's capitals and "e", then the alternative's name
// (its identifier for an open type) capitalised word by word. The few
// names that follow no rule are listed in wrapgen_names.cc.
#pragma once

#include <string>

namespace wrapgen {

// "T" + stem of an ASN.1 type name.
std::string ClassName(const std::string& module, const std::string& type);
// The stem of a universal type name or a type reference, as used after
// "SequenceOf"/"SetOf" ("OCTET STRING" -> "OctetString").
std::string TypeStem(const std::string& type);
// A field's property name; empty when the field has no property.
std::string PropertyName(const std::string& module, const std::string& type,
                         const std::string& field);
// The enumeration prefix of a choice class ("aide" for TAlgorithmID).
std::string EnumPrefix(const std::string& class_name);
// An enumeration member's stem from an alternative name or identifier.
std::string MemberStem(const std::string& class_name, const std::string& name);

}  // namespace wrapgen
