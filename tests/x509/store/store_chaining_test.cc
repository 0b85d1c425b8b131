// Stores that copy from one another: a dependent receives its source's
// certificates of one catalogue group, again whenever the source changes;
// sources never loop, and a store that goes away is let go.
#include "tests/x509/store/store_test_util.h"
#include "toolkit/x509/catalogue/certificate_collection.h"

namespace halvex {
namespace {

using namespace store_test;

// rsa_root, rsa_ca1 in group 1; rsa_leaf1, rsa_leaf2 in group 2.
void Fill(TTestStore& source) {
  AddChain(source, {"rsa_root", "rsa_ca1", "rsa_leaf1", "rsa_leaf2"});
  for (int i = 0; i < 4; ++i) source.CertList().Add().SetGroupIndex(i < 2 ? 1 : 2);
}

TEST(Chaining, ADependentHoldsItsSourcesGroup) {
  TTestStore source, servers;
  Fill(source);
  ASSERT_EQ(source.CertList().Items(3).CertIndex(), 3);
  servers.SetGroupIndex(2);
  servers.SetCertSource(&source);
  EXPECT_EQ(servers.CertSource(), &source);
  ASSERT_EQ(source.Dependents().size(), 1u);
  EXPECT_EQ(servers.CertCount(), 2);
  EXPECT_GE(servers.IndexOfCert(Cert("rsa_leaf2").get()), 0);
  EXPECT_EQ(servers.IndexOfCert(Cert("rsa_root").get()), -1);

  // A group change in the source's catalogue exports again.
  source.CertList().Items(2).SetGroupIndex(1);
  EXPECT_EQ(servers.CertCount(), 1);
  // So does a new certificate, once the catalogue lists it.
  TCertificateItem& item = source.CertList().Add();
  item.SetGroupIndex(2);
  EXPECT_EQ(item.Certificate(), nullptr) << "pending on position 4";
  ASSERT_EQ(Add(source, "rsa_ca2"), crcOK);
  EXPECT_NE(item.Certificate(), nullptr) << "bound by the refresh";
  EXPECT_EQ(servers.CertCount(), 2);
  EXPECT_TRUE(servers.ContentsConsistent());

  // Another group, then none: the store is cleared.
  servers.SetGroupIndex(1);
  EXPECT_EQ(servers.CertCount(), 3);
  servers.SetGroupIndex(-5);
  EXPECT_EQ(servers.CertCount(), 0);
  EXPECT_EQ(servers.GroupIndex(), -1);
}

TEST(Chaining, SourcesNeverLoopAndAreLetGo) {
  auto source = std::make_unique<TTestStore>();
  TTestStore middle, last;
  middle.SetGroupIndex(0);
  middle.SetCertSource(source.get());
  last.SetGroupIndex(0);
  last.SetCertSource(&middle);
  last.SetCertSource(&last);
  EXPECT_EQ(last.CertSource(), nullptr) << "not itself";
  last.SetCertSource(&middle);
  source->SetCertSource(&last);
  EXPECT_EQ(source->CertSource(), nullptr) << "not a store that copies from it";
  EXPECT_TRUE(middle.AcceptsExportFrom(source.get()));
  EXPECT_FALSE(middle.AcceptsExportFrom(&last));
  source.reset();
  EXPECT_EQ(middle.CertSource(), nullptr);
  EXPECT_EQ(last.CertSource(), &middle);
  EXPECT_EQ(middle.Dependents().size(), 1u);
}

TEST(Chaining, TheCatalogueBindsByFingerprint) {
  TTestStore store;
  Fill(store);
  TCertificateCollection copy(&store);
  copy.Assign(store.CertList());
  ASSERT_EQ(copy.Count(), 4);
  EXPECT_EQ(copy.Items(1).CertIndex(), 1);
  EXPECT_EQ(copy.Items(1).GroupIndex(), 1);
  EXPECT_EQ(copy.Items(1).CertId().size(), 32u);
  EXPECT_EQ(store.GetCollectionCount(), 1);
  EXPECT_EQ(store.GetCollection(0), &store.CertList());
  EXPECT_EQ(store.GetCollection(1), nullptr);
}

}  // namespace
}  // namespace halvex
