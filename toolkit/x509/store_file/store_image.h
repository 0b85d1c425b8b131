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
// TStoreImage holds one image's octets and checks this layout by the
// elements' headers; certificates and CRLs are decoded one at a time when
// asked for (an image of 100,000 certificates is never one node tree).
// Nothing outside the image is touched, so a loader can read and check an
// image completely before it lets go of what it held. The signature is
// checked against the key of the certificate in the signer slot (no trust
// decision is made about that certificate): PKCS #1 v1.5 and PSS in the
// toolkit's encodings (a PSS signature whose mask hash differs from the
// one read is tried once more with the mask hash equal to the hash), DSA
// and ECDSA in their DER form.
//
//   TStoreImage image = TStoreImage::Read(stream);   // EInvalidStoreImage
//   image.CheckSignature();   // "Invalid format / No valid signature"
//   for (std::int32_t i = 0; i < image.CertificateCount(); ++i) use(image.Certificate(i));
#pragma once

#include <cstdint>
#include <memory>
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

// Data that is no store image (not DER, truncated, not laid out as a
// CertStore value, an element that does not decode): "Invalid store
// image: " and what is wrong.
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
  // One element from the stream's position (the rest of the stream is not
  // read); from octets; from a document decoded already (re-encoded).
  static TStoreImage Read(Stream& stream);
  static TStoreImage Decode(std::string_view der);
  static TStoreImage Of(TASN1Struct* document);

  // The image's octets, and the signed ones (certList as read).
  std::string_view Encoding() const noexcept { return *FBytes; }
  std::string_view CertListEncoding() const noexcept { return FCertList; }
  // The [0] slot as encoded, and the certificate in it (none when the slot
  // holds an empty SEQUENCE, as an image never signed does).
  std::string_view SignerSlotEncoding() const noexcept { return FSignerSlot; }
  TASN1Struct* SignerCertificate() const noexcept { return FSigner.get(); }
  // The certificates and CRLs: their encodings, and each decoded afresh
  // into a read-only tree for the caller to keep.
  std::int32_t CertificateCount() const noexcept { return std::int32_t(FCertificates.size()); }
  std::string_view CertificateEncoding(std::int32_t index) const noexcept;
  ASN1Ref Certificate(std::int32_t index) const;
  std::int32_t CRLCount() const noexcept { return std::int32_t(FCRLs.size()); }
  std::string_view CRLEncoding(std::int32_t index) const noexcept;
  ASN1Ref CRL(std::int32_t index) const;
  // The optional elements as encoded (empty when absent), the policies as
  // dotted text in list order, the S/MIME list decoded (none when absent).
  std::string_view RequiredPolicyListEncoding() const noexcept { return FRequiredList; }
  std::string_view AcceptedPolicyListEncoding() const noexcept { return FAcceptedList; }
  std::string_view SMIMECapabilityListEncoding() const noexcept { return FSMIMEList; }
  const std::vector<std::string>& RequiredPolicies() const noexcept { return FRequired; }
  const std::vector<std::string>& AcceptedPolicies() const noexcept { return FAccepted; }
  ASN1Ref SMIMECapabilityList() const;
  // signatureAlgorithm and signature as encoded.
  std::string_view SignatureAlgorithmEncoding() const noexcept { return FAlgorithm; }
  std::string_view SignatureEncoding() const noexcept { return FSignature; }

  // Whether the signature verifies under the signer slot's key.
  bool SignatureValid() const;
  // Raises EStoreImageSignature unless it does.
  void CheckSignature() const;

 private:
  explicit TStoreImage(std::string bytes);
  void CheckLayout();

  // On the heap, so that the views into it stay where they are when the
  // image moves.
  std::unique_ptr<const std::string> FBytes;
  std::string_view FCertList, FSignerSlot, FAlgorithm, FSignature;
  std::string_view FRequiredList, FAcceptedList, FSMIMEList;
  std::vector<std::string_view> FCertificates, FCRLs;
  std::vector<std::string> FRequired, FAccepted;
  ASN1Ref FSigner;
};

// Read, then CheckSignature: an image fit to replace a store's contents.
TStoreImage ReadVerifiedStoreImage(Stream& stream);

}  // namespace halvex
