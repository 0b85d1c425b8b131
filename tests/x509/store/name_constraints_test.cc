// Name matching under name constraints, on hand-made certificates: each
// form's rules (suffixes, mailboxes, URI hosts, address masks, RDN
// prefixes), every name of a form counted, excluded subtrees, forms that
// never match, and names that cannot be read.
#include <gtest/gtest.h>

#include "tests/common/der_builder.h"
#include "tests/common/hex.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/x509/store/name_constraints.h"

namespace halvex {
namespace {

using test::Cat;
using test::Extension;
using test::Oid;
using test::Seq;
using test::Tlv;

// The string tag is the caller's choice, so the same text can come as PrintableString (0x13),
// UTF8String (0x0C) or IA5String (0x16). The DN prefix case relies on this: its base is a
// UTF8String and the subject it must match a PrintableString.
std::string Rdn(const char* oid, std::uint8_t tag, std::string_view value) {
  return Tlv(0x31, Seq({Oid(oid), Tlv(tag, value)}));
}
// Keeps the RDNs in the order given, which the prefix cases depend on. An empty list gives 30 00,
// a Name with no RDNs.
std::string Name(std::initializer_list<std::string> rdns) { return Tlv(0x30, Cat(rdns)); }
const std::string kO = "2.5.4.10", kCN = "2.5.4.3", kEmail = "1.2.840.113549.1.9.1";
// From here to Other() the helpers build GeneralNames. The tag is 0x80 plus the number of the
// alternative (1 mailbox, 2 DNS, 6 URI, 7 address), with 0x20 more for the constructed forms 0xA0
// and 0xA4.
std::string Dns(std::string_view v) { return Tlv(0x82, v); }
std::string Email(std::string_view v) { return Tlv(0x81, v); }
std::string Uri(std::string_view v) { return Tlv(0x86, v); }
std::string Ip(std::string_view hex) { return Tlv(0x87, test::HexToBytes(hex)); }
std::string Dir(const std::string& name) { return Tlv(0xA4, name); }
std::string Other() { return Tlv(0xA0, Cat({Oid("1.2.3.4"), Tlv(0xA0, Tlv(0x0C, "x"))})); }

// An unsigned certificate with this subject and subjectAltName entries
// (none when empty; its extensions block is never missing).
ASN1Ref Certificate(const std::string& subject, const std::string& altNames) {
  const std::string alg = Seq({Oid("1.2.840.113549.1.1.11"), Tlv(0x05, "")});
  const std::string validity = Seq({Tlv(0x17, "200101000000Z"), Tlv(0x17, "400101000000Z")});
  // The key is a SEQUENCE of the INTEGERs 5 and 3 behind a zero octet for the unused bits. The
  // length 9 must be given, because a std::string made from the bare literal would end at that
  // leading zero.
  const std::string spki = Seq({Seq({Oid("1.2.840.113549.1.1.1"), Tlv(0x05, "")}),
                                Tlv(0x03, std::string("\0\x30\x06\x02\x01\x05\x02\x01\x03", 9))});
  std::string tbs = Cat({Tlv(0xA0, Tlv(0x02, "\x02")), Tlv(0x02, "\x01"), alg,
                         Name({Rdn(kCN.c_str(), 0x13, "ca")}), validity, subject, spki});
  std::string extensions = Extension("2.5.29.19", false, Seq({}));
  if (!altNames.empty()) extensions += Extension("2.5.29.17", false, Tlv(0x30, altNames));
  tbs += Tlv(0xA3, Tlv(0x30, extensions));
  ASN1Ref node;
  ASN1FromString(Seq({Tlv(0x30, tbs), alg, Tlv(0x03, std::string(1, '\0'))}), node);
  return node;
}

// Encodes the bases as a NameConstraints value and passes it through InterpretNameConstraints, so
// the cases exercise the reader as well as the matcher. An ASSERT would not compile here, since
// the function returns a value.
TNameConstraints Constraints(const std::string& permitted, const std::string& excluded) {
  auto subtrees = [](const std::string& bases) {
    // Each base GeneralName becomes one GeneralSubtree.
    std::string out;
    // The bases arrive as one run of octets with no marks between them. Decoding the run inside a
    // SEQUENCE finds where each one ends.
    const ASN1Ref list = [&] {
      ASN1Ref node;
      ASN1FromString(Tlv(0x30, bases), node);
      return node;
    }();
    // Each base gets a SEQUENCE of its own, without minimum or maximum: 82 01 61 82 01 62 becomes
    // 30 03 82 01 61 30 03 82 01 62.
    for (std::int32_t i = 0; i < list->ItemCount(); ++i)
      out += Seq({list->Items(i)->EncodeToString()});
    return out;
  };
  std::string value;
  // An empty argument leaves its field out altogether instead of writing an empty list.
  if (!permitted.empty()) value += Tlv(0xA0, subtrees(permitted));
  if (!excluded.empty()) value += Tlv(0xA1, subtrees(excluded));
  ASN1Ref node;
  ASN1FromString(Tlv(0x30, value), node);
  TNameConstraints constraints;
  EXPECT_EQ(InterpretNameConstraints(node.get(), constraints), 0);
  return constraints;
}

struct MatchCase {
  const char* what;
  std::string permitted, excluded;  // concatenated base GeneralNames
  std::string subject, altNames;
  bool passes;
};

// Holds a common name and no e-mail attribute, so it adds nothing to the DNS, mailbox, URI or
// address names under test. It must stay below kCN, as objects like these are initialised in the
// order of their definitions.
const std::string kPlainSubject = Name({Rdn(kCN.c_str(), 0x0C, "t")});

TEST(NameConstraints, EachFormMatchesByItsRules) {
  // Both base and subject in the case of a DN among the alternative names: the subject passes, so
  // the refusal can only come from the entry O=Bad.
  const std::string good = Name({Rdn(kO.c_str(), 0x13, "Good Co")});
  const MatchCase cases[] = {
      {"dns suffix at a dot", Dns("example.org"), "", kPlainSubject, Dns("www.example.org"), true},
      {"dns itself", Dns("example.org"), "", kPlainSubject, Dns("EXAMPLE.org"), true},
      {"dns not at a dot", Dns("example.org"), "", kPlainSubject, Dns("badexample.org"), false},
      {"dns leading dot excludes the domain itself", Dns(".example.org"), "", kPlainSubject,
       Dns("example.org"), false},
      {"dns every name counts", Dns("example.org"), "", kPlainSubject,
       Dns("a.example.org") + Dns("b.example.net"), false},
      {"dns any permitted subtree will do", Dns("example.org") + Dns("example.net"), "",
       kPlainSubject, Dns("a.example.org") + Dns("b.example.net"), true},
      {"email at the host", Email("example.org"), "", kPlainSubject, Email("ann@example.org"),
       true},
      {"email host not at a separator", Email("example.org"), "", kPlainSubject,
       Email("ann@badexample.org"), false},
      {"email one mailbox", Email("ann@example.org"), "", kPlainSubject, Email("ANN@example.org"),
       true},
      {"email another mailbox", Email("ann@example.org"), "", kPlainSubject,
       Email("x.ann@example.org"), false},
      {"email in the subject", Email("example.org"), "",
       Name({Rdn(kEmail.c_str(), 0x16, "ann@example.net")}), "", false},
      {"uri host", Uri(".example.org"), "", kPlainSubject, Uri("https://www.example.org:8443/a"),
       true},
      {"uri user information is no host", Uri(".example.org"), "", kPlainSubject,
       Uri("http://www.example.org@evil.org/"), false},
      {"uri excluded behind user and port", "", Uri("evil.org"), kPlainSubject,
       Uri("http://user:pw@evil.org:8080/x"), false},
      {"ipv4 in the network", Ip("C0000200FFFFFF00"), "", kPlainSubject, Ip("C0000207"), true},
      {"ipv4 outside", Ip("C0000200FFFFFF00"), "", kPlainSubject, Ip("C0000307"), false},
      {"ipv4 mask of 15 bits", Ip("0A000000FFFE0000"), "", kPlainSubject, Ip("0A010203"), true},
      {"ipv4 mask of 15 bits outside", Ip("0A000000FFFE0000"), "", kPlainSubject, Ip("0A020000"),
       false},
      {"ipv6 in the network",
       Ip("20010DB8000000000000000000000000FFFFFFFF000000000000000000000000"), "", kPlainSubject,
       Ip("20010DB8000000000000000000000001"), true},
      {"ipv6 outside", Ip("20010DB8000000000000000000000000FFFFFFFF000000000000000000000000"), "",
       kPlainSubject, Ip("20010DB9000000000000000000000001"), false},
      {"ipv4 address under an ipv6 subtree",
       Ip("20010DB8000000000000000000000000FFFFFFFF000000000000000000000000"), "", kPlainSubject,
       Ip("C0000207"), false},
      {"dn prefix, case and blanks", Dir(Name({Rdn(kO.c_str(), 0x0C, "  good   CO ")})), "",
       Name({Rdn(kO.c_str(), 0x13, "Good Co"), Rdn(kCN.c_str(), 0x0C, "x")}), "", true},
      {"dn not a prefix", Dir(Name({Rdn(kCN.c_str(), 0x0C, "x")})), "",
       Name({Rdn(kO.c_str(), 0x13, "Good Co"), Rdn(kCN.c_str(), 0x0C, "x")}), "", false},
      {"dn in the alternative names", Dir(good), "", good,
       Dir(Name({Rdn(kO.c_str(), 0x13, "Bad")})), false},
      {"an empty subject names nobody", Dir(good), "", Name({}), "", true},
      {"excluded any match", "", Dns("bad.org"), kPlainSubject, Dns("ok.com") + Dns("x.bad.org"),
       false},
      {"excluded elsewhere", "", Dns("bad.org"), kPlainSubject, Dns("ok.com"), true},
      {"a form without names is not constrained", Dns("example.org"), "", kPlainSubject,
       Email("ann@example.net"), true},
      {"otherName never matches", Other(), "", kPlainSubject, Other(), false},
      {"otherName constrains only otherNames", Other(), "", kPlainSubject, Dns("a.example"), true},
      {"unreadable alternative names", Dns("example.org"), "", kPlainSubject, Tlv(0x30, ""), false},
  };
  for (const MatchCase& c : cases) {
    // The comparison prints only two booleans, so the trace is what tells which row failed.
    SCOPED_TRACE(c.what);
    const ASN1Ref cert = Certificate(c.subject, c.altNames);
    EXPECT_EQ(NamesPermitted(cert.get(), Constraints(c.permitted, c.excluded)), c.passes);
  }
}

TEST(NameConstraints, EveryCAsConstraintsMustPass) {
  TNameConstraintChain chain;
  chain.Add(Constraints(Dns("example.org"), ""));
  chain.Add(Constraints("", Dns("bad.example.org")));
  chain.Add(TNameConstraints{});
  EXPECT_EQ(chain.Count(), 2u) << "empty constraints are not kept";
  EXPECT_TRUE(chain.Permits(Certificate(kPlainSubject, Dns("www.example.org")).get()));
  EXPECT_FALSE(chain.Permits(Certificate(kPlainSubject, Dns("www.example.net")).get()));
  EXPECT_FALSE(chain.Permits(Certificate(kPlainSubject, Dns("x.bad.example.org")).get()));
}

TEST(NameConstraints, MalformedValuesAreRefused) {
  // In turn: an OCTET STRING in place of the SEQUENCE, a field tagged [2] where only [0] and [1]
  // are defined, a subtree whose base is an INTEGER, and an INTEGER where a subtree belongs.
  for (const std::string& value :
       {Tlv(0x04, ""), Seq({Tlv(0xA2, Seq({}))}), Seq({Tlv(0xA0, Seq({Tlv(0x02, "\x01")}))}),
        Seq({Tlv(0xA0, Tlv(0x02, "\x01"))})}) {
    ASN1Ref node;
    ASN1FromString(value, node);
    TNameConstraints constraints;
    EXPECT_EQ(InterpretNameConstraints(node.get(), constraints), -1);
  }
}

}  // namespace
}  // namespace halvex
