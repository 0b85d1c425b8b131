// Signing revocation lists: the signing rules of TCertificateList (the
// typed CertificateList of toolkit/asn1/wrappers), and the signers that
// RevokeCertificate hands a new CRL to.
//
// With the rules installed, the signing and verification routines of
// toolkit/x509/cert/cert_signing.h work on revocation lists as they do on
// certificates, in the RFC 8017 forms other implementations check:
//
//   InstallCRLSigning();                          // once, at start-up
//   TCertificateList list(nullptr, crl.get());
//   TCertificate ca(nullptr, ca_node.get());
//   if (SignWithRSAKey(list, ca_key, haSHA256, &ca) && VerifySignature(list, &ca)) ...
//
// The rules of TCertificateList:
//   PrepareSigning: the issuer (which must be given: a CRL cannot sign
//     itself) must not have a keyUsage without cRLSign. tbsCertList.signature
//     gets the algorithm (PKCS #1: NULL parameters; PSS: those of the
//     issuer's id-RSASSA-PSS or id-RSAES-OAEP key, else RFC 4055's
//     defaults); issuer := the issuer's subject; the issuer's
//     subjectAltName becomes issuerAltName and its subjectKeyIdentifier the
//     authorityKeyIdentifier (each replaced, or added when missing); a CRL
//     with extensions becomes version 2.
//   AlgorithmsAgree: signatureAlgorithm and tbsCertList.signature agree
//     (AlgorithmIdentifiersAgree).
//   IsIssuedBy: the certificate's keyUsage, when present, allows cRLSign; an
//     authorityKeyIdentifier of the CRL must equal the certificate's
//     subjectKeyIdentifier; the CRL's issuer must match the certificate's
//     subject (NamesMatch); issuerAltName and the certificate's
//     subjectAltName both absent or both present and equal.
#pragma once

#include <string>

#include "toolkit/asn1/wrappers/pkix_crl_wrappers.h"
#include "toolkit/mp/dl/dl_types.h"
#include "toolkit/mp/ec/ec_types.h"
#include "toolkit/mp/if/if_types.h"
#include "toolkit/sym/hash/hash.h"
#include "toolkit/x509/keys/key_file.h"

namespace halvex {

// Registers the signing rules of TCertificateList (and those of
// TCertificate). Call once at start-up, after the module texts are
// compiled; repeated calls do nothing.
void InstallCRLSigning();

// Signs a revocation list for a CA: PrepareSigning with the CA, then the
// signature. False when it cannot (the rules refuse, the key does not
// fit).
class TCRLSigner {
 public:
  virtual ~TCRLSigner() = default;
  virtual bool SignCRL(TCertificateList& crl, TCertificate& caCert) = 0;
};

// A signer over a private key: RSA (PKCS #1 v1.5 with hash, or RSASSA-PSS
// with the parameters PrepareSigning gives), DSA or ECDSA with hash. After
// signing it checks the signature under the CA certificate's key, so a key
// that does not belong to the CA signs nothing. The key is released (its
// integers wiped) with the signer.
class TPrivateKeyCRLSigner : public TCRLSigner {
 public:
  // The private key of a key file (rsaEncryption, id-dsa or
  // id-ecPublicKey); EKeyFormat for other keys and public key files.
  TPrivateKeyCRLSigner(const TKeyFile& file, THashAlgorithm hash, bool pss = false);
  bool SignCRL(TCertificateList& crl, TCertificate& caCert) override;

 private:
  int FKind = 0;  // PublicKeyKind: 1 RSA, 2 DSA, 3 EC
  THashAlgorithm FHash;
  bool FPSS;
  TIFPrivateKey FRSA;
  TDLPrivateKey FDL;
  TECPrivateKey FEC;
};

}  // namespace halvex
