// RSA-2048 and RSA-4096 signing (CRT) and verification (e = 65537) with
// PKCS #1 v1.5 and PSS, against OpenSSL's EVP_PKEY_sign / EVP_PKEY_verify
// on the same keys and the same 32-byte SHA-256 digest. Each iteration is
// one signature operation from a digest (the hashing is left out of both).
// Names follow "rsa2048-verify-pkcs1/halvex" and ".../openssl", so the
// shared main prints the ratios.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "toolkit/mp/if/if.h"
#include "toolkit/mp/int/mp.h"

namespace {

using namespace halvex;
using Bytes = std::vector<std::uint8_t>;

std::string Fixture(const std::string& name) {
  return std::string(VELLMARK_SOURCE_DIR) + "/tests/fixtures/mp/if/" + name;
}

MPInt HexInt(const std::string& hex) {
  MPInt x;
  BaseToMPInt(x.ref(), 16, "0123456789ABCDEF", hex);
  return x;
}

struct Keys {
  TIFPrivateKey priv;
  TIFPublicKey pub;
  EVP_PKEY* openssl = nullptr;
};

// The fixture keys, loaded once for the whole run.
Keys& KeysFor(int bits) {
  static std::map<int, Keys> cache;
  Keys& k = cache[bits];
  if (k.openssl != nullptr) return k;
  const std::string base = "rsa" + std::to_string(bits);
  std::ifstream in(Fixture(base + ".txt"));
  std::map<std::string, std::string> c;
  std::string name, value;
  while (in >> name >> value) c[name] = value;
  k.priv.Scheme = ifRSA1;
  k.priv.Representation = krCRT;
  k.priv.P = HexInt(c["p"]);
  k.priv.Q = HexInt(c["q"]);
  k.priv.DP = HexInt(c["dp"]);
  k.priv.DQ = HexInt(c["dq"]);
  k.priv.QInv = HexInt(c["qinv"]);
  k.pub.Scheme = ifRSA1;
  k.pub.N = HexInt(c["n"]);
  k.pub.E = HexInt(c["e"]);
  FILE* f = std::fopen(Fixture(base + ".pkcs8.pem").c_str(), "r");
  if (f != nullptr) {
    k.openssl = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
  }
  return k;
}

class BenchRandom {
 public:
  BenchRandom()
      : FSource([this](std::uint8_t* out, std::size_t n) {
          for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(FEngine());
        }) {
    SetMPRandomSource(&FSource);
  }

 private:
  std::mt19937 FEngine{42};
  TMPByteRandomSource FSource;
};

const Bytes& Digest() {
  static const Bytes digest = [] {
    const std::string d = DigestOf(haSHA256, "benchmark message");
    return Bytes(d.begin(), d.end());
  }();
  return digest;
}

TIFEncoding EncodingOf(bool pss) { return pss ? ieEMSA4 : ieEMSA3; }

Bytes HalvexSign(Keys& k, bool pss) {
  Bytes sig(1024);
  sig.resize(IFSSASignDigest(k.priv, Digest().data(), Digest().size(), false, sig.size(),
                             sig.data(), EncodingOf(pss), haSHA256, haSHA256));
  return sig;
}

EVP_PKEY_CTX* OpenSslContext(Keys& k, bool sign, bool pss) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k.openssl, nullptr);
  if (sign) {
    EVP_PKEY_sign_init(ctx);
  } else {
    EVP_PKEY_verify_init(ctx);
  }
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
  EVP_PKEY_CTX_set_rsa_padding(ctx, pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING);
  if (pss) {
    EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, RSA_PSS_SALTLEN_DIGEST);
    EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256());
  }
  return ctx;
}

void Sign(benchmark::State& state, int bits, bool pss, bool openssl) {
  static BenchRandom random;
  Keys& k = KeysFor(bits);
  if (openssl) {
    EVP_PKEY_CTX* ctx = OpenSslContext(k, true, pss);
    Bytes sig(std::size_t(EVP_PKEY_get_size(k.openssl)));
    for (auto _ : state) {
      std::size_t length = sig.size();
      EVP_PKEY_sign(ctx, sig.data(), &length, Digest().data(), Digest().size());
      benchmark::DoNotOptimize(sig.data());
    }
    EVP_PKEY_CTX_free(ctx);
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(HalvexSign(k, pss));
  }
}

void Verify(benchmark::State& state, int bits, bool pss, bool openssl) {
  static BenchRandom random;
  Keys& k = KeysFor(bits);
  Bytes sig = HalvexSign(k, pss);
  if (openssl) {
    while (sig.size() < std::size_t(EVP_PKEY_get_size(k.openssl))) sig.insert(sig.begin(), 0);
    EVP_PKEY_CTX* ctx = OpenSslContext(k, false, pss);
    for (auto _ : state) {
      if (EVP_PKEY_verify(ctx, sig.data(), sig.size(), Digest().data(), Digest().size()) != 1)
        state.SkipWithError("OpenSSL rejected the signature");
    }
    EVP_PKEY_CTX_free(ctx);
  } else {
    for (auto _ : state) {
      if (!IFSSAVerifyDigest(k.pub, Digest().data(), Digest().size(), false, EncodingOf(pss),
                             haSHA256, haSHA256, sig.size(), sig.data()))
        state.SkipWithError("signature rejected");
    }
  }
}

void Register() {
  for (int bits : {2048, 4096}) {
    for (bool pss : {false, true}) {
      for (const char* op : {"sign", "verify"}) {
        for (bool openssl : {false, true}) {
          const std::string name = "rsa" + std::to_string(bits) + "-" + op + "-" +
                                   (pss ? "pss" : "pkcs1") + (openssl ? "/openssl" : "/halvex");
          auto* fn = std::string(op) == "sign" ? Sign : Verify;
          benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
            fn(s, bits, pss, openssl);
          })->Unit(benchmark::kMicrosecond);
        }
      }
    }
  }
}

const int kRegistered = (Register(), 0);

}  // namespace
