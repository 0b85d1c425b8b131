// Digest throughput side by side with OpenSSL's EVP digests, on 64-byte,
// 1 KiB and 16 KiB messages. Each iteration hashes one whole message
// (reset, update, finish) on an object made once, the way both libraries
// are used for many short messages. Names follow "sha256/halvex/16384" and
// "sha256/openssl/16384", so the shared main prints the ratios.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "toolkit/sym/hash/hash.h"

namespace {

using halvex::THashAlgorithm;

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

void Halvex(benchmark::State& state, THashAlgorithm id, std::size_t size) {
  const std::string message(size, '\x5a');
  std::unique_ptr<halvex::THash> hash = halvex::HashClassOf(id)->Create();
  unsigned char out[64];
  for (auto _ : state) {
    hash->Reset();
    hash->Update(message.data(), static_cast<std::int64_t>(size));
    hash->Finish(out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void OpenSsl(benchmark::State& state, const char* name, std::size_t size) {
  const std::string message(size, '\x5a');
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (md == nullptr || ctx == nullptr) {
    state.SkipWithError("digest not available");
  } else {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
      EVP_DigestInit_ex2(ctx, md, nullptr);
      EVP_DigestUpdate(ctx, message.data(), size);
      EVP_DigestFinal_ex(ctx, out, &length);
      benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
}

bool RegisterAll() {
  for (const Algorithm& a : kAlgorithms) {
    const std::string name = halvex::HashClassOf(a.id)->Name();
    for (std::size_t size : kSizes) {
      const std::string args = std::to_string(size);
      benchmark::RegisterBenchmark((name + "/halvex/" + args).c_str(), Halvex, a.id, size);
      if (a.openssl_name != nullptr) {
        benchmark::RegisterBenchmark((name + "/openssl/" + args).c_str(), OpenSsl, a.openssl_name,
                                     size);
      }
    }
  }
  return true;
}

const bool kRegistered = RegisterAll();

}  // namespace
