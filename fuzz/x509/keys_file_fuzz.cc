// The key-file reader (toolkit/x509/keys/key_file.h) on arbitrary bytes:
// PEM or DER of any shape gives a key or EKeyFormat, never a crash or
// another error. Whatever the file holds is loaded with its algorithm's
// loaders, private and public.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "toolkit/x509/keys/key_file.h"

using namespace halvex;

namespace {

void Load(const TKeyFile& file) {
  if (file.AlgorithmOID == kOidRsaEncryption) {
    TIFPublicKey pub;
    if (file.IsPrivate()) {
      TIFPrivateKey key;
      LoadIFPrivateKey(file, key, &pub);
    } else {
      LoadIFPublicKey(file, pub);
    }
  } else if (file.AlgorithmOID == kOidEcPublicKey) {
    TECPublicKey pub;
    LoadECPublicKey(file, pub);
  } else if (file.AlgorithmOID == kOidDsa) {
    TDLPublicKey pub;
    LoadDLPublicKey(file, pub);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    Load(ReadKeyFile(std::string_view(reinterpret_cast<const char*>(data), size)));
  } catch (const EKeyFormat&) {
    // The expected outcome for most inputs.
  } catch (const std::exception&) {
    std::abort();  // every failure of a key file is EKeyFormat
  }
  return 0;
}
