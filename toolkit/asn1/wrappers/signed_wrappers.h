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
//
// Signing and verification (toolkit/x509/cert/cert_signing.h) ask the
// signed value three questions whose answers depend on its class:
// PrepareSigning (may this issuer sign it with that algorithm; the value
// takes the issuer's name and key identifiers), AlgorithmsAgree (do the
// algorithm copies agree) and IsIssuedBy. The certificate layer, which
// knows the rules, registers them per wrapper class at start-up
// (TSigningRules). A class without registered rules (the store file) has
// nothing to prepare and no algorithm copy to disagree with, and is
// issued by nobody.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/asn1/wrappers/asn1_wrapper.h"

namespace halvex {

class TAlgorithmIdentifier;
class TBitString;
class TCertificate;
class TIntegerWrapper;
class TName;
class TSigned;
class TSubjectPublicKeyInfo;
class TTbscertificate;
class TValidity;

// The signing rules of one class of signed values and its descendants.
class TSigningRules {
 public:
  virtual ~TSigningRules() = default;
  virtual bool PrepareSigning(TSigned& Value, TCertificate*& IssuerCert,
                              const std::string& AlgorithmOID, ASN1Ref& Parameters) = 0;
  virtual bool AlgorithmsAgree(const TSigned& Value) = 0;
  virtual bool IsIssuedBy(const TSigned& Value, const TCertificate& IssuerCert) = 0;
};

// Registers the rules of wrappers of class cls (the nearest registered
// class of a value's class chain applies); nullptr withdraws them. The
// object must stay alive while it is registered; register at start-up.
void RegisterSigningRules(const TWrapperClass& cls, TSigningRules* rules);
TSigningRules* SigningRulesOf(const TWrapperClass& cls);

class TSigned : public TASNConstructedWrapper {
 public:
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;

  TAlgorithmIdentifier& SignatureAlgorithm() const;
  void SetSignatureAlgorithm(const TAlgorithmIdentifier& Value);
  TBitString& Signature() const;
  void SetSignature(const TBitString& Value);

  // The questions of signing, answered by the class's registered rules
  // (without any: true, true, false). PrepareSigning: IssuerCert (none: the
  // value itself, where that makes sense) may sign with AlgorithmOID;
  // Parameters receives the algorithm parameters to write.
  virtual bool PrepareSigning(TCertificate*& IssuerCert, const std::string& AlgorithmOID,
                              ASN1Ref& Parameters);
  virtual bool AlgorithmsAgree() const;
  virtual bool IsIssuedBy(const TCertificate& IssuerCert) const;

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
