// Binding parsed certificates to the typed wrappers and reading the fields
// a certificate store reads first, over every certificate of the system's
// CA bundle, side by side with OpenSSL:
//
//   bind-read       typed ReadOnly parse + TCertificate + subject, issuer,
//                   both validity times (as calendar times) and the key's
//                   wrapper, against d2i_X509 + X509_get_subject_name,
//                   X509_get_issuer_name, X509_get0_notBefore/notAfter and
//                   X509_get0_pubkey (goal: at least 1.0x);
//   bind-read-names the same plus the subject's and issuer's common name as
//                   text, against X509_NAME_get_text_by_NID on both names.
//
// Each pair runs one after the other, so drift of a busy machine falls on
// both sides alike.
#include <benchmark/benchmark.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "bench/asn1/ca_bundle.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/module/type_registry.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/asn1/wrappers/asn1_wrappers.h"
#include "toolkit/util/pem.h"
#include "toolkit/util/stream.h"

namespace {

using halvex::ASN1Ref;

const std::vector<std::string>& Bundle() {
  static const bool started = [] {
    halvex::InitASN1Modules();
    halvex::InstallValueConversions();
    return true;
  }();
  (void)started;
  return halvex::bench::CABundle();
}

template <bool kNames>
void BindRead(benchmark::State& state) {
  const auto& certs = Bundle();
  ASN1Ref type = halvex::TypeRegistry::Instance().Find("PKIX-Cert", "Certificate");
  for (auto _ : state) {
    for (const std::string& der : certs) {
      ASN1Ref node = ASN1Ref::Create();
      node->SetReadOnly(true);
      node->CopyTypeInfo(type.get(), false);
      halvex::ASN1FromString(der, node);
      halvex::TCertificate cert(nullptr, node.get());
      halvex::TName& subject = cert.Subject();
      halvex::TName& issuer = cert.Issuer();
      halvex::TValidity& validity = cert.Validity();
      auto* not_before = dynamic_cast<halvex::TUTCTime*>(validity.NotBefore().Selected());
      auto* not_after = dynamic_cast<halvex::TUTCTime*>(validity.NotAfter().Selected());
      benchmark::DoNotOptimize(not_before->Time());
      benchmark::DoNotOptimize(not_after->Time());
      benchmark::DoNotOptimize(cert.SubjectPublicKeyInfo().SubjectPublicKey().Selected());
      if constexpr (kNames) {
        benchmark::DoNotOptimize(subject.CommonName());
        benchmark::DoNotOptimize(issuer.CommonName());
      } else {
        benchmark::DoNotOptimize(&subject);
        benchmark::DoNotOptimize(&issuer);
      }
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * certs.size()));
}

template <bool kNames>
void BindReadOpenSSL(benchmark::State& state) {
  const auto& certs = Bundle();
  char text[256];
  for (auto _ : state) {
    for (const std::string& der : certs) {
      const auto* p = reinterpret_cast<const unsigned char*>(der.data());
      X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
      X509_NAME* subject = X509_get_subject_name(x);
      X509_NAME* issuer = X509_get_issuer_name(x);
      benchmark::DoNotOptimize(X509_get0_notBefore(x));
      benchmark::DoNotOptimize(X509_get0_notAfter(x));
      benchmark::DoNotOptimize(X509_get0_pubkey(x));
      if constexpr (kNames) {
        benchmark::DoNotOptimize(
            X509_NAME_get_text_by_NID(subject, NID_commonName, text, sizeof text));
        benchmark::DoNotOptimize(
            X509_NAME_get_text_by_NID(issuer, NID_commonName, text, sizeof text));
      } else {
        benchmark::DoNotOptimize(subject);
        benchmark::DoNotOptimize(issuer);
      }
      X509_free(x);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * certs.size()));
}

BENCHMARK(BindRead<false>)->Name("bind-read/halvex");
BENCHMARK(BindReadOpenSSL<false>)->Name("bind-read/openssl");
BENCHMARK(BindRead<true>)->Name("bind-read-names/halvex");
BENCHMARK(BindReadOpenSSL<true>)->Name("bind-read-names/openssl");

}  // namespace
