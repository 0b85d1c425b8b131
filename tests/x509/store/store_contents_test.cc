// What a store holds and how it changes: look-ups, a certificate added
// twice, removal of every copy with the indexes kept right, Clear, the
// events, the store image (loading it, and keeping everything when a load
// fails), S/MIME capabilities and the thread check.
#include <thread>

#include "tests/common/der_builder.h"
#include "tests/x509/store/store_test_util.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/sym/hash/hash.h"
#include "toolkit/util/stream.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex {
namespace {

using namespace store_test;
using test::Seq;
using test::Tlv;

// A store image (unsigned) holding these certificates.
ASN1Ref Image(const std::vector<std::string>& names) {
  // Encodings are joined in the order of the names, and a repeated name stays repeated. That gives
  // the removal test a store which Add could not produce, as adding a held certificate adds
  // nothing.
  std::string certs;
  for (const std::string& name : names) certs += Bytes(name);
  ASN1Ref document;
  ASN1FromString(Seq({Seq({Tlv(0xA0, Seq({})), Tlv(0x30, certs), Seq({})}), Seq({}),
                      Tlv(0x03, std::string(1, '\0'))}),
                 document);
  return document;
}

// Exceptions from the load pass through to the caller, which the checks on failed loads depend on.
void LoadFile(TX509TrustedCertificates& store, const std::string& name) {
  MemoryStream stream(Bytes(name));
  store.LoadFromStream(stream);
}

TEST(Contents, LookUpsFindWhatIsHeld) {
  TTestStore store;
  AddChain(store, {"rsa_root", "rsa_ca1", "rsa_leaf2"});
  EXPECT_EQ(store.IndexOfCert(Cert("rsa_ca1").get()), 1);
  EXPECT_EQ(store.IndexOfCert(Cert("rsa_ca2").get()), -1);
  EXPECT_EQ(store.IndexOfCert(nullptr), -1);
  ASN1Ref issuer;
  // The certificate asked about need not be held: rsa_ca2 is not in this store, yet its issuer is
  // found.
  ASSERT_TRUE(store.FindIssuer(Cert("rsa_ca2").get(), issuer));
  EXPECT_EQ(x509_nodes::EncodingOf(issuer.get()), Bytes("rsa_ca1"));
  EXPECT_FALSE(store.FindIssuer(Cert("rsa_root").get(), issuer)) << "a root is not its own issuer";
  const std::string key_id = ExtractSubjectKeyIdentifier(Cert("rsa_ca1").get());
  ASN1Ref found;
  ASSERT_TRUE(store.FindBySubjectKeyIdentifier(key_id, found));
  EXPECT_EQ(x509_nodes::EncodingOf(found.get()), Bytes("rsa_ca1"));
  EXPECT_FALSE(store.FindBySubjectKeyIdentifier("", found));
  EXPECT_EQ(store.IndexOfFingerprint(DigestOf(haMD5, Bytes("rsa_leaf2"))), 2);
  // Certificates(i) are the caller's copies; the encodings and basic
  // constraints were read when they were stored.
  ASN1Ref copy = store.Certificates(1);
  ASSERT_TRUE(copy);
  EXPECT_EQ(x509_nodes::EncodingOf(copy.get()), Bytes("rsa_ca1"));
  // Valid positions are 0 to 2 here; one step past either end gives an empty reference, not an
  // exception.
  EXPECT_FALSE(store.Certificates(3));
  EXPECT_FALSE(store.Certificates(-1));
  EXPECT_EQ(store.CertificateEncoding(2), Bytes("rsa_leaf2"));
  EXPECT_EQ(store.CertificateBasicConstraints(0), 2147483647);
  EXPECT_EQ(store.CertificateBasicConstraints(2), -1);
  EXPECT_TRUE(store.Modified());
}

TEST(Contents, AddingAgainReportsTheCurrentVerdictAndAddsNothing) {
  TTestStore store;
  std::vector<TCertStatusCode> refused;
  store.OnCertNotAccepted = [&](TX509TrustedCertificates&, TASN1Struct*, TCertStatusCode s) {
    refused.push_back(s);
  };
  AddChain(store, {"rsa_root"});
  std::int32_t index = -2;
  EXPECT_EQ(Add(store, "expired_leaf", false, true, &index), crcOK);
  EXPECT_EQ(index, 1);
  // The copy got in only because expiry was allowed, and the verdict is worked out again for this
  // call. A refused certificate that is held reports its position, unlike a refused new one, which
  // reports -1.
  EXPECT_EQ(Add(store, "expired_leaf", false, false, &index), crcExpired);
  EXPECT_EQ(index, 1) << "the stored copy's index";
  // No explicit trust is passed this time; the root already held is enough to make it an anchor.
  EXPECT_EQ(Add(store, "rsa_root", false, false, &index), crcOK);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(store.CertCount(), 2);
  EXPECT_EQ(refused, std::vector<TCertStatusCode>{crcExpired}) << "one call per refusal";
}

TEST(Contents, RemovingACertificateHeldTwiceKeepsTheIndexesRight) {
  TTestStore store;
  // The positions are root 0, ca1 1, leaf1 2, ca1 3, leaf2 4. With both copies of ca1 gone, leaf1
  // moves from 2 to 1 and leaf2 from 4 to 2: each index drops by the number of removed copies in
  // front of it.
  store.LoadDocument(Image({"rsa_root", "rsa_ca1", "rsa_leaf1", "rsa_ca1", "rsa_leaf2"}).get());
  ASSERT_EQ(store.CertCount(), 5);
  EXPECT_EQ(store.IndexOfCert(Cert("rsa_ca1").get()), 1) << "the first copy";
  EXPECT_TRUE(store.RemoveCertificate(Cert("rsa_ca1").get()));
  EXPECT_EQ(store.CertCount(), 3);
  EXPECT_EQ(store.IndexOfCert(Cert("rsa_ca1").get()), -1);
  EXPECT_EQ(store.IndexOfCert(Cert("rsa_leaf1").get()), 1);
  EXPECT_EQ(store.IndexOfCert(Cert("rsa_leaf2").get()), 2);
  EXPECT_TRUE(store.ContentsConsistent());
  EXPECT_FALSE(store.RemoveCertificate(Cert("rsa_ca1").get()));
  ASN1Ref issuer;
  EXPECT_FALSE(store.FindIssuer(Cert("rsa_leaf2").get(), issuer)) << "its issuer has gone";
  store.Clear();
  EXPECT_EQ(store.CertCount(), 0);
  EXPECT_FALSE(store.Modified());
  EXPECT_EQ(store.GroupIndex(), -1);
  EXPECT_TRUE(store.ContentsConsistent());
}

TEST(Contents, EventsDecideTrustAndPolicy) {
  TTestStore store;
  AddChain(store, {"rsa_root", "pol_ca"});
  // pol_leaf_p1 meets this requirement by itself, so the handler finds accept already true and its
  // refusal overrides the store's own verdict.
  store.SetRequiredPolicies({Policy(1)});
  int asked = 0;
  store.OnCertPolicy = [&](TX509TrustedCertificates&, TASN1Struct*, const TPolicyMappings&,
                           bool& accept) {
    ++asked;
    EXPECT_TRUE(accept);
    accept = false;
  };
  EXPECT_EQ(Add(store, "pol_leaf_p1"), crcPolicyNotAccepted) << "the handler refused";
  EXPECT_EQ(asked, 1);
  // With the handler gone the same certificate goes in, which shows that the refusal was the
  // handler's and left nothing behind to block a second try.
  store.OnCertPolicy = nullptr;
  EXPECT_EQ(Add(store, "pol_leaf_p1"), crcOK);
}

TEST(Contents, TheStoreImageLoadsAndAFailedLoadChangesNothing) {
  TTestStore store;
  LoadFile(store, "store_image");
  ASSERT_EQ(store.CertCount(), 2);
  EXPECT_EQ(store.CRLCount(), 1);
  EXPECT_FALSE(store.Modified());
  EXPECT_EQ(store.RequiredPolicies(), std::vector<std::string>{Policy(1)});
  EXPECT_EQ(store.AcceptedPolicies(), std::vector<std::string>{Policy(2)});
  ASN1Ref signer = store.SignerCertificate();
  ASSERT_TRUE(signer);
  EXPECT_EQ(x509_nodes::EncodingOf(signer.get()), Bytes("rsa_root"));
  TASN1Struct* capabilities = nullptr;
  EXPECT_TRUE(store.FindSMIMECapabilities(Cert("rsa_ca1").get(), capabilities));
  ASSERT_NE(capabilities, nullptr);
  EXPECT_EQ(x509_nodes::Count(capabilities), 1);
  EXPECT_FALSE(store.FindSMIMECapabilities(Cert("rsa_root").get(), capabilities));
  // The image as the store lays it out holds the same.
  ASN1Ref document = store.StoreDocument();
  // A second store reads the document, so the counts come from what was laid out and not from what
  // the first store still holds.
  TTestStore copy;
  copy.LoadDocument(document.get());
  EXPECT_EQ(copy.CertCount(), 2);
  EXPECT_EQ(copy.CRLCount(), 1);

  // Loading again replaces the policies the first load added.
  LoadFile(store, "store_image");
  EXPECT_EQ(store.RequiredPolicies(), (std::vector<std::string>{Policy(1)}));
  EXPECT_EQ(store.CertCount(), 2);

  // With both lists emptied, any required policy found after the failed loads could only have come
  // from them.
  store.SetRequiredPolicies({});
  store.SetAcceptedPolicies({});
  // rsa_leaf2 is a third certificate beyond the two of the image, so a load that replaced the
  // contents before failing would lose it from position 2.
  ASSERT_EQ(Add(store, "rsa_leaf2"), crcOK);
  for (const char* bad : {"store_image_tampered", "store_image_bad_cert"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(LoadFile(store, bad), Exception);
    EXPECT_EQ(store.CertCount(), 3) << "what the store held stays";
    EXPECT_TRUE(store.ContentsConsistent());
    EXPECT_EQ(store.IndexOfCert(Cert("rsa_leaf2").get()), 2);
    ASN1Ref issuer;
    EXPECT_TRUE(store.FindIssuer(Cert("rsa_leaf2").get(), issuer));
  }
  // EXPECT_THROW looks only at the type, so one more attempt checks the text. The loop above has
  // already established that this load throws.
  try {
    LoadFile(store, "store_image_tampered");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid format / No valid signature");
  }
  EXPECT_TRUE(store.RequiredPolicies().empty()) << "a failed load adds no policies";
}

TEST(Contents, CheckThreadIDTellsTheCreatingThread) {
  TTestStore on_main;
  EXPECT_TRUE(on_main.CheckThreadID());
  // Starts as true, so a false afterwards can only come from the call made in the thread.
  bool other = true;
  std::thread([&] { other = on_main.CheckThreadID(); }).join();
  EXPECT_FALSE(other) << "created on the main thread: false elsewhere";
  // Declared out here so that the store outlives the thread that creates it. For such a store a
  // call from another thread throws, where one created on the main thread returns false.
  std::unique_ptr<TTestStore> off_main;
  std::thread([&] {
    off_main = std::make_unique<TTestStore>();
    EXPECT_TRUE(off_main->CheckThreadID());
  }).join();
  try {
    off_main->CheckThreadID();
    // Reached only if the call above returned instead of throwing.
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TX509TrustedCertificates.CheckThreadID: Called from the wrong thread.");
  }
}

}  // namespace
}  // namespace halvex
