// The certificates of the system's CA bundle (/etc/ssl/certs/*.pem, each
// file once however many links lead to it), read once for the ASN.1
// benchmarks.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "toolkit/util/pem.h"
#include "toolkit/util/stream.h"

namespace halvex::bench {

inline const std::vector<std::string>& CABundle() {
  static const std::vector<std::string> certs = [] {
    std::vector<std::string> out;
    std::set<std::filesystem::path> seen;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/etc/ssl/certs", ec)) {
      if (e.path().extension() != ".pem") continue;
      auto real = std::filesystem::canonical(e.path(), ec);
      if (ec || !seen.insert(real).second) continue;
      for (auto& block : PemDecode(ReadFileBytes(e.path().string()))) {
        out.push_back(std::move(block.bytes));
      }
    }
    return out;
  }();
  return certs;
}

}  // namespace halvex::bench
