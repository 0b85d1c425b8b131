// RSA keys in the files halvex sig reads (PKCS #1, PKCS #8,
// SubjectPublicKeyInfo; PEM or DER): a key or a clear error, never a crash.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "tools/halvex/key_files.h"

using namespace halvex;
using namespace halvex::cli;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const TKeyFile file = ReadKeyFile(std::string_view(reinterpret_cast<const char*>(data), size));
    TIFPublicKey pub;
    if (file.IsPrivate()) {
      TIFPrivateKey key;
      LoadIFPrivateKey(file, key, &pub);
    } else {
      LoadIFPublicKey(file, pub);
    }
  } catch (const std::exception&) {
    // A clear error is the expected outcome for most inputs.
  }
  return 0;
}
