// OpenSSL's EVP digest for a hash identifier: the independent oracle of the
// digest, signature and key tests.
#pragma once

#include <openssl/evp.h>

#include "toolkit/sym/hash/hash.h"

namespace halvex::test {

// The EVP digest of the same algorithm; nullptr for MD2, which the
// installed OpenSSL does not provide, and for identifiers without a digest.
const EVP_MD* OpenSslDigest(THashAlgorithm algorithm);

}  // namespace halvex::test
