// Extension lookup and decoding: the result codes of every shape, the
// critical-extension walk, key usage, basic constraints and the key
// identifiers, on hand-made certificates and the openssl fixtures.
#include "toolkit/x509/cert/cert_extensions.h"
#include "tests/x509/cert/cert_test_util.h"
#include "toolkit/x509/cert/cert_key_usage.h"

namespace halvex {
namespace {

using namespace cert_test;

const std::string kKeyUsage = "2.5.29.15";
const std::string kBasicConstraints = "2.5.29.19";

// Each certificate is looked up in two ways, by identifier and by position 0, and the codes may
// differ. With a malformed extension first and the wanted one second, the search gives 0 while
// position 0 gives -1. As the cases show, 0 is found, 1 an index past the end, 8 not there, and -1
// malformed or without an extensions block.
struct LookupCase {
  const char* what;
  std::string der;
  int find;     // FindExtension(basicConstraints)
  int extract;  // ExtractExtension(0)
};

TEST(FindExtension, ResultCodesOfEveryShape) {
  const std::string bc = Extension(kBasicConstraints, true, Seq({Hex("0101FF")}));
  const std::string ku = Extension(kKeyUsage, false, Hex("03020186"));
  // A malformed extension does not stop the search, but it is remembered: if a match follows, the
  // result is 0, and if none does, it is -1 instead of 8. The caller can thus tell "certainly
  // absent" from "could not be read".
  const LookupCase cases[] = {
      {"found", CertificateWith(ku + bc), 0, 0},
      {"not among the extensions", CertificateWith(ku), 8, 0},
      {"an empty SEQUENCE OF Extension", CertificateWith(""), 8, 1},
      {"version 3 without extensions block", CertificateWith("", false), -1, -1},
      {"a malformed extension before the match", CertificateWith(Seq({Oid("1.2.3")}) + bc), 0, -1},
      {"a malformed extension last", CertificateWith(ku + Seq({Hex("0500")})), -1, 0},
      {"critical BOOLEAN of two octets",
       CertificateWith(Seq({Oid(kBasicConstraints), Hex("01020000"), Octets(Seq({}))})), -1, -1},
      {"extnValue not one DER element",
       CertificateWith(Extension(kBasicConstraints, false, Hex("3000FF"))), -1, -1},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASN1Ref cert = Decode(c.der);
    // A new object for each case makes the check for an untouched ext after a failed search
    // meaningful.
    TX509Extension ext;
    EXPECT_EQ(FindExtension(cert.get(), kBasicConstraints, ext), c.find);
    if (c.find == 0) {
      EXPECT_EQ(ext.extnID, kBasicConstraints);
      EXPECT_EQ(ext.extnIDName, "id-ce-basicConstraints");
      EXPECT_TRUE(ext.Critical);
      // The OCTET STRING around the value is gone: extnValue is the decoded inner element, here a
      // SEQUENCE holding cA TRUE.
      EXPECT_EQ(test::BytesToHex(ext.extnValue->EncodeToString()), "30030101ff");
    } else {
      EXPECT_TRUE(ext.extnID.empty() && !ext.extnValue);
    }
    EXPECT_EQ(ExtractExtension(cert.get(), 0, ext), c.extract);
  }
  ASN1Ref v1 = Load("v1");
  TX509Extension ext;
  EXPECT_EQ(FindExtension(v1.get(), kBasicConstraints, ext), 8) << "version 1";
  EXPECT_EQ(ExtractExtension(v1.get(), 0, ext), 8);
  ASN1Ref leaf = Load("rsa_sha256");
  // Index 9 lies beyond the leaf's extensions and gives 1, the same code as index 0 of an empty
  // list.
  EXPECT_EQ(ExtractExtension(leaf.get(), 9, ext), 1) << "past the end";
}

// An extension that cannot be read might be critical and unknown, so the walk must refuse it with
// 8 instead of passing over it. An empty extnID then tells the caller that no identifier could be
// given.
TEST(CheckCriticalExtensions, AMalformedExtensionCannotHideAnUnknownCriticalOne) {
  const std::string unknown = Extension("1.2.3.4", true, Hex("0500"));
  const std::string known = Extension(kKeyUsage, true, Hex("03020186"));
  const std::string unknown_quiet = Extension("1.2.3.4", false, Hex("0500"));
  // The identifier is one the readers understand and the critical flag is set, so only the missing
  // value makes this entry fail.
  const std::string malformed = Seq({Oid(kKeyUsage), Hex("0101FF")});  // no extnValue
  struct Case {
    const char* what;
    std::string der;
    int result;
    const char* left;  // extnID left in ext
  } cases[] = {
      {"all understood", CertificateWith(known + unknown_quiet), 1, ""},
      {"unknown critical", CertificateWith(known + unknown), 8, "1.2.3.4"},
      {"malformed before an unknown critical", CertificateWith(malformed + unknown), 8, ""},
      {"malformed alone", CertificateWith(known + malformed), 8, ""},
      {"critical certificatePolicies", CertificateWith(Extension("2.5.29.32", true, Seq({}))), 8,
       "2.5.29.32"},
      {"no extensions block", CertificateWith("", false), -1, ""},
  };
  // In the case with both a malformed and an unknown critical extension, the empty extnID shows
  // that the malformed one, which stands first, is what gets reported. certificatePolicies is well
  // formed there and still gives 8, since being critical it would have to be understood.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASN1Ref cert = Decode(c.der);
    TX509Extension ext;
    EXPECT_EQ(CheckCriticalExtensions(cert.get(), ext), c.result);
    EXPECT_EQ(ext.extnID, c.left);
  }
  TX509Extension ext;
  EXPECT_EQ(CheckCriticalExtensions(Load("v1").get(), ext), -1) << "version 1 has none";
  EXPECT_EQ(CheckCriticalExtensions(Load("rsa_sha256").get(), ext), 1);
}

// DER leaves out a field that has its default value, and critical defaults to FALSE. The flag
// therefore adds three octets, 01 01 FF, and the outer length grows from 0x0F to 0x12.
TEST(EncodeExtension, WritesCriticalOnlyWhenSetAndReadsBack) {
  for (bool critical : {false, true}) {
    TX509Extension ext;
    ext.extnID = kBasicConstraints;
    ext.Critical = critical;
    // The value is a basicConstraints of cA TRUE and path length 1, eight octets in all, which
    // explains the 04 08 before it in the expected output.
    ext.extnValue = Decode(Hex("30060101FF020101"));
    ASN1Ref node;
    EncodeExtension(ext, node);
    EXPECT_EQ(test::BytesToHex(node->EncodeToString()),
              critical ? "30120603551d130101ff040830060101ff020101"
                       : "300f0603551d13040830060101ff020101");
    TX509Extension back;
    ASSERT_EQ(InterpretExtension(node.get(), back), 0);
    EXPECT_EQ(back.Critical, critical);
    // extnValue is a handle to a node, so the encodings are compared and not the handles.
    EXPECT_EQ(back.extnValue->EncodeToString(), ext.extnValue->EncodeToString());
  }
}

TKeyUsage KeyUsageOf(const std::string& extensions) {
  // The decoded certificate is a temporary that lives until the end of this return statement, long
  // enough for the call.
  return ExtractKeyUsage(Decode(CertificateWith(extensions)).get());
}

TEST(KeyUsage, SetsFromTheBitStringAndTheirFallbacks) {
  const auto usage = [](const char* hex) {
    return KeyUsageOf(Extension(kKeyUsage, true, Hex(hex)));
  };
  // The octet 0x86 is 0x80 + 0x04 + 0x02, which are digitalSignature, keyCertSign and cRLSign.
  EXPECT_EQ(usage("03020186"),
            KeyUsageBit(digitalSignature) | KeyUsageBit(keyCertSign) | KeyUsageBit(cRLSign));
  // The first data octet, 0x86, fills the low eight bits, and the top bit of the second, 0x80,
  // becomes 0x100, together 0x186.
  EXPECT_EQ(usage("0303008680"), 0x0186) << "decipherOnly in the second octet";
  EXPECT_EQ(usage("030100"), 0) << "only the unused-bits octet: empty, not 511";
  EXPECT_EQ(KeyUsageOf(""), kUnrestrictedKeyUsage) << "no keyUsage";
  EXPECT_EQ(ExtractKeyUsage(Load("v1").get()), kUnrestrictedKeyUsage) << "version 1";
  // The old keyUsageRestriction: its BIT STRING, or 511 when it has no bits.
  EXPECT_EQ(KeyUsageOf(Extension("2.5.29.4", false, Seq({Hex("03020204")}))), 0x04);
  // An element may stand before the BIT STRING in the old extension; the reader passes over the
  // empty SEQUENCE and still finds 0x80.
  EXPECT_EQ(KeyUsageOf(Extension("2.5.29.4", false, Seq({Seq({}), Hex("03020280")}))), 0x80);
  // An empty BIT STRING means different things in the two extensions: no usage at all in keyUsage
  // above, but no restriction here.
  EXPECT_EQ(KeyUsageOf(Extension("2.5.29.4", false, Seq({Hex("030100")}))), kUnrestrictedKeyUsage);
  // Both certificates must raise an error instead of falling back to unrestricted: one has a
  // keyUsage that is no BIT STRING, the other is version 3 without an extensions block. A version
  // 1 certificate, by contrast, is simply unrestricted.
  for (const std::string& bad :
       {CertificateWith(Extension(kKeyUsage, true, Seq({}))), CertificateWith("", false)}) {
    try {
      ExtractKeyUsage(Decode(bad).get());
      // This line is reached only when nothing was thrown. The try block is used because the
      // message is compared as well as the type.
      ADD_FAILURE() << "no error";
    } catch (const EX509SyntaxError& e) {
      EXPECT_STREQ(e.what(), "ExtractKeyUsage: Syntax error");
    }
  }
  EXPECT_EQ(ExtractKeyUsage(Load("rsa_root").get()),
            KeyUsageBit(keyCertSign) | KeyUsageBit(cRLSign));
}

TEST(BasicConstraints, CaPathLengthsAndSyntaxErrors) {
  // The octet 0x06 sets keyCertSign and cRLSign, so this keyUsage never stands in the way of a CA
  // result.
  const std::string ca_usage = Extension(kKeyUsage, true, Hex("03020106"));
  // A case with a non-empty error expects an exception, and its result is then not looked at.
  struct Case {
    const char* what;
    std::string extensions;
    std::int32_t result;
    const char* error;
  } cases[] = {
      {"cA TRUE", ca_usage + Extension(kBasicConstraints, true, Seq({Hex("0101FF")})), 2147483647,
       ""},
      {"path length 0", ca_usage + Extension(kBasicConstraints, true, Seq({Hex("0101FF020100")})),
       0, ""},
      {"path length 300", Extension(kBasicConstraints, true, Seq({Hex("0101FF0202012C")})), 300,
       ""},
      {"cA encoded 01 is not TRUE", Extension(kBasicConstraints, true, Seq({Hex("010101")})), -1,
       ""},
      {"empty: cA FALSE", Extension(kBasicConstraints, true, Seq({})), -1, ""},
      {"keyUsage without keyCertSign",
       Extension(kKeyUsage, true, Hex("03020780")) +
           Extension(kBasicConstraints, true, Seq({Hex("0101FF")})),
       -1, ""},
      {"absent", ca_usage, -2, ""},
      {"path length without cA", Extension(kBasicConstraints, true, Seq({Hex("020101")})), 0,
       "Syntax error: End entity must not have pathLenConstraints"},
      {"cA not a BOOLEAN", Extension(kBasicConstraints, true, Seq({Hex("0500")})), 0,
       "Syntax error: Illegal syntax for basicConstraints"},
      {"negative path length", Extension(kBasicConstraints, true, Seq({Hex("0101FF0201FF")})), 0,
       "Syntax error: Illegal syntax for basicConstraints"},
  };
  // A result of 0 or more is a CA with that path length, 2147483647 meaning no limit; -1 is no CA
  // and -2 no extension. The octets 01 2C give 256 + 44 = 300, and that case also shows that a
  // certificate without keyUsage can still be a CA. A keyUsage that lacks keyCertSign overrides cA
  // TRUE and gives -1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASN1Ref cert = Decode(CertificateWith(c.extensions));
    if (*c.error == 0) {
      EXPECT_EQ(ExtractBasicConstraints(cert.get()), c.result);
      continue;
    }
    try {
      ExtractBasicConstraints(cert.get());
      ADD_FAILURE() << "no error";
    } catch (const EX509SyntaxError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  EXPECT_EQ(ExtractBasicConstraints(Load("v1").get()), -2) << "version 1";
  EXPECT_EQ(ExtractBasicConstraints(Load("rsa_root").get()), 2147483647);
  // Zero is a real answer: a CA that may issue end-entity certificates but no further CAs. Callers
  // must test for 0 or more, not for non-zero.
  EXPECT_EQ(ExtractBasicConstraints(Load("dsa_inter").get()), 0);
  EXPECT_EQ(ExtractBasicConstraints(Load("rsa_sha256").get()), -1) << "an end entity";
}

TEST(KeyIdentifiers, SubjectAndBothAuthorityForms) {
  const std::string ski = Extension("2.5.29.14", false, Octets(Hex("0102")));
  // The standard form: [0] IMPLICIT OCTET STRING; the old explicit form.
  const std::string aki_implicit = Extension("2.5.29.35", false, Seq({Hex("8002AABB")}));
  // Here a constructed [0], A0, wraps a complete OCTET STRING, so the identifier is CC DD without
  // the inner 04 02 header.
  const std::string aki_explicit = Extension("2.5.29.35", false, Seq({Hex("A0040402CCDD")}));
  const std::string aki_old = Extension("2.5.29.1", false, Seq({Hex("8001EE")}));
  // Only the issuer field [1] is present, which is allowed and yields an empty identifier, not an
  // error.
  const std::string aki_issuer_only = Extension("2.5.29.35", false, Seq({Hex("A100")}));
  struct Case {
    std::string extensions;
    const char* subject;
    const char* authority;
  } cases[] = {
      {ski + aki_implicit, "0102", "aabb"}, {aki_explicit, "", "ccdd"}, {aki_old, "", "ee"},
      {aki_old + aki_implicit, "", "aabb"}, {aki_issuer_only, "", ""},  {"", "", ""},
  };
  for (const Case& c : cases) {
    ASN1Ref cert = Decode(CertificateWith(c.extensions));
    EXPECT_EQ(test::BytesToHex(ExtractSubjectKeyIdentifier(cert.get())), c.subject);
    EXPECT_EQ(test::BytesToHex(ExtractAuthorityKeyIdentifier(cert.get())), c.authority);
  }
  EXPECT_EQ(ExtractSubjectKeyIdentifier(Load("v1").get()), "");
  // A version 3 certificate without an extensions block raises an error that carries the lookup
  // code -1, while version 1 just above gives an empty string.
  ASN1Ref no_block = Decode(CertificateWith("", false));
  try {
    ExtractSubjectKeyIdentifier(no_block.get());
    ADD_FAILURE() << "no error";
  } catch (const EX509SyntaxError& e) {
    EXPECT_STREQ(e.what(), "Syntax error: -1");
  }
  EXPECT_THROW(ExtractAuthorityKeyIdentifier(no_block.get()), EX509SyntaxError);
  // The openssl chain: the leaf's authority key is the root's subject key.
  EXPECT_EQ(ExtractAuthorityKeyIdentifier(Load("rsa_sha256").get()),
            ExtractSubjectKeyIdentifier(Load("rsa_root").get()));
  // The size also shows that the comparison before it did not match two empty strings.
  EXPECT_EQ(ExtractSubjectKeyIdentifier(Load("rsa_root").get()).size(), 20u);
}

}  // namespace
}  // namespace halvex
