// Certificate reading and signature checks over the system's CA bundle,
// against OpenSSL (one operation covers every certificate once):
//
//   verify-roots       every self-issued root's self-signature:
//                      CheckCertificateSignature on the parsed tree (the key
//                      read from the tree each time) against X509_verify on
//                      the parsed X509 (its key object made at parse time);
//   verify-roots/key   the same with our keys read beforehand;
//   read-fields        subject and issuer (as records), validity, key usage,
//                      basic constraints and the subjectAltName GeneralNames
//                      from parsed trees, against the X509 getters
//                      (X509_get_subject_name, X509_get_issuer_name,
//                      X509_get0_notBefore/notAfter with ASN1_TIME_to_tm,
//                      X509_get_key_usage) and X509_get_ext_d2i for basic
//                      constraints and subjectAltName;
//   parse-and-read     the same reads from DER, against d2i_X509 and the
//                      same getters.
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/common/ratio.h"
#include "tests/common/ca_bundle.h"
#include "tests/common/x509_start.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_general_names.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/cert/cert_signature.h"

namespace {

using namespace halvex;
using vellmark::bench::Fail;
using vellmark::bench::Keep;
using vellmark::bench::TBody;

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

void Start() { halvex::test::StartX509Toolkit(); }

std::vector<std::string> BundleDer() {
  std::vector<std::string> out;
  for (const test::BundleCert& c : test::Bundle()) out.push_back(c.der);
  return out;
}

ASN1Ref Parse(const std::string& der) {
  ASN1Ref node = ASN1Ref::Create();
  node->SetReadOnly(true);
  ASN1FromString(der, node);
  return node;
}

X509Ptr OpenSslParse(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return X509Ptr(d2i_X509(nullptr, &p, long(der.size())));
}

// The self-issued roots, as trees and as X509 objects.
struct Roots {
  std::vector<ASN1Ref> Ours;
  std::vector<X509Ptr> Theirs;
};

const Roots& BundleRoots() {
  static const Roots roots = [] {
    Start();
    Roots r;
    for (const std::string& der : BundleDer()) {
      ASN1Ref cert = Parse(der);
      if (!IsIssuerCandidate(cert.get(), cert.get())) continue;
      r.Ours.push_back(std::move(cert));
      r.Theirs.push_back(OpenSslParse(der));
    }
    return r;
  }();
  return roots;
}

TBody VerifyOurs() {
  const Roots& roots = BundleRoots();
  return [&roots](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i)
      for (const ASN1Ref& cert : roots.Ours)
        if (CheckCertificateSignature(cert.get(), cert.get()) != TSignatureCheck::kValid)
          Fail("a root's self-signature does not verify");
  };
}

TBody VerifyOursWithKeys() {
  const Roots& roots = BundleRoots();
  auto keys = std::make_shared<std::vector<TSignerKey>>(roots.Ours.size());
  for (std::size_t i = 0; i < roots.Ours.size(); ++i)
    ExtractSignerKey(roots.Ours[i].get(), (*keys)[i]);
  return [&roots, keys](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < roots.Ours.size(); ++j)
        if (CheckCertificateSignatureWithKey(roots.Ours[j].get(), (*keys)[j]) !=
            TSignatureCheck::kValid)
          Fail("a root's self-signature does not verify");
  };
}

TBody VerifyTheirs() {
  const Roots& roots = BundleRoots();
  return [&roots](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i)
      for (const X509Ptr& cert : roots.Theirs)
        if (X509_verify(cert.get(), X509_get0_pubkey(cert.get())) != 1)
          Fail("X509_verify refuses a root");
  };
}

// The reads of one certificate on our side.
void ReadOurs(TASN1Struct* cert) {
  TX501Name subject, issuer;
  ExtractSubject(cert, subject, false, u'/');
  ExtractIssuer(cert, issuer, false, u'/');
  TDateTime before = 0, after = 0;
  ExtractValidity(cert, before, after);
  Keep(ExtractKeyUsage(cert));
  Keep(ExtractBasicConstraints(cert));
  TX509Extension ext;
  TX509GeneralNames names;
  if (FindExtension(cert, "2.5.29.17", ext) == 0) InterpretGeneralNames(ext.extnValue.get(), names);
  Keep(subject);
  Keep(issuer);
  Keep(before + after);
  Keep(names);
}

void ReadTheirs(X509* cert) {
  Keep(X509_get_subject_name(cert));
  Keep(X509_get_issuer_name(cert));
  std::tm before{}, after{};
  ASN1_TIME_to_tm(X509_get0_notBefore(cert), &before);
  ASN1_TIME_to_tm(X509_get0_notAfter(cert), &after);
  Keep(before);
  Keep(after);
  Keep(X509_get_key_usage(cert));
  BASIC_CONSTRAINTS_free(static_cast<BASIC_CONSTRAINTS*>(
      X509_get_ext_d2i(cert, NID_basic_constraints, nullptr, nullptr)));
  GENERAL_NAMES_free(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
}

TBody ReadFieldsOurs() {
  Start();
  auto certs = std::make_shared<std::vector<ASN1Ref>>();
  for (const std::string& der : BundleDer()) certs->push_back(Parse(der));
  return [certs](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i)
      for (const ASN1Ref& cert : *certs) ReadOurs(cert.get());
  };
}

TBody ReadFieldsTheirs() {
  auto certs = std::make_shared<std::vector<X509Ptr>>();
  for (const std::string& der : BundleDer()) certs->push_back(OpenSslParse(der));
  return [certs](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i)
      for (const X509Ptr& cert : *certs) ReadTheirs(cert.get());
  };
}

TBody ParseAndReadOurs() {
  Start();
  auto certs = std::make_shared<std::vector<std::string>>(BundleDer());
  return [certs](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i)
      for (const std::string& der : *certs) ReadOurs(Parse(der).get());
  };
}

TBody ParseAndReadTheirs() {
  auto certs = std::make_shared<std::vector<std::string>>(BundleDer());
  return [certs](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i)
      for (const std::string& der : *certs) ReadTheirs(OpenSslParse(der).get());
  };
}

const bool kRegistered = [] {
  vellmark::bench::Pair("verify-roots", VerifyOurs, VerifyTheirs);
  vellmark::bench::Pair("verify-roots/key", VerifyOursWithKeys, VerifyTheirs);
  vellmark::bench::Pair("read-fields", ReadFieldsOurs, ReadFieldsTheirs);
  vellmark::bench::Pair("parse-and-read", ParseAndReadOurs, ParseAndReadTheirs);
  return true;
}();

}  // namespace
