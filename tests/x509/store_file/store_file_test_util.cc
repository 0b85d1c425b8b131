/*
 * Supplies the store image tests with fixture bytes, signing keys and image contents, and with a
 * signature check made by OpenSSL instead of the toolkit under test. FixtureContents and
 * FixtureKey give the image writer its two inputs; both must name the same signer, or the
 * certificate in the image will not match the key that signed it. OpenSslVerifies then judges the
 * signature independently.
 */
#include "tests/x509/store_file/store_file_test_util.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "tests/common/files.h"
#include "tests/common/openssl_x509.h"
#include "toolkit/x509/keys/key_file.h"

namespace halvex::test {

std::string StoreFixture(const std::string& name) {
  return ReadFile(FixturePath("x509/store_file/" + name));
}

TStoreImageKey FixtureKey(const std::string& name, TStoreImageKey::TKind kind,
                          THashAlgorithm hash) {
  const TKeyFile file = ReadKeyFile(StoreFixture(name + ".key"));
  TStoreImageKey key;
  key.Kind = kind;
  key.Hash = hash;
  // Only the key member that belongs to kind is loaded; the other two keep their defaults.
  switch (kind) {
    case TStoreImageKey::kRSA: LoadIFPrivateKey(file, key.RSA); break;
    case TStoreImageKey::kDSA: LoadDLPrivateKey(file, key.DSA); break;
    case TStoreImageKey::kECDSA: LoadECPrivateKey(file, key.EC); break;
  }
  return key;
}

TStoreImageContents FixtureContents(const std::string& signer) {
  TStoreImageContents contents;
  contents.SignerCertificate = StoreFixture(signer + ".der");
  contents.Certificates = {StoreFixture("root.der"), StoreFixture("leaf.der"),
                           StoreFixture("ecdh_leaf.der")};
  contents.CRLs = {StoreFixture("root.crl")};
  contents.RequiredPolicies = {"1.3.6.1.4.1.99999.1"};
  contents.AcceptedPolicies = {"1.3.6.1.4.1.99999.1", "1.3.6.1.4.1.99999.2"};
  return contents;
}

bool OpenSslVerifies(const std::string& signer, const std::string& digest,
                     const std::string& message, std::string signature) {
  const X509Ptr cert = OpenSslCertificate(signer);
  if (!cert) return false;
  // Borrowed from cert, so it is not freed here and cert has to outlive its use.
  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  if (key == nullptr) return false;
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
    const auto size = std::size_t(EVP_PKEY_get_size(key));
    // OpenSSL refuses an RSA signature shorter than the modulus: with a 2048-bit key, 255 octets
    // get one zero in front. DSA and ECDSA signatures are DER and stay as they are.
    if (signature.size() < size) signature.insert(0, size - signature.size(), '\0');
  }
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok =
      EVP_DigestVerifyInit(ctx, nullptr, EVP_get_digestbyname(digest.c_str()), nullptr, key) == 1 &&
      EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

}  // namespace halvex::test
