// Binding parsed certificates to the typed wrappers and reading the fields
// a certificate store reads first, over every certificate of the system's
// CA bundle (one operation binds the whole bundle once):
//
//   bind-read        typed ReadOnly parse + TCertificate + subject, issuer,
//                    both validity times (as calendar times) and the key's
//                    wrapper, against d2i_X509 + X509_get_subject_name,
//                    X509_get_issuer_name, X509_get0_notBefore/notAfter and
//                    X509_get0_pubkey (which d2i_X509 decoded already);
//   bind-read-names  the same plus the subject's and issuer's common name
//                    as text, against X509_NAME_get_text_by_NID on both.
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/asn1/ca_bundle.h"
#include "bench/common/ratio.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/asn1/wrappers/asn1_wrappers.h"

namespace {

using halvex::ASN1Ref;
using vellmark::bench::Keep;
using vellmark::bench::TBody;

const std::vector<std::string>& Bundle() {
  static const bool started = [] {
    halvex::InitASN1Modules();
    halvex::InstallValueConversions();
    return true;
  }();
  (void)started;
  return halvex::bench::CABundle();
}

TBody BindRead(bool names) {
  const auto& certs = Bundle();
  auto type = std::make_shared<ASN1Ref>(halvex::NewTypedNode("Certificate"));
  return [&certs, type, names](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      for (const std::string& der : certs) {
        ASN1Ref node = ASN1Ref::Create();
        node->CopyTypeInfo(type->get(), false);
        node->SetReadOnly(true);
        halvex::ASN1FromString(der, node);
        halvex::TCertificate cert(nullptr, node.get());
        halvex::TName& subject = cert.Subject();
        halvex::TName& issuer = cert.Issuer();
        halvex::TValidity& validity = cert.Validity();
        auto* not_before = dynamic_cast<halvex::TUTCTime*>(validity.NotBefore().Selected());
        auto* not_after = dynamic_cast<halvex::TUTCTime*>(validity.NotAfter().Selected());
        if (not_before == nullptr || not_after == nullptr) vellmark::bench::Fail("no validity");
        Keep(not_before->Time());
        Keep(not_after->Time());
        Keep(cert.SubjectPublicKeyInfo().SubjectPublicKey().Selected());
        if (names) {
          Keep(subject.CommonName());
          Keep(issuer.CommonName());
        } else {
          Keep(&subject);
          Keep(&issuer);
        }
      }
    }
  };
}

TBody BindReadOpenSSL(bool names) {
  const auto& certs = Bundle();
  return [&certs, names](std::uint64_t n) {
    char text[256];
    for (std::uint64_t i = 0; i < n; ++i) {
      for (const std::string& der : certs) {
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        if (x == nullptr) vellmark::bench::Fail("d2i_X509");
        X509_NAME* subject = X509_get_subject_name(x);
        X509_NAME* issuer = X509_get_issuer_name(x);
        Keep(X509_get0_notBefore(x));
        Keep(X509_get0_notAfter(x));
        Keep(X509_get0_pubkey(x));
        if (names) {
          Keep(X509_NAME_get_text_by_NID(subject, NID_commonName, text, sizeof text));
          Keep(X509_NAME_get_text_by_NID(issuer, NID_commonName, text, sizeof text));
        } else {
          Keep(subject);
          Keep(issuer);
        }
        X509_free(x);
      }
    }
  };
}

const bool kRegistered = [] {
  vellmark::bench::TRowOptions d2i;
  d2i.Reference = "openssl d2i_X509";
  vellmark::bench::Pair(
      "bind-read", [] { return BindRead(false); }, [] { return BindReadOpenSSL(false); }, d2i);
  vellmark::bench::Pair(
      "bind-read-names", [] { return BindRead(true); }, [] { return BindReadOpenSSL(true); }, d2i);
  return true;
}();

}  // namespace
