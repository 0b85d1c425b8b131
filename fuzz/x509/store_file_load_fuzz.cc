// Store image loading (toolkit/x509/store_file): arbitrary bytes read as a
// store image. Reading either raises (what is no DER or no CertStore value)
// or gives an image whose every element is where its accessors say, and
// whose signature check answers without raising.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/stream.h"
#include "toolkit/x509/store_file/store_image.h"

using namespace halvex;

namespace {

bool Started() {
  InitASN1();
  InstallModuleCompiler();
  InitASN1Modules();
  InstallValueConversions();
  return true;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = Started();
  (void)started;
  MemoryStream stream(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    const TStoreImage image = TStoreImage::Read(stream);
    Check(image.CertList() == image.Document()->Items(0));
    for (std::int32_t i = 0; i < image.CertificateCount(); ++i) Check(image.Certificate(i));
    for (std::int32_t i = 0; i < image.CRLCount(); ++i) Check(image.CRL(i));
    Check(image.RequiredPolicies().size() ==
          std::size_t(image.RequiredPolicyList() ? image.RequiredPolicyList()->ItemCount() : 0));
    image.AcceptedPolicies();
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
  return 0;
}
