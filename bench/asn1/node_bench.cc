// Parse and re-encode throughput over the system's CA bundle (one
// operation parses every certificate once), plus parse time against input
// size and node memory per certificate. Each parse row compares with an
// OpenSSL template of the same Certificate layout that does the same work
// (openssl_certificate.h), and again, labelled "-vs-d2i_X509", with
// d2i_X509, which also builds the key object and the name caches.
#include <openssl/x509.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/asn1/ca_bundle.h"
#include "bench/asn1/openssl_parse.h"
#include "bench/common/ratio.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_dump.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/util/pem.h"
#include "toolkit/util/stream.h"

namespace {

using halvex::ASN1Ref;
using vellmark::bench::Keep;
using vellmark::bench::TBody;

const std::vector<std::string>& Bundle() {
  halvex::InitASN1();
  return halvex::bench::CABundle();
}

ASN1Ref Parse(const std::string& der, bool read_only) {
  ASN1Ref node = ASN1Ref::Create();
  node->SetReadOnly(read_only);
  halvex::ASN1FromString(der, node);
  return node;
}

TBody ParseHalvex(bool read_only) {
  const auto& certs = Bundle();
  return [&certs, read_only](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i)
      for (const std::string& der : certs) Keep(Parse(der, read_only).get());
  };
}

// Typed: decoding against the compiled Certificate type (ReadOnly).
TBody ParseTypedHalvex() {
  const auto& certs = Bundle();
  halvex::InitASN1Modules();
  auto type = std::make_shared<ASN1Ref>(halvex::NewTypedNode("Certificate"));
  return [&certs, type](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      for (const std::string& der : certs) {
        ASN1Ref node = ASN1Ref::Create();
        node->CopyTypeInfo(type->get(), false);
        node->SetReadOnly(true);
        halvex::ASN1FromString(der, node);
        Keep(node.get());
      }
    }
  };
}

TBody ReencodeHalvex() {
  auto trees = std::make_shared<std::vector<ASN1Ref>>();
  for (const std::string& der : Bundle()) trees->push_back(Parse(der, true));
  return [trees](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      for (ASN1Ref& t : *trees) {
        std::string out = t->EncodeToString();
        Keep(out.data());
      }
    }
  };
}

// X509 objects keep their encoding, so re-encoding an unchanged one copies
// it, as ours does.
TBody ReencodeOpenSSL() {
  std::shared_ptr<std::vector<X509*>> certs(new std::vector<X509*>, [](std::vector<X509*>* v) {
    for (X509* x : *v) X509_free(x);
    delete v;
  });
  for (const std::string& der : Bundle()) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    certs->push_back(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  }
  return [certs](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      for (X509* x : *certs) {
        unsigned char* out = nullptr;
        Keep(i2d_X509(x, &out));
        OPENSSL_free(out);
      }
    }
  };
}

// A constructed value of about n KiB: a SEQUENCE of 1 KiB OCTET STRINGs.
std::string LargeValue(std::int64_t kib) {
  std::string chunk = "\x04\x82\x03\xFC" + std::string(1020, 'x');
  std::string body;
  for (std::int64_t i = 0; i < kib; ++i) body += chunk;
  return halvex::EncodeIdentifier(0, true, 16) +
         halvex::EncodeLength(static_cast<std::int32_t>(body.size())) + body;
}

TBody ParseLarge(std::int64_t kib, bool read_only) {
  auto der = std::make_shared<const std::string>(LargeValue(kib));
  return [der, read_only](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) Keep(Parse(*der, read_only).get());
  };
}

// Node memory per certificate: nodes held and their pool memory (the
// ReadOnly tree adds one copy of the DER, the writable one copies of the
// contents; a typed tree also holds its private CHOICE alternatives).
// form 1: untyped ReadOnly, 0: untyped writable, 2: typed ReadOnly.
std::string NodeMemory(int form) {
  const auto& certs = Bundle();
  halvex::InitASN1Modules();
  std::vector<ASN1Ref> held;
  const std::size_t before = halvex::PoolStats().live;
  for (const std::string& der : certs) {
    if (form == 2) {
      ASN1Ref node = halvex::NewTypedNode("Certificate");
      node->SetReadOnly(true);
      halvex::ASN1FromString(der, node);
      held.push_back(std::move(node));
    } else {
      held.push_back(Parse(der, form != 0));
    }
  }
  const double nodes = static_cast<double>(halvex::PoolStats().live - before);
  const double per_cert = nodes / static_cast<double>(certs.size());
  const double node_bytes = static_cast<double>(halvex::PoolStats().node_size);
  char text[128];
  std::snprintf(text, sizeof text, "%.1f nodes/cert, %.0f bytes/node, %.1f KiB/cert", per_cert,
                node_bytes, per_cert * node_bytes / 1024.0);
  return text;
}

// A value of about `bytes` octets: a SEQUENCE of INTEGER 1 (three octets
// each), the case where nodes outweigh the data most.
std::string SmallIntegers(std::size_t bytes) {
  std::string body;
  body.reserve(bytes);
  while (body.size() + 3 <= bytes) body += "\x02\x01\x01";
  return halvex::EncodeIdentifier(0, true, 16) +
         halvex::EncodeLength(static_cast<std::int32_t>(body.size())) + body;
}

// A figure of /proc/self/status in KiB ("VmHWM:", "VmRSS:"); 0 without one.
long StatusKiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return 0;
}

// Nodes, memory per node and the peak resident memory while a 10 MiB
// value of small INTEGERs is parsed and held. The peak is the growth of
// the resident high-water mark over what was resident before (the input
// included), which the kernel lets a process reset.
std::string SmallIntegerMemory(bool read_only) {
  halvex::InitASN1();
  const std::size_t size = vellmark::bench::Smoke() ? 64 * 1024 : 10 * 1024 * 1024;
  const std::string der = SmallIntegers(size);
  malloc_trim(0);
  const bool reset = std::ofstream("/proc/self/clear_refs") << "5" ? true : false;
  const long rss_before = StatusKiB("VmRSS:");
  const std::size_t live_before = halvex::PoolStats().live;
  ASN1Ref tree = Parse(der, read_only);
  const double nodes = static_cast<double>(halvex::PoolStats().live - live_before);
  const double peak = 1024.0 * static_cast<double>(StatusKiB("VmHWM:") - rss_before);
  const double input = static_cast<double>(der.size());
  char text[256];
  std::snprintf(text, sizeof text,
                "%.0f nodes, %zu bytes/node, %.0f bytes/node with items and contents, "
                "peak %s%.1fx input (%.1f MiB for %.1f MiB)",
                nodes, halvex::PoolStats().node_size, peak / nodes,
                reset ? "" : "(high-water mark not reset) ", peak / input, peak / (1024.0 * 1024.0),
                input / (1024.0 * 1024.0));
  return text;
}

const bool kRegistered = [] {
  using halvex::bench::OpenSslD2iParse;
  using halvex::bench::OpenSslTemplateParse;
  vellmark::bench::TRowOptions equal, d2i;
  equal.Reference = "openssl template";
  d2i.Reference = "openssl d2i_X509";
  struct Parse {
    const char* row;
    std::function<TBody()> ours;
  } parses[] = {
      {"parse-readonly", [] { return ParseHalvex(true); }},
      {"parse-untyped", [] { return ParseHalvex(false); }},
      {"parse-typed-readonly", ParseTypedHalvex},
  };
  for (const Parse& p : parses) {
    vellmark::bench::Pair(
        p.row, p.ours, [] { return OpenSslTemplateParse(Bundle()); }, equal);
    vellmark::bench::Pair(
        std::string(p.row) + "-vs-d2i_X509", p.ours, [] { return OpenSslD2iParse(Bundle()); }, d2i);
  }
  vellmark::bench::TRowOptions reencode;
  reencode.Reference = "openssl i2d_X509";
  vellmark::bench::Pair("reencode-unchanged", ReencodeHalvex, ReencodeOpenSSL, reencode);
  for (std::int64_t kib : {1024, 2560, 5120, 10240}) {
    for (bool read_only : {false, true}) {
      vellmark::bench::TRowOptions large;
      large.BytesPerOp = 1024.0 * static_cast<double>(kib);  // 1 KiB a chunk
      vellmark::bench::Single(
          "parse-large-" + std::to_string(kib) + "KiB" + (read_only ? "-readonly" : ""),
          [kib, read_only] { return ParseLarge(kib, read_only); }, large);
    }
  }
  vellmark::bench::Report("node-memory-untyped-readonly", [] { return NodeMemory(1); });
  vellmark::bench::Report("node-memory-untyped-writable", [] { return NodeMemory(0); });
  vellmark::bench::Report("node-memory-typed-readonly", [] { return NodeMemory(2); });
  vellmark::bench::Report("node-memory-10MiB-small-integers",
                          [] { return SmallIntegerMemory(false); });
  vellmark::bench::Report("node-memory-10MiB-small-integers-readonly",
                          [] { return SmallIntegerMemory(true); });
  return true;
}();

}  // namespace
