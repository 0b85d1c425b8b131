// Start-up compilation of the four embedded module texts (goal: well under
// 50 ms), and typed parsing of every certificate of the system's CA bundle
// against PKIX-Cert "Certificate", side by side with d2i_X509 (goal: at
// least as fast). Both parse loops go through the whole bundle once per
// iteration, so "ModuleStartup" divided by "BundleTyped" is the start-up
// cost in bundle parses.
#include <benchmark/benchmark.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/module/module_compiler.h"
#include "toolkit/asn1/module/module_texts.h"
#include "toolkit/asn1/module/type_registry.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_dump.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/util/pem.h"
#include "toolkit/util/stream.h"

namespace {

const std::vector<std::string>& Bundle() {
  static const std::vector<std::string> blocks = [] {
    std::vector<std::string> der;
    for (halvex::PemBlock& block :
         halvex::PemDecode(halvex::ReadFileBytes("/etc/ssl/certs/ca-certificates.crt"))) {
      der.push_back(std::move(block.bytes));
    }
    return der;
  }();
  return blocks;
}

void Start() {
  static const bool started = [] {
    halvex::InitASN1Modules();
    return true;
  }();
  (void)started;
}

void BM_ModuleStartup(benchmark::State& state) {
  Start();
  for (auto _ : state) {
    for (std::string_view text : {halvex::PKIXCertModuleText(), halvex::PKIXCRLModuleText(),
                                  halvex::CMSModuleText(), halvex::CertStoreModuleText()}) {
      halvex::ASN1Ref root = halvex::ASN1Ref::Create();
      halvex::CompileModuleText(*root, text);
      benchmark::DoNotOptimize(root.get());
    }
  }
}
BENCHMARK(BM_ModuleStartup)->Name("ModuleStartup/halvex")->Unit(benchmark::kMillisecond);

void TypedBundle(benchmark::State& state, bool read_only) {
  Start();
  halvex::ASN1Ref type = halvex::TypeRegistry::Instance().Find("PKIX-Cert", "Certificate");
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& der : Bundle()) {
      halvex::ASN1Ref cert = halvex::ASN1Ref::Create();
      cert->SetReadOnly(read_only);
      cert->CopyTypeInfo(type.get(), false);
      halvex::ASN1FromString(der, cert);
      benchmark::DoNotOptimize(cert.get());
      bytes += der.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void OpenSSLBundle(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& der : Bundle()) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
      X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
      benchmark::DoNotOptimize(x);
      X509_free(x);
      bytes += der.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK_CAPTURE(TypedBundle, ro, true)
    ->Name("BundleTyped/halvex/readonly")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSSLBundle)->Name("BundleTyped/openssl/readonly")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TypedBundle, rw, false)
    ->Name("BundleTyped/halvex/writable")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSSLBundle)->Name("BundleTyped/openssl/writable")->Unit(benchmark::kMillisecond);

}  // namespace
