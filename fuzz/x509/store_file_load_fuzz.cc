// Store image loading (toolkit/x509/store_file): arbitrary bytes read as a
// store image, then loaded into a trusted store that holds a baseline
// image, program-set policies and a catalogue item. Reading either raises
// (what is no DER or no CertStore value) or gives an image whose every
// element is where its accessors say, and whose signature check answers
// without raising. The load either takes the new image whole (its
// signature verifies and the store holds exactly its certificates) or
// leaves the store exactly as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/common/x509_start.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/stream.h"
#include "toolkit/x509/catalogue/certificate_collection.h"
#include "toolkit/x509/store/trusted_certificates.h"
#include "toolkit/x509/store_file/store_image.h"

using namespace halvex;

namespace {

// The baseline's one certificate (a P-256 self-signed certificate).
const char kCertificateHex[] =
    "308201783082011da0030201020214094e7b43419fa25ea8578b8c88a3affe06b6b4e6300a06"
    "082a8648ce3d040302301a3118301606035504030c0f53746f7265205369676e657220454330"
    "20170d3236313232313230303931325a180f32313236313132373230303931325a301a311830"
    "1606035504030c0f53746f7265205369676e65722045433059301306072a8648ce3d02010608"
    "2a8648ce3d03010703420004db567a3bef44c2e031e1dfae54dcf847368d313e4d36034b1ee8"
    "9e16d8d6f11625fdac57f0e953d2aafbd2baf107102593f46b71b3556cf5dc6fe686a289ed8d"
    "a33f303d300c0603551d130101ff04023000300e0603551d0f0101ff040403020780301d0603"
    "551d0e04160414f986b404e80fb370b4bc107e0b3dbf8ae165f887300a06082a8648ce3d0403"
    "020349003046022100f1ab78959efb10250a3b436efae75380439d8512884d14a37437030ee8"
    "1975fa022100e1f7704d59d62f5484b5dd793270317c06b2f8820d8c2443e2afaa07039393cd";

bool Started() { return halvex::test::StartX509Toolkit(); }

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string Tlv(std::uint8_t tag, std::string_view body) {
  return std::string(1, char(tag)) + EncodeLength(std::int32_t(body.size())) + std::string(body);
}

// What a load may change.
struct TState {
  std::vector<std::string> Certificates, Required, Accepted;
  std::int32_t CRLs = 0, Items = 0, ItemIndex = 0;
  bool Modified = false;
  bool operator==(const TState&) const = default;
};

TState StateOf(TX509TrustedCertificates& store) {
  TState s;
  for (std::int32_t i = 0; i < store.CertCount(); ++i)
    s.Certificates.emplace_back(store.CertificateEncoding(i));
  s.Required = store.RequiredPolicies();
  s.Accepted = store.AcceptedPolicies();
  s.CRLs = store.CRLCount();
  s.Items = store.CertList().Count();
  s.ItemIndex = s.Items > 0 ? store.CertList().Items(0).CertIndex() : -2;
  s.Modified = store.Modified();
  return s;
}

void CheckImage(std::string_view bytes) {
  MemoryStream stream(bytes);
  try {
    const TStoreImage image = TStoreImage::Read(stream);
    Check(image.Encoding().size() <= bytes.size());
    Check(image.CertListEncoding().data() > image.Encoding().data());
    for (std::int32_t i = 0; i < image.CertificateCount(); ++i) {
      try {
        Check(image.Certificate(i).get() != nullptr);
      } catch (const EInvalidStoreImage&) {
      }
    }
    for (std::int32_t i = 0; i < image.CRLCount(); ++i) Check(!image.CRLEncoding(i).empty());
    if (image.RequiredPolicyListEncoding().empty()) Check(image.RequiredPolicies().empty());
    const bool valid = image.SignatureValid();
    try {
      image.CheckSignature();
      Check(valid);
    } catch (const EStoreImageSignature&) {
      Check(!valid);
    }
  } catch (const Exception&) {
    // Not a store image: refused with an error.
  }
}

void CheckLoad(std::string_view bytes) {
  TX509TrustedCertificates store;
  store.SetLeastKeyBitSize(0);
  const std::string cert = HexToOctets(kCertificateHex);
  ASN1Ref baseline = ASN1Ref::Create();
  ASN1FromString(Tlv(0x30, Tlv(0x30, Tlv(0xA0, Tlv(0x30, "")) + Tlv(0x30, cert) + Tlv(0x30, "")) +
                               Tlv(0x30, "") + Tlv(0x03, std::string(1, '\0'))),
                 baseline);
  store.LoadDocument(baseline.get());
  store.SetRequiredPolicies({"1.2.3"});
  store.CertList().Add();
  const TState before = StateOf(store);
  MemoryStream stream(bytes);
  bool loaded = false;
  try {
    store.LoadFromStream(stream);
    loaded = true;
  } catch (const std::exception&) {
  }
  Check(store.ContentsConsistent());
  if (!loaded) {
    Check(StateOf(store) == before);
    return;
  }
  const TStoreImage image = TStoreImage::Decode(bytes);
  Check(image.SignatureValid());
  Check(store.CertCount() == image.CertificateCount());
  Check(store.CRLCount() == image.CRLCount());
  Check(store.CertList().Count() == 0);
  Check(!store.Modified());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = Started();
  (void)started;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckImage(bytes);
  CheckLoad(bytes);
  return 0;
}
