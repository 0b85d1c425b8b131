// The readable text of whole certificates: DisplayString of every field of a
// typed certificate against OpenSSL's X509_print to a memory BIO, both over
// values parsed beforehand. One operation writes the text of every
// certificate of the system's CA bundle once.
#include <openssl/bio.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/asn1/ca_bundle.h"
#include "bench/common/ratio.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"

namespace {

using halvex::ASN1Ref;
using halvex::TASN1Struct;
using vellmark::bench::Keep;
using vellmark::bench::TBody;

// One line per field: its name and its value's text (the readable form of
// a whole certificate, as X509_print gives OpenSSL's).
void AppendText(TASN1Struct& node, std::u16string& out, int depth = 0) {
  out.append(static_cast<std::size_t>(depth), u' ');
  out.append(node.VarName().begin(), node.VarName().end());
  if (node.Constructed()) {
    out += u'\n';
    for (std::int32_t i = 0; i < node.ItemCount(); ++i) AppendText(*node.Items(i), out, depth + 1);
    return;
  }
  out += u": ";
  try {
    out += halvex::DisplayString(node);
  } catch (const halvex::Exception&) {
    out += u"(malformed)";
  }
  out += u'\n';
}

TBody TextHalvex() {
  halvex::InitASN1();
  halvex::InitASN1Modules();
  halvex::InstallValueConversions();
  ASN1Ref type = halvex::NewTypedNode("Certificate");
  auto certs = std::make_shared<std::vector<ASN1Ref>>();
  for (const std::string& der : halvex::bench::CABundle()) {
    ASN1Ref node = ASN1Ref::Create();
    node->CopyTypeInfo(type.get(), false);
    node->SetReadOnly(true);
    halvex::ASN1FromString(der, node);
    certs->push_back(std::move(node));
  }
  return [certs](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      for (ASN1Ref& cert : *certs) {
        std::u16string text;
        AppendText(*cert, text);
        Keep(text.size());
      }
    }
  };
}

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};

TBody TextOpenSSL() {
  auto certs = std::make_shared<std::vector<std::unique_ptr<X509, X509Free>>>();
  for (const std::string& der : halvex::bench::CABundle()) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    certs->emplace_back(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  }
  return [certs](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      for (auto& x : *certs) {
        BIO* bio = BIO_new(BIO_s_mem());
        X509_print(bio, x.get());
        char* data = nullptr;
        Keep(BIO_get_mem_data(bio, &data));
        BIO_free(bio);
      }
    }
  };
}

const bool kRegistered = [] {
  vellmark::bench::TRowOptions print;
  print.Reference = "openssl X509_print";
  vellmark::bench::Pair("certificate-text", TextHalvex, TextOpenSSL, print);
  return true;
}();

}  // namespace
