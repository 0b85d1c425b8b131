// The signed store image: one store's contents as the DER of a CertStore
// value, the form of a store folder's "User.scl".
//
//   CertStore ::= SEQUENCE {
//     certList            SEQUENCE {
//       [0] signer slot:   the Certificate whose key signed the image
//       SEQUENCE OF Certificate          (in index order)
//       SEQUENCE OF CertificateList      (in index order)
//       [1] SEQUENCE OF OBJECT IDENTIFIER  required policies   OPTIONAL
//       [2] SEQUENCE OF OBJECT IDENTIFIER  accepted policies   OPTIONAL
//       [3] SEQUENCE OF SEQUENCE { md5Fingerprint OCTET STRING,
//                                  smimeCapabilities SET OF AlgorithmIdentifier }  OPTIONAL },
//     signatureAlgorithm  AlgorithmIdentifier,
//     signature           BIT STRING }   -- over the encoding of certList
//
// TStoreImage decodes one image into a tree of its own and checks this
// layout; nothing else is touched, so a loader can decode and check an
// image completely before it lets go of what it held. The signature is
// checked against the key of the certificate in the signer slot (no trust
// decision is made about that certificate): PKCS #1 v1.5 and PSS in the
// toolkit's encodings (a PSS signature whose mask hash differs from the
// one read is tried once more with the mask hash equal to the hash), DSA
// and ECDSA in their DER form.
//
//   TStoreImage image = TStoreImage::Read(stream);   // decoding and layout errors
//   image.CheckSignature();   // "Invalid format / No valid signature"
//   for (std::int32_t i = 0; i < image.CertificateCount(); ++i) use(image.Certificate(i));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/util/exception.h"

namespace halvex {

class Stream;

// The text of a store image whose signature does not verify, or whose
// signer slot holds no certificate with a usable key.
inline constexpr const char* kNoValidSignature = "Invalid format / No valid signature";

// An image that decodes but is not laid out as a CertStore value:
// "Invalid store image: " and what is wrong.
class EInvalidStoreImage : public Exception {
 public:
  using Exception::Exception;
};

// A store image whose signature does not verify (kNoValidSignature).
class EStoreImageSignature : public Exception {
 public:
  EStoreImageSignature() : Exception(kNoValidSignature) {}
};

class TStoreImage {
 public:
  // One DER element from the stream's position. Raises the DER decoder's
  // exceptions for what is no DER (a truncated file among them) and
  // EInvalidStoreImage for a wrong layout.
  static TStoreImage Read(Stream& stream);
  static TStoreImage Decode(std::string_view der);
  // A document decoded already (the layout is checked, EInvalidStoreImage).
  static TStoreImage Of(ASN1Ref document);

  // The whole CertStore value, and its certList.
  TASN1Struct* Document() const noexcept { return FDocument.get(); }
  TASN1Struct* CertList() const noexcept { return FCertList; }
  // The [0] slot, and the certificate in it (none when the slot holds an
  // empty SEQUENCE, as an image never signed does).
  TASN1Struct* SignerSlot() const noexcept { return FSignerSlot; }
  TASN1Struct* SignerCertificate() const noexcept;
  // The certificate and CRL lists.
  TASN1Struct* CertificateList() const noexcept { return FCertificates; }
  TASN1Struct* CRLList() const noexcept { return FCRLs; }
  std::int32_t CertificateCount() const noexcept;
  TASN1Struct* Certificate(std::int32_t index) const noexcept;
  std::int32_t CRLCount() const noexcept;
  TASN1Struct* CRL(std::int32_t index) const noexcept;
  // The optional elements (none when absent).
  TASN1Struct* RequiredPolicyList() const noexcept { return FRequired; }
  TASN1Struct* AcceptedPolicyList() const noexcept { return FAccepted; }
  TASN1Struct* SMIMECapabilityList() const noexcept { return FSMIME; }
  // The policies as dotted text, in list order.
  std::vector<std::string> RequiredPolicies() const;
  std::vector<std::string> AcceptedPolicies() const;

  // Whether the signature verifies under the signer slot's key.
  bool SignatureValid() const;
  // Raises EStoreImageSignature unless it does.
  void CheckSignature() const;

 private:
  explicit TStoreImage(ASN1Ref document);
  void CheckLayout();

  ASN1Ref FDocument;
  TASN1Struct* FCertList = nullptr;
  TASN1Struct* FSignerSlot = nullptr;
  TASN1Struct* FCertificates = nullptr;
  TASN1Struct* FCRLs = nullptr;
  TASN1Struct* FRequired = nullptr;
  TASN1Struct* FAccepted = nullptr;
  TASN1Struct* FSMIME = nullptr;
};

// Read, then CheckSignature: an image fit to replace a store's contents.
TStoreImage ReadVerifiedStoreImage(Stream& stream);

}  // namespace halvex
