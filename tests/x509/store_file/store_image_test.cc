// The store image: decoding the images openssl signed and the writer's,
// the signature check of every signer kind, and every fault a damaged or
// forged image carries.
#include "toolkit/x509/store_file/store_image.h"

#include <gtest/gtest.h>

#include "tests/common/der_builder.h"
#include "tests/common/seeded_random.h"
#include "tests/x509/store_file/store_file_test_util.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/util/stream.h"
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex {
namespace {

using test::Cat;
using test::Oid;
using test::Seq;
using test::StoreFixture;
using test::Tlv;

std::string EncodingOf(TASN1Struct* node) { return x509_nodes::EncodingOf(node); }

// The policies FixtureContents writes, also expected from the openssl images. Order matters, since
// the lists are compared as vectors.
const std::vector<std::string> kAccepted = {"1.3.6.1.4.1.99999.1", "1.3.6.1.4.1.99999.2"};
const std::vector<std::string> kRequired = {"1.3.6.1.4.1.99999.1"};

// The images of make_fixtures.sh: openssl signed them, store_image.py
// assembled them.
TEST(StoreImage, OpenSslImagesOfEverySignerKindDecodeAndVerify) {
  for (const char* name :
       {"openssl_rsa_sha1", "openssl_rsa_sha256", "openssl_ecdsa", "openssl_dsa"}) {
    SCOPED_TRACE(name);
    const std::string der = StoreFixture(std::string(name) + ".scl");
    MemoryStream stream(der);
    const TStoreImage image = TStoreImage::Read(stream);
    EXPECT_TRUE(image.SignatureValid());
    EXPECT_NO_THROW(image.CheckSignature());
    ASSERT_EQ(image.CertificateCount(), 3);
    EXPECT_EQ(image.CertificateEncoding(0), StoreFixture("root.der"));
    EXPECT_EQ(image.CertificateEncoding(1), StoreFixture("leaf.der"));
    // Read through its node, where the two before came from CertificateEncoding, so both ways to a
    // certificate are held against the fixture's octets.
    EXPECT_EQ(EncodingOf(image.Certificate(2).get()), StoreFixture("ecdh_leaf.der"));
    // One past the last of three certificates: the answer is an empty reference, not an exception.
    EXPECT_FALSE(image.Certificate(3));
    ASSERT_EQ(image.CRLCount(), 1);
    EXPECT_EQ(EncodingOf(image.CRL(0).get()), StoreFixture("root.crl"));
    EXPECT_EQ(image.RequiredPolicies(), kRequired);
    EXPECT_EQ(image.AcceptedPolicies(), kAccepted);
    EXPECT_FALSE(image.SMIMECapabilityList());
  }
}

TEST(StoreImage, ImageWithoutTheOptionalListsHasNoPolicies) {
  const TStoreImage image = TStoreImage::Decode(StoreFixture("openssl_minimal.scl"));
  EXPECT_TRUE(image.SignatureValid());
  EXPECT_EQ(image.CertificateCount(), 1);
  EXPECT_EQ(image.CRLCount(), 0);
  EXPECT_TRUE(image.RequiredPolicies().empty());
  EXPECT_TRUE(image.AcceptedPolicies().empty());
  // A list that is absent has no encoding at all, and the policy getters above give empty vectors
  // for it instead of raising.
  EXPECT_TRUE(image.RequiredPolicyListEncoding().empty());
}

TEST(StoreImage, WrongSignerIsNoValidSignature) {
  // The slot names signer_rsa; other_rsa (same subject) signed.
  const TStoreImage image = TStoreImage::Decode(StoreFixture("openssl_wrong_signer.scl"));
  // Decode returned normally although the signature is wrong. Decoding judges the layout only, so
  // whoever uses an image has to ask SignatureValid or call CheckSignature as well.
  EXPECT_FALSE(image.SignatureValid());
  try {
    image.CheckSignature();
    FAIL() << "no exception";
  } catch (const EStoreImageSignature& e) {
    EXPECT_STREQ(e.what(), "Invalid format / No valid signature");
  }
}

// Every prefix of an image is refused while decoding: a file the manager
// program has half written never reaches the signature check.
TEST(StoreImage, EveryTruncationRaisesWhileDecoding) {
  const std::string der = StoreFixture("openssl_minimal.scl");
  // Runs from the empty stream to one octet short of the whole image; the full length is the valid
  // case tested above.
  for (std::size_t n = 0; n < der.size(); ++n) {
    MemoryStream stream(der.substr(0, n));
    EXPECT_ANY_THROW(TStoreImage::Read(stream)) << "prefix of " << n << " octets";
  }
}

// One octet changed in the signature, in a certificate's signature (the
// certificate still decodes), in a policy, in the signer's own key.
TEST(StoreImage, OneFlippedOctetBreaksTheSignature) {
  const std::string der = StoreFixture("openssl_rsa_sha256.scl");
  const std::string leaf = StoreFixture("leaf.der");
  // Certificates lie in the image octet for octet, so searching for the fixture's bytes finds the
  // offset without parsing.
  const std::size_t leafAt = der.find(leaf);
  const std::size_t policyAt = der.find(TextToOID("1.3.6.1.4.1.99999.2"));
  const std::size_t signerKeyAt = der.find(StoreFixture("signer_rsa.der")) + 300;
  ASSERT_NE(leafAt, std::string::npos);
  ASSERT_NE(policyAt, std::string::npos);
  const struct {
    const char* what;
    std::size_t at;
  } cases[] = {{"signature", der.size() - 10},
               {"certificate", leafAt + leaf.size() - 5},
               {"policy", policyAt + 3},
               {"signer key", signerKeyAt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = der;
    // XOR with 0x01 changes the octet whatever its value and keeps the image's length, so a
    // refusal comes from the content and not from a truncation.
    bad[c.at] = char(bad[c.at] ^ 0x01);
    bool valid = true;
    // Two outcomes count as refusal: a decoded image whose signature is invalid, or the toolkit's
    // Exception. An exception of another type is not caught and fails the test.
    try {
      valid = TStoreImage::Decode(bad).SignatureValid();
    } catch (const Exception&) {
      valid = false;  // the signer's key no longer reads
    }
    EXPECT_FALSE(valid);
  }
}

// The writer's images: openssl verifies their signatures over certList
// (the independent check), and the reader reads back what went in.
TEST(StoreImageWriter, EverySignerKindSignsWhatOpenSslAndTheReaderVerify) {
  test::SeededRandomSource random;
  const struct {
    const char* signer;
    TStoreImageKey::TKind kind;
    THashAlgorithm hash;
    const char* digest;
  } cases[] = {{"signer_rsa", TStoreImageKey::kRSA, haSHA1, "sha1"},
               {"signer_rsa", TStoreImageKey::kRSA, haSHA256, "sha256"},
               {"signer_rsa", TStoreImageKey::kRSA, haSHA512, "sha512"},
               {"signer_ec", TStoreImageKey::kECDSA, haSHA256, "sha256"},
               {"signer_ec", TStoreImageKey::kECDSA, haSHA384, "sha384"},
               {"signer_dsa", TStoreImageKey::kDSA, haSHA256, "sha256"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.signer) + " " + c.digest);
    // Certificate and private key come from the same fixture name, so the signer slot holds the
    // public half of the key that signs.
    const TStoreImageContents contents = test::FixtureContents(c.signer);
    const std::string der = WriteStoreImage(contents, test::FixtureKey(c.signer, c.kind, c.hash));
    const TStoreImage image = TStoreImage::Decode(der);
    EXPECT_TRUE(image.SignatureValid());
    // The contents are encoded a second time here, so this holds only while WriteCertList gives
    // the same octets for the same contents.
    EXPECT_EQ(image.CertListEncoding(), WriteCertList(contents));
    ASN1Ref signature = ASN1Ref::Create();
    ASN1FromString(image.SignatureEncoding(), signature);
    // The contents of a BIT STRING begin with an octet counting the unused bits, which substr(1)
    // drops below: a 256-octet RSA signature arrives as 257 octets. The check for empty comes
    // first because substr(1) throws on an empty view.
    const std::string_view bits = x509_nodes::Contents(signature.get());
    ASSERT_FALSE(bits.empty());
    EXPECT_TRUE(test::OpenSslVerifies(contents.SignerCertificate, c.digest,
                                      std::string(image.CertListEncoding()),
                                      std::string(bits.substr(1))));
    ASSERT_EQ(image.CertificateCount(), 3);
    EXPECT_EQ(image.CertificateEncoding(1), StoreFixture("leaf.der"));
    EXPECT_EQ(image.RequiredPolicies(), kRequired);
    EXPECT_EQ(image.AcceptedPolicies(), kAccepted);
  }
}

TEST(StoreImageWriter, SMIMECapabilitiesAndEmptyListsRoundTrip) {
  TStoreImageContents contents;
  contents.SignerCertificate = StoreFixture("signer_rsa.der");
  // A SET (tag 0x31) of one SEQUENCE that holds just an OID, built by hand so that the expected
  // octets do not depend on the writer.
  const std::string capabilities = Tlv(0x31, Seq({Oid("2.16.840.1.101.3.4.1.42")}));
  contents.SMIMECapabilities = {{std::string(16, '\x5A'), capabilities}};
  const TStoreImage image = TStoreImage::Decode(
      WriteStoreImage(contents, test::FixtureKey("signer_rsa", TStoreImageKey::kRSA, haSHA256)));
  EXPECT_TRUE(image.SignatureValid());
  EXPECT_EQ(image.CertificateCount(), 0);
  // Policy vectors left empty read back just like lists that are absent from an image: no
  // encoding.
  EXPECT_TRUE(image.RequiredPolicyListEncoding().empty());
  const ASN1Ref list = image.SMIMECapabilityList();
  ASSERT_TRUE(list);
  // The first entry's second element is the capability SET, which must come back octet for octet.
  EXPECT_EQ(EncodingOf(list->Items(0)->Items(1)), capabilities);
}

// Images that decode as DER but are no CertStore value.
TEST(StoreImage, WrongLayoutsAreRefusedWithTheirReason) {
  // 0xA0 is the constructed context tag [0]; 0xA1 to 0xA4 in the cases below are [1] to [4].
  const std::string signer = Tlv(0xA0, StoreFixture("signer_rsa.der"));
  // An empty SEQUENCE, the octets 30 00, which serves as an empty certificate list and as an empty
  // CRL list.
  const std::string none = Seq({});
  const std::string algorithm = Seq({Oid("1.2.840.113549.1.1.11"), Tlv(0x05, "")});
  // The zero octet is the BIT STRING's count of unused bits. "sig" verifies under no key, which
  // does not matter here because the layout is refused before a signature is looked at.
  const std::string signature = Tlv(0x03, std::string(1, '\0') + "sig");
  // Wraps a certList in an otherwise well-formed image, so that the fault under test is the only
  // one and the reason reported must be its own.
  auto image = [&](const std::string& certList) { return Seq({certList, algorithm, signature}); };
  // The reason is a fragment looked for in the message, not the whole text. The cases go from the
  // outer SEQUENCE inwards to the signer slot, the lists and the optional fields. "no CRL list",
  // for example, has two elements in certList where three are required, and is reported with the
  // message about the signer slot.
  const struct {
    const char* what;
    std::string der;
    const char* reason;
  } cases[] = {
      {"not a SEQUENCE", Tlv(0x31, ""), "no SEQUENCE {"},
      {"two elements", Seq({Seq({signer, none, none}), algorithm}), "no SEQUENCE {"},
      {"certList primitive", image(Tlv(0x04, "x")), "certList is no SEQUENCE"},
      {"signature no BIT STRING", Seq({Seq({signer, none, none}), algorithm, Tlv(0x04, "")}),
       "signature is no BIT STRING"},
      {"no CRL list", image(Seq({signer, none})), "lacks the signer slot"},
      {"slot [1]", image(Seq({Tlv(0xA1, StoreFixture("signer_rsa.der")), none, none})),
       "signer slot"},
      {"slot empty", image(Seq({Tlv(0xA0, ""), none, none})), "signer slot"},
      {"slot of two", image(Seq({Tlv(0xA0, none + none), none, none})), "signer slot"},
      {"certificates in a SET", image(Seq({signer, Tlv(0x31, ""), none})),
       "certificate list is no SEQUENCE"},
      {"a certificate no SEQUENCE", image(Seq({signer, Seq({Tlv(0x02, "\x01")}), none})),
       "certificate 0 is no SEQUENCE"},
      {"a CRL no SEQUENCE", image(Seq({signer, none, Seq({Tlv(0x04, "")})})),
       "CRL 0 is no SEQUENCE"},
      {"[2] before [1]", image(Seq({signer, none, none, Tlv(0xA2, ""), Tlv(0xA1, "")})),
       "in that order"},
      {"[1] twice", image(Seq({signer, none, none, Tlv(0xA1, ""), Tlv(0xA1, "")})),
       "in that order"},
      {"[4]", image(Seq({signer, none, none, Tlv(0xA4, "")})), "in that order"},
      {"policy no OID", image(Seq({signer, none, none, Tlv(0xA1, Tlv(0x02, "\x01"))})),
       "required policy 0 is no OBJECT IDENTIFIER"},
      {"S/MIME entry", image(Seq({signer, none, none, Tlv(0xA3, Seq({Tlv(0x04, "")}))})),
       "S/MIME capability entry 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      TStoreImage::Decode(c.der);
      // Unlike FAIL, this does not leave the test, so the remaining cases still run after one that
      // decoded.
      ADD_FAILURE() << "decoded";
    } catch (const EInvalidStoreImage& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      // rfind with position 0 can match only at the start, so this checks that the message begins
      // with the prefix.
      EXPECT_EQ(std::string(e.what()).rfind("Invalid store image: ", 0), 0u);
    }
  }
}

TEST(StoreImage, EmptySignerSlotOrUnusableKeyHasNoValidSignature) {
  const std::string none = Seq({});
  const std::string algorithm = Seq({Oid("1.2.840.113549.1.1.11"), Tlv(0x05, "")});
  // Well formed, as is the algorithm, so the signer slot alone decides the outcome of both images
  // below.
  const std::string signature = Tlv(0x03, std::string(1, '\0') + "sig");
  // The slot of an image never signed holds an empty SEQUENCE.
  const TStoreImage unsigned_image =
      TStoreImage::Decode(Seq({Seq({Tlv(0xA0, none), none, none}), algorithm, signature}));
  // The slot here is A0 02 30 00, which decodes and gives a null certificate, while the bare A0 00
  // of the case "slot empty" above is refused as a layout fault.
  EXPECT_EQ(unsigned_image.SignerCertificate(), nullptr);
  EXPECT_FALSE(unsigned_image.SignatureValid());
  // A "certificate" whose key does not read.
  const TStoreImage bad_key = TStoreImage::Decode(
      Seq({Seq({Tlv(0xA0, Seq({Seq({Tlv(0x02, "\x01")})})), none, none}), algorithm, signature}));
  // Decoding let this through because the slot does hold a SEQUENCE. The unreadable key shows only
  // now, as false from SignatureValid and as an exception from CheckSignature.
  EXPECT_FALSE(bad_key.SignatureValid());
  EXPECT_THROW(bad_key.CheckSignature(), EStoreImageSignature);
}

}  // namespace
}  // namespace halvex
