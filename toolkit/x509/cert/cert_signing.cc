// Signing and verifying typed signed values.
#include "toolkit/x509/cert/cert_signing.h"

#include <functional>
#include <vector>

#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/asn1/wrappers/pkix_cert_wrappers.h"
#include "toolkit/asn1/wrappers/pkix_crl_wrappers.h"
#include "toolkit/mp/dl/dl_schemes.h"
#include "toolkit/mp/ec/ec_schemes.h"
#include "toolkit/mp/if/if_signature.h"
#include "toolkit/util/wipe.h"
#include "toolkit/util/wiping_allocator.h"
#include "toolkit/x509/cert/internal/cert_layout.h"
#include "toolkit/x509/internal/cert_oids.h"
#include "toolkit/x509/internal/signing_der.h"

namespace halvex {

using namespace cert_layout;
using namespace cert_oids;

namespace {

// Signs typed values and verifies them against a key provider. The four signing functions differ
// in the algorithm identifier and in the primitive they pass as a callback; one shared routine
// prepares the value, writes the algorithm, runs the callback and stores its result. Verification
// reads the algorithm and key back and leaves the decision to CheckSignature. Both directions take
// the RSA encoding from the value's class, so a value is checked in the form it was signed in. The
// constant is the room, in octets, offered to each signature primitive.
constexpr std::size_t kSignatureBuffer = 8192;

// Certificates and revocation lists travel to other implementations and
// carry the RFC 8017 forms; what the toolkit alone reads carries its own.
TSignatureForm FormOf(const TSigned& value) {
  // The test goes by class, so a new signed type gets the toolkit's own encodings unless it is
  // named here or inherits from one of these two.
  return value.InheritsFrom(TCertificate::StaticClass()) ||
                 value.InheritsFrom(TCertificateList::StaticClass())
             ? TSignatureForm::kStandard
             : TSignatureForm::kToolkit;
}

using TSigner = std::function<std::size_t(const std::string& message, std::uint8_t* buffer)>;

// The common steps: PrepareSigning, the algorithm into signatureAlgorithm,
// the first element's DER signed, the signature into the BIT STRING.
bool Sign(TSigned& value, TCertificate* issuer, const std::string& oid, ASN1Ref& parameters,
          const TSigner& sign) {
  // An empty identifier is refused before the value is touched. PrepareSigning must come first: it
  // may rewrite the element that is signed below, and it fills parameters, which both the next
  // step and the PSS callback read.
  if (oid.empty() || !value.PrepareSigning(issuer, oid, parameters)) return false;
  signing_der::LoadField(value.SignatureAlgorithm(),
                         signing_der::AlgorithmIdentifier(oid, parameters.get()));
  // Encoded only after PrepareSigning, because a later change to the first element would no longer
  // match the signature.
  SecureString message(value.Items(0)->SaveToString());
  // The extra first octet stays 0 and becomes the BIT STRING's count of unused bits. The signature
  // is written from index 1, so one of 256 octets is stored as 257.
  std::vector<std::uint8_t, WipingAllocator<std::uint8_t>> buffer(kSignatureBuffer + 1, 0);
  const std::size_t length = sign(message.str(), buffer.data() + 1);
  value.Signature().SetValue(
      OctetsToHex({reinterpret_cast<const char*>(buffer.data()), length + 1}));
  // The algorithm and signature may differ in size from what the node held before, so the lengths
  // are recomputed once both are in place.
  value.Data()->CalculateLength();
  return true;
}

// The issuer given as a certificate node.
template <typename Fn>
bool WithIssuerNode(TASN1Struct& issuerCertificate, Fn fn) {
  // The wrapper is local, so the pointer given to fn is valid only during that call.
  TCertificate issuer(nullptr, &issuerCertificate);
  return fn(&issuer);
}

}  // namespace

// The order decides when a provider holds several keys: the first that answers true wins and the
// others are not asked. Kind stays 0 when none answers, which makes the result false.
bool TKeyProvider::SignerKey(TSignerKey& key) const {
  key = TSignerKey{};
  if (RSAPublicKey(key.RSA)) {
    key.Kind = 1;
    key.Algorithm = std::string(kRSAEncryption);
  } else if (DLPublicKey(key.DL)) {
    key.Kind = 2;
    // Any scheme other than dlNR is labelled as a DSA key, so a provider must set Scheme for
    // Nyberg-Rueppel.
    key.Algorithm = std::string(key.DL.Scheme == dlNR ? kNR : kDSA);
  } else if (ECPublicKey(key.EC)) {
    key.Kind = 3;
    key.Algorithm = std::string(key.EC.Scheme == ecNR ? kECNR : kECPublicKey);
  }
  return key.Kind != 0;
}

bool TCertificateKeyProvider::RSAPublicKey(TIFPublicKey& key) const {
  return ExtractRSAPublicKey(FCertificate, key, false) == 0;
}
bool TCertificateKeyProvider::DLPublicKey(TDLPublicKey& key) const {
  // A key whose parameters are missing also gives a nonzero result and counts as no key here.
  return ExtractDLPublicKey(FCertificate, key) == 0;
}
bool TCertificateKeyProvider::ECPublicKey(TECPublicKey& key) const {
  return ExtractECPublicKey(FCertificate, key) == 0;
}
// Replaces the base class's three questions with one read of the certificate, which keeps PSSOnly
// and the PSS restriction. The results 8, 64 and -1 all become false.
bool TCertificateKeyProvider::SignerKey(TSignerKey& key) const {
  key = TSignerKey{};
  return ExtractSignerKey(FCertificate, key) == 0;
}

bool SignWithRSAKey(TSigned& value, const TIFPrivateKey& key, THashAlgorithm hash,
                    TCertificate* issuer) {
  // A hash without an identifier yields an empty string, which Sign refuses.
  const std::string oid = signing_der::SignatureOID(TSignatureFamily::kRSAPKCS1, hash);
  const bool standard = FormOf(value) == TSignatureForm::kStandard;
  ASN1Ref parameters;
  return Sign(value, issuer, oid, parameters, [&](const std::string& m, std::uint8_t* out) {
    return standard ? RSASSAPKCS1Sign(key, m.data(), m.size(), hash, kSignatureBuffer, out)
                    : IFSSASignatureGeneration(key, m.data(), m.size(), kSignatureBuffer, out,
                                               ieEMSA3, hash, hash);
  });
}

bool SignWithPSSKey(TSigned& value, const TIFPrivateKey& key, TCertificate* issuer) {
  const bool standard = FormOf(value) == TSignatureForm::kStandard;
  ASN1Ref parameters;
  return Sign(value, issuer, std::string(kRSASSAPSS), parameters,
              [&](const std::string& m, std::uint8_t* out) {
                // This runs after PrepareSigning has filled parameters, hence the capture by
                // reference; reading them before Sign would find nothing.
                TPSSParameters pss;
                if (!InterpretPSSParameters(parameters.get(), pss)) pss = TPSSParameters{};
                if (standard)
                  return RSASSAPSSSign(key, m.data(), m.size(), pss, kSignatureBuffer, out);
                return IFSSASignatureGeneration(key, m.data(), m.size(), kSignatureBuffer, out,
                                                ieEMSA4, pss.MGFHash, pss.Hash);
              });
}

bool SignWithDLKey(TSigned& value, const TDLPrivateKey& key, TCertificate* issuer,
                   THashAlgorithm hash) {
  // The scheme stored in the key, not the caller, picks the family, and the hash then picks the
  // identifier within it.
  const auto family = key.Scheme == dlNR ? TSignatureFamily::kNR : TSignatureFamily::kDSA;
  ASN1Ref parameters;
  return Sign(value, issuer, signing_der::SignatureOID(family, hash), parameters,
              [&](const std::string& m, std::uint8_t* out) {
                return DLSSASignatureGeneration(key, m.data(), m.size(), kSignatureBuffer, out,
                                                true, hash);
              });
}

bool SignWithECKey(TSigned& value, const TECPrivateKey& key, TCertificate* issuer,
                   THashAlgorithm hash) {
  // ecNR selects EC Nyberg-Rueppel; any other scheme is signed under an ECDSA identifier.
  const auto family = key.Scheme == ecNR ? TSignatureFamily::kECNR : TSignatureFamily::kECDSA;
  ASN1Ref parameters;
  return Sign(value, issuer, signing_der::SignatureOID(family, hash), parameters,
              [&](const std::string& m, std::uint8_t* out) {
                return ECSSASignatureGeneration(key, m.data(), m.size(), kSignatureBuffer, out,
                                                true, hash);
              });
}

bool SignWithRSAKey(TSigned& value, const TIFPrivateKey& key, THashAlgorithm hash,
                    TASN1Struct& issuerCertificate) {
  return WithIssuerNode(issuerCertificate, [&](TCertificate* issuer) {
    return SignWithRSAKey(value, key, hash, issuer);
  });
}
bool SignWithPSSKey(TSigned& value, const TIFPrivateKey& key, TASN1Struct& issuerCertificate) {
  return WithIssuerNode(issuerCertificate,
                        [&](TCertificate* issuer) { return SignWithPSSKey(value, key, issuer); });
}
bool SignWithDLKey(TSigned& value, const TDLPrivateKey& key, TASN1Struct& issuerCertificate,
                   THashAlgorithm hash) {
  return WithIssuerNode(issuerCertificate, [&](TCertificate* issuer) {
    return SignWithDLKey(value, key, issuer, hash);
  });
}
bool SignWithECKey(TSigned& value, const TECPrivateKey& key, TASN1Struct& issuerCertificate,
                   THashAlgorithm hash) {
  return WithIssuerNode(issuerCertificate, [&](TCertificate* issuer) {
    return SignWithECKey(value, key, issuer, hash);
  });
}

bool Verify(const TSigned& value, const TKeyProvider& keys) {
  // The outer identifier lies outside the signed element, so it may be used only once it is known
  // to equal the signed copy.
  if (!value.AlgorithmsAgree()) return false;
  // The copies agree, parameters included: the outer one speaks for the
  // signed one.
  TX509AlgorithmIdentifier algorithm;
  TSignerKey key;
  TASN1Struct* node = value.Data();
  if (ExtractSignedAlgorithm(node, algorithm) != 0 || !keys.SignerKey(key)) return false;
  return CheckSignature(node, algorithm, key, FormOf(value)) == TSignatureCheck::kValid;
}

bool VerifySignature(const TSigned& value, const TCertificate* issuer) {
  // The issuing rules are tested first; the issuer's key is read only when they hold.
  if (issuer != nullptr)
    return value.IsIssuedBy(*issuer) && Verify(value, TCertificateKeyProvider(issuer->Data()));
  // Only a certificate carries a key of its own to fall back on.
  if (!value.InheritsFrom(TCertificate::StaticClass())) return false;
  // IsIssuedBy is not asked here, so true means only that the signature fits the key inside the
  // same certificate.
  return Verify(value, TCertificateKeyProvider(value.Data()));
}

}  // namespace halvex
