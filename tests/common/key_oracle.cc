/*
 * Uses OpenSSL to read keys and certificates and returns their parts as plain byte strings.
 * OpenSslParameter and Bytes both give big-endian numbers without leading zeros, so a value from
 * OpenSSL and one from the toolkit can be compared directly.
 */
#include "tests/common/key_oracle.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "toolkit/mp/int/mp_convert.h"

namespace halvex::test {
namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};

std::unique_ptr<X509, X509Free> ParseCertificate(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

}  // namespace

// Tries PEM private, PEM public, DER private and DER public in turn; the result holds null when
// none of them fits.
Pkey OpenSslKeyFile(const std::string& bytes) {
  const auto read_pem = [&bytes](bool private_key) {
    // Reading consumes the BIO, so each attempt opens a new one over the same bytes.
    BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
    EVP_PKEY* key = private_key ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr)
                                : PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
  };
  EVP_PKEY* key = read_pem(true);
  if (key == nullptr) key = read_pem(false);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (key == nullptr) key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(bytes.size()));
  // A d2i call may move the pointer, so it is set back to the start.
  p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (key == nullptr) key = d2i_PUBKEY(nullptr, &p, static_cast<long>(bytes.size()));
  return Pkey(key);
}

Pkey OpenSslCertificateKey(const std::string& der) {
  auto cert = ParseCertificate(der);
  // X509_get_pubkey returns a reference of its own, so the key outlives the certificate freed
  // here.
  return Pkey(cert ? X509_get_pubkey(cert.get()) : nullptr);
}

std::string OpenSslCertificateSpki(const std::string& der) {
  auto cert = ParseCertificate(der);
  if (!cert) return "";
  unsigned char* out = nullptr;
  // With out null, OpenSSL allocates the buffer; a failure gives a size of zero or less and so an
  // empty string.
  const int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &out);
  std::string spki(reinterpret_cast<char*>(out), static_cast<std::size_t>(size > 0 ? size : 0));
  OPENSSL_free(out);
  return spki;
}

std::string OpenSslParameter(EVP_PKEY* key, const char* name) {
  BIGNUM* value = nullptr;
  // "?" marks a parameter the key does not have, distinct from the empty string that a value of
  // zero gives.
  if (EVP_PKEY_get_bn_param(key, name, &value) != 1) return "?";
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(value)), '\0');
  BN_bn2bin(value, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_clear_free(value);
  return bytes;
}

std::string Bytes(PMPInteger x) {
  std::string bytes = MPIntToBase256(x);
  const std::size_t lead = bytes.find_first_not_of('\0');
  // Bytes 00 01 00 become 01 00; zero becomes "".
  return lead == std::string::npos ? "" : bytes.substr(lead);
}

}  // namespace halvex::test
