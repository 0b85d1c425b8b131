// One item of a store's catalogue (TCertificateItem): it points at a
// stored certificate by position (CertIndex) or by the MD5 fingerprint of
// its encoding (CertId), carries the group number that decides which
// dependent stores receive it (GroupIndex), and shows what the certificate
// says of itself (names, serial, validity, key, usages, constraints, key
// identifiers), filled in when the item is bound.
//
// The descriptive properties are read-only: they change only when the
// item is bound to another certificate, and the Subject, Issuer and
// Validity objects are read-only themselves.
//
//   TCertificateItem& item = store.CertList().Add();
//   item.Subject().commonName();   // u"Alice" once bound
//   item.DisplayName();            // CN="Alice" OU="Lab"  (with a final blank)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/wrappers/key_usage.h"
#include "toolkit/x509/catalogue/catalogue_values.h"

namespace halvex {

class TCertificateCollection;

// The kind of a certificate's public key, by its algorithm (and, for EC
// keys, by the key usages).
enum TPublicKeyAlg { pkaRSA, pkaDSA, pkaECDSA, pkaDH, pkaECDH, pkaOther };

class TCertificateItem {
 public:
  explicit TCertificateItem(TCertificateCollection& collection);
  TCertificateItem(const TCertificateItem&) = delete;
  TCertificateItem& operator=(const TCertificateItem&) = delete;

  // ---- what the item points at ------------------------------------------
  // The store's index of the item's certificate: -1 when unbound, or when
  // the certificate has since been removed from the store. Setting a valid
  // index binds the item to that certificate; a larger one (or any while
  // the store is loading) is kept pending until a refresh; a negative one
  // unbinds, unless a CertId names the certificate.
  std::int32_t CertIndex() const;
  void SetCertIndex(std::int32_t index);
  // The group number (0 by default); a change makes the store export to
  // its dependents.
  std::int32_t GroupIndex() const noexcept { return FGroupIndex; }
  void SetGroupIndex(std::int32_t group);
  // The MD5 fingerprint of the certificate's encoding as 32 upper-case
  // hexadecimal digits. Set by binding; a value given by the caller is
  // taken only while the store loads (and resolved by the refresh after).
  const std::string& CertId() const noexcept { return FCertId; }
  void SetCertId(const std::string& id);
  // The bound certificate (the item's own decoded copy), or nullptr.
  TASN1Struct* Certificate() const noexcept { return FCert.get(); }
  // The certificate while the store still holds it, else nullptr.
  TASN1Struct* StoredCertificate() const;
  // Copies CertIndex (through its setter) and GroupIndex.
  void Assign(const TCertificateItem& source);

  // ---- what the certificate says (read-only) -----------------------------
  // Serial octets as upper-case hexadecimal pairs separated by one blank.
  const std::string& Serial() const noexcept { return FSerial; }
  const TMPX501Name& Subject() const noexcept { return FSubject; }
  TMPX501Name& Subject() noexcept { return FSubject; }
  const TMPX501Name& Issuer() const noexcept { return FIssuer; }
  TMPX501Name& Issuer() noexcept { return FIssuer; }
  const TMPX509Validity& Validity() const noexcept { return FValidity; }
  TMPX509Validity& Validity() noexcept { return FValidity; }
  TPublicKeyAlg PublicKeyAlg() const noexcept { return FPublicKeyAlg; }
  TKeyUsage KeyUsage() const noexcept { return FKeyUsage; }
  // One line per KeyPurposeId of extKeyUsage: its registered name, or its
  // dotted text when unknown.
  const std::vector<std::string>& ExtKeyUsage() const noexcept { return FExtKeyUsage; }
  // ExtractBasicConstraints != -1 (so a certificate without
  // basicConstraints that may sign certificates shows true, path -2).
  bool BasicCA() const noexcept { return FBasicCA; }
  std::int32_t BasicPathLenConstraint() const noexcept { return FBasicPathLenConstraint; }
  // Upper-case hexadecimal without separators.
  const std::string& SubjectKeyIdentifier() const noexcept { return FSubjectKeyIdentifier; }
  const std::string& AuthorityKeyIdentifier() const noexcept { return FAuthorityKeyIdentifier; }

  // CN="..." O="..." OU="..." for the non-empty ones, each part followed
  // by one blank; empty when all three are.
  std::string DisplayName() const;

 private:
  friend class TCertificateCollection;
  // Binds to cert (none: only lets go of the old one) and fills the
  // descriptive properties; the certificate readers' exceptions propagate.
  void Bind(ASN1Ref cert);
  // The refresh's step: CertId first, then the pending index.
  void Resolve();
  void Changed();

  TCertificateCollection& FCollection;
  ASN1Ref FCert;
  std::int32_t FGroupIndex = 0;
  std::int32_t FPendingIndex = -1;
  std::string FCertId;
  std::string FSerial;
  TMPX501Name FSubject;
  TMPX501Name FIssuer;
  TMPX509Validity FValidity;
  TPublicKeyAlg FPublicKeyAlg = pkaOther;
  TKeyUsage FKeyUsage = 0;
  std::vector<std::string> FExtKeyUsage;
  bool FBasicCA = false;
  std::int32_t FBasicPathLenConstraint = -2;
  std::string FSubjectKeyIdentifier;
  std::string FAuthorityKeyIdentifier;
};

}  // namespace halvex
