// Signature checks and the issuer-candidate test.
#include "toolkit/x509/cert/cert_signature.h"

#include <string_view>

#include "toolkit/mp/dl/dl_schemes.h"
#include "toolkit/mp/ec/ec_schemes.h"
#include "toolkit/mp/if/if_signature.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/cert/internal/cert_layout.h"
#include "toolkit/x509/internal/cert_oids.h"
#include "toolkit/x509/internal/key_checks.h"

namespace halvex {

using namespace cert_layout;
using namespace cert_oids;

namespace {

// The key algorithm each family of signatures needs.
bool FamilySuitsKey(TSignatureFamily family, const TSignerKey& key) {
  // The discrete-logarithm and EC families compare the OID, not Kind, because one kind covers
  // several schemes: kind 2 holds DSA, Nyberg-Rueppel and Diffie-Hellman keys. A plain
  // rsaEncryption key serves both RSA families. VerifyValue relies on this test having passed,
  // since it picks key.RSA, key.DL or key.EC by family alone.
  switch (family) {
    case TSignatureFamily::kRSAPKCS1: return key.Kind == 1 && !key.PSSOnly;
    case TSignatureFamily::kRSAPSS: return key.Kind == 1;
    case TSignatureFamily::kDSA: return key.Algorithm == kDSA;
    case TSignatureFamily::kNR: return key.Algorithm == kNR;
    case TSignatureFamily::kECDSA: return key.Algorithm == kECPublicKey;
    case TSignatureFamily::kECNR: return key.Algorithm == kECNR;
    case TSignatureFamily::kUnknown: return false;
  }
  return false;
}

bool WithinRestriction(const TSignerKey& key, const TPSSParameters& pss) {
  if (!key.HasPSSRestriction) return true;
  // The hashes must be the key's own, while its salt length is a minimum: with a limit of 32,
  // salts of 32 or 64 pass and 20 does not.
  const TPSSParameters& limit = key.PSSRestriction;
  return pss.Hash == limit.Hash && pss.MGFHash == limit.MGFHash &&
         pss.SaltLength >= limit.SaltLength;
}

bool VerifyRSA(const TSignerKey& key, const TSignatureAlgorithm& sig, std::string_view message,
               std::string_view signature, TSignatureForm form) {
  if (form == TSignatureForm::kStandard) {
    if (sig.Family == TSignatureFamily::kRSAPSS)
      return RSASSAPSSVerify(key.RSA, message.data(), message.size(), sig.PSS, signature.size(),
                             signature.data());
    return RSASSAPKCS1Verify(key.RSA, message.data(), message.size(), sig.Hash, signature.size(),
                             signature.data());
  }
  // This form names an encoding method and takes the hashes one by one instead of a PSS record.
  // PKCS #1 v1.5 has no mask hash, so sig.Hash fills that argument too.
  const bool pss = sig.Family == TSignatureFamily::kRSAPSS;
  return IFSSASignatureVerification(key.RSA, message.data(), message.size(),
                                    pss ? ieEMSA4 : ieEMSA3, pss ? sig.PSS.MGFHash : sig.Hash,
                                    sig.Hash, signature.size(), signature.data());
}

bool VerifyValue(const TSignerKey& key, const TSignatureAlgorithm& sig, std::string_view message,
                 std::string_view signature, TSignatureForm form) {
  switch (sig.Family) {
    case TSignatureFamily::kRSAPKCS1:
    case TSignatureFamily::kRSAPSS: return VerifyRSA(key, sig, message, signature, form);
    case TSignatureFamily::kDSA:
    case TSignatureFamily::kNR: {
      // DSA takes the leftmost bits of a digest longer than Q (FIPS 186-3).
      TDLPublicKey dl;
      // key is const and its DL record carries dlDSA from PublicKeyToDL, so the scheme is switched
      // to dlDSAEMSA1 on a copy.
      DLPublicKeyCopy(key.DL, dl);
      dl.Scheme = sig.Family == TSignatureFamily::kNR ? dlNR : dlDSAEMSA1;
      return DLSSASignatureVerification(dl, message.data(), message.size(), sig.Hash, true,
                                        signature.size(), signature.data());
    }
    case TSignatureFamily::kECDSA:
    case TSignatureFamily::kECNR: {
      // The key's scheme follows its algorithm, which FamilySuitsKey matched.
      return ECSSASignatureVerification(key.EC, message.data(), message.size(), sig.Hash, true,
                                        signature.size(), signature.data());
    }
    case TSignatureFamily::kUnknown: return false;
  }
  return false;
}

std::string QuietAuthorityKeyIdentifier(const TASN1Struct* cert) {
  TX509Extension ext;
  // An extension that is not found gives an empty string, which the candidate tests take as no
  // constraint rather than as a mismatch.
  if (FindExtension(cert, "2.5.29.35", ext) != 0) return {};
  return KeyIdentifierOf(ext.extnValue.get());
}

// Key sizes a signature check takes on, as OpenSSL bounds them: larger
// keys (or a large RSA modulus with a large exponent) would let one
// certificate tie up a verifier for minutes.
constexpr std::uint32_t kMaxRSAModulusBits = 16384;
constexpr std::uint32_t kSmallRSAModulusBits = 3072;
constexpr std::uint32_t kMaxRSAExponentBits = 64;  // above kSmallRSAModulusBits
constexpr std::uint32_t kMaxDLPrimeBits = 10000;
constexpr std::uint32_t kMaxDLOrderBits = 512;

bool WithinSizeLimits(const TSignerKey& key) {
  if (key.Kind == 1) {
    // A 4096-bit modulus passes with exponent 65537, which has 17 bits, but not with an exponent
    // of 65 bits; up to 3072 bits the exponent is not limited.
    const std::uint32_t n = MPMSB(key.RSA.N);
    return n <= kMaxRSAModulusBits &&
           (n <= kSmallRSAModulusBits || MPMSB(key.RSA.E) <= kMaxRSAExponentBits);
  }
  if (key.Kind == 2)
    return MPMSB(key.DL.Params.P) <= kMaxDLPrimeBits && MPMSB(key.DL.Params.Q) <= kMaxDLOrderBits;
  return true;  // the curve arithmetic takes fields of up to 576 bits only
}

int ReadSignerKey(const TX509PublicKey& publicKey, TSignerKey& key) {
  // Parameters a caller preset in key.DL.Params or key.EC.Curve reach PublicKeyToDL and
  // PublicKeyToEC, which is how inherited ones get in. PSSOnly and HasPSSRestriction are set for
  // PSS keys but not cleared for others, so each key needs a new record.
  key.Kind = PublicKeyKind(publicKey);
  key.Algorithm = publicKey.Algorithm.Algorithm;
  switch (key.Kind) {
    case 1: {
      if (key.Algorithm != kRSAEncryption && key.Algorithm != kRSASSAPSS) return 8;
      if (key.Algorithm == kRSASSAPSS) {
        key.PSSOnly = true;
        // Only parameters that are present restrict the key, so this flag is kept apart from
        // PSSRestriction, which the next call fills. If that call fails, the key counts as
        // malformed.
        key.HasPSSRestriction = static_cast<bool>(publicKey.Algorithm.Parameters);
        if (!InterpretPSSParameters(publicKey.Algorithm.Parameters.get(), key.PSSRestriction))
          return -1;
      }
      return PublicKeyToRSA(publicKey, key.RSA, false);
    }
    // Diffie-Hellman keys are kind 2 as well and get 8 from PublicKeyToDL, as they cannot check
    // signatures.
    case 2: return PublicKeyToDL(publicKey, key.DL);
    case 3: return PublicKeyToEC(publicKey, key.EC);
  }
  return 8;
}

}  // namespace

const char* SignatureCheckText(TSignatureCheck check) noexcept {
  switch (check) {
    case TSignatureCheck::kValid: return "valid";
    case TSignatureCheck::kAlgorithmsDisagree:
      return "signatureAlgorithm differs from the signed algorithm (tbsCertificate.signature)";
    case TSignatureCheck::kUnknownAlgorithm: return "unknown or unsupported signature algorithm";
    case TSignatureCheck::kKeyMismatch:
      return "the signature algorithm does not suit the issuer's key kind";
    case TSignatureCheck::kKeyUnusable: return "the issuer's key cannot check signatures";
    case TSignatureCheck::kParametersMissing:
      return "the issuer's key inherits its domain parameters, which are not known";
    case TSignatureCheck::kKeyRestriction:
      return "the PSS parameters break the restriction of the issuer's id-RSASSA-PSS key";
    case TSignatureCheck::kMalformed: return "malformed signed structure or signature";
    case TSignatureCheck::kBadSignature: return "bad signature";
  }
  return "unknown";
}

int SignerKeyOf(const TX509PublicKey& publicKey, TSignerKey& key) {
  const int result = ReadSignerKey(publicKey, key);
  // The limits are tested only on a filled record. An oversized key gets 8, the same code as an
  // unsuitable algorithm, so SignerKeyCheck reports both as kKeyUnusable.
  return result == 0 && !WithinSizeLimits(key) ? 8 : result;
}

int ExtractSignerKey(const TASN1Struct* cert, TSignerKey& key) {
  TX509PublicKey publicKey;
  if (ExtractPublicKey(cert, publicKey) != 0) return -1;
  return SignerKeyOf(publicKey, key);
}

TSignatureCheck CheckSignature(TASN1Struct* signedStructure,
                               const TX509AlgorithmIdentifier& algorithm, const TSignerKey& key,
                               TSignatureForm form) {
  TSignatureAlgorithm sig;
  // The order of the tests fixes the reported reason: an unknown algorithm or an unsuitable key is
  // named even when the structure is malformed too. They all come before the encoding and the
  // costly arithmetic.
  if (!InterpretSignatureAlgorithm(algorithm, sig)) return TSignatureCheck::kUnknownAlgorithm;
  if (!FamilySuitsKey(sig.Family, key)) return TSignatureCheck::kKeyMismatch;
  if (sig.Family == TSignatureFamily::kRSAPSS && !WithinRestriction(key, sig.PSS))
    return TSignatureCheck::kKeyRestriction;
  if (!IsSequence(signedStructure) || Count(signedStructure) != 3)
    return TSignatureCheck::kMalformed;
  TASN1Struct* tbs = Item(signedStructure, 0);
  const TASN1Struct* bits = Item(signedStructure, 2);
  std::string_view signature = Contents(bits);
  // The signature is whole octets: the unused-bits count must be 0.
  if (tbs == nullptr || !IsPrimitive(bits, kTagBitString) || signature.empty() || signature[0] != 0)
    return TSignatureCheck::kMalformed;
  // For a 2048-bit RSA key, contents of 257 octets leave a signature of 256. This is a view, so
  // the node's contents must stay in place until the check is done.
  signature.remove_prefix(1);
  // The signature covers the encoding of the first child alone, not of the whole structure.
  const std::string message = EncodingOf(tbs);
  return VerifyValue(key, sig, message, signature, form) ? TSignatureCheck::kValid
                                                         : TSignatureCheck::kBadSignature;
}

TSignatureCheck CheckCertificateSignatureWithKey(TASN1Struct* cert, const TSignerKey& key) {
  TX509AlgorithmIdentifier algorithm;
  // A certificate goes on only when its two algorithm fields agree; otherwise the outer field,
  // which the signature does not cover, would choose how the signature is checked.
  switch (ExtractSignatureAlgorithm(cert, algorithm)) {
    case 0: break;
    case 16: return TSignatureCheck::kAlgorithmsDisagree;
    default: return TSignatureCheck::kMalformed;
  }
  return CheckSignature(cert, algorithm, key, TSignatureForm::kStandard);
}

TSignatureCheck SignerKeyCheck(const TASN1Struct* signer, TSignerKey& key) {
  // kValid says here that the key is usable, not that a signature was checked. 8 and -1 both
  // become kKeyUnusable; 64 stays apart because a caller can preset the parameters in key and call
  // again.
  switch (ExtractSignerKey(signer, key)) {
    case 0: return TSignatureCheck::kValid;
    case 64: return TSignatureCheck::kParametersMissing;
    default: return TSignatureCheck::kKeyUnusable;
  }
}

TSignatureCheck CheckCertificateSignature(TASN1Struct* cert, const TASN1Struct* issuer) {
  // The key starts without presets, so an issuer that inherits its parameters yields
  // kParametersMissing. A caller that knows them uses SignerKeyCheck and
  // CheckCertificateSignatureWithKey directly. A problem with the issuer's key is reported before
  // cert is looked at.
  TSignerKey key;
  const TSignatureCheck usable = SignerKeyCheck(issuer, key);
  return usable != TSignatureCheck::kValid ? usable : CheckCertificateSignatureWithKey(cert, key);
}

bool VerifyCertificateSignature(TASN1Struct* cert, const TASN1Struct* issuer) {
  return CheckCertificateSignature(cert, issuer) == TSignatureCheck::kValid;
}

bool VerifyIssuedBy(TASN1Struct* cert, TASN1Struct* issuer) {
  // The name and key-identifier tests come first and spare the arithmetic for pairs that cannot
  // match.
  return IsIssuerCandidate(cert, issuer) && VerifyCertificateSignature(cert, issuer);
}

bool VerifySignedStructure(TASN1Struct* signedStructure, const TASN1Struct* signer, bool strict) {
  TX509AlgorithmIdentifier algorithm;
  if (ExtractSignedAlgorithm(signedStructure, algorithm) != 0) return false;
  if (!IsSequence(signedStructure) || Count(signedStructure) != 3) return false;
  const TASN1Struct* bits = Item(signedStructure, 2);
  if (Item(signedStructure, 0) == nullptr || !IsPrimitive(bits, kTagBitString)) return false;
  // The bit string is passed with its unused-bits octet, which VerifySignedOctets checks and
  // removes. The temporary encoding lives until the call has returned, so the view of it stays
  // valid.
  return VerifySignedOctets(EncodingOf(Item(signedStructure, 0)), algorithm, Contents(bits), signer,
                            strict);
}

bool VerifySignedOctets(std::string_view message, const TX509AlgorithmIdentifier& algorithm,
                        std::string_view bitString, const TASN1Struct* signer, bool strict) {
  TSignerKey key;
  if (ExtractSignerKey(signer, key) != 0) return false;
  TSignatureAlgorithm sig;
  if (!InterpretSignatureAlgorithm(algorithm, sig)) return false;
  if (!FamilySuitsKey(sig.Family, key)) return false;
  if (sig.Family == TSignatureFamily::kRSAPSS && !WithinRestriction(key, sig.PSS)) return false;
  // The signature is whole octets: the unused-bits count must be 0.
  if (bitString.empty() || bitString[0] != 0) return false;
  const std::string_view signature = bitString.substr(1);
  // Only EBitAlignment is caught; other exceptions reach the caller even when strict is false.
  try {
    return VerifyValue(key, sig, message, signature, TSignatureForm::kToolkit);
  } catch (const EBitAlignment&) {
    if (strict) throw;
  }
  // The non-strict retry: the mask hash equal to the hash.
  if (sig.Family != TSignatureFamily::kRSAPSS) return false;
  // With SHA-256 as the hash and SHA-1 declared for the mask, the first call masks with SHA-1 and
  // this one with SHA-256. It runs only after the exception, never after a plain false.
  return IFSSASignatureVerification(key.RSA, message.data(), message.size(), ieEMSA4, sig.Hash,
                                    sig.Hash, signature.size(), signature.data());
}

bool IsIssuerCandidate(TASN1Struct* cert, TASN1Struct* candidate) {
  if (KeyUsageLacks(candidate, 0x04)) return false;  // keyCertSign
  TASN1Struct* issuer = nullptr;
  TASN1Struct* subject = nullptr;
  if (ExtractIssuerNode(cert, issuer) != 0 || ExtractSubjectNode(candidate, subject) != 0)
    return false;
  const std::string authority = QuietAuthorityKeyIdentifier(cert);
  // The identifiers can only rule a candidate out, and only when both exist: a mismatch ends the
  // test, while a match or a missing identifier leaves the decision to the names.
  if (!authority.empty()) {
    const std::string subject_key = QuietSubjectKeyIdentifier(candidate);
    if (!subject_key.empty() && subject_key != authority) return false;
  }
  return ASN1StructCompare(issuer, subject);
}

TIssuerReference IssuerReferenceOf(TASN1Struct* cert) {
  TIssuerReference reference;
  TASN1Struct* issuer = nullptr;
  // An unreadable issuer leaves IssuerName unfilled, and the IsIssuerCandidate overload that takes
  // this record refuses an empty name.
  if (ExtractIssuerNode(cert, issuer) != 0) return reference;
  reference.IssuerName = EncodingOf(issuer);
  reference.AuthorityKeyId = QuietAuthorityKeyIdentifier(cert);
  return reference;
}

// Together with IssuerReferenceOf this collects what the node form of IsIssuerCandidate reads, so
// that a match can later be decided from the stored values without the nodes.
TIssuerCandidate IssuerCandidateOf(TASN1Struct* candidate) {
  TIssuerCandidate facts;
  TASN1Struct* subject = nullptr;
  if (ExtractSubjectNode(candidate, subject) != 0) return facts;
  facts.SubjectName = EncodingOf(subject);
  facts.SubjectKeyId = QuietSubjectKeyIdentifier(candidate);
  facts.MayIssueCertificates = !KeyUsageLacks(candidate, 0x04);
  return facts;
}

bool IsIssuerCandidate(const TIssuerReference& cert, std::string_view subjectName,
                       std::string_view subjectKeyId, bool mayIssueCertificates) {
  // Empty names are refused first, since two names that could not be read would otherwise compare
  // equal in the last line.
  if (!mayIssueCertificates || cert.IssuerName.empty() || subjectName.empty()) return false;
  if (!cert.AuthorityKeyId.empty() && !subjectKeyId.empty() && subjectKeyId != cert.AuthorityKeyId)
    return false;
  return cert.IssuerName == subjectName;
}

}  // namespace halvex
