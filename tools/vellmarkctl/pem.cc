#include "tools/vellmarkctl/pem.h"

#include <stdexcept>

#include "toolkit/util/base64.h"

namespace vellmark::ctl {

std::vector<std::string> DerFromFileContents(const std::string& contents) {
  if (contents.find("-----BEGIN ") == std::string::npos) return {contents};
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t begin = contents.find("-----BEGIN ", pos);
    if (begin == std::string::npos) break;
    std::size_t body = contents.find('\n', begin);
    std::size_t end = contents.find("-----END ", begin);
    if (body == std::string::npos || end == std::string::npos || end < body) {
      throw std::runtime_error("unterminated PEM block");
    }
    out.push_back(halvex::Base64Decode(std::string_view(contents).substr(body, end - body)));
    pos = end + 9;
  }
  return out;
}

std::string ToPem(const std::string& der, const char* label) {
  std::string b64 = halvex::Base64Encode(der);
  std::string out = std::string("-----BEGIN ") + label + "-----\n";
  for (std::size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END " + label + "-----\n";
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
