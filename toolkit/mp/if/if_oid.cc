// RSA signature algorithm identifiers.
#include "toolkit/mp/if/if_oid.h"

#include "toolkit/util/exception.h"

namespace halvex {
namespace {

// One table serves both directions of the translation. Going from hash to text stops at the first
// row with that hash, and going from text to hash compares the dotted strings, so several
// identifiers can lead to one hash while a hash gives back one identifier.
struct TOIDHash {
  const char* Text;
  THashAlgorithm Hash;
};

// The first entry for each hash is the one RSASignatureOID gives.
constexpr TOIDHash kOIDs[] = {
    {"1.2.840.113549.1.1.5", haSHA1},
    {"1.2.840.113549.1.1.4", haMD5},
    {"1.2.840.113549.1.1.11", haSHA256},
    {"1.2.840.113549.1.1.12", haSHA384},
    {"1.2.840.113549.1.1.13", haSHA512},
    {"1.2.840.113549.1.1.2", haMD2},
    {"1.3.14.3.2.29", haSHA1},
    {"1.3.14.3.2.25", haMD5},
    {"1.3.14.3.2.24", haMD2},
};

}  // namespace

std::string RSASignatureOID(THashAlgorithm Hash) {
  for (const TOIDHash& entry : kOIDs) {
    if (entry.Hash == Hash) return entry.Text;
  }
  throw Exception("Algorithm not supported");
}

bool RSASignatureOIDToHash(std::string_view Text, THashAlgorithm& Hash) noexcept {
  for (const TOIDHash& entry : kOIDs) {
    // The whole text has to match: "1.2.840.113549.1.1.1" does not hit the row ending in ".11".
    if (Text == entry.Text) {
      Hash = entry.Hash;
      return true;
    }
  }
  return false;
}

}  // namespace halvex
