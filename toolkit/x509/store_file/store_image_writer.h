// Writing signed store images: what the manager program writes into a
// store folder's "User.scl", for tools and tests (the store itself only
// reads images).
//
// The certList is assembled from the encodings given, signed with the
// private key of the signer certificate's subject in the toolkit's
// encodings (RSA PKCS #1 v1.5 as ieEMSA3, DSA and ECDSA with DER
// signatures), and wrapped with its signatureAlgorithm and signature:
//
//   TStoreImageContents contents;
//   contents.SignerCertificate = ReadFileBytes("signer.der");
//   contents.Certificates = {root_der, leaf_der};
//   contents.RequiredPolicies = {"1.3.6.1.4.1.99999.1"};
//   TStoreImageKey key;
//   LoadIFPrivateKey(ReadKeyFile(pem), key.RSA);
//   key.Kind = TStoreImageKey::kRSA;
//   std::string image = WriteStoreImage(contents, key);
//
// RSA keys are of the plain scheme (ifRSA1, as LoadIFPrivateKey leaves
// them). DSA and ECDSA need the global random source (their nonces).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "toolkit/mp/dl/dl_types.h"
#include "toolkit/mp/ec/ec_types.h"
#include "toolkit/mp/if/if_types.h"
#include "toolkit/sym/hash/hash.h"

namespace halvex {

struct TStoreImageContents {
  std::string SignerCertificate;          // DER of the signer slot's certificate
  std::vector<std::string> Certificates;  // DER, in index order
  std::vector<std::string> CRLs;          // DER, in index order
  // Dotted text; a list is written ([1], [2]) only when it is not empty.
  std::vector<std::string> RequiredPolicies;
  std::vector<std::string> AcceptedPolicies;
  // [3], written when not empty: the MD5 digest (16 octets) of a
  // certificate's encoding and the DER of its SET OF AlgorithmIdentifier.
  std::vector<std::pair<std::string, std::string>> SMIMECapabilities;
};

// The signer's private key, of one of three kinds, and the hash to sign
// with (SHA-1, SHA-224, SHA-256, SHA-384 or SHA-512).
struct TStoreImageKey {
  enum TKind { kRSA, kDSA, kECDSA };
  TKind Kind = kRSA;
  THashAlgorithm Hash = haSHA256;
  TIFPrivateKey RSA;
  TDLPrivateKey DSA;
  TECPrivateKey EC;
};

// The certList's DER.
std::string WriteCertList(const TStoreImageContents& contents);
// The signed image. Raises Exception for a hash the key's kind has no
// signature identifier for, or a key the signature scheme refuses.
std::string WriteStoreImage(const TStoreImageContents& contents, const TStoreImageKey& key);

}  // namespace halvex
