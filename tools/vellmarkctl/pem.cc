/*
 * Wraps DER as PEM through the toolkit and cuts back-to-back DER into its elements by reading each
 * tag and length.
 */
#include "tools/vellmarkctl/pem.h"

#include <stdexcept>

#include "toolkit/util/pem.h"

namespace vellmark::ctl {

std::string ToPem(const std::string& der, const char* label) {
  return halvex::PemEncode(der, label);
}

std::vector<std::string> SplitDerSequence(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes.at(i)); };
  while (pos < bytes.size()) {
    std::size_t p = pos + 1;
    if ((at(pos) & 0x1F) == 0x1F) {
      while (at(p) & 0x80) ++p;
      ++p;
    }
    std::size_t length = at(p++);
    // With the high bit set, the low seven bits count the length bytes that follow: 82 01 0A means
    // two bytes, 0x010A, so 266 bytes of content.
    if (length & 0x80) {
      std::size_t count = length & 0x7F;
      if (count > 4) throw std::runtime_error("malformed certificate list");
      length = 0;
      for (std::size_t i = 0; i < count; ++i) length = (length << 8) | at(p++);
    }
    if (p + length > bytes.size()) throw std::runtime_error("malformed certificate list");
    out.push_back(bytes.substr(pos, p + length - pos));
    pos = p + length;
  }
  return out;
}

}  // namespace vellmark::ctl
