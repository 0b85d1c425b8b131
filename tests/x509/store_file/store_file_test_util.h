// What the store file tests share: the fixture files, the signer keys read
// as the key-file reader reads them, and OpenSSL's check of a signature
// over a certList.
#pragma once

#include <string>
#include <vector>

#include "toolkit/x509/store_file/store_image_writer.h"

namespace halvex::test {

// tests/fixtures/x509/store_file/<name>.
std::string StoreFixture(const std::string& name);

// The key of fixture <name>.key for signing images, with hash.
TStoreImageKey FixtureKey(const std::string& name, TStoreImageKey::TKind kind, THashAlgorithm hash);

// The contents every fixture image carries: root, leaf and ecdh_leaf, the
// CRL, the required policy 1.3.6.1.4.1.99999.1 and the accepted policies
// .1 and .2 of that arc; signer: fixture <signer>.der.
TStoreImageContents FixtureContents(const std::string& signer);

// OpenSSL's verdict on signature over message under the public key of the
// DER certificate signer (RSA PKCS #1 v1.5, DSA, ECDSA), with the digest
// named ("sha1", "sha256"). RSA signatures shorter than the modulus are
// padded with leading zeros first.
bool OpenSslVerifies(const std::string& signer, const std::string& digest,
                     const std::string& message, std::string signature);

}  // namespace halvex::test
