// Keys for the benchmarks and timing tests, read with OpenSSL: the
// committed PEM fixtures and the integers inside OpenSSL keys.
#pragma once

#include <openssl/evp.h>

#include <string>

#include "toolkit/mp/int/mp_integer.h"

namespace halvex::bench {

// The key's integer parameter `name` (OSSL_PKEY_PARAM_...).
MPInt BNParam(EVP_PKEY* key, const char* name);
// The private key of a committed PEM fixture (path below tests/fixtures/).
EVP_PKEY* ReadFixtureKey(const std::string& relative);

}  // namespace halvex::bench
