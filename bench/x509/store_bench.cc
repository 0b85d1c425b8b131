// The trusted store against OpenSSL's X509_STORE:
//
//   chain-add/der       adding the store fixtures' depth-3 RSA chain (rsa_root
//                       -> rsa_ca1 -> rsa_leaf2) to an empty store from DER,
//                       against d2i_X509 of the three and X509_verify_cert
//                       with the root as anchor and rsa_ca1 untrusted;
//   chain-add/parsed    the same from parsed certificates (nodes / X509);
//                       both sides check three signatures (OpenSSL with
//                       X509_V_FLAG_CHECK_SS_SIGNATURE, as the store checks
//                       an anchor's self-signature);
//   index/N, issuer/N   IndexOfCert of a held certificate and FindIssuer of
//                       rsa_leaf1 in stores of N certificates, against
//                       X509_OBJECT_retrieve_by_subject and
//                       X509_STORE_CTX_get1_issuer over an X509_STORE of N;
//   memory/100000       the store's heap per certificate beside the size of
//                       its encoding.
// The stores hold copies of rsa_leaf1 with their own serial number, subject,
// key identifier and signature octets (not signed anew: they are added as
// trust anchors).
#include <malloc.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/ratio.h"
#include "tests/common/files.h"
#include "tests/common/x509_start.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/store/trusted_certificates.h"

namespace {

using namespace halvex;
using vellmark::bench::Fail;
using vellmark::bench::Keep;

bool Started() { return halvex::test::StartX509Toolkit(); }

std::string Fixture(const char* name) {
  return halvex::test::ReadFile(halvex::test::FixturePath(std::string("x509/store/") + name));
}

ASN1Ref Decode(std::string_view der) {
  ASN1Ref node = ASN1Ref::Create();
  node->SetReadOnly(true);
  ASN1FromString(der, node);
  return node;
}

X509* Parse(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return d2i_X509(nullptr, &p, long(der.size()));
}

TDateTime TestTime() {
  TDateTime instant = 0;
  TryEncodeDateTime(TCalendarTime{2030, 6, 1, 0, 0, 0, 0}, instant);
  return instant;
}
constexpr time_t kTestUnixTime = 1906502400;  // 2030-06-01 00:00 UTC

struct TChain {
  std::string Root = Fixture("rsa_root.der"), CA = Fixture("rsa_ca1.der"),
              Leaf = Fixture("rsa_leaf2.der");
};

// ---- chain-add ---------------------------------------------------------------

bool OursAdd(TASN1Struct* root, TASN1Struct* ca, TASN1Struct* leaf) {
  TX509TrustedCertificates store;
  store.SetValidationTime(TestTime());
  TCertStatusCode a, b, c;
  store.AddCertificate(root, true, false, a);
  store.AddCertificate(ca, false, false, b);
  store.AddCertificate(leaf, false, false, c);
  return a == crcOK && b == crcOK && c == crcOK;
}

bool TheirsVerify(X509* root, X509* ca, X509* leaf) {
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, root);
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  sk_X509_push(untrusted, ca);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, leaf, untrusted);
  X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_CHECK_SS_SIGNATURE);
  X509_STORE_CTX_set_time(ctx, 0, kTestUnixTime);
  const bool ok = X509_verify_cert(ctx) == 1;
  X509_STORE_CTX_free(ctx);
  sk_X509_free(untrusted);
  X509_STORE_free(store);
  return ok;
}

const bool kChainAdd = [] {
  vellmark::bench::Pair(
      "chain-add/der",
      [] {
        Started();
        return [chain = TChain()](std::uint64_t n) {
          for (std::uint64_t i = 0; i < n; ++i) {
            ASN1Ref root = Decode(chain.Root), ca = Decode(chain.CA), leaf = Decode(chain.Leaf);
            if (!OursAdd(root.get(), ca.get(), leaf.get())) Fail("chain refused");
          }
        };
      },
      [] {
        return [chain = TChain()](std::uint64_t n) {
          for (std::uint64_t i = 0; i < n; ++i) {
            X509 *root = Parse(chain.Root), *ca = Parse(chain.CA), *leaf = Parse(chain.Leaf);
            if (!TheirsVerify(root, ca, leaf)) Fail("X509_verify_cert failed");
            X509_free(root);
            X509_free(ca);
            X509_free(leaf);
          }
        };
      });
  vellmark::bench::Pair(
      "chain-add/parsed",
      [] {
        Started();
        const TChain chain;
        return [root = Decode(chain.Root), ca = Decode(chain.CA),
                leaf = Decode(chain.Leaf)](std::uint64_t n) {
          for (std::uint64_t i = 0; i < n; ++i)
            if (!OursAdd(root.get(), ca.get(), leaf.get())) Fail("chain refused");
        };
      },
      [] {
        const TChain chain;
        std::shared_ptr<X509> root(Parse(chain.Root), X509_free), ca(Parse(chain.CA), X509_free),
            leaf(Parse(chain.Leaf), X509_free);
        return [root, ca, leaf](std::uint64_t n) {
          for (std::uint64_t i = 0; i < n; ++i)
            if (!TheirsVerify(root.get(), ca.get(), leaf.get())) Fail("X509_verify_cert failed");
        };
      });
  return true;
}();

// ---- look-ups in large stores -------------------------------------------------

// rsa_leaf1 with its serial number, subject commonName and key identifier
// replaced by ones derived from i.
class TCopies {
 public:
  TCopies() : FTemplate(Fixture("rsa_leaf1.der")) {
    Started();
    ASN1Ref node = Decode(FTemplate);
    std::string serial;
    ExtractSerial(node.get(), serial);
    FSerialAt = Find(serial);
    FSerialLength = serial.size();
    FNameAt = Find("rsa leaf 1");
    const std::string key_id = ExtractSubjectKeyIdentifier(node.get());
    FKeyIdAt = Find(key_id);
    FKeyIdLength = key_id.size();
  }
  std::string Copy(std::uint32_t i) const {
    std::string der = FTemplate;
    Put(der, FSerialAt + FSerialLength - 4, i);
    Put(der, FKeyIdAt + FKeyIdLength - 4, i);
    Put(der, der.size() - 4, i);                                 // the signature's last octets
    const std::string digits = std::to_string(1000000000u + i);  // ten digits
    der.replace(FNameAt, 10, digits);
    return der;
  }

 private:
  std::size_t Find(const std::string& part) const {
    const std::size_t at = FTemplate.find(part);
    if (at == std::string::npos) std::abort();
    return at;
  }
  static void Put(std::string& der, std::size_t at, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) der[at + std::size_t(k)] = char(value >> (24 - 8 * k));
  }
  std::string FTemplate;
  std::size_t FSerialAt, FSerialLength, FNameAt, FKeyIdAt, FKeyIdLength;
};

struct TLargeStores {
  std::size_t Size = 0;
  std::unique_ptr<TX509TrustedCertificates> Ours;
  X509_STORE* Theirs = nullptr;
  std::vector<std::string> Probe;  // a held copy's DER
  ~TLargeStores() { X509_STORE_free(Theirs); }
};

// The two stores of one size, built once for the rows of that size.
const TLargeStores& Stores(std::size_t size) {
  static std::unique_ptr<TLargeStores> stores;
  if (stores && stores->Size == size) return *stores;
  stores.reset();
  Started();
  auto fresh = std::make_unique<TLargeStores>();
  fresh->Size = size;
  fresh->Ours = std::make_unique<TX509TrustedCertificates>();
  fresh->Ours->SetValidationTime(TestTime());
  fresh->Theirs = X509_STORE_new();
  const TCopies copies;
  // X509_STORE_add_cert keeps its object stack sorted by re-sorting it for
  // the duplicate check of every addition; the copies go onto the stack
  // directly and it is sorted once, as the same store after the additions.
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(fresh->Theirs);
  // The copies first: without their issuer in the store they are anchors.
  for (std::uint32_t i = 0; i < size; ++i) {
    const std::string der = copies.Copy(i);
    TCertStatusCode status;
    fresh->Ours->AddCertificate(Decode(der).get(), true, false, status);
    if (status != crcOK) std::abort();
    X509* x = Parse(der);
    X509_OBJECT* object = X509_OBJECT_new();
    X509_OBJECT_set1_X509(object, x);
    sk_X509_OBJECT_push(objects, object);
    X509_free(x);
    if (i == size / 2) fresh->Probe.push_back(der);
  }
  const std::string root = Fixture("rsa_root.der");
  TCertStatusCode status;
  fresh->Ours->AddCertificate(Decode(root).get(), true, false, status);
  X509* x = Parse(root);
  X509_STORE_add_cert(fresh->Theirs, x);
  X509_free(x);
  // Sorted, the stack is searched by bisection (unsorted, OpenSSL 3 scans
  // it).
  sk_X509_OBJECT_sort(objects);
  stores = std::move(fresh);
  return *stores;
}

std::size_t Scaled(std::size_t size) { return vellmark::bench::Smoke() ? 100 : size; }

void LookUpRows(std::size_t size) {
  const std::string n = std::to_string(size);
  vellmark::bench::Pair(
      "index/" + n,
      [size] {
        const TLargeStores& s = Stores(Scaled(size));
        return [store = s.Ours.get(), probe = Decode(s.Probe.front())](std::uint64_t k) {
          for (std::uint64_t i = 0; i < k; ++i)
            if (store->IndexOfCert(probe.get()) < 0) Fail("not found");
        };
      },
      [size] {
        const TLargeStores& s = Stores(Scaled(size));
        std::shared_ptr<X509> probe(Parse(s.Probe.front()), X509_free);
        return [objects = X509_STORE_get0_objects(s.Theirs), probe](std::uint64_t k) {
          for (std::uint64_t i = 0; i < k; ++i)
            if (X509_OBJECT_retrieve_by_subject(objects, X509_LU_X509,
                                                X509_get_subject_name(probe.get())) == nullptr)
              Fail("not found");
        };
      });
  vellmark::bench::Pair(
      "issuer/" + n,
      [size] {
        const TLargeStores& s = Stores(Scaled(size));
        return [store = s.Ours.get(), leaf = Decode(Fixture("rsa_leaf1.der"))](std::uint64_t k) {
          ASN1Ref issuer;
          for (std::uint64_t i = 0; i < k; ++i)
            if (!store->FindIssuer(leaf.get(), issuer)) Fail("no issuer");
        };
      },
      [size] {
        const TLargeStores& s = Stores(Scaled(size));
        std::shared_ptr<X509> leaf(Parse(Fixture("rsa_leaf1.der")), X509_free);
        std::shared_ptr<X509_STORE_CTX> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
        X509_STORE_CTX_init(ctx.get(), s.Theirs, leaf.get(), nullptr);
        return [leaf, ctx](std::uint64_t k) {
          for (std::uint64_t i = 0; i < k; ++i) {
            X509* issuer = nullptr;
            if (X509_STORE_CTX_get1_issuer(&issuer, ctx.get(), leaf.get()) != 1) Fail("no issuer");
            X509_free(issuer);
          }
        };
      });
}

const bool kLookUps = [] {
  for (std::size_t size : {1000, 10000, 100000, 1000000}) LookUpRows(size);
  return true;
}();

const bool kMemory = [] {
  vellmark::bench::Report("memory/100000", [] {
    Started();
    const std::size_t size = Scaled(100000);
    const TCopies copies;
    std::vector<std::string> ders;
    ders.reserve(size);
    for (std::uint32_t i = 0; i < size; ++i) ders.push_back(copies.Copy(i));
    malloc_trim(0);
    const std::size_t before = mallinfo2().uordblks;
    std::size_t encoded = 0;
    {
      TX509TrustedCertificates store;
      store.SetValidationTime(TestTime());
      for (const std::string& der : ders) {
        TCertStatusCode status;
        store.AddCertificate(Decode(der).get(), true, false, status);
        encoded += der.size();
      }
      const std::size_t used = mallinfo2().uordblks - before;
      const double per = double(used) / double(size);
      const double der = double(encoded) / double(size);
      char text[160];
      std::snprintf(text, sizeof text, "%.0f bytes per certificate, DER %.0f bytes (%.2fx, %+.0f)",
                    per, der, per / der, per - der);
      return std::string(text);
    }
  });
  return true;
}();

}  // namespace
