// The store's lock: changes from several threads at once leave one
// consistent store (run under TSan with the threads label).
#include <atomic>
#include <thread>

#include "tests/x509/store/store_test_util.h"

namespace halvex {
namespace {

using namespace store_test;

TEST(StoreLock, ChangesFromManyThreadsLeaveOneConsistentStore) {
  TTestStore store;
  const std::vector<std::string> kinds = {"rsa", "ec256", "ec384", "dsa"};
  const char* parts[] = {"_root", "_ca1", "_ca2", "_leaf1", "_leaf2", "_leaf3"};
  // Decoded up front: each thread adds the same certificates, in chain
  // order, so that every one finds its issuer.
  std::vector<ASN1Ref> certs;
  for (const std::string& kind : kinds)
    for (const char* part : parts) certs.push_back(Cert(kind + part));
  const ASN1Ref churn = Cert("weak_leaf");
  const ASN1Ref root = Cert("rsa_root");
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < certs.size(); ++i) {
          TCertStatusCode status;
          store.AddCertificate(certs[(i + std::size_t(t) * 6) % certs.size()].get(), false, false,
                               status);
          // A thread may come to a certificate before any thread has added
          // its issuer; the roots (every sixth) are trusted explicitly.
          if ((i + std::size_t(t) * 6) % 6 == 0) {
            store.AddCertificate(certs[(i + std::size_t(t) * 6) % certs.size()].get(), true, false,
                                 status);
            if (status != crcOK) ++refused;
          }
        }
        TCertStatusCode status;
        store.AddCertificate(churn.get(), false, false, status);
        store.RemoveCertificate(churn.get());
        store.CheckCertificate(root.get(), false, false, status);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refused.load(), 0);
  // Every certificate is in, once; the churned one has gone.
  TCertStatusCode status;
  for (const ASN1Ref& cert : certs) {
    store.AddCertificate(cert.get(), false, false, status);
    EXPECT_EQ(status, crcOK);
  }
  EXPECT_EQ(store.CertCount(), std::int32_t(certs.size()));
  EXPECT_EQ(store.IndexOfCert(churn.get()), -1);
  EXPECT_TRUE(store.ContentsConsistent());
}

}  // namespace
}  // namespace halvex
