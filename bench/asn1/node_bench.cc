// Parse and re-encode throughput over the system's CA bundle, against
// OpenSSL's d2i_X509 / i2d_X509, plus parse time against input size and
// node memory per certificate.
#include <benchmark/benchmark.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_dump.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/util/pem.h"
#include "toolkit/util/stream.h"

namespace {

using halvex::ASN1Ref;

const std::vector<std::string>& Bundle() {
  static const std::vector<std::string> certs = [] {
    halvex::InitASN1();
    std::vector<std::string> out;
    std::set<std::filesystem::path> seen;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/etc/ssl/certs", ec)) {
      if (e.path().extension() != ".pem") continue;
      auto real = std::filesystem::canonical(e.path(), ec);
      if (ec || !seen.insert(real).second) continue;
      for (auto& block : halvex::PemDecode(halvex::ReadFileBytes(e.path().string()))) {
        out.push_back(std::move(block.bytes));
      }
    }
    return out;
  }();
  return certs;
}

ASN1Ref Parse(const std::string& der, bool read_only) {
  ASN1Ref node = ASN1Ref::Create();
  node->SetReadOnly(read_only);
  halvex::ASN1FromString(der, node);
  return node;
}

void ParseHalvex(benchmark::State& state, bool read_only) {
  const auto& certs = Bundle();
  for (auto _ : state) {
    for (const std::string& der : certs) benchmark::DoNotOptimize(Parse(der, read_only).get());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * certs.size()));
}

void ParseOpenSSL(benchmark::State& state) {
  const auto& certs = Bundle();
  for (auto _ : state) {
    for (const std::string& der : certs) {
      const auto* p = reinterpret_cast<const unsigned char*>(der.data());
      X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
      benchmark::DoNotOptimize(x);
      X509_free(x);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * certs.size()));
}

void BM_ParseReadOnlyHalvex(benchmark::State& state) { ParseHalvex(state, true); }
void BM_ParseUntypedHalvex(benchmark::State& state) { ParseHalvex(state, false); }
BENCHMARK(BM_ParseReadOnlyHalvex)->Name("parse-readonly/halvex");
BENCHMARK(ParseOpenSSL)->Name("parse-readonly/openssl");
BENCHMARK(BM_ParseUntypedHalvex)->Name("parse-untyped/halvex");
BENCHMARK(ParseOpenSSL)->Name("parse-untyped/openssl");

// Typed: decoding against the compiled Certificate type (ReadOnly).
void ParseTypedHalvex(benchmark::State& state) {
  const auto& certs = Bundle();
  halvex::InitASN1Modules();
  ASN1Ref type = halvex::NewTypedNode("Certificate");
  for (auto _ : state) {
    for (const std::string& der : certs) {
      ASN1Ref node = ASN1Ref::Create();
      node->CopyTypeInfo(type.get(), false);
      node->SetReadOnly(true);
      halvex::ASN1FromString(der, node);
      benchmark::DoNotOptimize(node.get());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * certs.size()));
}
BENCHMARK(ParseTypedHalvex)->Name("parse-typed-readonly/halvex");
BENCHMARK(ParseOpenSSL)->Name("parse-typed-readonly/openssl");

void ReencodeHalvex(benchmark::State& state) {
  std::vector<ASN1Ref> trees;
  for (const std::string& der : Bundle()) trees.push_back(Parse(der, true));
  for (auto _ : state) {
    for (ASN1Ref& t : trees) {
      std::string out = t->EncodeToString();
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * trees.size()));
}

void ReencodeOpenSSL(benchmark::State& state) {
  std::vector<X509*> certs;
  for (const std::string& der : Bundle()) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    certs.push_back(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  }
  for (auto _ : state) {
    for (X509* x : certs) {
      unsigned char* out = nullptr;
      int n = i2d_X509(x, &out);
      benchmark::DoNotOptimize(n);
      OPENSSL_free(out);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * certs.size()));
  for (X509* x : certs) X509_free(x);
}
BENCHMARK(ReencodeHalvex)->Name("reencode-unchanged/halvex");
BENCHMARK(ReencodeOpenSSL)->Name("reencode-unchanged/openssl");

// A constructed value of about n KiB: a SEQUENCE of 1 KiB OCTET STRINGs.
std::string LargeValue(std::int64_t kib) {
  std::string chunk = "\x04\x82\x03\xFC" + std::string(1020, 'x');
  std::string body;
  for (std::int64_t i = 0; i < kib; ++i) body += chunk;
  return halvex::EncodeIdentifier(0, true, 16) +
         halvex::EncodeLength(static_cast<std::int32_t>(body.size())) + body;
}

void ParseLarge(benchmark::State& state) {
  std::string der = LargeValue(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Parse(der, state.range(1) != 0).get());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * der.size()));
}
BENCHMARK(ParseLarge)
    ->Name("parse-large")
    ->ArgNames({"KiB", "readonly"})
    ->ArgsProduct({{1024, 2560, 5120, 10240}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Node memory per certificate: nodes held and their pool memory (the
// ReadOnly tree adds one copy of the DER, the writable one copies of the
// contents; a typed tree also holds its private CHOICE alternatives).
void NodeMemory(benchmark::State& state) {
  const auto& certs = Bundle();
  double nodes = 0;
  halvex::InitASN1Modules();
  for (auto _ : state) {
    std::vector<ASN1Ref> held;
    std::size_t before = halvex::PoolStats().live;
    for (const std::string& der : certs) {
      if (state.range(0) == 2) {
        ASN1Ref node = halvex::NewTypedNode("Certificate");
        node->SetReadOnly(true);
        halvex::ASN1FromString(der, node);
        held.push_back(std::move(node));
      } else {
        held.push_back(Parse(der, state.range(0) != 0));
      }
    }
    nodes = static_cast<double>(halvex::PoolStats().live - before);
  }
  double per_cert = nodes / static_cast<double>(certs.size());
  state.counters["nodes/cert"] = per_cert;
  state.counters["node_bytes"] = static_cast<double>(halvex::PoolStats().node_size);
  state.counters["node_KiB/cert"] =
      per_cert * static_cast<double>(halvex::PoolStats().node_size) / 1024.0;
}
// readonly 1: untyped ReadOnly, 0: untyped writable, 2: typed ReadOnly.
BENCHMARK(NodeMemory)
    ->Name("node-memory")
    ->ArgNames({"readonly"})
    ->Arg(1)
    ->Arg(0)
    ->Arg(2)
    ->Iterations(3);

}  // namespace
