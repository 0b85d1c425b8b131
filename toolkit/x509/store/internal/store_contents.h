// Everything a trusted store holds, in one object so that a load can build
// a fresh one and swap it in whole: the certificates with their indexes,
// the revocation lists, and the rest of the store image (signer slot,
// policy lists, S/MIME capabilities, signature).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/x509/store/internal/certificate_list.h"
#include "toolkit/x509/store/internal/crl_list.h"

namespace halvex::store_detail {

struct TStoreContents {
  TCertificateList Certificates;
  TCRLList CRLs;
  // The certList elements other than the two lists, as encoded: the [0]
  // signer slot and the optional [1], [2], [3] lists.
  std::string SignerSlot;
  std::string RequiredPolicies;
  std::string AcceptedPolicies;
  std::string SMIMECapabilities;
  std::string SignatureAlgorithm;
  std::string Signature;
  // The S/MIME list decoded, for FindSMIMECapabilities (none when absent).
  ASN1Ref SMIMEList;

  // An empty store: a signer slot holding one empty SEQUENCE.
  TStoreContents();
  // The CertStore image these contents make.
  std::string Image() const;
};

}  // namespace halvex::store_detail
