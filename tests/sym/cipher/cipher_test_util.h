// Helpers shared by the cipher tests: hex conversion, OpenSSL's AES block
// function as an independent oracle, and a reader for the test vector
// files.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvex::cipher_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::string ToHex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

inline std::string ToHex(const std::string& bytes) {
  return ToHex(Bytes(bytes.begin(), bytes.end()));
}

// Deterministic test bytes.
inline Bytes Pattern(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return out;
}

struct EvpCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using EvpCtx = std::unique_ptr<EVP_CIPHER_CTX, EvpCtxDeleter>;

// Runs an OpenSSL cipher without padding over data.
inline Bytes Evp(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, const Bytes& data,
                 bool encrypt) {
  EvpCtx ctx(EVP_CIPHER_CTX_new());
  if (!EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                         encrypt ? 1 : 0)) {
    throw std::runtime_error("EVP_CipherInit_ex failed");
  }
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  Bytes out(data.size() + 32);
  int n = 0, m = 0;
  if (!EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())) ||
      !EVP_CipherFinal_ex(ctx.get(), out.data() + n, &m)) {
    throw std::runtime_error("EVP_CipherUpdate failed");
  }
  out.resize(static_cast<std::size_t>(n + m));
  return out;
}

inline const EVP_CIPHER* AesEcb(std::size_t key_size) {
  return key_size == 16   ? EVP_aes_128_ecb()
         : key_size == 24 ? EVP_aes_192_ecb()
                          : EVP_aes_256_ecb();
}

// The AES forward or inverse cipher on one block, by OpenSSL.
inline Bytes AesBlock(const Bytes& key, const Bytes& block, bool encrypt = true) {
  return Evp(AesEcb(key.size()), key, {}, block, encrypt);
}

inline Bytes Xor(const Bytes& a, const Bytes& b) {
  Bytes out(a);
  for (std::size_t i = 0; i < out.size() && i < b.size(); ++i) out[i] ^= b[i];
  return out;
}

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The test cases of a vector file of the usual JSON layout, as maps of
// their string fields ("key", "iv", "msg", "ct", "result", ...). Good
// enough for the flat test objects of those files; not a JSON parser.
inline std::vector<std::vector<std::pair<std::string, std::string>>> ReadVectorCases(
    const std::string& path) {
  const std::string text = ReadTextFile(path);
  std::vector<std::vector<std::pair<std::string, std::string>>> cases;
  std::size_t at = 0;
  while ((at = text.find("\"tcId\"", at)) != std::string::npos) {
    const std::size_t end = text.find('}', at);
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t p = at;
    while (true) {
      const std::size_t name_start = text.find('"', p);
      if (name_start == std::string::npos || name_start >= end) break;
      const std::size_t name_end = text.find('"', name_start + 1);
      const std::string name = text.substr(name_start + 1, name_end - name_start - 1);
      std::size_t v = text.find_first_not_of(" :\n\t", name_end + 1);
      if (text[v] == '"') {
        const std::size_t v_end = text.find('"', v + 1);
        fields.emplace_back(name, text.substr(v + 1, v_end - v - 1));
        p = v_end + 1;
      } else if (text[v] == '[') {
        p = text.find(']', v) + 1;
      } else {
        const std::size_t v_end = text.find_first_of(",}", v);
        fields.emplace_back(name, text.substr(v, v_end - v));
        p = v_end;
      }
    }
    cases.push_back(std::move(fields));
    at = end;
  }
  return cases;
}

inline std::string Field(const std::vector<std::pair<std::string, std::string>>& fields,
                         const std::string& name) {
  for (const auto& f : fields) {
    if (f.first == name) return f.second;
  }
  return {};
}

}  // namespace halvex::cipher_test
