// Signed structures: TSigned, the base of every value that is a signed
// first element followed by signatureAlgorithm and signature (a
// certificate, a revocation list, a store file), and TCertificate.
//
// TCertificate binds to a Certificate node and publishes, besides
// tbsCertificate itself, the fields callers read most (issuer, serial
// number, subject, key, validity) and the version as a number.
//
//   ASN1Ref node = NewTypedNode("Certificate");
//   node->SetReadOnly(true);
//   ASN1FromString(der, node);
//   TCertificate cert(nullptr, node.get());
//   std::u16string cn = cert.Subject().CommonName();
//   cert.SerialNumber().SetValue("4242");    // re-encodes only the serial
#pragma once

#include <cstdint>

#include "toolkit/asn1/wrappers/asn1_wrapper.h"

namespace halvex {

class TAlgorithmIdentifier;
class TBitString;
class TIntegerWrapper;
class TName;
class TSubjectPublicKeyInfo;
class TTbscertificate;
class TValidity;

class TSigned : public TASNConstructedWrapper {
 public:
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;

  TAlgorithmIdentifier& SignatureAlgorithm() const;
  void SetSignatureAlgorithm(const TAlgorithmIdentifier& Value);
  TBitString& Signature() const;
  void SetSignature(const TBitString& Value);

 protected:
  // Child 0 (the signed value) is given its class by the derived class.
  TSigned(TASNCustomWrapper* AOwner, TASN1Struct* AData, TASN1Struct* ATemplate);
};

class TCertificate : public TSigned {
 public:
  explicit TCertificate(TASNCustomWrapper* AOwner = nullptr, TASN1Struct* AData = nullptr,
                        TASN1Struct* ATemplate = nullptr);
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;

  TTbscertificate& TbsCertificate() const;
  void SetTbsCertificate(const TTbscertificate& Value);
  // The fields of tbsCertificate.
  TName& Issuer() const;
  void SetIssuer(const TName& Value);
  TIntegerWrapper& SerialNumber() const;
  void SetSerialNumber(const TIntegerWrapper& Value);
  TName& Subject() const;
  void SetSubject(const TName& Value);
  TSubjectPublicKeyInfo& SubjectPublicKeyInfo() const;
  void SetSubjectPublicKeyInfo(const TSubjectPublicKeyInfo& Value);
  TValidity& Validity() const;
  void SetValidity(const TValidity& Value);
  // 1, 2 or 3: the version field plus one (1 when the field is absent).
  std::int32_t Version() const;
  void SetVersion(std::int32_t Value);
};

}  // namespace halvex
