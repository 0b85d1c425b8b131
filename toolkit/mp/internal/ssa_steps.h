// The digest step shared by the DL and EC signature entry points: hash a
// message with the class of an identifier, or fail with the caller's
// "<operation>: Unsupported hash algorithm" text.
#pragma once

#include <cstddef>
#include <string>

#include "toolkit/sym/hash/hash.h"
#include "toolkit/util/wipe.h"

namespace halvex {

// The digest (held in a SecureString that wipes itself) and the class's own
// identifier. Operation names the caller in the error text.
struct TSchemeDigest {
  SecureString Digest;
  THashAlgorithm Hash;
};
TSchemeDigest DigestForScheme(THashAlgorithm Hash, const void* Message, std::size_t Length,
                              const char* Operation);

}  // namespace halvex
