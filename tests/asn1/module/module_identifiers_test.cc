// Start-up of the embedded texts, and the object identifier names they
// declare: each resolves to its arcs once the texts are compiled, and the
// written declarations read as the texts' lines.
#include <gtest/gtest.h>

#include <utility>

#include "tests/asn1/module_test_util.h"
#include "toolkit/asn1/oid/oid_registry.h"

namespace halvex {
namespace {

const std::pair<const char*, const char*> kDeclared[] = {
    {"sha-1", "1.3.14.3.2.26"},
    {"id-at-country", "2.5.4.6"},
    {"md5", "1.2.840.113549.2.5"},
    {"emailAddress", "1.2.840.113549.1.9.1"},
    {"md2", "1.2.840.113549.2.2"},
    {"id-ce-authorityKeyIdentifier", "2.5.29.35"},
    {"id-ripeMD160", "1.3.36.3.2.1"},
    {"id-ce-subjectKeyIdentifier", "2.5.29.14"},
    {"sha256", "2.16.840.1.101.3.4.2.1"},
    {"id-ce-keyUsage", "2.5.29.15"},
    {"sha384", "2.16.840.1.101.3.4.2.2"},
    {"id-ce-extKeyUsage", "2.5.29.37"},
    {"sha512", "2.16.840.1.101.3.4.2.3"},
    {"id-ce-privateKeyUsagePeriod", "2.5.29.16"},
    {"id-mgf1", "1.2.840.113549.1.1.8"},
    {"id-qt-cps", "1.3.6.1.5.5.7.2.1"},
    {"id-pSpecified", "1.2.840.113549.1.1.9"},
    {"id-qt-unotice", "1.3.6.1.5.5.7.2.2"},
    {"id-RSAES-OAEP", "1.2.840.113549.1.1.7"},
    {"id-ce-certificatePolicies", "2.5.29.32"},
    {"id-RSASSA-PSS", "1.2.840.113549.1.1.10"},
    {"id-ce-policyMappings", "2.5.29.33"},
    {"id-rw", "1.3.6.1.4.1.48213.4.1.1"},
    {"id-ce-subjectAltName", "2.5.29.17"},
    {"dhpublicnumber", "1.2.840.10046.2.1"},
    {"id-ce-issuerAltName", "2.5.29.18"},
    {"rsaEncryption", "1.2.840.113549.1.1.1"},
    {"id-ce-basicConstraints", "2.5.29.19"},
    {"sha1WithRSAEncryption", "1.2.840.113549.1.1.5"},
    {"id-ce-nameConstraints", "2.5.29.30"},
    {"sha256WithRSAEncryption", "1.2.840.113549.1.1.11"},
    {"id-ce-policyConstraints", "2.5.29.36"},
    {"sha384WithRSAEncryption", "1.2.840.113549.1.1.12"},
    {"id-ce-cRLDistributionPoints", "2.5.29.31"},
    {"sha512WithRSAEncryption", "1.2.840.113549.1.1.13"},
    {"id-ce-subjectDirectoryAttributes", "2.5.29.9"},
    {"md2WithRSAEncryption", "1.2.840.113549.1.1.2"},
    {"id-pe-authorityInfoAccess", "1.3.6.1.5.5.7.1.1"},
    {"md5WithRSAEncryption", "1.2.840.113549.1.1.4"},
    {"netscape", "2.16.840.1.113730"},
    {"id-dsa", "1.2.840.10040.4.1"},
    {"netscape-cert-extension", "2.16.840.1.113730.1"},
    {"id-nr", "1.3.6.1.4.1.48213.4.1.2"},
    {"netscape-cert-type", "2.16.840.1.113730.1.1"},
    {"id-ecnr", "1.3.6.1.4.1.48213.4.1.3"},
    {"id-ce-reasonCode", "2.5.29"},
    {"id-nr-with-sha1", "1.3.6.1.4.1.48213.4.1.2.1"},
    {"id-ce-instructionCode", "2.5.29.23"},
    {"id-ecnr-with-sha1", "1.3.6.1.4.1.48213.4.1.3.1"},
    {"id-ce-invalidityDate", "2.5.29.24"},
    {"id-dsa-with-sha1", "1.2.840.10040.4.3"},
    {"id-ce-certificateIssuer", "2.5.29.29"},
    {"ecdsa-with-SHA1", "1.2.840.10045.4.1"},
    {"id-ce-cRLNumber", "2.5.29.20"},
    {"id-ecPublicKey", "1.2.840.10045.2.1"},
    {"id-ce-deltaCRLIndicator", "2.5.29.27"},
    {"id-at-name", "2.5.4.41"},
    {"id-ce-issuingDistributionPoint", "2.5.29.28"},
    {"id-at-surname", "2.5.4.4"},
    {"id-data", "1.2.840.113549.1.7.1"},
    {"id-at-givenName", "2.5.4.42"},
    {"id-contentType", "1.2.840.113549.1.9.3"},
    {"id-at-initials", "2.5.4.43"},
    {"id-messageDigest", "1.2.840.113549.1.9.4"},
    {"id-at-generationQualifier", "2.5.4.44"},
    {"id-signingTime", "1.2.840.113549.1.9.5"},
    {"id-at-commonName", "2.5.4.3"},
    {"id-signingDescription", "1.2.840.113549.1.9.13"},
    {"id-at-localityName", "2.5.4.7"},
    {"id-countersignature", "1.2.840.113549.1.9.6"},
    {"id-at-stateOrProvinceName", "2.5.4.8"},
    {"id-signedData", "1.2.840.113549.1.7.2"},
    {"id-at-organizationName", "2.5.4.10"},
    {"id-alg-CMS3DESwrap", "1.2.840.113549.1.9.16.3.6"},
    {"id-at-organizationalUnitName", "2.5.4.11"},
    {"id-alg-CMSRC2wrap", "1.2.840.113549.1.9.16.3.7"},
    {"id-at-title", "2.5.4.12"},
    {"id-aes128-wrap", "2.16.840.1.101.3.4.1.5"},
    {"id-at-dnQualifier", "2.5.4.46"},
    {"id-aes192-wrap", "2.16.840.1.101.3.4.1.25"},
    {"id-alg-ESDH", "1.2.840.113549.1.9.16.3.5"},
    {"id-aes256-wrap", "2.16.840.1.101.3.4.1.45"},
    {"des-ede3-cbc", "1.2.840.113549.3.7"},
    {"rc2-cbc", "1.2.840.113549.3.2"},
    {"id-aes128-CBC", "2.16.840.1.101.3.4.1.2"},
    {"id-aes192-CBC", "2.16.840.1.101.3.4.1.22"},
    {"id-aes256-CBC", "2.16.840.1.101.3.4.1.42"},
    {"id-envelopedData", "1.2.840.113549.1.7.3"},
    {"id-signedAndEnvelopedData", "1.2.840.113549.1.7.4"},
    {"id-digestedData", "1.2.840.113549.1.7.5"},
    {"id-encryptedData", "1.2.840.113549.1.7.6"},
    {"hMAC-SHA1", "1.3.6.1.5.5.8.1.2"},
    {"id-ct-authData", "1.2.840.113549.1.9.16.1.2"}};

// Checks the lookup by name first, then the opposite direction, where OIDDeclaration turns a
// dotted value into a line of module text.
TEST(ModuleIdentifiers, EmbeddedTextsDeclareEveryName) {
  InitASN1Modules();
  for (const auto& [name, dotted] : kDeclared) {
    EXPECT_EQ(NameToOID(name), dotted) << name;
  }
  // Each arc before the last is written with its number in parentheses, preceded by a name if that
  // prefix has one; the last arc is a bare number. For sha256 none of the prefixes is named, so
  // only numbers appear.
  EXPECT_EQ(OIDDeclaration("2.16.840.1.101.3.4.2.1"),
            "sha256 OBJECT IDENTIFIER ::= {  (2) (16) (840) (1) (101) (3) (4) (2) 1 }");
  // Here the prefixes have names: 1.2 is member-body and 1.2.840.113549 is rsadsi, each written
  // before its own arc.
  EXPECT_EQ(OIDDeclaration("1.2.840.113549.1.1.8"),
            "id-mgf1 OBJECT IDENTIFIER ::= {  iso(1) member-body(2) us(840) rsadsi(113549) "
            "pkcs(1) pkcs-1(1) 8 }");
  EXPECT_EQ(OIDDeclaration("2.5.4.41"),
            "id-at-name OBJECT IDENTIFIER ::= {  (2) (5) id-at(4) 41 }");
  // The prefix 2.5.29 has the name id-ce-reasonCode, while 2 and 2.5 have none.
  EXPECT_EQ(OIDDeclaration("2.5.29.15"),
            "id-ce-keyUsage OBJECT IDENTIFIER ::= {  (2) (5) id-ce-reasonCode(29) 15 }");
}

// A user module can neither declare arcs no object identifier has nor give
// a registered name another value: either would move the identifiers the
// embedded texts declare under that name, now and after the next start.
TEST(ModuleIdentifiers, UserModulesCannotMoveRegisteredNames) {
  // Three declarations of id-ce-reasonCode are tried against the registered 2.5.29: one with
  // illegal arcs, one with another value and one with the same value. Only the last may compile.
  InitASN1Modules();
  // Found by fuzzing: an open type identified by a name whose arc it then
  // redeclares with a first arc of 3.
  const test::CompileError fuzzed = test::ErrorOfCompiling(test::Hex(
      "4d6f6420444546494e4954494f4e53203a3a3d0a424547494e0a0a56203a3a3d20545950452d4944454e"
      "544946494552207b0a20202020207b494e5445474552094944454e5449464945442042592069642d6365"
      "2d696e737472756374696f6e436f64657d7d0a0a69642d63652d726561736f6e436f6465204f424a4543"
      "54204944454e544946494552203a3a3d207b20332035203239207d0a0a454e440a"));
  // The first arc is limited because an encoding folds the first two arcs into one number, 40 *
  // first + second: 3.5 would become 125, which reads back as 2.45.
  EXPECT_EQ(fuzzed.message,
            "RegisterOID: Illegal declaration\r\nid-ce-reasonCode ::= { 3 5 29 }: the first arc "
            "must be 0, 1 or 2");
  // The error is placed at the declaration, not at the earlier line that uses the name.
  EXPECT_EQ(fuzzed.line, 7);
  // 1.2.3 is well formed, so this text is refused solely because the name already has another
  // value.
  const test::CompileError moved = test::ErrorOfCompiling(
      test::Lines({"M DEFINITIONS ::=", "BEGIN", "id-ce-reasonCode OBJECT IDENTIFIER ::= { 1 2 3 }",
                   "X ::= INTEGER", "END"}));
  EXPECT_EQ(moved.message,
            "RegisterOID: id-ce-reasonCode is already registered as 2.5.29, not 1.2.3");
  EXPECT_EQ(moved.line, 3);
  // The same value again is no change.
  EXPECT_EQ(test::ErrorOfCompiling(test::Lines({"M DEFINITIONS ::=", "BEGIN",
                                                "id-ce-reasonCode OBJECT IDENTIFIER ::= { 2 5 29 }",
                                                "X ::= INTEGER", "END"}))
                .message,
            "");
  EXPECT_EQ(OIDDeclaration("2.5.29.23"),
            "id-ce-instructionCode OBJECT IDENTIFIER ::= {  (2) (5) id-ce-reasonCode(29) 23 }");
  // A restart compiles the embedded texts again; had the name moved, their own declarations would
  // now clash with it. Looking up children of 2.5.29 shows that the arcs still resolve as before.
  DoneASN1Modules();
  InitASN1Modules();
  EXPECT_EQ(NameToOID("id-ce-basicConstraints"), "2.5.29.19");
  EXPECT_EQ(NameToOID("id-ce-instructionCode"), "2.5.29.23");
}

// Follows the roots through start, repeated start, shutdown and a new start. The last start also
// leaves the modules ready for whatever runs next in the program.
TEST(ModuleStartup, RootsAreCompiledOnceAndReleasedAtShutdown) {
  InitASN1Modules();
  TASN1Struct* root = PKIXCertRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(&RequirePKIXCert(), root);
  InitASN1Modules();  // a module is compiled only while its root is empty
  // The unchanged address shows that the second start kept the compiled tree, so pointers into it
  // survive a repeated start.
  EXPECT_EQ(PKIXCertRoot(), root);
  // From here on root may point to a released tree and is not used again.
  DoneASN1Modules();
  EXPECT_EQ(PKIXCertRoot(), nullptr);
  EXPECT_EQ(CertStoreRoot(), nullptr);
  // Written as try and catch because the message is compared too; without the ADD_FAILURE a call
  // that returned normally would go unnoticed.
  try {
    RequirePKIXCert();
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "PKIX_Cert not initialized: Call HalvexInit.InitPKIX_Cert to correct.");
  }
  InitASN1Modules();
  // A null root ends the test here, since the next line follows the pointer.
  ASSERT_NE(PKIXCertRoot(), nullptr);
  EXPECT_EQ(PKIXCertRoot()->TypeName(), "Certificate");
  EXPECT_EQ(PKIXCRLRoot()->TypeName(), "CertificateList");
  EXPECT_EQ(CMSRoot()->TypeName(), "ContentInfo");
  EXPECT_EQ(CertStoreRoot()->TypeName(), "CertStore");
}

}  // namespace
}  // namespace halvex
