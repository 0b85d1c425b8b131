// The system's CA bundle as test input: every certificate of the ".pem"
// files in /etc/ssl/certs (Debian's ca-certificates), each file once,
// sorted by path.
#pragma once

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "toolkit/util/pem.h"
#include "toolkit/util/stream.h"

namespace halvex::test {

struct BundleCert {
  std::string path;
  std::string der;
};

inline std::vector<BundleCert> LoadBundle() {
  std::vector<BundleCert> certs;
  std::set<std::filesystem::path> seen;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/etc/ssl/certs", ec)) {
    if (entry.path().extension() != ".pem") continue;
    auto real = std::filesystem::canonical(entry.path(), ec);
    if (ec || !seen.insert(real).second) continue;
    for (PemBlock& block : PemDecode(ReadFileBytes(entry.path().string()))) {
      certs.push_back({entry.path().string(), std::move(block.bytes)});
    }
  }
  std::sort(certs.begin(), certs.end(),
            [](const BundleCert& a, const BundleCert& b) { return a.path < b.path; });
  return certs;
}

inline const std::vector<BundleCert>& Bundle() {
  static const std::vector<BundleCert> bundle = LoadBundle();
  return bundle;
}

}  // namespace halvex::test
