// Signing and verifying typed signed values: certificates (TCertificate),
// revocation lists (TCertificateList) and the store file, over the
// wrappers of toolkit/asn1/wrappers.
//
// Every signing operation asks the value's PrepareSigning first (which
// refuses an issuer that may not sign, and gives the value the issuer's
// name and key identifiers), writes the algorithm into signatureAlgorithm,
// signs the DER of the first element and stores the signature as the BIT
// STRING's contents. Certificates and revocation lists are signed in the
// RFC 8017 forms other implementations check (PKCS #1 v1.5 with the
// standard DigestInfo, PSS with the BC trailer, signatures of the modulus
// length); other signed values (the store file) in the toolkit's own
// ieEMSA3/ieEMSA4. Without an issuer a certificate signs itself.
//
//   InstallCertificateSigning();                  // once, at start-up
//   TCertificate cert(nullptr, node.get());
//   TCertificate ca(nullptr, ca_node.get());
//   if (SignWithRSAKey(cert, ca_key, haSHA256, &ca) && VerifySignature(cert, &ca)) ...
//
// The rules of TCertificate (PrepareSigning, AlgorithmsAgree, IsIssuedBy)
// are registered by InstallCertificateSigning:
//   PrepareSigning: the issuer must have basicConstraints with cA TRUE and,
//     when it has keyUsage, keyCertSign. tbsCertificate.signature gets the
//     algorithm (PKCS #1: NULL parameters; PSS: the hash, mask function and
//     salt length of the issuer's id-RSASSA-PSS or id-RSAES-OAEP key
//     parameters, refused for other issuer keys); issuer := the issuer's
//     subject; the issuer's subjectAltName becomes issuerAltName and its
//     subjectKeyIdentifier the authorityKeyIdentifier (each added when
//     missing); a certificate with extensions becomes version 3.
//   AlgorithmsAgree: signatureAlgorithm and tbsCertificate.signature
//     agree (AlgorithmIdentifiersAgree).
//   IsIssuedBy: the issuer's keyUsage, when present, allows keyCertSign;
//     the issuer has a critical basicConstraints with cA TRUE; a CA
//     certificate that is not self-issued needs an issuer whose
//     pathLenConstraint, when present, is at least 1; the certificate's
//     names satisfy the issuer's nameConstraints (cert_name_constraints.h;
//     not for a self-issued certificate); an authorityKeyIdentifier must
//     equal the issuer's subjectKeyIdentifier; the issuer Name must match
//     the issuer's subject (NamesMatch); issuerAltName and the issuer's
//     subjectAltName both absent or both present and equal.
#pragma once

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/wrappers/signed_wrappers.h"
#include "toolkit/mp/dl/dl_types.h"
#include "toolkit/mp/ec/ec_types.h"
#include "toolkit/mp/if/if_types.h"
#include "toolkit/x509/cert/cert_signature.h"

namespace halvex {

// Registers the signing rules of TCertificate. Call once at start-up,
// after the module texts are compiled; repeated calls do nothing.
void InstallCertificateSigning();

// The keys a signature may be checked with (the interface
// {FB92AB94-509E-4507-9780-DF4F7754F42F}). Each of the three answers true
// and fills the record when it holds a key of that kind; Verify asks for
// an RSA key, then a discrete-log key, then an elliptic-curve key.
class TKeyProvider {
 public:
  virtual ~TKeyProvider() = default;
  virtual bool RSAPublicKey(TIFPublicKey& key) const = 0;
  virtual bool DLPublicKey(TDLPublicKey& key) const = 0;
  virtual bool ECPublicKey(TECPublicKey& key) const = 0;
  // The key as a signer key: the first of the three it delivers. A
  // certificate's provider gives its key with the algorithm's
  // restrictions (an id-RSASSA-PSS key checks PSS signatures only).
  virtual bool SignerKey(TSignerKey& key) const;
};

// The key provider of a certificate, over its subjectPublicKeyInfo.
class TCertificateKeyProvider : public TKeyProvider {
 public:
  explicit TCertificateKeyProvider(const TASN1Struct* certificate) : FCertificate(certificate) {}
  bool RSAPublicKey(TIFPublicKey& key) const override;
  bool DLPublicKey(TDLPublicKey& key) const override;
  bool ECPublicKey(TECPublicKey& key) const override;
  bool SignerKey(TSignerKey& key) const override;

 private:
  const TASN1Struct* FCertificate;
};

// PKCS #1 v1.5 with hash (SHA-224 included); false for a hash without a
// signature identifier (RIPEMD-160) or when PrepareSigning refuses.
bool SignWithRSAKey(TSigned& value, const TIFPrivateKey& key, THashAlgorithm hash,
                    TCertificate* issuer = nullptr);
bool SignWithRSAKey(TSigned& value, const TIFPrivateKey& key, THashAlgorithm hash,
                    TASN1Struct& issuerCertificate);
// RSASSA-PSS with the parameters PrepareSigning gives (a hash it does not
// know signs with SHA-1).
bool SignWithPSSKey(TSigned& value, const TIFPrivateKey& key, TCertificate* issuer = nullptr);
bool SignWithPSSKey(TSigned& value, const TIFPrivateKey& key, TASN1Struct& issuerCertificate);
// DSA (id-dsa-with-sha1) or Nyberg-Rueppel (id-nr-with-sha1) by the key's
// scheme; ECDSA (ecdsa-with-SHA1). With another hash, DSA and ECDSA use
// the identifiers of RFC 5758 (dsa-with-sha224/256, ecdsa-with-SHA224 ...
// SHA512); Nyberg-Rueppel has SHA-1 only.
bool SignWithDLKey(TSigned& value, const TDLPrivateKey& key, TCertificate* issuer = nullptr,
                   THashAlgorithm hash = haSHA1);
bool SignWithDLKey(TSigned& value, const TDLPrivateKey& key, TASN1Struct& issuerCertificate,
                   THashAlgorithm hash = haSHA1);
bool SignWithECKey(TSigned& value, const TECPrivateKey& key, TCertificate* issuer = nullptr,
                   THashAlgorithm hash = haSHA1);
bool SignWithECKey(TSigned& value, const TECPrivateKey& key, TASN1Struct& issuerCertificate,
                   THashAlgorithm hash = haSHA1);

// The signature under the provider's key: the algorithm copies must agree,
// the algorithm must suit the key (as CheckSignature requires).
bool Verify(const TSigned& value, const TKeyProvider& keys);
// With an issuer: value.IsIssuedBy(issuer) and the issuer's key; without:
// a certificate's own key (a self-signed certificate). False for other
// values without an issuer.
bool VerifySignature(const TSigned& value, const TCertificate* issuer);

}  // namespace halvex
