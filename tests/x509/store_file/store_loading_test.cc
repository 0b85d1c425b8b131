// Loading store images into a trusted store: the images of halvex store
// create and of the openssl recipe, the contents they give, and a failed
// load of every kind leaving the store exactly as it was; the policy lists
// across reloads; the file and resource sources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/common/files.h"
#include "tests/x509/store_file/store_file_test_util.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/sym/hash/hash.h"
#include "toolkit/util/stream.h"
#include "toolkit/x509/catalogue/certificate_collection.h"
#include "toolkit/x509/internal/node_shapes.h"
#include "toolkit/x509/store/trusted_certificates.h"
#include "toolkit/x509/store_file/resource_file.h"
#include "toolkit/x509/store_file/store_image.h"

namespace halvex {
namespace {

using test::StoreFixture;

const std::string kP1 = "1.3.6.1.4.1.99999.1", kP2 = "1.3.6.1.4.1.99999.2";

ASN1Ref Cert(const std::string& name) {
  ASN1Ref node = ASN1Ref::Create();
  node->SetReadOnly(true);
  ASN1FromString(StoreFixture(name + ".der"), node);
  return node;
}

std::filesystem::path WorkDir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() /
             ("x509_store_file_tests_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

std::string WriteWork(const std::string& name, const std::string& bytes) {
  const std::string path = (WorkDir() / name).string();
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// An image made by the halvex program (what users make store files with).
std::string HalvexImage(const std::string& signer, const std::string& hash) {
  const std::string out = (WorkDir() / (signer + "_" + hash + ".scl")).string();
  const auto fx = [](const std::string& name) {
    return "'" + test::FixturePath("x509/store_file/" + name) + "'";
  };
  const std::string command = std::string("'") + HALVEX_PROGRAM + "' store create --signer-cert " +
                              fx(signer + ".der") + " --signer-key " + fx(signer + ".key") +
                              " --hash " + hash + " --cert " + fx("root.der") + " --cert " +
                              fx("leaf.der") + " --cert " + fx("ecdh_leaf.der") + " --crl " +
                              fx("root.crl") + " --required-policy " + kP1 + " --accepted-policy " +
                              kP1 + " --accepted-policy " + kP2 + " --out '" + out + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return out;
}

void Load(TX509TrustedCertificates& store, const std::string& der) {
  MemoryStream stream(der);
  store.LoadFromStream(stream);
}

// What a store shows of itself: enough to tell it changed.
struct TSnapshot {
  std::vector<std::string> Certificates, CRLs, Required, Accepted;
  std::string Signer;
  bool Modified;
  std::vector<std::int32_t> ItemIndexes;
  friend bool operator==(const TSnapshot&, const TSnapshot&) = default;
};

TSnapshot SnapshotOf(TX509TrustedCertificates& store) {
  TSnapshot s;
  for (std::int32_t i = 0; i < store.CertCount(); ++i)
    s.Certificates.emplace_back(store.CertificateEncoding(i));
  for (std::int32_t i = 0; i < store.CRLCount(); ++i)
    s.CRLs.push_back(x509_nodes::EncodingOf(store.CRLs(i).get()));
  s.Required = store.RequiredPolicies();
  s.Accepted = store.AcceptedPolicies();
  if (ASN1Ref signer = store.SignerCertificate()) s.Signer = x509_nodes::EncodingOf(signer.get());
  s.Modified = store.Modified();
  for (std::int32_t i = 0; i < store.CertList().Count(); ++i)
    s.ItemIndexes.push_back(store.CertList().Items(i).CertIndex());
  return s;
}

void ExpectFixtureContents(TX509TrustedCertificates& store) {
  ASSERT_EQ(store.CertCount(), 3);
  EXPECT_EQ(store.CertificateEncoding(0), StoreFixture("root.der"));
  EXPECT_EQ(store.IndexOfCert(Cert("leaf").get()), 1);
  EXPECT_EQ(store.IndexOfCert(Cert("ecdh_leaf").get()), 2);
  EXPECT_GE(store.CertificateBasicConstraints(0), 0) << "the root is a CA";
  EXPECT_EQ(store.CertificateBasicConstraints(1), -1);
  ASN1Ref issuer;
  ASSERT_TRUE(store.FindIssuer(Cert("leaf").get(), issuer));
  EXPECT_EQ(x509_nodes::EncodingOf(issuer.get()), StoreFixture("root.der"));
  ASSERT_EQ(store.CRLCount(), 1);
  EXPECT_EQ(x509_nodes::EncodingOf(store.CRLs(0).get()), StoreFixture("root.crl"));
  EXPECT_EQ(store.RequiredPolicies(), std::vector<std::string>{kP1});
  EXPECT_EQ(store.AcceptedPolicies(), (std::vector<std::string>{kP1, kP2}));
  EXPECT_FALSE(store.Modified());
  EXPECT_TRUE(store.ContentsConsistent());
}

TEST(StoreLoading, ImagesOfHalvexAndOfTheOpenSslRecipeLoad) {
  const struct {
    const char* what;
    std::string der;
    const char* signer;
  } cases[] = {
      {"halvex rsa sha1", test::ReadFile(HalvexImage("signer_rsa", "sha1")), "signer_rsa"},
      {"halvex rsa sha256", test::ReadFile(HalvexImage("signer_rsa", "sha256")), "signer_rsa"},
      {"halvex ecdsa", test::ReadFile(HalvexImage("signer_ec", "sha256")), "signer_ec"},
      {"halvex dsa", test::ReadFile(HalvexImage("signer_dsa", "sha256")), "signer_dsa"},
      {"openssl rsa sha1", StoreFixture("openssl_rsa_sha1.scl"), "signer_rsa"},
      {"openssl rsa sha256", StoreFixture("openssl_rsa_sha256.scl"), "signer_rsa"},
      {"openssl ecdsa", StoreFixture("openssl_ecdsa.scl"), "signer_ec"},
      {"openssl dsa", StoreFixture("openssl_dsa.scl"), "signer_dsa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TX509TrustedCertificates store;
    store.SetLeastKeyBitSize(0);
    Load(store, c.der);
    ExpectFixtureContents(store);
    ASN1Ref signer = store.SignerCertificate();
    ASSERT_TRUE(signer);
    EXPECT_EQ(x509_nodes::EncodingOf(signer.get()), StoreFixture(std::string(c.signer) + ".der"));
    // The same image twice: each certificate once, the policies once.
    Load(store, c.der);
    ExpectFixtureContents(store);
  }
}

// What the image carries takes effect: its CRL revokes, its required
// policy refuses a certificate without policies; an image without them
// lets the same certificate in.
TEST(StoreLoading, TheImagesCRLsAndPoliciesApply) {
  TX509TrustedCertificates store;
  store.SetLeastKeyBitSize(0);
  Load(store, StoreFixture("openssl_ecdsa.scl"));
  TCertStatusCode status;
  EXPECT_EQ(store.AddCertificate(Cert("revoked_leaf").get(), false, false, status), -1);
  EXPECT_EQ(status, crcRevoked);
  EXPECT_EQ(store.AddCertificate(Cert("plain_leaf").get(), false, false, status), -1);
  EXPECT_EQ(status, crcPolicyNotAccepted);
  Load(store, StoreFixture("openssl_minimal.scl"));  // the root alone, no CRL, no policies
  EXPECT_EQ(store.AddCertificate(Cert("plain_leaf").get(), false, false, status), 1);
  EXPECT_EQ(status, crcOK);
  EXPECT_EQ(store.AddCertificate(Cert("revoked_leaf").get(), false, false, status), 2);
  EXPECT_EQ(status, crcOK);
}

// Every failed load leaves everything as it was: contents, indexes,
// catalogue bindings, policies, the signer and Modified.
TEST(StoreLoading, AFailedLoadOfAnyKindChangesNothing) {
  const std::string good = StoreFixture("openssl_rsa_sha256.scl");
  const std::string leaf = StoreFixture("leaf.der");
  std::vector<std::pair<std::string, std::string>> bad;
  for (std::size_t cut : {std::size_t(1), std::size_t(4), good.size() / 3, good.size() / 2,
                          good.size() - 300, good.size() - 1})
    bad.emplace_back("truncated at " + std::to_string(cut), good.substr(0, cut));
  std::string flipped = good;
  flipped[good.size() - 7] ^= 0x40;
  bad.emplace_back("signature octet flipped", flipped);
  flipped = good;
  flipped[good.find(leaf) + leaf.size() - 9] ^= 0x01;
  bad.emplace_back("certificate octet flipped", flipped);
  bad.emplace_back("wrong signer", StoreFixture("openssl_wrong_signer.scl"));
  bad.emplace_back("not a store image", StoreFixture("root.der"));
  bad.emplace_back("empty", "");

  TX509TrustedCertificates store;
  Load(store, StoreFixture("openssl_minimal.scl"));
  TCertStatusCode status;
  ASSERT_EQ(store.AddCertificate(Cert("leaf").get(), false, false, status), 1) << status;
  store.SetRequiredPolicies({kP2});
  store.CertList().Add();
  store.CertList().Add();
  ASSERT_EQ(store.CertList().Items(1).CertIndex(), 1);
  const TSnapshot before = SnapshotOf(store);
  ASSERT_TRUE(before.Modified);
  for (const auto& [what, der] : bad) {
    SCOPED_TRACE(what);
    EXPECT_ANY_THROW(Load(store, der));
    EXPECT_TRUE(SnapshotOf(store) == before);
    EXPECT_TRUE(store.ContentsConsistent());
    EXPECT_EQ(store.IndexOfCert(Cert("leaf").get()), 1);
    EXPECT_EQ(store.IndexOfCert(Cert("ecdh_leaf").get()), -1) << "nothing of the image came in";
  }
  // The texts a caller sees.
  const auto text = [&](const std::string& der) {
    try {
      Load(store, der);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(text(StoreFixture("openssl_wrong_signer.scl")), "Invalid format / No valid signature");
  EXPECT_EQ(text(StoreFixture("root.der")).rfind("Invalid store image: ", 0), 0u);
}

// The policies an image adds replace those the image before added; what
// the program set stays.
TEST(StoreLoading, ReloadsReplaceTheImagesPoliciesAndKeepTheProgramsOwn) {
  TX509TrustedCertificates store;
  store.SetRequiredPolicies({"1.2.3"});
  store.SetAcceptedPolicies({kP1});
  Load(store, StoreFixture("openssl_ecdsa.scl"));  // required kP1, accepted kP1 kP2
  EXPECT_EQ(store.RequiredPolicies(), (std::vector<std::string>{"1.2.3", kP1}));
  EXPECT_EQ(store.AcceptedPolicies(), (std::vector<std::string>{kP1, kP1, kP2}));
  Load(store, StoreFixture("openssl_minimal.scl"));  // no policy lists
  EXPECT_EQ(store.RequiredPolicies(), std::vector<std::string>{"1.2.3"});
  EXPECT_EQ(store.AcceptedPolicies(), std::vector<std::string>{kP1});
  Load(store, StoreFixture("openssl_dsa.scl"));
  store.SetRequiredPolicies({"1.2.4"});  // the program takes the list over
  Load(store, StoreFixture("openssl_minimal.scl"));
  EXPECT_EQ(store.RequiredPolicies(), std::vector<std::string>{"1.2.4"});
}

TEST(StoreLoading, ASuccessfulLoadEmptiesTheCatalogue) {
  TX509TrustedCertificates store;
  Load(store, StoreFixture("openssl_minimal.scl"));
  store.CertList().Add();
  ASSERT_EQ(store.CertList().Count(), 1);
  Load(store, StoreFixture("openssl_rsa_sha1.scl"));
  EXPECT_EQ(store.CertList().Count(), 0);
}

// The file is read while other readers have it open; a writer that holds
// it keeps the load out, and the store keeps what it held.
TEST(StoreLoading, FilesAreSharedWithReadersAndHeldAgainstWriters) {
  const std::string path = WriteWork("shared.scl", StoreFixture("openssl_rsa_sha256.scl"));
  TX509TrustedCertificates first, second;
  {
    FileStream reader(path, FileStream::Mode::ReadDenyWrite);
    first.LoadFromFile(path);
    second.LoadFromFile(path);
  }
  EXPECT_EQ(first.CertCount(), 3);
  EXPECT_EQ(second.CertCount(), 3);
  FileStream writer(path, FileStream::Mode::ReadWrite, 0644, /*exclusive=*/true);
  Load(second, StoreFixture("openssl_minimal.scl"));
  EXPECT_THROW(second.LoadFromFile(path), EFOpenError);
  EXPECT_EQ(second.CertCount(), 1);
  EXPECT_THROW(FileStream(path, FileStream::Mode::ReadWrite, 0644, true), EFOpenError)
      << "a second writer is kept out too";
}

TEST(StoreLoading, SCLFileNameLoadsAndDropsAFileThatFails) {
  const std::string good = WriteWork("good.scl", StoreFixture("openssl_dsa.scl"));
  const std::string bad = WriteWork("bad.scl", StoreFixture("openssl_wrong_signer.scl"));
  TX509TrustedCertificates store;
  store.SetSCLFileName(good);
  EXPECT_EQ(store.SCLFileName(), good);
  EXPECT_EQ(store.CertCount(), 3);
  store.SetSCLFileName(bad);  // raises nothing
  EXPECT_EQ(store.SCLFileName(), "");
  EXPECT_EQ(store.CertCount(), 3);
  store.SetSCLFileName(good + ".missing");
  EXPECT_EQ(store.SCLFileName(), "");
  EXPECT_EQ(store.CertCount(), 3);
}

// A resource component: none or one without an image never wipes the
// store; a bad image is absorbed and the component dropped.
TEST(StoreLoading, SCLFileLoadsOnlyFromAComponentWithAnImage) {
  TX509TrustedCertificates store;
  Load(store, StoreFixture("openssl_ecdsa.scl"));
  store.SetSCLFile(nullptr);
  EXPECT_EQ(store.CertCount(), 3);
  TResourceFile empty;
  store.SetSCLFile(&empty);
  EXPECT_EQ(store.SCLFile(), &empty);
  EXPECT_EQ(store.CertCount(), 3) << "a component without an image loads nothing";
  store.SetSCLFile(nullptr);
  EXPECT_EQ(empty.ListenerCount(), 0u);
  EXPECT_EQ(store.CertCount(), 3);

  TResourceFile resource;
  MemoryStream form(StoreFixture("openssl_minimal.scl"));
  resource.ReadImage(form);
  store.SetSCLFileName(WriteWork("named.scl", StoreFixture("openssl_dsa.scl")));
  store.SetSCLFile(&resource);
  EXPECT_EQ(store.CertCount(), 1);
  EXPECT_EQ(store.SCLFileName(), "") << "the component replaces the file";
  // The component takes a new image at design time: the store reloads.
  resource.SetDesigning(true);
  resource.SetFileName(WriteWork("new.scl", StoreFixture("openssl_rsa_sha1.scl")));
  EXPECT_EQ(store.CertCount(), 3);
  // A bad one: absorbed, the component dropped, the contents kept.
  resource.SetFileName(WriteWork("forged.scl", StoreFixture("openssl_wrong_signer.scl")));
  EXPECT_EQ(store.SCLFile(), nullptr);
  EXPECT_EQ(store.CertCount(), 3);
  EXPECT_EQ(resource.ListenerCount(), 0u);
  {
    TResourceFile going;
    MemoryStream image(StoreFixture("openssl_minimal.scl"));
    going.ReadImage(image);
    store.SetSCLFile(&going);
    EXPECT_EQ(store.CertCount(), 1);
  }
  EXPECT_EQ(store.SCLFile(), nullptr) << "a destroyed component is dropped";
}

// A store read from a saved form loads its file at the end, keeping the
// catalogue the form carried and binding it.
TEST(StoreLoading, LoadedLoadsTheFileAndBindsTheSavedCatalogue) {
  const std::string path = WriteWork("form.scl", StoreFixture("openssl_rsa_sha256.scl"));
  TX509TrustedCertificates store;
  store.BeginLoading();
  store.SetSCLFileName(path);
  TCertificateItem& item = store.CertList().Add();
  item.SetCertId(OctetsToHex(DigestOf(haMD5, StoreFixture("ecdh_leaf.der"))));
  EXPECT_EQ(store.CertCount(), 0) << "nothing loads while reading";
  store.Loaded();
  EXPECT_EQ(store.CertCount(), 3);
  ASSERT_EQ(store.CertList().Count(), 1);
  EXPECT_EQ(store.CertList().Items(0).CertIndex(), 2);
}

}  // namespace
}  // namespace halvex
