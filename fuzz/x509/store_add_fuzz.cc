// The trusted store (toolkit/x509/store) under arbitrary certificates and
// revocation lists: each input is a list of items added to, checked
// against or removed from a store that holds a small real chain (rsa_root
// -> rsa_ca1 of the store fixtures). After every item the store must be
// consistent: each index entry leads to the certificate it was made from
// and every stored certificate still decodes to its encoding. Nothing may
// raise but the decoder's errors on input that is no DER.
//
// An item is one control octet, a two-octet big-endian length and that
// many octets of DER: control bits 0-1 choose AddCertificate, AddCRL,
// RemoveCertificate or CheckCertificate; bit 2 explicit trust; bit 3
// allow expired.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/common/x509_start.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/x509/store/trusted_certificates.h"

using namespace halvex;

namespace {

std::string Fixture(const char* name) {
  std::ifstream file(std::string(VELLMARK_SOURCE_DIR) + "/tests/fixtures/x509/store/" + name,
                     std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  if (bytes.str().empty()) std::abort();  // the fixtures must be there
  return bytes.str();
}

struct TChain {
  std::string Root = Fixture("rsa_root.der");
  std::string CA = Fixture("rsa_ca1.der");
};

const TChain& Chain() {
  static const TChain chain = [] {
    halvex::test::StartX509Toolkit();
    return TChain{};
  }();
  return chain;
}

ASN1Ref Decode(std::string_view der) {
  ASN1Ref node = ASN1Ref::Create();
  node->SetReadOnly(true);
  ASN1FromString(der, node);
  return node;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

void Apply(TX509TrustedCertificates& store, std::uint8_t control, std::string_view der) {
  ASN1Ref node;
  try {
    node = Decode(der);
  } catch (const Exception&) {
    return;  // no DER: the decoder's error is the answer
  }
  TCertStatusCode status = crcTrusted;
  const bool trusted = control & 4, expired_ok = control & 8;
  const std::int32_t before = store.CertCount();
  switch (control & 3) {
    case 0: {
      const std::int32_t index = store.AddCertificate(node.get(), trusted, expired_ok, status);
      Check(status < kCertStatusCount);
      Check(index < store.CertCount());
      if (index >= 0) Check(store.IndexOfCert(node.get()) >= 0);
      Check(store.CertCount() == before + (status == crcOK && index == before ? 1 : 0));
      break;
    }
    case 1: {
      const std::int32_t index = store.AddCRL(node.get(), status);
      Check(status < kCertStatusCount && index < store.CRLCount());
      break;
    }
    case 2:
      store.RemoveCertificate(node.get());
      Check(store.IndexOfCert(node.get()) == -1);
      break;
    default:
      store.CheckCertificate(node.get(), trusted, expired_ok, status);
      Check(store.CertCount() == before);
  }
  ASN1Ref issuer, list;
  store.FindIssuer(node.get(), issuer);
  store.FindCRLIssuer(node.get(), issuer);
  store.GetCRLs(node.get(), list);
  Check(store.ContentsConsistent());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TChain& chain = Chain();
  TX509TrustedCertificates store;
  TDateTime instant = 0;
  TryEncodeDateTime(TCalendarTime{2030, 6, 1, 0, 0, 0, 0}, instant);
  store.SetValidationTime(instant);
  TCertStatusCode status;
  store.AddCertificate(Decode(chain.Root).get(), true, false, status);
  Check(status == crcOK);
  store.AddCertificate(Decode(chain.CA).get(), false, false, status);
  Check(status == crcOK);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (int items = 0; input.size() >= 3 && items < 8; ++items) {
    const auto control = std::uint8_t(input[0]);
    const std::size_t length = std::size_t(std::uint8_t(input[1])) << 8 | std::uint8_t(input[2]);
    input.remove_prefix(3);
    const std::string_view der = input.substr(0, length);
    input.remove_prefix(der.size());
    Apply(store, control, der);
  }
  // The image the store makes reads back into the same contents.
  TX509TrustedCertificates copy;
  copy.LoadDocument(store.StoreDocument().get());
  Check(copy.CertCount() == store.CertCount() && copy.CRLCount() == store.CRLCount());
  Check(copy.ContentsConsistent());
  return 0;
}
