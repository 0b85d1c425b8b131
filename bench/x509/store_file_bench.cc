// Loading signed store files of 1,000, 10,000 and 100,000 certificates,
// against OpenSSL:
//
//   load/N     TX509TrustedCertificates::LoadFromStream of the image in
//              memory: decoding, the layout and signature checks (RSA 2048,
//              SHA-256) and the store built from it (indexes, the reads of
//              every certificate), against d2i_X509 of every certificate
//              into an X509_STORE plus one signature check over the same
//              certList (EVP_DigestVerify with the signer's key), for 1,000
//              and 10,000 (X509_STORE_add_cert sorts its objects on every
//              add: 100,000 would take OpenSSL some twenty minutes a load);
//   load-vs-parse/N  the same load against d2i_X509 onto a STACK_OF(X509)
//              plus the signature check: OpenSSL parsing alone, 1,000 to
//              100,000;
//   memory/N   the peak of the resident memory during a load and what stays
//              after it, per certificate, beside OpenSSL's parsed
//              certificates (on a STACK_OF(X509)) and the encoding's size.
//
// The certificates are copies of the fixture root.der with their own serial
// numbers (their signatures are not made anew: a load checks the image's
// signature, not the certificates').
#include <malloc.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/ratio.h"
#include "tests/common/files.h"
#include "tests/common/x509_start.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/util/stream.h"
#include "toolkit/x509/keys/key_file.h"
#include "toolkit/x509/store/trusted_certificates.h"
#include "toolkit/x509/store_file/store_image.h"
#include "toolkit/x509/store_file/store_image_writer.h"

namespace {

using namespace halvex;
using vellmark::bench::Fail;
using vellmark::bench::Keep;

void Start() { halvex::test::StartX509Toolkit(); }

std::string Fixture(const std::string& name) {
  return halvex::test::ReadFile(halvex::test::FixturePath("x509/store_file/" + name));
}

// A smoke run keeps every size at 1,000.
std::size_t Scaled(std::size_t n) { return vellmark::bench::Smoke() ? 1000 : n; }

// An image of n copies of root.der, each with its serial's last four
// octets replaced by its number, signed by signer_rsa; and where OpenSSL's
// side finds the certificates and the signed octets in it.
struct TWorkload {
  std::string Image;
  std::size_t CertListAt = 0, CertListSize = 0;
  std::size_t CertificatesAt = 0, CertificatesSize = 0;
  std::string Signature;
  std::size_t Encoded = 0;
  std::int32_t Count = 0;
};

std::size_t HeaderSize(const std::string& der, std::size_t at) {
  const auto first = std::uint8_t(der[at + 1]);
  return first < 0x80 ? 2 : 2 + (first & 0x7F);
}

const TWorkload& WorkloadOf(std::size_t n) {
  static std::vector<std::pair<std::size_t, std::unique_ptr<TWorkload>>> made;
  for (const auto& [size, w] : made)
    if (size == n) return *w;
  Start();
  const std::string root = Fixture("root.der");
  // The serial number: 20 octets after the version [0].
  const std::size_t serial = root.find(std::string("\xA0\x03\x02\x01\x02\x02\x14", 7));
  if (serial == std::string::npos) Fail("root.der: no 20-octet serial number");
  const std::size_t tail = serial + 7 + 16;
  TStoreImageContents contents;
  contents.SignerCertificate = Fixture("signer_rsa.der");
  contents.Certificates.reserve(n);
  auto w = std::make_unique<TWorkload>();
  w->Count = std::int32_t(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string copy = root;
    for (int b = 0; b < 4; ++b) copy[tail + b] = char(i >> (24 - 8 * b));
    w->Encoded += copy.size();
    contents.Certificates.push_back(std::move(copy));
  }
  TStoreImageKey key;
  key.Kind = TStoreImageKey::kRSA;
  LoadIFPrivateKey(ReadKeyFile(Fixture("signer_rsa.key")), key.RSA);
  w->Image = WriteStoreImage(contents, key);
  // CertStore { certList { [0] signer, SEQUENCE { certificates }, ... }, ... }
  w->CertListAt = HeaderSize(w->Image, 0);
  const std::size_t listHeader = HeaderSize(w->Image, w->CertListAt);
  const std::size_t signerAt = w->CertListAt + listHeader;
  const std::size_t signerEnd =
      signerAt + HeaderSize(w->Image, signerAt) + contents.SignerCertificate.size();
  w->CertificatesAt = signerEnd + HeaderSize(w->Image, signerEnd);
  w->CertificatesSize = w->Encoded;
  const TStoreImage image = TStoreImage::Decode(w->Image);
  w->CertListSize = image.CertListEncoding().size();
  const std::string_view signature = image.SignatureEncoding();
  w->Signature.assign(signature.substr(
      HeaderSize(w->Image, std::size_t(signature.data() - image.Encoding().data())) + 1));
  w->Signature.insert(0, 256 - w->Signature.size(), '\0');
  auto& slot = made.emplace_back(n, std::move(w));
  return *slot.second;
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};

// intoStore: OpenSSL's certificates go into an X509_STORE (whose duplicate
// check makes every add cost a sort: about 11 s for 10,000, so 100,000 is
// left out), else onto a STACK_OF(X509) (parsing alone).
void LoadRow(std::size_t size, bool intoStore) {
  const std::string name = (intoStore ? "load/" : "load-vs-parse/") + std::to_string(size);
  vellmark::bench::Pair(
      name,
      [size] {
        const TWorkload& w = WorkloadOf(Scaled(size));
        return [&w](std::uint64_t k) {
          for (std::uint64_t i = 0; i < k; ++i) {
            TX509TrustedCertificates store;
            MemoryStream stream(w.Image);
            store.LoadFromStream(stream);
            if (store.CertCount() != w.Count) Fail("wrong count");
            Keep(store);
          }
        };
      },
      [size, intoStore] {
        const TWorkload& w = WorkloadOf(Scaled(size));
        const std::string signer = Fixture("signer_rsa.der");
        const auto* p = reinterpret_cast<const unsigned char*>(signer.data());
        X509* cert = d2i_X509(nullptr, &p, long(signer.size()));
        std::shared_ptr<EVP_PKEY> key(X509_get_pubkey(cert), PkeyFree());
        X509_free(cert);
        return [&w, key, intoStore](std::uint64_t k) {
          for (std::uint64_t i = 0; i < k; ++i) {
            std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
            STACK_OF(X509)* stack = sk_X509_new_null();
            const auto* at = reinterpret_cast<const unsigned char*>(w.Image.data());
            EVP_MD_CTX* ctx = EVP_MD_CTX_new();
            const bool valid =
                EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(w.Signature.data()),
                                 w.Signature.size(), at + w.CertListAt, w.CertListSize) == 1;
            EVP_MD_CTX_free(ctx);
            if (!valid) Fail("openssl: the image does not verify");
            const unsigned char* cursor = at + w.CertificatesAt;
            const unsigned char* end = cursor + w.CertificatesSize;
            while (cursor < end) {
              X509* x = d2i_X509(nullptr, &cursor, long(end - cursor));
              if (x == nullptr) Fail("openssl: d2i_X509");
              if (intoStore) {
                X509_STORE_add_cert(store.get(), x);
                X509_free(x);
              } else {
                sk_X509_push(stack, x);
              }
            }
            Keep(store);
            sk_X509_pop_free(stack, X509_free);
          }
        };
      });
}

const bool kLoads = [] {
  for (std::size_t size : {1000, 10000}) LoadRow(size, true);
  for (std::size_t size : {1000, 10000, 100000}) LoadRow(size, false);
  return true;
}();

// The resident memory's peak during a load (the kernel's high-water mark,
// reset before it), beside what stays once the load is done.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

struct TFootprint {
  double Peak = 0, Held = 0;  // bytes
};

template <class Load>
TFootprint Measure(Load load) {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts at the current size
  const long before = StatusKiB("VmRSS");
  TFootprint f;
  load([&] { f.Held = double(StatusKiB("VmRSS") - before) * 1024; });
  f.Peak = double(StatusKiB("VmHWM") - before) * 1024;
  return f;
}

const bool kMemory = [] {
  for (std::size_t size : {1000, 10000, 100000}) {
    vellmark::bench::Report("memory/" + std::to_string(size), [size] {
      const TWorkload& w = WorkloadOf(Scaled(size));
      const double n = double(Scaled(size));
      const TFootprint ours = Measure([&](auto loaded) {
        TX509TrustedCertificates store;
        MemoryStream stream(w.Image);
        store.LoadFromStream(stream);
        loaded();
      });
      const TFootprint theirs = Measure([&](auto loaded) {
        STACK_OF(X509)* stack = sk_X509_new_null();
        const auto* cursor =
            reinterpret_cast<const unsigned char*>(w.Image.data()) + w.CertificatesAt;
        const unsigned char* end = cursor + w.CertificatesSize;
        while (cursor < end) {
          X509* x = d2i_X509(nullptr, &cursor, long(end - cursor));
          if (x == nullptr) break;
          sk_X509_push(stack, x);
        }
        loaded();
        sk_X509_pop_free(stack, X509_free);
      });
      char text[240];
      std::snprintf(text, sizeof text,
                    "per certificate: peak %.0f / held %.0f bytes, openssl peak %.0f / held %.0f "
                    "(DER %.0f)",
                    ours.Peak / n, ours.Held / n, theirs.Peak / n, theirs.Held / n,
                    double(w.Encoded) / n);
      return std::string(text);
    });
  }
  return true;
}();

}  // namespace
