// Real data: every certificate of the system's CA bundle parses untyped
// and ReadOnly, re-encodes to exactly its input, has the shape that
// `openssl asn1parse` reports, and survives an edit of its serial number
// that OpenSSL accepts.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

#include "tests/asn1/asn1_test_util.h"
#include "tests/common/ca_bundle.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_dump.h"
#include "toolkit/util/stream.h"

namespace halvex {
namespace {

using test::Bundle;
using test::BundleCert;

// One element as both parsers see it. The defaulted comparison lets two whole vectors be compared
// with ==, so a difference in order or count fails as well as one in a field.
struct Shape {
  std::size_t offset, depth, header, length;
  bool constructed;
  bool operator==(const Shape&) const = default;
};

// Walks the tree in preorder, a parent before its children, which is the order asn1parse prints.
// base must point into the buffer that the nodes' source spans refer to, since offsets come from
// pointer subtraction. A primitive node reports an item count of -1, so the loop ends the
// recursion there.
void Flatten(TASN1Struct& node, const char* base, std::size_t depth, std::vector<Shape>& out) {
  out.push_back({static_cast<std::size_t>(node.SourceSpan().data() - base), depth,
                 node.HeaderOctets().size(), static_cast<std::size_t>(node.Length()),
                 node.Constructed()});
  for (std::int32_t i = 0; i < node.ItemCount(); ++i) Flatten(*node.Items(i), base, depth + 1, out);
}

// Returns an empty vector when the command cannot be started or prints no matching line; its error
// output is discarded, so the caller has to check for emptiness.
std::vector<Shape> OpenSSLShape(const std::string& pem_path) {
  std::vector<Shape> shape;
  std::string command = "openssl asn1parse -inform PEM -in '" + pem_path + "' 2>/dev/null";
  // The deleter runs pclose on every return path, and unique_ptr skips it when popen gave null.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return shape;
  // Lines read "  offset:d=depth  hl=header l= length prim|cons: ...".
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) {
    std::size_t offset, depth, header, length;
    char kind[5] = {};
    // A line such as "4:d=1 hl=4 l= 849 cons: SEQUENCE" becomes {4, 1, 4, 849, true}. Blanks in
    // the format also match no blank at all, so "l=1385" is read too. The width 4 leaves room in
    // kind for the terminating zero.
    if (std::sscanf(buffer, " %zu:d=%zu hl=%zu l= %zu %4[a-z]", &offset, &depth, &header, &length,
                    kind) != 5) {
      continue;
    }
    shape.push_back({offset, depth, header, length, std::string(kind) == "cons"});
  }
  return shape;
}

TEST(Asn1Bundle, EveryCertificateRoundTrips) {
  // Without a minimum, a missing or nearly empty bundle would let the loop below pass without
  // testing much.
  ASSERT_GE(Bundle().size(), 50u) << "install Debian's ca-certificates";
  for (const BundleCert& cert : Bundle()) {
    SCOPED_TRACE(cert.path);
    EXPECT_EQ(test::Decode(cert.der, false)->EncodeToString(), cert.der);
    ASN1Ref ro = test::Decode(cert.der, true);
    EXPECT_EQ(ro->EncodeToString(), cert.der);
    MemoryStream stream(cert.der);
    ASN1Ref from_stream = ASN1Ref::Create();
    from_stream->SetReadOnly(true);
    EXPECT_EQ(from_stream->LoadFromStream(stream), static_cast<std::int64_t>(cert.der.size()));
    MemoryStream out;
    from_stream->SaveToStream(out);
    EXPECT_EQ(out.ToString(), cert.der);
    EXPECT_FALSE(DumpASN1(cert.der).empty());
  }
}

TEST(Asn1Bundle, ShapeMatchesOpenSSL) {
  for (const BundleCert& cert : Bundle()) {
    SCOPED_TRACE(cert.path);
    ASN1Ref ro = test::Decode(cert.der, true);
    std::vector<Shape> ours;
    // The root's own span start serves as base, so the root gets offset 0 as in asn1parse.
    Flatten(*ro, ro->SourceSpan().data(), 0, ours);
    std::vector<Shape> theirs = OpenSSLShape(cert.path);
    ASSERT_FALSE(theirs.empty());
    EXPECT_TRUE(ours == theirs) << ours.size() << " nodes vs " << theirs.size();
  }
}

TEST(Asn1Bundle, EditedSerialNumberReencodesOnlyItsPath) {
  // Tag, length and eight contents octets. SetContents takes contents alone, hence the substr(2)
  // below. The leading 01 keeps the INTEGER positive and minimal.
  const std::string serial = test::Hex("02 08 01 23 45 67 89 AB CD EF");
  for (const BundleCert& cert : Bundle()) {
    SCOPED_TRACE(cert.path);
    ASN1Ref ro = test::Decode(cert.der, true);
    TASN1Struct* tbs = ro->Items(0);
    // A version field, when present, is item 0 under context tag [0] and pushes the serial number
    // to item 1. Version 1 certificates omit it, leaving the serial number first.
    TASN1Struct* number = tbs->Items(tbs->Items(0)->Cls() == kClsContext ? 1 : 0);
    ASSERT_EQ(number->Tag(), kTagInteger);
    // Just this node becomes writable; the root stays read-only, yet its encoding must pick up the
    // change.
    number->SetReadOnly(false);
    number->SetContents(serial.substr(2));
    std::string edited = ro->EncodeToString();
    // Everything after the tbsCertificate (algorithm and signature) is
    // re-emitted unchanged.
    std::string_view tail(cert.der);
    // The 4 is the outer SEQUENCE header, 30 82 and two length octets, which fits contents of 256
    // to 65535 octets.
    tail.remove_prefix(4 + tbs->SourceSpan().size());
    ASSERT_GE(edited.size(), tail.size());
    // Compared from the end, because a serial number of another length shifts the octets that
    // follow it.
    EXPECT_EQ(std::string_view(edited).substr(edited.size() - tail.size()), tail);
    const auto* p = reinterpret_cast<const unsigned char*>(edited.data());
    // d2i_X509 advances the pointer it is given, so p is a separate variable. It parses without
    // verifying the signature, which no longer matches the edited contents.
    std::unique_ptr<X509, void (*)(X509*)> x509(
        d2i_X509(nullptr, &p, static_cast<long>(edited.size())), X509_free);
    ASSERT_TRUE(x509) << "OpenSSL refused the edited certificate";
    const ASN1_INTEGER* got = X509_get0_serialNumber(x509.get());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(got)),
                          static_cast<std::size_t>(ASN1_STRING_length(got))),
              serial.substr(2));
  }
}

// The same against the compiled Certificate type: typed decoding (both
// modes) gives back every input octet, and a typed edit by path survives
// OpenSSL.
TEST(Asn1Bundle, TypedCertificatesRoundTrip) {
  InitASN1Modules();
  const std::string serial = test::Hex("01 23 45 67");
  for (const BundleCert& cert : Bundle()) {
    SCOPED_TRACE(cert.path);
    for (bool read_only : {true, false}) {
      ASN1Ref typed = NewTypedNode("Certificate");
      typed->SetReadOnly(read_only);
      ASSERT_NO_THROW(ASN1FromString(cert.der, typed));
      EXPECT_EQ(typed->EncodeToString(), cert.der) << read_only;
    }
    ASN1Ref typed = NewTypedNode("Certificate");
    typed->SetReadOnly(true);
    ASN1FromString(cert.der, typed);
    // The path names the field, so the optional version needs no special case here.
    TASN1Struct* number = typed->FindField("/tbsCertificate/serialNumber");
    ASSERT_NE(number, nullptr);
    number->SetReadOnly(false);
    number->SetContents(serial);
    std::string edited = typed->EncodeToString();
    const auto* p = reinterpret_cast<const unsigned char*>(edited.data());
    std::unique_ptr<X509, void (*)(X509*)> x509(
        d2i_X509(nullptr, &p, static_cast<long>(edited.size())), X509_free);
    ASSERT_TRUE(x509);
    EXPECT_EQ(ASN1_STRING_length(X509_get0_serialNumber(x509.get())), 4);
  }
}

}  // namespace
}  // namespace halvex
