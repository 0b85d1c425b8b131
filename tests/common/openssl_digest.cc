/*
 * Maps each hash identifier it knows to OpenSSL's own digest object, which is shared and constant,
 * so callers use the pointer without freeing it.
 */
#include "tests/common/openssl_digest.h"

namespace halvex::test {

const EVP_MD* OpenSslDigest(THashAlgorithm algorithm) {
  switch (algorithm) {
    case haSHA1: return EVP_sha1();
    case haMD5: return EVP_md5();
    case haRipeMD160: return EVP_ripemd160();
    case haSHA256: return EVP_sha256();
    case haSHA384: return EVP_sha384();
    case haSHA512: return EVP_sha512();
    case haSHA224: return EVP_sha224();
    default: return nullptr;
  }
}

}  // namespace halvex::test
