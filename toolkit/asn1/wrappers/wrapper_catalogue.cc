/*
 * Builds the fixed table that describes the hand-written wrapper classes and looks a class up by
 * name across that table and the generated one. The table is built on first use and kept for the
 * rest of the program, so callers get references and pointers into it, not copies. Its entries tie
 * descriptive strings to a StaticClass() address, which leads from a name to the factory.
 */
#include "toolkit/asn1/wrappers/wrapper_catalogue.h"

#include "toolkit/asn1/wrappers/asn1_wrappers.h"

namespace halvex {

namespace {

// TName and TRdnsequence both take their properties from here, so a change shows in both entries.
// The order of the pushes is the published order.
std::vector<TWrapperProperty> NameParts() {
  std::vector<TWrapperProperty> parts;
  for (const char* wide :
       {"Surname", "GivenName", "Initials", "GenerationQualifier", "CommonName", "LocalityName",
        "StateOrProvinceName", "OrganizationName", "OrganizationalUnitName", "Title"}) {
    parts.push_back({wide, "wide string"});
  }
  for (const char* narrow : {"DnQualifier", "Country", "AsEmailAddress"}) {
    parts.push_back({narrow, "string"});
  }
  parts.push_back({"LineSeparator", "wide string"});
  return parts;
}

}  // namespace

const std::vector<TWrapperCatalogueEntry>& HandWrittenWrapperCatalogue() {
  // The braces fill TWrapperCatalogueEntry by position, so a field inserted into the struct needs
  // a matching value in each entry here.
  static const std::vector<TWrapperCatalogueEntry> kEntries = {
      {"TAny", "TASNConstructedWrapper", "C", "", "ANY", {}, "", {}, "", &TAny::StaticClass()},
      {"TSigned",
       "TASNConstructedWrapper",
       "C",
       "",
       "",
       {{"SignatureAlgorithm", "TAlgorithmIdentifier"}, {"Signature", "TBitString"}},
       "",
       {},
       "",
       &TSigned::StaticClass()},
      {"TCertificate",
       "TSigned",
       "C",
       "PKIX-Cert",
       "Certificate",
       {{"TbsCertificate", "TTbscertificate"},
        {"Issuer", "TName"},
        {"SerialNumber", "TIntegerWrapper"},
        {"Subject", "TName"},
        {"SubjectPublicKeyInfo", "TSubjectPublicKeyInfo"},
        {"Validity", "TValidity"},
        {"Version", "Integer"}},
       "",
       {},
       "",
       &TCertificate::StaticClass()},
      {"TName",
       "TASNChoiceWrapper",
       "CH",
       "PKIX-Cert",
       "Name",
       NameParts(),
       "",
       {},
       "",
       &TName::StaticClass()},
      {"TRdnsequence",
       "TASNCustomOFFieldWrapper",
       "OF",
       "PKIX-Cert",
       "RDNSequence",
       NameParts(),
       "",
       {},
       "TRelativeDistinguishedName",
       &TRdnsequence::StaticClass()},
      {"TExtensions",
       "TASNCustomOFFieldWrapper",
       "OF",
       "PKIX-Cert",
       "Extensions",
       {{"KeyUsage", "TKeyUsage"}},
       "",
       {},
       "TExtension",
       &TExtensions::StaticClass()},
  };
  return kEntries;
}

const TWrapperCatalogueEntry* FindWrapperClass(std::string_view name) {
  for (const auto* list : {&HandWrittenWrapperCatalogue(), &GeneratedWrapperCatalogue()}) {
    for (const TWrapperCatalogueEntry& entry : *list) {
      // The match is exact and case-sensitive, and the first hit wins, so a hand-written entry
      // hides a generated one of the same name.
      if (entry.Class == name) return &entry;
    }
  }
  return nullptr;
}

}  // namespace halvex
