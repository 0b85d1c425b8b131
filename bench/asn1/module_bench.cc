// Start-up compilation of the four embedded module texts (goal: well under
// 50 ms), and typed parsing of every certificate of the system's CA bundle
// against PKIX-Cert "Certificate", beside an OpenSSL template of the same
// layout doing the same work (openssl_certificate.h) and, labelled
// "-vs-d2i_X509", beside d2i_X509. One operation parses the whole bundle
// once, so "module-startup" divided by "bundle-typed" is the start-up cost
// in bundle parses.
#include <memory>
#include <string>
#include <vector>

#include "bench/asn1/openssl_parse.h"
#include "bench/common/ratio.h"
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

using vellmark::bench::Keep;
using vellmark::bench::TBody;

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

TBody ModuleStartup() {
  Start();
  return [](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      for (std::string_view text : {halvex::PKIXCertModuleText(), halvex::PKIXCRLModuleText(),
                                    halvex::CMSModuleText(), halvex::CertStoreModuleText()}) {
        halvex::ASN1Ref root = halvex::ASN1Ref::Create();
        halvex::CompileModuleText(*root, text);
        Keep(root.get());
      }
    }
  };
}

TBody TypedBundle(bool read_only) {
  Start();
  auto type = std::make_shared<halvex::ASN1Ref>(
      halvex::TypeRegistry::Instance().Find("PKIX-Cert", "Certificate"));
  return [type, read_only](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      for (const std::string& der : Bundle()) {
        halvex::ASN1Ref cert = halvex::ASN1Ref::Create();
        cert->SetReadOnly(read_only);
        cert->CopyTypeInfo(type->get(), false);
        halvex::ASN1FromString(der, cert);
        Keep(cert.get());
      }
    }
  };
}

const bool kRegistered = [] {
  using halvex::bench::OpenSslD2iParse;
  using halvex::bench::OpenSslTemplateParse;
  vellmark::bench::Single("module-startup", ModuleStartup);
  std::size_t bytes = 0;
  for (const std::string& der : Bundle()) bytes += der.size();
  vellmark::bench::TRowOptions equal, d2i;
  equal.Reference = "openssl template";
  d2i.Reference = "openssl d2i_X509";
  equal.BytesPerOp = d2i.BytesPerOp = static_cast<double>(bytes);
  for (bool read_only : {true, false}) {
    const std::string row = std::string("bundle-typed-") + (read_only ? "readonly" : "writable");
    vellmark::bench::Pair(
        row, [read_only] { return TypedBundle(read_only); },
        [] { return OpenSslTemplateParse(Bundle()); }, equal);
    vellmark::bench::Pair(
        row + "-vs-d2i_X509", [read_only] { return TypedBundle(read_only); },
        [] { return OpenSslD2iParse(Bundle()); }, d2i);
  }
  return true;
}();

}  // namespace
