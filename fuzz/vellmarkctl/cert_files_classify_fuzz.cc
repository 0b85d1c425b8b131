// Fuzzes the reading of certificate and request files: any bytes either
// give encodings and no problem, or a problem and none; every encoding
// given, read again as a file of its own, gives itself back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vellmarkctl/cert_files.h"

namespace {

using Reader = std::vector<std::string> (*)(std::string_view, std::string&);

void Check(Reader read, std::string_view bytes) {
  std::string problem;
  const std::vector<std::string> encodings = read(bytes, problem);
  if (encodings.empty() == problem.empty()) std::abort();
  for (const std::string& der : encodings) {
    std::string again_problem;
    const std::vector<std::string> again = read(der, again_problem);
    if (!again_problem.empty() || again.size() != 1 || again[0] != der) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Check(vellmark::ctl::CertificatesIn, bytes);
  Check(vellmark::ctl::RequestsIn, bytes);
  return 0;
}
