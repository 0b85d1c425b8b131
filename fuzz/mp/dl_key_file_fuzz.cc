// The key-file reader of halvex sig: PEM or DER of any shape gives a key
// or a clear error, never a crash.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "toolkit/util/exception.h"
#include "tools/halvex/key_files.h"

using namespace halvex;
using namespace halvex::cli;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const TKeyFile file = ReadKeyFile(std::string_view(reinterpret_cast<const char*>(data), size));
    if (file.AlgorithmOID == kOidEcPublicKey) {
      TECPublicKey pub;
      LoadECPublicKey(file, pub);
    } else if (file.AlgorithmOID == kOidDsa) {
      TDLPublicKey pub;
      LoadDLPublicKey(file, pub);
    }
  } catch (const std::exception&) {
    // A clear error is the expected outcome for most inputs.
  }
  return 0;
}
