// The public key of a key file, for the three algorithms alike: the public
// half of a private key file, or the SubjectPublicKeyInfo of a public one.
#pragma once

#include "toolkit/x509/keys/key_file.h"

namespace halvex::keys {

template <typename TPrivate, typename TPublic>
void LoadPublicHalf(const TKeyFile& File, TPublic& Key,
                    void (*load_private)(const TKeyFile&, TPrivate&, TPublic*),
                    void (*load_public)(const TPublicKeyInfo&, TPublic&)) {
  if (File.IsPrivate()) {
    TPrivate unused;
    load_private(File, unused, &Key);
  } else {
    load_public(File.PublicKeyInfo(), Key);
  }
}

}  // namespace halvex::keys
