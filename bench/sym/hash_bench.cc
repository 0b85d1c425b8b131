// Digest throughput beside OpenSSL's EVP digests, on 64-byte, 1 KiB and
// 16 KiB messages. Each operation hashes one whole message (reset, update,
// finish) on an object made once, the way both libraries are used for many
// short messages. Rows are named "sha256/16384".
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "bench/common/ratio.h"
#include "toolkit/sym/hash/hash.h"

namespace {

using halvex::THashAlgorithm;
using vellmark::bench::TBody;

// During static initialisation the lambda at the bottom crosses the algorithm table with the size
// table and gives the harness factories, not finished bodies. A factory makes its message and
// digest object once and returns a closure that shares ownership of them, so they outlive the
// factory call and their set-up stays out of the loop. Both sides hash the same constant fill at
// equal length.
struct Algorithm {
  THashAlgorithm id;
  const char* openssl_name;  // nullptr: OpenSSL has no such digest here
};

constexpr Algorithm kAlgorithms[] = {
    {halvex::haSHA1, "SHA1"},           {halvex::haSHA224, "SHA224"}, {halvex::haSHA256, "SHA256"},
    {halvex::haSHA384, "SHA384"},       {halvex::haSHA512, "SHA512"}, {halvex::haMD5, "MD5"},
    {halvex::haRipeMD160, "RIPEMD160"}, {halvex::haMD2, nullptr},
};

constexpr std::size_t kSizes[] = {64, 1024, 16384};

TBody Halvex(THashAlgorithm id, std::size_t size) {
  auto message = std::make_shared<std::string>(size, '\x5a');
  std::shared_ptr<halvex::THash> hash = halvex::HashClassOf(id)->Create();
  return [message, hash](std::uint64_t n) {
    // Sized for the longest digest in the table, SHA-512's 64 bytes; a longer one would overrun
    // it.
    unsigned char out[64];
    for (std::uint64_t i = 0; i < n; ++i) {
      hash->Reset();
      hash->Update(message->data(), static_cast<std::int64_t>(message->size()));
      hash->Finish(out);
      vellmark::bench::Keep(out);
    }
  };
}

struct OpenSslDigest {
  EVP_MD* md = nullptr;
  EVP_MD_CTX* ctx = nullptr;
  // Both free functions accept null, so an object left half built by a failed fetch is still
  // destroyed correctly.
  ~OpenSslDigest() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
  }
};

TBody OpenSsl(const char* name, std::size_t size) {
  auto message = std::make_shared<std::string>(size, '\x5a');
  auto d = std::make_shared<OpenSslDigest>();
  d->md = EVP_MD_fetch(nullptr, name, nullptr);
  d->ctx = EVP_MD_CTX_new();
  // The fetch gives null when no loaded provider offers the name; the row then reports failure and
  // returns an empty body.
  if (d->md == nullptr || d->ctx == nullptr) {
    vellmark::bench::Fail("digest not available");
    return {};
  }
  return [message, d](std::uint64_t n) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      // Restarts the context for each message, as Reset does on our side; the digest was fetched
      // beforehand, so no name lookup falls inside the loop.
      EVP_DigestInit_ex2(d->ctx, d->md, nullptr);
      EVP_DigestUpdate(d->ctx, message->data(), message->size());
      EVP_DigestFinal_ex(d->ctx, out, &length);
      vellmark::bench::Keep(out);
    }
  };
}

const bool kRegistered = [] {
  for (const Algorithm& a : kAlgorithms) {
    const std::string name = halvex::HashClassOf(a.id)->Name();
    for (std::size_t size : kSizes) {
      const std::string row = name + "/" + std::to_string(size);
      vellmark::bench::TRowOptions options;
      options.BytesPerOp = static_cast<double>(size);
      // Captured by value, like size, so the factories hold no reference to loop locals. The eight
      // algorithms at three sizes make 24 rows: 21 pairs, and three single rows for MD2.
      const THashAlgorithm id = a.id;
      if (a.openssl_name == nullptr) {
        vellmark::bench::Single(
            row, [id, size] { return Halvex(id, size); }, options);
        continue;
      }
      const char* ossl = a.openssl_name;
      vellmark::bench::Pair(
          row, [id, size] { return Halvex(id, size); },
          [ossl, size] { return OpenSsl(ossl, size); }, options);
    }
  }
  return true;
}();

}  // namespace
