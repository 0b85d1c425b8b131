/*
 * Builds signed X.509 certificates with OpenSSL from a seed and a wanted size. The first request
 * loads the CA certificate, its key and the subjects' public key into one shared read-only object;
 * a certificate is then filled in, signed with that key and returned as DER. The size is reached
 * by measuring an unpadded certificate once and filling the difference with comment text.
 * Unreadable fixtures and refused extensions, signatures or encodings throw std::runtime_error.
 */
#include "tests/common/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

#include "tests/common/files.h"

namespace halvex::test {

namespace {

struct Free {
  void operator()(X509* x) const { X509_free(x); }
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
};

// The CA's certificate and key and the subjects' public key, read once.
struct TIssuer {
  std::string CADer = ReadFile(FixturePath("integration/test_ca.der"));
  std::unique_ptr<X509, Free> CA;
  std::unique_ptr<EVP_PKEY, Free> CAKey, SubjectKey;

  TIssuer() {
    // The d2i functions move the pointer they are given past what they read, so they get this
    // separate p.
    const auto* p = reinterpret_cast<const unsigned char*>(CADer.data());
    CA.reset(d2i_X509(nullptr, &p, long(CADer.size())));
    const std::string key = ReadFile(FixturePath("integration/test_ca.key"));
    // The memory BIO reads key in place without copying, so key is declared first and outlives it.
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_mem_buf(key.data(), int(key.size())), BIO_free);
    CAKey.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    const std::string spki = ReadFile(FixturePath("integration/test_leaf_public.der"));
    p = reinterpret_cast<const unsigned char*>(spki.data());
    SubjectKey.reset(d2i_PUBKEY(nullptr, &p, long(spki.size())));
    if (!CA || !CAKey || !SubjectKey) throw std::runtime_error("test CA fixtures do not read");
  }
};

const TIssuer& Issuer() {
  // Built on the first call, once even with several threads; if loading throws, the next call
  // tries again.
  static const TIssuer issuer;
  return issuer;
}

void AddExtension(X509* x, int nid, const char* value) {
  std::unique_ptr<X509_EXTENSION, Free> ext(
      X509V3_EXT_conf_nid(nullptr, nullptr, nid, const_cast<char*>(value)));
  // X509_add_ext stores a copy, so ext still owns its extension and frees it; -1 appends at the
  // end.
  if (!ext || X509_add_ext(x, ext.get(), -1) != 1) throw std::runtime_error("extension refused");
}

std::string Make(std::uint32_t seed, std::size_t padding, bool ca) {
  const TIssuer& issuer = Issuer();
  std::unique_ptr<X509, Free> x(X509_new());
  // The field counts from zero: 2 means version 3, which extensions require.
  X509_set_version(x.get(), 2);
  // Serial numbers 0x01 0x00 0x00 0x00 0x00 + seed: positive, never 0.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(x.get()), (std::uint64_t{1} << 32) | seed);
  X509_set_issuer_name(x.get(), X509_get_subject_name(issuer.CA.get()));
  X509_NAME* subject = X509_get_subject_name(x.get());
  const std::string cn = (ca ? "test CA " : "test certificate ") + std::to_string(seed);
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Vellmark tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  ASN1_TIME_set_string_X509(X509_getm_notBefore(x.get()), "20250101000000Z");
  ASN1_TIME_set_string_X509(X509_getm_notAfter(x.get()), "20491231235959Z");
  X509_set_pubkey(x.get(), issuer.SubjectKey.get());
  AddExtension(x.get(), NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  AddExtension(x.get(), NID_key_usage,
               ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  if (padding > 0) AddExtension(x.get(), NID_netscape_comment, std::string(padding, 'v').c_str());
  // Signing comes last because the signature covers every field and extension set above.
  if (X509_sign(x.get(), issuer.CAKey.get(), EVP_sha256()) <= 0)
    throw std::runtime_error("signing refused");
  unsigned char* der = nullptr;
  const int length = i2d_X509(x.get(), &der);
  if (length <= 0) throw std::runtime_error("encoding refused");
  std::string out(reinterpret_cast<const char*>(der), std::size_t(length));
  OPENSSL_free(der);
  return out;
}

}  // namespace

std::string TestCertificate(std::uint32_t seed, std::size_t size, bool ca) {
  // The comment extension costs about 20 octets around its text.
  static const std::size_t plain = Make(0, 0, false).size();
  // With plain at 480, a leaf of 900 has own = 500 and gets 400 characters of padding; a size of
  // 500 or less gets none, which also keeps the unsigned subtraction from wrapping.
  const std::size_t own = plain + (ca ? 6 : 0) + 20;
  return Make(seed, size > own ? size - own : 0, ca);
}

const std::string& TestCACertificate() { return Issuer().CADer; }

}  // namespace halvex::test
