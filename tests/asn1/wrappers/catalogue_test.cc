// The PKIX wrapper catalogue: every class with its kind, base class and
// published properties in order, the choice enumerations, the classes
// generated beyond them (none in PKIX-Cert and PKIX-CRL), and the module
// assertions of classes created before their module is compiled.
#include <cctype>
#include <functional>
#include <map>
#include <set>

#include "tests/asn1/wrappers/wrappers_test_util.h"
#include "toolkit/asn1/wrappers/wrapper_catalogue.h"
#include "toolkit/util/exception.h"

namespace halvex {
namespace {

using test::WrapperTest;

// One hand-written row of the expected catalogue. Rows are brace-initialised by position, so the
// member order here is part of the table's format. A row may stop after the properties, and then
// element keeps its empty default. The tests use the rows in both directions: each row is looked
// up in the catalogue, and generated entries of two modules are looked up among the rows.
struct Expected {
  const char* name;
  // "C" for a constructed type, "CH" for a choice, "OF" for a sequence or set of elements. It is
  // compared with the entry's Kind and also picks the default base in FrameworkBase.
  const char* kind;
  const char* base;  // nullptr: the framework class of the kind
  // "Name" or "Name: Type"
  std::vector<std::string> properties;
  // Element class of an "OF" row. Left empty it means "not checked", so a row without it does not
  // prove that the catalogue entry has no element.
  const char* element = "";
};

// Gives the base class a row means when its own base is nullptr. "CH" and "OF" are matched
// explicitly and everything else falls through to the constructed wrapper. A misspelt kind would
// therefore get that base too, but the comparison of Kind in the same test reports it.
const char* FrameworkBase(const std::string& kind) {
  if (kind == "CH") return "TASNChoiceWrapper";
  if (kind == "OF") return "TASNCustomOFFieldWrapper";
  return "TASNConstructedWrapper";
}

// The fourteen properties that TRdnsequence and TName publish alike, in this order. Both rows copy
// this one list, so a property added for one of the two classes only has to be split off from it.
// Three of the parts are plain strings (DnQualifier, Country and AsEmailAddress), the others wide
// strings.
const std::vector<std::string> kNameParts = {"Surname: wide string",
                                             "GivenName: wide string",
                                             "Initials: wide string",
                                             "GenerationQualifier: wide string",
                                             "CommonName: wide string",
                                             "LocalityName: wide string",
                                             "StateOrProvinceName: wide string",
                                             "OrganizationName: wide string",
                                             "OrganizationalUnitName: wide string",
                                             "Title: wide string",
                                             "DnQualifier: string",
                                             "Country: string",
                                             "AsEmailAddress: string",
                                             "LineSeparator: wide string"};

// The table is built once, on the first call, and then handed out by reference. The order of the
// rows does not matter, because they are looked up by name, but the order of the properties within
// a row does. A property written without ": " has only its name checked. A class with a named base
// lists just what it adds: TRsaesOaepParams gives PSourceFunc and leaves HashFunc and MgfFunc to
// the row of TRsassaPssParams.
const std::vector<Expected>& ExpectedClasses() {
  static const std::vector<Expected> kClasses = {
      {"TValidationParms", "C", nullptr, {"Seed: TBitString", "PgenCounter: TIntegerWrapper"}},
      {"TDomainParameters",
       "C",
       nullptr,
       {"P: TIntegerWrapper", "G: TIntegerWrapper", "Q: TIntegerWrapper", "J: TIntegerWrapper",
        "ValidationParms: TValidationParms"}},
      {"TDss_Params",
       "C",
       nullptr,
       {"P: TIntegerWrapper", "Q: TIntegerWrapper", "G: TIntegerWrapper"}},
      {"TDigParams", "CH", nullptr, {}},
      {"TMgfParams", "CH", nullptr, {}},
      {"TPsParams", "CH", nullptr, {}},
      {"TAlgorithmID", "CH", nullptr, {}},
      {"TDirectoryString", "CH", nullptr, {}},
      {"TAnsistring", "CH", nullptr, {}},
      {"TEmailAddress", "CH", nullptr, {}},
      {"TAttrValue", "CH", nullptr, {}},
      {"TTime", "CH", nullptr, {}},
      {"TEncapsulatedPublicKey", "CH", nullptr, {}},
      {"TCountryName", "CH", nullptr, {}},
      {"TAdministrationDomainName", "CH", nullptr, {}},
      {"TPrivateDomainName", "CH", nullptr, {}},
      {"TPhysicalDeliveryCountryName", "CH", nullptr, {}},
      {"TPostalCode", "CH", nullptr, {}},
      {"TExtendedNetworkAddress", "CH", nullptr, {}},
      {"TExtnAttr", "CH", nullptr, {}},
      {"TGeneralName", "CH", nullptr, {}},
      {"TDisplayText", "CH", nullptr, {}},
      {"TQualifier", "CH", nullptr, {}},
      {"TDistributionPointName", "CH", nullptr, {}},
      {"TExtnValue", "CH", nullptr, {}},
      {"TEntryExtnValue", "CH", nullptr, {}},
      {"TCrlextnValue", "CH", nullptr, {}},
      {"TDigestAlgorithmIdentifier",
       "C",
       nullptr,
       {"Algorithm: OID text", "Parameters: TDigParams"}},
      {"TMgfAlgorithmIdentifier", "C", nullptr, {"Algorithm: OID text", "Parameters: TMgfParams"}},
      {"TPsAlgorithmIdentifier", "C", nullptr, {"Algorithm: OID text", "Parameters: TPsParams"}},
      {"TAlgorithmIdentifier", "C", nullptr, {"Algorithm: OID text", "Parameters: TAlgorithmID"}},
      {"TRsassaPssParams",
       "C",
       nullptr,
       {"HashFunc: TDigestAlgorithmIdentifier", "MgfFunc: TMgfAlgorithmIdentifier"}},
      {"TRsaesOaepParams", "C", "TRsassaPssParams", {"PSourceFunc: TPsAlgorithmIdentifier"}},
      {"TAttributeTypeAndValue", "C", nullptr, {"AttrType: OID text", "AttrValue: TAttrValue"}},
      {"TRelativeDistinguishedName", "OF", nullptr, {}, "TAttributeTypeAndValue"},
      {"TRdnsequence", "OF", nullptr, kNameParts, "TRelativeDistinguishedName"},
      {"TName", "CH", nullptr, kNameParts},
      {"TValidity", "C", nullptr, {"NotBefore: TTime", "NotAfter: TTime"}},
      {"TRsakey", "C", nullptr, {"Modulus: TIntegerWrapper", "PublicExponent: TIntegerWrapper"}},
      {"TSubjectPublicKeyInfo",
       "C",
       nullptr,
       {"Algorithm: TAlgorithmIdentifier", "SubjectPublicKey: TEncapsulatedPublicKey"}},
      {"TAny", "C", nullptr, {}},
      {"TAnotherName", "C", nullptr, {"Type_Id: OID text", "Value: TAny"}},
      {"TPersonalName",
       "C",
       nullptr,
       {"Surname", "Given_Name", "Initials", "Generation_Qualifier"}},
      {"TTeletexPersonalName",
       "C",
       nullptr,
       {"Surname", "Given_Name", "Initials", "Generation_Qualifier"}},
      {"TSequenceOfPrintableString", "OF", nullptr, {}, "TStringWrapper"},
      {"TTeletexOrganizationalUnitNames", "OF", nullptr, {}, "TWideStringWrapper"},
      {"TSetOfOctetString", "OF", nullptr, {}, "TOctetString"},
      {"TSequenceOfInteger", "OF", nullptr, {}, "TIntegerWrapper"},
      {"TBuiltInStandardAttributes",
       "C",
       nullptr,
       {"Country_Name", "Administration_Domain_Name", "Network_Address", "Terminal_Identifier",
        "Private_Domain_Name", "Organization_Name", "Numeric_User_Identifier", "Personal_Name",
        "Organizational_Unit_Names"}},
      {"TBuiltInDomainDefinedAttribute", "C", nullptr, {"TypeName", "Value"}},
      {"TTeletexDomainDefinedAttribute", "C", nullptr, {"TypeName", "Value"}},
      {"TBuiltInDomainDefinedAttributes", "OF", nullptr, {}, "TBuiltInDomainDefinedAttribute"},
      {"TTeletexDomainDefinedAttributes", "OF", nullptr, {}, "TTeletexDomainDefinedAttribute"},
      {"TExtensionAttributes", "OF", nullptr, {}, "TExtensionAttribute"},
      {"TPdsparameter", "C", nullptr, {"Printable_String", "Teletex_String"}},
      {"TUnformattedPostalAddress",
       "C",
       nullptr,
       {"Printable_Address: TSequenceOfPrintableString", "Teletex_String"}},
      {"TE163_4Address", "C", nullptr, {"Number", "Sub_Address"}},
      {"TPresentationAddress",
       "C",
       nullptr,
       {"PSelector: TOctetString", "SSelector: TOctetString", "TSelector: TOctetString",
        "NAddresses: TSetOfOctetString"}},
      {"TExtensionAttribute",
       "C",
       nullptr,
       {"Extension_Attribute_Type: TIntegerWrapper", "Extension_Attribute_Value: TExtnAttr"}},
      {"TOraddress",
       "C",
       nullptr,
       {"Built_In_Standard_Attributes", "Built_In_Domain_Defined_Attributes",
        "Extension_Attributes"}},
      {"TEdipartyName",
       "C",
       nullptr,
       {"NameAssigner: TDirectoryString", "PartyName: TDirectoryString"}},
      {"TGeneralNames", "OF", nullptr, {}, "TGeneralName"},
      {"TExtKeyUsageSyntax", "OF", nullptr, {}, "TStringWrapper"},
      {"TSequenceOfPolicyQualifierInfo", "OF", nullptr, {}, "TPolicyQualifierInfo"},
      {"TCertificatePolicies", "OF", nullptr, {}, "TPolicyInformation"},
      {"TPolicyMappingsSyntax", "OF", nullptr, {}, "TPolicyMapping"},
      {"TGeneralSubtrees", "OF", nullptr, {}, "TGeneralSubtree"},
      {"TCrldistributionPointsSyntax", "OF", nullptr, {}, "TDistributionPoint"},
      {"TSetOfAttrValue", "OF", nullptr, {}, "TAttrValue"},
      {"TAttributesSyntax", "OF", nullptr, {}, "TAttribute"},
      {"TAuthorityInfoAccessSyntax", "OF", nullptr, {}, "TAccessDescription"},
      {"TAuthorityKeyIdentifier",
       "C",
       nullptr,
       {"KeyIdentifier: TOctetString", "AuthorityCertIssuer: TGeneralNames",
        "AuthorityCertSerialNumber: TIntegerWrapper"}},
      {"TPrivateKeyUsagePeriod",
       "C",
       nullptr,
       {"NotBefore: TGeneralizedTime", "NotAfter: TGeneralizedTime"}},
      {"TNoticeReference",
       "C",
       nullptr,
       {"Organization: TDisplayText", "NoticeNumbers: TSequenceOfInteger"}},
      {"TUserNotice", "C", nullptr, {"NoticeRef", "ExplicitText"}},
      {"TPolicyQualifierInfo",
       "C",
       nullptr,
       {"PolicyQualifierId: OID text", "Qualifier: TQualifier"}},
      {"TPolicyInformation", "C", nullptr, {"PolicyIdentifier", "PolicyQualifiers"}},
      {"TPolicyMapping", "C", nullptr, {"IssuerDomainPolicy", "SubjectDomainPolicy"}},
      {"TBasicConstraintsSyntax",
       "C",
       nullptr,
       {"CA: Boolean", "PathLenConstraint: TIntegerWrapper"}},
      {"TGeneralSubtree",
       "C",
       nullptr,
       {"Base: TGeneralName", "Minimum: TIntegerWrapper", "Maximum: TIntegerWrapper"}},
      {"TNameConstraintsSyntax", "C", nullptr, {"PermittedSubtrees", "ExcludedSubtrees"}},
      {"TPolicyConstraintsSyntax", "C", nullptr, {"RequireExplicitPolicy", "InhibitPolicyMapping"}},
      {"TDistributionPoint",
       "C",
       nullptr,
       {"DistributionPoint", "Reasons: TBitString", "CRLIssuer: TGeneralNames"}},
      {"TAttribute", "C", nullptr, {"AttributeType", "AttributeValue: TSetOfAttrValue"}},
      {"TAccessDescription", "C", nullptr, {"AccessMethod", "AccessLocation: TGeneralName"}},
      {"TExtension", "C", nullptr, {"ExtnID", "Critical: Boolean", "ExtnValue: TExtnValue"}},
      {"TExtensions", "OF", nullptr, {"KeyUsage"}, "TExtension"},
      {"TTbscertificate",
       "C",
       nullptr,
       {"Version", "SerialNumber", "Signature", "Issuer", "Validity", "Subject",
        "SubjectPublicKeyInfo", "IssuerUniqueID", "SubjectUniqueID", "Extensions"}},
      {"TSigned", "C", nullptr, {"SignatureAlgorithm", "Signature"}},
      {"TCertificate",
       "C",
       "TSigned",
       {"TbsCertificate", "Issuer", "SerialNumber", "Subject", "SubjectPublicKeyInfo", "Validity",
        "Version: Integer"}},
      {"TEntryExtension", "C", nullptr, {"ExtnId", "Critical", "ExtnValue"}},
      {"TCrlextension", "C", nullptr, {"ExtnId", "Critical", "ExtnValue"}},
      {"TEntryExtensions", "OF", nullptr, {}, "TEntryExtension"},
      {"TSequenceOfRevokedCertificate", "OF", nullptr, {}, "TRevokedCertificate"},
      {"TCrlextensions", "OF", nullptr, {}, "TCrlextension"},
      {"TRevokedCertificate",
       "C",
       nullptr,
       {"UserCertificate: TIntegerWrapper", "RevocationDate: TTime", "CrlEntryExtensions"}},
      // onlyContainsAttributeCerts [5] is the RFC 5280 field the CRL text
      // carries after indirectCRL.
      {"TIssuingDistPointSyntax",
       "C",
       nullptr,
       {"DistributionPoint", "OnlyContainsUserCerts", "OnlyContainsCACerts", "OnlySomeReasons",
        "IndirectCRL", "OnlyContainsAttributeCerts"}},
      {"TTbscertList",
       "C",
       nullptr,
       {"Version", "SignatureAlgorithm", "Issuer", "ThisUpdate", "NextUpdate",
        "RevokedCertificates", "CrlExtensions"}},
      {"TCertificateList", "C", "TSigned", {"TbsCertList"}},
  };
  return kClasses;
}

// The enumerations, their members after the undefined one.
const std::map<std::string, std::vector<std::string>>& Enumerations() {
  // Keyed by enumeration name, with the members in declaration order. The undefined member is left
  // out of each list because UndefinedMember derives it from the first one. Every list therefore
  // needs at least one member, and that member must start with the lower-case prefix of its
  // enumeration.
  static const std::map<std::string, std::vector<std::string>> kEnums = {
      {"TDigParamsEnum",
       {"dpeSha1", "dpeMd2", "dpeMd5", "dpeIdRipeMd160", "dpeSha256", "dpeSha384", "dpeSha512"}},
      {"TMgfParamsEnum", {"mpeIdMgf1"}},
      {"TPsParamsEnum", {"ppeIdPSpecified"}},
      {"TAlgorithmIDEnum",
       {"aideRsaEncryption", "aideMd5WithRSAEncryption", "aideSha1WithRSAEncryption", "aideIdDsa",
        "aideIdNR", "aideIdDsaWithSha1", "aideDhpublicnumber", "aideSha256WithRSAEncryption",
        "aideSha384WithRSAEncryption", "aideSha512WithRSAEncryption", "aideMd2WithRSAEncryption",
        "aideEcdsaWithSHA1", "aideIdEcPublicKey", "aideIdRsaesOaep", "aideIdRsassaPss", "aideIdRW",
        "aideIdEcNr", "aideIdNrWithSha1", "aideIdEcNrWithSha1"}},
      {"TDirectoryStringEnum",
       {"dseTeletexString", "dsePrintableString", "dseUniversalString", "dseUtf8String",
        "dseBmpString"}},
      {"TAnsistringEnum", {"aePrintableString", "aeUtf8String"}},
      {"TEmailAddressEnum", {"eaeIa5String", "eaeUtf8String"}},
      {"TAttrValueEnum",
       {"aveIdAtName", "aveIdAtSurname", "aveIdAtGivenName", "aveIdAtInitials",
        "aveIdAtGenerationQualifier", "aveIdAtCommonName", "aveIdAtLocalityName",
        "aveIdAtStateOrProvinceName", "aveIdAtOrganizationName", "aveIdAtOrganizationalUnitName",
        "aveIdAtTitle", "aveIdAtDnQualifier", "aveIdAtCountry", "aveEmailAddress",
        // serialNumber and domainComponent, which RFC 5280 requires to be
        // read, as plain strings.
        "aveIdAtSerialNumber", "aveDomainComponent"}},
      {"TTimeEnum", {"teUtcTime", "teGeneralTime"}},
      {"TEncapsulatedPublicKeyEnum",
       {"epkeRsaEncryption", "epkeDhpublicnumber", "epkeIdDsa", "epkeIdNR", "epkeIdEcPublicKey",
        "epkeIdRsaesOaep", "epkeIdRsassaPss", "epkeIdRw", "epkeIdEcNr"}},
      {"TCountryNameEnum", {"cneX121DccCode", "cneIso3166Alpha2Code"}},
      {"TAdministrationDomainNameEnum", {"adneNumeric", "adnePrintable"}},
      {"TPrivateDomainNameEnum", {"pdneNumeric", "pdnePrintable"}},
      {"TPhysicalDeliveryCountryNameEnum", {"pdcneX121DccCode", "pdcneIso3166Alpha2Code"}},
      {"TPostalCodeEnum", {"pceNumericCode", "pcePrintableCode"}},
      {"TExtendedNetworkAddressEnum", {"enaeE1634Address", "enaePsapAddress"}},
      {"TExtnAttrEnum",
       {"exaeCommonName",
        "exaeTeletexCommonName",
        "exaeTeletexOrganizationName",
        "exaeTeletexPersonalName",
        "exaeTeletexOrganizationalUnitNames",
        "exaeTeletexDomainDefinedAttributes",
        "exaePDSName",
        "exaePhysicalDeliveryCountryName",
        "exaePostalCode",
        "exaePhysicalDeliveryOfficeName",
        "exaePhysicalDeliveryOfficeNumber",
        "exaeExtensionORAddressComponents",
        "exaePhysicalDeliveryPersonalName",
        "exaePhysicalDeliveryOrganizationName",
        "exaeExtensionPhysicalDeliveryAddressComponents",
        "exaeUnformattedPostalAddress",
        "exaeStreetAddress",
        "exaePostOfficeBoxAddress",
        "exaePosteRestanteAddress",
        "exaeUniquePostalName",
        "exaeLocalPostalAttributes",
        "exaeExtendedNetworkAddress",
        "exaeTerminalType"}},
      {"TGeneralNameEnum",
       {"gneOtherName", "gneRfc822Name", "gneDNSName", "gneX400Address", "gneDirectoryName",
        "gneEdiPartyName", "gneUniformResourceIdentifier", "gneIPAddress", "gneRegisteredID"}},
      // ia5String: the RFC 5280 alternative the text carries last.
      {"TDisplayTextEnum", {"dteVisibleString", "dteBmpString", "dteUtf8String", "dteIa5String"}},
      {"TQualifierEnum", {"qeIdQtCps", "qeIdQtUnotice"}},
      {"TDistributionPointNameEnum", {"dpneFullName", "dpneNameRelativeToCRLIssuer"}},
      {"TExtnValueEnum",
       {"eveIdCeAuthorityKeyIdentifier", "eveIdCeSubjectKeyIdentifier", "eveIdCeKeyUsage",
        "eveIdCeExtKeyUsage", "eveIdCePrivateKeyUsagePeriod", "eveIdCeCertificatePolicies",
        "eveIdCePolicyMappings", "eveIdCeSubjectAltName", "eveIdCeIssuerAltName",
        "eveIdCeBasicConstraints", "eveIdCeNameConstraints", "eveIdCePolicyConstraints",
        "eveIdCeCRLDistributionPoints", "eveIdCeSubjectDirectoryAttributes",
        "eveIdPeAuthorityInfoAccess", "eveNetscapeCertType"}},
      {"TEntryExtnValueEnum",
       {"eeveIdCeReasonCode", "eeveIdCeInstructionCode", "eeveIdCeInvalidityDate",
        "eeveIdCeCertificateIssuer"}},
      {"TCrlextnValueEnum",
       {"cveIdCeAuthorityKeyIdentifier", "cveIdCeIssuerAltName", "cveIdCeCRLNumber",
        "cveIdCeDeltaCRLIndicator", "cveIdCeIssuingDistributionPoint"}},
  };
  return kEnums;
}

// Derives the name of the undefined member from the lower-case prefix of a real one:
// "aideRsaEncryption" has the prefix "aide" and gives "aideUndefined". The prefix ends at the
// first character that is not a lower-case letter, so "enaeE1634Address" gives "enaeUndefined".
std::string UndefinedMember(const std::string& first) {
  // Ends up as the length of the prefix. The cast to unsigned char in the loop is needed because
  // std::islower is undefined for negative values, which a plain char can hold.
  std::size_t end = 0;
  while (end < first.size() && std::islower(static_cast<unsigned char>(first[end]))) ++end;
  return first.substr(0, end) + "Undefined";
}

class Catalogue : public WrapperTest {};

// Goes from the table to the catalogue, so a class missing there fails, while an extra class in
// the catalogue passes unnoticed. The next test looks the other way for the two certificate
// modules.
TEST_F(Catalogue, EveryClassHasItsKindBaseAndProperties) {
  for (const Expected& e : ExpectedClasses()) {
    SCOPED_TRACE(e.name);
    const TWrapperCatalogueEntry* entry = FindWrapperClass(e.name);
    // Fatal, because the entry is dereferenced from here on. It leaves the whole test, so the rows
    // after a missing class are not checked in that run.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Kind, e.kind);
    // A null base stands for the framework class of the kind. Three rows name their own instead:
    // TRsaesOaepParams derives from TRsassaPssParams, and TCertificate and TCertificateList derive
    // from TSigned.
    std::string base = e.base != nullptr ? e.base : FrameworkBase(e.kind);
    EXPECT_EQ(entry->Base, base);
    // The C++ class really derives from it.
    ASSERT_NE(entry->ClassRef, nullptr);
    // Compares characters. EXPECT_EQ on two C strings would compare their addresses. The parent's
    // name below can use EXPECT_EQ because its other side is a std::string.
    EXPECT_STREQ(entry->ClassRef->Name, e.name);
    // Guards the read of the parent's name on the next line. A class reference without a parent
    // would otherwise crash the test instead of failing it.
    ASSERT_NE(entry->ClassRef->Parent, nullptr);
    EXPECT_EQ(entry->ClassRef->Parent->Name, base);
    // Fatal because the loop indexes both lists with the same i. With equal lengths, the
    // comparison by position also proves the order and rules out surplus properties.
    ASSERT_EQ(entry->Properties.size(), e.properties.size());
    for (std::size_t i = 0; i < e.properties.size(); ++i) {
      const std::string& want = e.properties[i];
      // Splits "Name: Type". For "Seed: TBitString" the colon is at 4, so the name is the first
      // four characters and the type starts at 6. Without a separator find gives npos, and
      // substr(0, npos) takes the whole text as the name.
      std::size_t colon = want.find(": ");
      EXPECT_EQ(entry->Properties[i].Name, want.substr(0, colon));
      // The type is checked only where the row states one. The guard is also needed for the
      // arithmetic: npos + 2 wraps round to 1, and the type would be compared with the name minus
      // its first letter.
      if (colon != std::string::npos) {
        EXPECT_EQ(entry->Properties[i].Type, want.substr(colon + 2));
      }
    }
    // Tests the first character, so the empty default skips the check.
    if (*e.element != '\0') {
      EXPECT_EQ(entry->Element, e.element);
    }
  }
}

// Goes from the catalogue to the table: a class newly generated for PKIX-Cert or PKIX-CRL fails
// here until it gets a row in ExpectedClasses. Entries of other modules are passed over, and the
// hand-written catalogue is not looked at.
TEST_F(Catalogue, TheCertificateAndCrlModulesHaveNoFurtherClasses) {
  std::set<std::string> expected;
  for (const Expected& e : ExpectedClasses()) expected.insert(e.name);
  for (const TWrapperCatalogueEntry& entry : GeneratedWrapperCatalogue()) {
    if (entry.Module == "PKIX-Cert" || entry.Module == "PKIX-CRL") {
      // A set holds a name at most once, so the count is 1 for a class with a row and 0 for one
      // without. The class name is streamed because no trace is set in this loop.
      EXPECT_EQ(expected.count(entry.Class), 1u) << entry.Class;
    }
  }
}

// Walks the generated entries and compares each enumeration the table knows, member by member and
// in order. Because the walk starts from the catalogue, an enumeration that is missing there would
// simply never come up, and the counter seen is what makes that case fail.
TEST_F(Catalogue, ChoiceEnumerationsListTheAlternativesInOrder) {
  std::size_t seen = 0;
  for (const TWrapperCatalogueEntry& entry : GeneratedWrapperCatalogue()) {
    auto found = Enumerations().find(entry.Enumeration);
    // Entries whose enumeration is not in the table, including those with an empty name, are
    // skipped. Entries of the CMS module are skipped even when the name is in the table, so that
    // they are neither compared with a list meant for the other modules nor counted in seen.
    if (entry.Module == "CryptographicMessageSyntax" || found == Enumerations().end()) continue;
    SCOPED_TRACE(entry.Enumeration);
    ++seen;
    // The catalogue lists the undefined member first, so it is put in front of the table's list.
    // For TTimeEnum the result is teUndefined, teUtcTime, teGeneralTime.
    std::vector<std::string> want{UndefinedMember(found->second.front())};
    want.insert(want.end(), found->second.begin(), found->second.end());
    EXPECT_EQ(entry.Members, want);
  }
  // Too low when a listed enumeration has no entry, too high when two entries carry the same one.
  // Each key of the table must be met exactly once.
  EXPECT_EQ(seen, Enumerations().size());
  // The generated enumerations are the C++ enumerations.
  EXPECT_EQ(aideIdDsa, 4);
  // Undefined takes the value 0, so a member's value is its position in the table's list counted
  // from 1, and gneRegisteredID is the ninth of nine. This and the three checks below use the last
  // member of a list, which moves when a member is inserted or dropped anywhere before it.
  EXPECT_EQ(gneRegisteredID, 9);
  EXPECT_EQ(eeveIdCeCertificateIssuer, 4);
  EXPECT_EQ(cveIdCeIssuingDistributionPoint, 5);
  EXPECT_EQ(exaeTerminalType, 23);
}

// Creates one wrapper of each class in both catalogues and looks at the value it is bound to. The
// checks narrow step by step: the class name for every wrapper, the state of the value for all but
// ANY, and the type name only where the entry gives one that can be compared.
TEST_F(Catalogue, EveryClassBindsAFreshValueOfItsType) {
  // Loops over the addresses of the two catalogues, which avoids copying them. This needs both
  // functions to return references to the same type of list.
  for (const auto* list : {&HandWrittenWrapperCatalogue(), &GeneratedWrapperCatalogue()}) {
    for (const TWrapperCatalogueEntry& entry : *list) {
      // A class without a Create function cannot be instantiated through the catalogue, and
      // calling the null pointer would crash.
      if (entry.ClassRef->Create == nullptr) continue;  // TSigned
      SCOPED_TRACE(entry.Class);
      // All three arguments are null, so the caller supplies nothing to bind to, and the Data()
      // examined below is what the wrapper came up with itself.
      std::unique_ptr<TASNCustomWrapper> w = entry.ClassRef->Create(nullptr, nullptr, nullptr);
      EXPECT_STREQ(w->ClassName(), entry.Class.c_str());
      // For ANY only the class name is checked. Nothing is asked of its value here, neither a type
      // nor the ReadOnly state.
      if (entry.Type == "ANY") continue;
      EXPECT_TRUE(w->Data()->Typed());
      EXPECT_TRUE(w->Data()->ReadOnly());
      // The type name is compared only if the entry has one and the class name does not contain
      // "Of". The search is case-sensitive and finds the letters anywhere, so TSetOfOctetString
      // and TSequenceOfInteger are left out while TRdnsequence is not.
      if (!entry.Type.empty() && entry.Class.find("Of") == std::string::npos) {
        EXPECT_EQ(w->Data()->TypeName(), entry.Type);
      }
    }
  }
}

// The order of the steps is the point of this test: the modules are taken down first, each class
// is then tried and must refuse, and the modules are compiled again before the last wrapper is
// created. The checks in the loop are not fatal, so a failed one does not keep the test from
// reaching InitASN1Modules.
TEST_F(Catalogue, ClassesRefuseUseBeforeTheirModuleIsCompiled) {
  DoneASN1Modules();
  struct Case {
    // Creates a wrapper as a local variable and drops it at once. std::function gives the lambdas,
    // each of which has a type of its own, one common type for the array.
    std::function<void()> create;
    const char* unit;
    const char* message;
  };
  // The unit appears twice in each message, as "<unit> not initialized" and in the name of the
  // call that corrects it. For the unit CMS that is InitCMS. A new case has to keep the two in
  // step. PKIX_Cert is tried with two classes, one constructed on the framework class and one
  // derived from TSigned.
  const Case cases[] = {
      {[] { TAlgorithmIdentifier w; }, "PKIX_Cert",
       "PKIX_Cert not initialized: Call HalvexInit.InitPKIX_Cert to correct."},
      {[] { TCertificate w; }, "PKIX_Cert",
       "PKIX_Cert not initialized: Call HalvexInit.InitPKIX_Cert to correct."},
      {[] { TTbscertList w; }, "PKIX_CRL",
       "PKIX_CRL not initialized: Call HalvexInit.InitPKIX_CRL to correct."},
      {[] { cms::TContentInfo w; }, "CMS",
       "CMS not initialized: Call HalvexInit.InitCMS to correct."},
      {[] { TCertStore w; }, "CertStore",
       "CertStore not initialized: Call HalvexInit.InitCertStore to correct."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      c.create();
      // Reached only if the constructor did not throw. Without it a class that accepts early use
      // would pass silently.
      ADD_FAILURE() << "created";
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Unit(), c.unit);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Brings the modules back, after which the same class that was refused in the first case can be
  // created and reports the name of its type.
  InitASN1Modules();
  TAlgorithmIdentifier after;
  EXPECT_EQ(after.Data()->TypeName(), "AlgorithmIdentifier");
}

}  // namespace
}  // namespace halvex
