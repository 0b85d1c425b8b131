/*
 * Reads PEM private keys with OpenSSL and turns their integer parameters into MPInt values through
 * big-endian octets.
 */
#include "bench/mp/openssl_keys.h"

#include <openssl/pem.h>

#include <fstream>
#include <iterator>

#include "toolkit/mp/int/mp_convert.h"

namespace halvex::bench {

MPInt BNParam(EVP_PKEY* key, const char* name) {
  // Starting from null makes OpenSSL allocate the number, which is freed once its bytes are copied
  // out.
  BIGNUM* b = nullptr;
  EVP_PKEY_get_bn_param(key, name, &b);
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(b)), '\0');
  BN_bn2bin(b, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(b);
  MPInt out;
  OctetsToMPInt(out.ref(), bytes.data(), bytes.size());
  return out;
}

EVP_PKEY* ReadFixtureKey(const std::string& relative) {
  std::ifstream in(std::string(VELLMARK_SOURCE_DIR) + "/tests/fixtures/" + relative);
  std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The BIO reads from pem without copying it, so pem must outlive it.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return key;
}

}  // namespace halvex::bench
