// SubjectPublicKeyInfo as a certificate brings it (public_key_info.h):
// arbitrary DER gives a key record or EKeyFormat, never a crash or another
// error, for each of the three public-key loaders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "toolkit/x509/keys/public_key_info.h"

using namespace halvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const TPublicKeyInfo info =
        ReadPublicKeyInfo(std::string_view(reinterpret_cast<const char*>(data), size));
    if (info.AlgorithmOID == kOidRsaEncryption) {
      TIFPublicKey key;
      LoadIFPublicKey(info, key);
    } else if (info.AlgorithmOID == kOidDsa) {
      TDLPublicKey key;
      LoadDLPublicKey(info, key);
    } else {
      TECPublicKey key;  // also the refusal of an unknown algorithm
      LoadECPublicKey(info, key);
    }
  } catch (const EKeyFormat&) {
  } catch (const std::exception&) {
    std::abort();
  }
  return 0;
}
