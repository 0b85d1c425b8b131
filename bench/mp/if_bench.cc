// RSA-2048 and RSA-4096 signing (CRT) and verification (e = 65537) with
// PKCS #1 v1.5 and PSS, against OpenSSL's EVP_PKEY_sign / EVP_PKEY_verify
// on the same keys and the same 32-byte SHA-256 digest. Each operation is
// one signature operation from a digest (the hashing is left out of both);
// rows are named "rsa2048-verify-pkcs1". PSS salts come from a Yarrow
// generator, as in use. Both sides sign in constant time (OpenSSL with
// blinding on top), and both check each CRT result with E before it leaves.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/mp/signature_bench.h"
#include "toolkit/mp/if/if.h"
#include "toolkit/mp/int/mp.h"

namespace {

using namespace halvex;
using halvex::bench::UseYarrowNonces;
using vellmark::bench::Keep;
using vellmark::bench::TBody;
using Bytes = std::vector<std::uint8_t>;

std::string Fixture(const std::string& name) {
  return std::string(VELLMARK_SOURCE_DIR) + "/tests/fixtures/mp/if/" + name;
}

// Parses with an alphabet of the sixteen upper-case hex digits, the form in which the fixture's
// numbers are passed in.
MPInt HexInt(const std::string& hex) {
  MPInt x;
  BaseToMPInt(x.ref(), 16, "0123456789ABCDEF", hex);
  return x;
}

// One RSA key in three forms. A null openssl pointer means the entry is not loaded yet, which is
// the test KeysFor makes.
struct Keys {
  TIFPrivateKey priv;
  TIFPublicKey pub;
  EVP_PKEY* openssl = nullptr;
};

// The fixture keys, loaded once for the whole run.
Keys& KeysFor(int bits) {
  // References into a std::map stay valid when other sizes are added, and the map lives until the
  // program ends. The benchmark bodies rely on this when they hold a Keys& across calls.
  static std::map<int, Keys> cache;
  Keys& k = cache[bits];
  if (k.openssl != nullptr) return k;
  const std::string base = "rsa" + std::to_string(bits);
  std::ifstream in(Fixture(base + ".txt"));
  std::map<std::string, std::string> c;
  std::string name, value;
  while (in >> name >> value) c[name] = value;
  // The private key gets the CRT values and E, but neither N nor D.
  k.priv.Scheme = ifRSA1;
  k.priv.Representation = krCRT;
  k.priv.P = HexInt(c["p"]);
  k.priv.Q = HexInt(c["q"]);
  k.priv.DP = HexInt(c["dp"]);
  k.priv.DQ = HexInt(c["dq"]);
  k.priv.QInv = HexInt(c["qinv"]);
  k.priv.E = HexInt(c["e"]);  // each signature checked with E, as OpenSSL checks its own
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

// Hashed on the first call and kept, so repeated signing and verifying do not pay for the hash
// again.
const Bytes& Digest() {
  static const Bytes digest = [] {
    const std::string d = DigestOf(haSHA256, "benchmark message");
    return Bytes(d.begin(), d.end());
  }();
  return digest;
}

// EMSA4 is the PSS encoding and EMSA3 the PKCS #1 v1.5 one.
TIFEncoding EncodingOf(bool pss) { return pss ? ieEMSA4 : ieEMSA3; }

Bytes HalvexSign(Keys& k, bool pss) {
  // Room for more than the largest key here needs: RSA-4096 gives 512 bytes. The buffer is then
  // cut to the length the signer returns.
  Bytes sig(1024);
  sig.resize(IFSSASignDigest(k.priv, Digest().data(), Digest().size(), false, sig.size(),
                             sig.data(), EncodingOf(pss), haSHA256, haSHA256));
  return sig;
}

// The caller owns the context. The init call has to come first, because OpenSSL accepts the digest
// and padding settings only for an operation already chosen.
EVP_PKEY_CTX* OpenSslContext(Keys& k, bool sign, bool pss) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k.openssl, nullptr);
  if (sign) {
    EVP_PKEY_sign_init(ctx);
  } else {
    EVP_PKEY_verify_init(ctx);
  }
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
  EVP_PKEY_CTX_set_rsa_padding(ctx, pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING);
  // OpenSSL takes a salt length only once PSS padding is set. A digest-length salt is 32 bytes for
  // SHA-256.
  if (pss) {
    EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, RSA_PSS_SALTLEN_DIGEST);
    EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256());
  }
  return ctx;
}

TBody HalvexSignBody(int bits, bool pss) {
  UseYarrowNonces();
  Keys& k = KeysFor(bits);
  return [&k, pss](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) Keep(HalvexSign(k, pss));
  };
}

// The context is set up once, outside the loop, and the shared pointer keeps it alive as long as
// the body.
TBody OpenSslSignBody(int bits, bool pss) {
  Keys& k = KeysFor(bits);
  std::shared_ptr<EVP_PKEY_CTX> ctx(OpenSslContext(k, true, pss), EVP_PKEY_CTX_free);
  const auto size = std::size_t(EVP_PKEY_get_size(k.openssl));
  return [ctx, size](std::uint64_t n) {
    Bytes sig(size);
    for (std::uint64_t i = 0; i < n; ++i) {
      // EVP_PKEY_sign reads the capacity from length and overwrites it with the signature's size,
      // so it is set again for each signature.
      std::size_t length = sig.size();
      EVP_PKEY_sign(ctx.get(), sig.data(), &length, Digest().data(), Digest().size());
      Keep(sig.data());
    }
  };
}

// The signature is made during setup, so the returned body contains verification alone.
TBody HalvexVerifyBody(int bits, bool pss) {
  UseYarrowNonces();
  Keys& k = KeysFor(bits);
  auto sig = std::make_shared<Bytes>(HalvexSign(k, pss));
  return [&k, sig, pss](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!IFSSAVerifyDigest(k.pub, Digest().data(), Digest().size(), false, EncodingOf(pss),
                             haSHA256, haSHA256, sig->size(), sig->data())) {
        vellmark::bench::Fail("signature rejected");
        return;
      }
    }
  };
}

TBody OpenSslVerifyBody(int bits, bool pss) {
  UseYarrowNonces();
  Keys& k = KeysFor(bits);
  // OpenSSL wants an RSA signature as long as the modulus. If ours came out shorter, zero bytes go
  // in front, which leaves the value unchanged: 255 bytes become 256 for RSA-2048.
  auto sig = std::make_shared<Bytes>(HalvexSign(k, pss));
  while (sig->size() < std::size_t(EVP_PKEY_get_size(k.openssl))) sig->insert(sig->begin(), 0);
  std::shared_ptr<EVP_PKEY_CTX> ctx(OpenSslContext(k, false, pss), EVP_PKEY_CTX_free);
  return [ctx, sig](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      if (EVP_PKEY_verify(ctx.get(), sig->data(), sig->size(), Digest().data(), Digest().size()) !=
          1) {
        vellmark::bench::Fail("OpenSSL rejected the signature");
        return;
      }
    }
  };
}

// Runs during static initialization and registers eight pairs: two sizes, two paddings, signing
// and verifying. The lambdas copy bits and pss, since the loop variables are gone when they are
// called, and the keys are loaded only then.
const bool kRegistered = [] {
  for (int bits : {2048, 4096}) {
    for (bool pss : {false, true}) {
      const std::string name = "rsa" + std::to_string(bits);
      const std::string pad = pss ? "pss" : "pkcs1";
      vellmark::bench::Pair(
          name + "-sign-" + pad, [bits, pss] { return HalvexSignBody(bits, pss); },
          [bits, pss] { return OpenSslSignBody(bits, pss); });
      vellmark::bench::Pair(
          name + "-verify-" + pad, [bits, pss] { return HalvexVerifyBody(bits, pss); },
          [bits, pss] { return OpenSslVerifyBody(bits, pss); });
    }
  }
  return true;
}();

}  // namespace
