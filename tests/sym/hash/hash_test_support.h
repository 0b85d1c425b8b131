// Helpers shared by the digest tests: hex conversion and the list of every
// algorithm (OpenSSL's side is hash_openssl_oracle.h).
#pragma once

#include <string>
#include <string_view>

#include "tests/common/hex.h"
#include "toolkit/sym/hash/hash.h"

namespace halvex::test {

inline std::string Hex(std::string_view bytes) { return BytesToHex(bytes); }

constexpr THashAlgorithm kAllAlgorithms[] = {haSHA1,   haMD5,    haRipeMD160, haSHA256,
                                             haSHA384, haSHA512, haMD2,       haSHA224};

}  // namespace halvex::test
