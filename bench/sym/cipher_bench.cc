// Cipher throughput side by side with OpenSSL's EVP ciphers, on 1 KiB and
// 16 KiB buffers. Each iteration encrypts (or decrypts) one buffer in
// place on an object keyed once, continuing the stream or chain, the way
// both libraries are used for bulk data. Names follow
// "aes128-ctr/halvex/16384" and "aes128-ctr/openssl/16384", so the shared
// main prints the ratios.
//
// Key set-up ("aes128-ctr-key/halvex/1"): a counter-mode object keyed
// anew each iteration, the way the random generator rekeys every few
// blocks; OpenSSL re-initialises its context with the new key.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <string>
#include <vector>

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
    {"aes128-cfb", halvex::TRijndael_CFB::Class, 16, false, "AES-128-CFB"},
    {"aes128-ofb", halvex::TRijndael_OFB::Class, 16, false, "AES-128-OFB"},
    {"arc4", halvex::TARC4::Class, 16, false, "RC4"},
};

void Halvex(benchmark::State& state, const Case& c, std::size_t size) {
  const std::vector<std::uint8_t> key(static_cast<std::size_t>(c.key_size), 0x42);
  std::unique_ptr<halvex::TCipher> cipher = c.cipher_class().Create(key.data(), c.key_size);
  std::vector<std::uint8_t> buffer(size, 0x5a);
  for (auto _ : state) {
    if (c.decrypt) {
      cipher->Decrypt(buffer.data(), size);
    } else {
      cipher->Encrypt(buffer.data(), size);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void OpenSsl(benchmark::State& state, const Case& c, std::size_t size) {
  const std::vector<std::uint8_t> key(static_cast<std::size_t>(c.key_size), 0x42);
  const std::vector<std::uint8_t> iv(16, 0);
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, c.openssl_name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (cipher == nullptr || ctx == nullptr ||
      !EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.data(), c.decrypt ? 0 : 1)) {
    state.SkipWithError("cipher not available");
  } else {
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<std::uint8_t> buffer(size, 0x5a);
    int out = 0;
    for (auto _ : state) {
      EVP_CipherUpdate(ctx, buffer.data(), &out, buffer.data(), static_cast<int>(size));
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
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

// Each iteration's key is the previous iteration's keystream block, so
// the set-ups form one dependent chain in both libraries.
void HalvexKey(benchmark::State& state, const KeyCase& c) {
  std::vector<std::uint8_t> key(static_cast<std::size_t>(c.key_size), 0x42);
  halvex::TRijndael_CTR cipher(key.data(), c.key_size);
  for (auto _ : state) {
    cipher.Rekey(key.data(), c.key_size);
    cipher.Encrypt(key.data(), 16);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void OpenSslKey(benchmark::State& state, const KeyCase& c) {
  std::vector<std::uint8_t> key(static_cast<std::size_t>(c.key_size), 0x42);
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, c.openssl_name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (cipher == nullptr || ctx == nullptr ||
      !EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr)) {
    state.SkipWithError("cipher not available");
  } else {
    int out = 0;
    for (auto _ : state) {
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nullptr);
      EVP_EncryptUpdate(ctx, key.data(), &out, key.data(), 16);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
}

bool RegisterAll() {
  // RC4 lives in OpenSSL's legacy provider; keep the default one too.
  OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER_load(nullptr, "default");
  for (const Case& c : kCases) {
    for (std::size_t size : kSizes) {
      const std::string args = std::to_string(size);
      const std::string name = c.name;
      benchmark::RegisterBenchmark((name + "/halvex/" + args).c_str(), Halvex, c, size);
      benchmark::RegisterBenchmark((name + "/openssl/" + args).c_str(), OpenSsl, c, size);
    }
  }
  for (const KeyCase& c : kKeyCases) {
    const std::string name = c.name;
    benchmark::RegisterBenchmark((name + "/halvex/1").c_str(), HalvexKey, c);
    benchmark::RegisterBenchmark((name + "/openssl/1").c_str(), OpenSslKey, c);
  }
  return true;
}

const bool kRegistered = RegisterAll();

}  // namespace
