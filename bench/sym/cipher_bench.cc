// Cipher throughput side by side with OpenSSL's EVP ciphers, on 1 KiB and
// 16 KiB buffers. Each operation encrypts (or decrypts) one buffer in
// place on an object keyed once, continuing the stream or chain, the way
// both libraries are used for bulk data. Rows are named "aes128-ctr/16384".
//
// Key set-up ("aes128-ctr-key"): a counter-mode object keyed anew each
// operation, the way the random generator rekeys every few blocks; OpenSSL
// re-initialises its context with the new key.
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/common/ratio.h"
#include "toolkit/sym/cipher/arc4.h"
#include "toolkit/sym/cipher/rijndael.h"

namespace {

constexpr std::size_t kSizes[] = {1024, 16384};

struct Case {
  const char* name;
  const halvex::TCipherClass& (*cipher_class)();
  int key_size;
  bool decrypt;
  const char* openssl_name;
};

const Case kCases[] = {
    {"aes128-ctr", halvex::TRijndael_CTR::Class, 16, false, "AES-128-CTR"},
    {"aes256-ctr", halvex::TRijndael_CTR::Class, 32, false, "AES-256-CTR"},
    {"aes128-cbc-enc", halvex::TRijndael_CBC::Class, 16, false, "AES-128-CBC"},
    {"aes128-cbc-dec", halvex::TRijndael_CBC::Class, 16, true, "AES-128-CBC"},
    {"aes128-ecb", halvex::TRijndael_ECB::Class, 16, false, "AES-128-ECB"},
    {"aes128-cfb-enc", halvex::TRijndael_CFB::Class, 16, false, "AES-128-CFB"},
    {"aes128-cfb-dec", halvex::TRijndael_CFB::Class, 16, true, "AES-128-CFB"},
    {"aes128-ofb", halvex::TRijndael_OFB::Class, 16, false, "AES-128-OFB"},
    {"arc4", halvex::TARC4::Class, 16, false, "RC4"},
};

using vellmark::bench::TBody;

TBody Halvex(const Case& c, std::size_t size) {
  const std::vector<std::uint8_t> key(static_cast<std::size_t>(c.key_size), 0x42);
  std::shared_ptr<halvex::TCipher> cipher = c.cipher_class().Create(key.data(), c.key_size);
  auto buffer = std::make_shared<std::vector<std::uint8_t>>(size, 0x5a);
  const bool decrypt = c.decrypt;
  return [cipher, buffer, decrypt](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      if (decrypt) {
        cipher->Decrypt(buffer->data(), buffer->size());
      } else {
        cipher->Encrypt(buffer->data(), buffer->size());
      }
      vellmark::bench::Clobber();
    }
  };
}

// An OpenSSL cipher context, freed with the body.
struct OpenSslCipher {
  EVP_CIPHER* cipher = nullptr;
  EVP_CIPHER_CTX* ctx = nullptr;
  ~OpenSslCipher() {
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
  }
};

std::shared_ptr<OpenSslCipher> OpenSslContext(const char* name, const std::uint8_t* key,
                                              const std::uint8_t* iv, bool decrypt) {
  auto c = std::make_shared<OpenSslCipher>();
  c->cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  c->ctx = EVP_CIPHER_CTX_new();
  if (c->cipher == nullptr || c->ctx == nullptr ||
      !EVP_CipherInit_ex(c->ctx, c->cipher, nullptr, key, iv, decrypt ? 0 : 1)) {
    vellmark::bench::Fail("cipher not available");
    return nullptr;
  }
  EVP_CIPHER_CTX_set_padding(c->ctx, 0);
  return c;
}

TBody OpenSsl(const Case& c, std::size_t size) {
  const std::vector<std::uint8_t> key(static_cast<std::size_t>(c.key_size), 0x42);
  const std::vector<std::uint8_t> iv(16, 0);
  auto ctx = OpenSslContext(c.openssl_name, key.data(), iv.data(), c.decrypt);
  if (!ctx) return {};
  auto buffer = std::make_shared<std::vector<std::uint8_t>>(size, 0x5a);
  return [ctx, buffer](std::uint64_t n) {
    int out = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      EVP_CipherUpdate(ctx->ctx, buffer->data(), &out, buffer->data(),
                       static_cast<int>(buffer->size()));
      vellmark::bench::Clobber();
    }
  };
}

struct KeyCase {
  const char* name;
  int key_size;
  const char* openssl_name;
};

const KeyCase kKeyCases[] = {
    {"aes128-ctr-key", 16, "AES-128-CTR"},
    {"aes192-ctr-key", 24, "AES-192-CTR"},
    {"aes256-ctr-key", 32, "AES-256-CTR"},
};

// Each operation's key is the previous operation's keystream block, so the
// set-ups form one dependent chain in both libraries.
TBody HalvexKey(const KeyCase& c) {
  auto key =
      std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(c.key_size), 0x42);
  auto cipher = std::make_shared<halvex::TRijndael_CTR>(key->data(), c.key_size);
  const int size = c.key_size;
  return [key, cipher, size](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      cipher->Rekey(key->data(), size);
      cipher->Encrypt(key->data(), 16);
    }
  };
}

TBody OpenSslKey(const KeyCase& c) {
  auto key =
      std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(c.key_size), 0x42);
  auto ctx = OpenSslContext(c.openssl_name, key->data(), nullptr, false);
  if (!ctx) return {};
  return [key, ctx](std::uint64_t n) {
    int out = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      EVP_EncryptInit_ex(ctx->ctx, nullptr, nullptr, key->data(), nullptr);
      EVP_EncryptUpdate(ctx->ctx, key->data(), &out, key->data(), 16);
    }
  };
}

const bool kRegistered = [] {
  // RC4 lives in OpenSSL's legacy provider; keep the default one too.
  OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER_load(nullptr, "default");
  for (const Case& c : kCases) {
    for (std::size_t size : kSizes) {
      vellmark::bench::TRowOptions options;
      options.BytesPerOp = static_cast<double>(size);
      vellmark::bench::Pair(
          std::string(c.name) + "/" + std::to_string(size), [&c, size] { return Halvex(c, size); },
          [&c, size] { return OpenSsl(c, size); }, options);
    }
  }
  for (const KeyCase& c : kKeyCases) {
    vellmark::bench::Pair(
        c.name, [&c] { return HalvexKey(c); }, [&c] { return OpenSslKey(c); });
  }
  return true;
}();

}  // namespace
